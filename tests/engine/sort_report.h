// A report whose main data has one record, and so one page, per value;
// the sort key of the main data is a field "s" (or the expression given).
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "core/string_list.h"
#include "engine/report.h"
#include "engine/report_codes.h"
#include "support/list_report.h"

namespace qvr::testsupport {

// Fills report with that main data, read from folder/name.csv.
inline void buildSortReport(CRQrcRPT& report, const std::string& folder, const std::string& name,
                            const std::vector<std::string>& values, const char16_t* sortKey = u"s")
{
    std::string csv = "n,s\n";
    for (std::size_t i = 0; i < values.size(); ++i)
        csv += std::to_string(i) + "," + values[i] + "\n";
    const std::string path = folder + "/" + name + ".csv";
    std::ofstream(path, std::ios::binary) << csv;
    addCsvData(&report, u"m", path)->SetS(RQRC_DATA_SORT_KEY, sortKey);

    CRQcATTRL* reports = nullptr;
    report.GetCAL(RQRC_LIST_REPORTS, &reports);
    CRQcATTR* part = reports->Get(0);
    part->SetS(RQRC_DATA_NAME, u"m");
    part->SetI(RQRC_DIRECTION, 1);
    auto* keys = new CRQcSTR;
    keys->Add(u"grp");
    keys->Add(u"n");
    part->SetCS(RQRC_KEYS, keys);
    auto* units = new CRQcATTRL;
    part->SetCAL(RQRC_LIST_UNITS, units);
    CRQcATTR* header = units->Add();
    header->SetI(RQRC_NODE_KIND, RQRC_KIND_UNIT);
    header->SetI(RQRC_UNIT_KIND, RQRC_UNIT_HEADER);
    header->SetI(RQRC_UNIT_EXTENT, 500);
}

}  // namespace qvr::testsupport
