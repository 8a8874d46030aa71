// A small report for the item drawing tests: a report part reading data
// "main" and one section reading data "lines", each from a CSV file, with
// items added by the tests; a drawing context at 254 dpi (one device pixel
// is 0.1 mm, ten logical units) on a recording device.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/error_list.h"
#include "engine/report.h"
#include "engine/report_codes.h"
#include "platform/gdi/recording_device.h"
#include "platform/text/codepage.h"
#include "render/dc.h"
#include "support/temp_dir.h"

namespace qvr::testsupport {

inline std::string utf8(const char16_t* s) { return s ? qvr::utf16ToUtf8(s) : std::string("(null)"); }

struct ItemReport {
    TempDir dir{"items"};
    CRQrcRPT report;
    CRQcATTR* part = nullptr;     // the report (part 0)
    CRQcATTR* section = nullptr;  // part 1
    // One state per part: the current records.
    _RQRCRPT_PAGECTRL_ states[2] = {};

    // Field names first; every row one record.
    ItemReport(const std::string& mainCsv, const std::string& linesCsv)
    {
        CRQcATTRL* reports = nullptr;
        report.GetCAL(RQRC_LIST_REPORTS, &reports);
        part = reports->Get(0);
        part->SetS(RQRC_DATA_NAME, u"main");
        CRQcATTRL* sections = nullptr;
        part->GetCAL(RQRC_LIST_SECTIONS, &sections);
        section = sections->Add();
        section->SetS(RQRC_NAME, u"lines");
        section->SetS(RQRC_DATA_NAME, u"lines");
        section->SetI(RQRC_DIRECTION, 1);
        section->SetCAL(RQRC_LIST_ITEMS, new CRQcATTRL);
        section->SetCAL(RQRC_LIST_UNITS, new CRQcATTRL);
        addData(u"main", "main.csv", mainCsv);
        addData(u"lines", "lines.csv", linesCsv);
    }
    void addData(const char16_t* name, const std::string& file, const std::string& csv)
    {
        const std::string path = dir.path() + "/" + file;
        std::ofstream(path, std::ios::binary) << csv;
        CRQcATTRL* data = nullptr;
        report.GetCAL(RQRC_LIST_DATA, &data);
        CRQcATTR* definition = data->Add();
        definition->SetI(RQRC_NODE_KIND, RQRC_KIND_DATA);
        definition->SetS(RQRC_NAME, name);
        definition->SetI(RQRC_DATA_KIND, RQRC_DATA_KIND_CSV);
        definition->SetI(RQRC_DATA_FIELD_FLAG, 1);
        definition->SetS(RQRC_DATA_FILE, qvr::systemCodePage().decode(path).c_str());
        definition->SetS(RQRC_DATA_DELIMITER, u",");
        definition->SetS(RQRC_DATA_QUOTE, u"\"");
    }
    // A new item in owner's item list at (x, y) of w x h.
    static CRQcATTR* addItem(CRQcATTR* owner, int kind, int x, int y, int w, int h)
    {
        CRQcATTRL* items = nullptr;
        if (owner->GetCAL(RQRC_LIST_ITEMS, &items) != 0) {
            owner->SetCAL(RQRC_LIST_ITEMS, new CRQcATTRL);
            owner->GetCAL(RQRC_LIST_ITEMS, &items);
        }
        CRQcATTR* item = items->Add();
        item->SetI(RQRC_NODE_KIND, RQRC_KIND_ITEM);
        item->SetI(RQRC_ITEM_KIND, kind);
        item->SetI(RQRC_ITEM_X, x);
        item->SetI(RQRC_ITEM_Y, y);
        item->SetI(RQRC_ITEM_WIDTH, w);
        item->SetI(RQRC_ITEM_HEIGHT, h);
        return item;
    }
    // Opens the data and builds the part records.
    void build()
    {
        CRQcERR errors;
        ASSERT_EQ(report.CreateDB(&errors), 0) << utf8(errors.GetErrorMessage(0));
        ASSERT_EQ(report.AddCtrlInfo(0), 0);
        ASSERT_NE(report.GetSub(0, 1), nullptr);
    }
};

// A drawing context at 254 dpi on a recording device.
struct RecordedDc {
    qvr::gdi::RecordingDevice rec;
    CRQcDC dc;
    RecordedDc()
    {
        dc.SpecifyDC(&rec, 1, 1);
        dc.SetDeviceInfoMM(254, 254);
        rec.clear();
    }
    // The texts drawn, in order, each with its device position.
    std::vector<std::string> texts() const
    {
        std::vector<std::string> out;
        for (const auto& c : rec.calls())
            if (c.name == "TextOutW")
                out.push_back(std::to_string(c.args[0]) + "," + std::to_string(c.args[1]) + " " +
                              qvr::utf16ToUtf8(c.text));
        return out;
    }
    // The records of one operation, as text without their results.
    std::vector<std::string> calls(const std::string& name) const
    {
        std::vector<std::string> out;
        for (const auto& c : rec.calls())
            if (c.name == name) {
                std::string one = c.toString();
                out.push_back(one.substr(0, one.rfind(" = ")));
            }
        return out;
    }
};

}  // namespace qvr::testsupport
