// Reports with a page per sort value: page n shows the word "Pn" at 20 mm,
// 20 mm of its paper (A4 portrait unless given), and its sort value is the
// n-th value given (the data's field "s", the data definition's sort key,
// unless another expression is given).
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "core/error_list.h"
#include "engine/report.h"
#include "engine/report_codes.h"
#include "engine/report_doc.h"
#include "engine/report_set.h"
#include "platform/text/codepage.h"
#include "render/dc.h"
#include "support/list_report.h"

namespace qvr::testsupport {

// The pages of one report: a page per sort value, numbered from first.
struct SortPages {
    std::vector<std::string> values;
    int first = 1;
    // Paper (0.01 mm, upright) and orientation (2 landscape).
    int kind = 9, width = 21000, height = 29700, orientation = 1;
    const char16_t* face = u"IPAGothic";
    // The data definition's sort-key expression.
    const char16_t* sortKey = u"s";
};

// Gives report that data (written to csv) and the units and items of the
// pages, without binding or laying out; false when the report has no part.
inline bool defineSortPages(CRQrcRPT& report, const std::string& csv, const SortPages& spec)
{
    {
        std::ofstream out(csv, std::ios::binary);
        out << "n,s\n";
        for (std::size_t i = 0; i < spec.values.size(); ++i)
            out << "P" << spec.first + static_cast<int>(i) << "," << spec.values[i] << "\n";
    }
    addCsvData(&report, u"m", csv)->SetS(RQRC_DATA_SORT_KEY, spec.sortKey);
    CRQcATTR* part = listOf(&report, RQRC_LIST_REPORTS)->Get(0);
    if (part == nullptr)
        return false;
    part->SetS(RQRC_DATA_NAME, u"m");
    part->SetI(RQRC_DIRECTION, 1);
    part->SetI(RQRC_PAPER_KIND, spec.kind);
    part->SetI(RQRC_PAPER_WIDTH, spec.width);
    part->SetI(RQRC_PAPER_HEIGHT, spec.height);
    part->SetI(RQRC_ORIENTATION, spec.orientation);
    part->SetI(RQRC_MARGIN_LEFT, 0);
    part->SetI(RQRC_MARGIN_TOP, 0);
    auto* keys = new CRQcSTR;
    keys->Add(u"grp");
    keys->Add(u"n");
    part->SetCS(RQRC_KEYS, keys);
    CRQcATTR* header = listOf(part, RQRC_LIST_UNITS)->Add();
    header->SetI(RQRC_NODE_KIND, RQRC_KIND_UNIT);
    header->SetI(RQRC_UNIT_KIND, RQRC_UNIT_HEADER);
    header->SetI(RQRC_UNIT_EXTENT, 3000);
    CRQcATTR* item = listOf(header, RQRC_LIST_ITEMS)->Add();
    item->SetI(RQRC_NODE_KIND, RQRC_KIND_ITEM);
    item->SetI(RQRC_ITEM_KIND, 3);
    item->SetI(RQRC_ITEM_X, 2000);
    item->SetI(RQRC_ITEM_Y, 2000);
    item->SetI(RQRC_ITEM_WIDTH, 6000);
    item->SetI(RQRC_ITEM_HEIGHT, 800);
    item->SetI(RQRC_ITEM_TEXT_SOURCE, 2);
    item->SetS(RQRC_ITEM_LINK_FIELD, u"n");
    item->SetS(RQRC_ITEM_VALUE, u"");
    item->SetS(RQCDC_FACE, spec.face);
    item->SetI(RQCDC_SIZE, 400);
    return true;
}

// Lays the pages out in report (the data written to csv); false when the
// report cannot be made.
inline bool buildSortPages(CRQrcRPT& report, const std::string& csv, const SortPages& spec)
{
    if (!defineSortPages(report, csv, spec))
        return false;
    CRQcERR errors;
    return report.CreateDB(&errors) == 0 && report.CreateInfo(1) == 0 &&
           report.GetPageCount(0) == static_cast<int>(spec.values.size());
}

// A new set of one report with these pages.
inline bool makeSortReport(CRQrcDOCL& set, const std::string& folder, const std::vector<std::string>& values)
{
    if (set.New() != 1 || set.GetCurrent() == nullptr)
        return false;
    return buildSortPages(set.GetCurrent()->GetReport(), folder + "/sorted.csv", SortPages{values}) &&
           set.GetPageCount() == static_cast<int>(values.size());
}

}  // namespace qvr::testsupport
