// A list report in a report set, for the page view's tests and benchmark:
// a CSV file of rows records in groups of perPage (one key over all of
// them, the group key inside it), one group on a page;
// each record is one detail line, 6.5 mm high, of columns fields 38 mm
// apart in IPAGothic at 4 mm: the record's id ("R0", "R1", ...), a name
// ("品名 0", ...), a quantity, a price and a note; the lines start at the
// 10 mm margins of the paper (A4 portrait unless given).
#pragma once

#include <fstream>
#include <initializer_list>
#include <string>

#include "core/error_list.h"
#include "engine/report.h"
#include "engine/report_codes.h"
#include "engine/report_doc.h"
#include "engine/report_set.h"
#include "platform/text/codepage.h"
#include "render/dc.h"

namespace qvr::testsupport {

struct ListReportShape {
    int rows = 120;
    int perPage = 40;
    int paperKind = 9;  // A4
    int paperWidth = 21000;
    int paperHeight = 29700;
    int orientation = 1;  // 2: landscape
    int columns = 1;  // 1 to 5
};

inline CRQcATTRL* listOf(CRQcATTR* node, int code)
{
    CRQcATTRL* list = nullptr;
    if (node->GetCAL(code, &list) != 0 || list == nullptr) {
        node->SetCAL(code, new CRQcATTRL);
        node->GetCAL(code, &list);
    }
    return list;
}

// A new data definition in report's data list: the CSV file at path (a
// code-page name) read directly, comma-separated, '"' quoting, its first
// record the field names.
inline CRQcATTR* addCsvData(CRQcATTR* report, const char16_t* name, const std::string& path)
{
    CRQcATTR* d = listOf(report, RQRC_LIST_DATA)->Add();
    d->SetI(RQRC_NODE_KIND, RQRC_KIND_DATA);
    d->SetS(RQRC_NAME, name);
    d->SetI(RQRC_DATA_KIND, RQRC_DATA_KIND_CSV);
    d->SetI(RQRC_DATA_FIELD_FLAG, 1);
    d->SetI(RQRC_DATA_DIRECT, 1);
    d->SetS(RQRC_DATA_FILE, qvr::systemCodePage().decode(path).c_str());
    d->SetS(RQRC_DATA_DELIMITER, u",");
    d->SetS(RQRC_DATA_QUOTE, u"\"");
    return d;
}

// Fills the set with a new document holding the list report; the CSV file
// goes into folder, which is also the report's folder. True when the pages
// were laid out.
inline bool makeListReport(CRQrcDOCL& set, const std::string& folder, const ListReportShape& shape = {})
{
    const std::string csv = folder + "/rows.csv";
    {
        // Data files are in the system code page.
        std::string text = "all,grp,id,name,qty,price,note\n";
        for (int r = 0; r < shape.rows; ++r)
            text += "x,G" + std::to_string(r / shape.perPage) + ",R" + std::to_string(r) + ",品名 " +
                    std::to_string(r) + "," + std::to_string(r * 3) + "," + std::to_string(r * 125) + ".50,備考 " +
                    std::to_string(r % 7) + "\n";
        std::ofstream(csv, std::ios::binary) << qvr::systemCodePage().encode(qvr::utf8ToUtf16(text));
    }
    if (set.New() != 1 || set.GetCurrent() == nullptr)
        return false;
    CRQrcRPT& report = set.GetCurrent()->GetReport();
    report.Init();
    report.SetDocFile((folder + "/list.qvd").c_str());
    report.SetI(RQRC_NODE_KIND, RQRC_KIND_ROOT);
    CRQcATTR* part = listOf(&report, RQRC_LIST_REPORTS)->Add();
    part->SetI(RQRC_NODE_KIND, RQRC_KIND_REPORT);
    part->SetS(RQRC_NAME, u"list");
    part->SetS(RQRC_DATA_NAME, u"");
    part->SetI(RQRC_PAPER_KIND, shape.paperKind);
    part->SetI(RQRC_PAPER_WIDTH, shape.paperWidth);
    part->SetI(RQRC_PAPER_HEIGHT, shape.paperHeight);
    part->SetI(RQRC_ORIENTATION, shape.orientation);
    for (int code : {RQRC_MARGIN_LEFT, RQRC_MARGIN_TOP, RQRC_MARGIN_RIGHT, RQRC_MARGIN_BOTTOM})
        part->SetI(code, 1000);
    part->SetI(RQRC_DIRECTION, 1);
    CRQcATTR* section = listOf(part, RQRC_LIST_SECTIONS)->Add();
    section->SetS(RQRC_DATA_NAME, u"rows");
    section->SetI(RQRC_DIRECTION, 1);
    section->SetI(RQRC_SECTION_PLACEMENT, 1);
    section->SetI(RQRC_SECTION_NEW_PAGE, 1);
    auto* keys = new CRQcSTR;
    for (const char16_t* t : {u"all", u"all", u"grp", u"grp"})
        keys->Add(t);
    section->SetCS(RQRC_KEYS, keys);
    CRQcATTR* unit = listOf(section, RQRC_LIST_UNITS)->Add();
    unit->SetI(RQRC_NODE_KIND, RQRC_KIND_UNIT);
    unit->SetI(RQRC_UNIT_KIND, RQRC_UNIT_DETAIL);
    unit->SetI(RQRC_UNIT_EXTENT, 650);
    unit->SetI(RQRC_UNIT_FAR_EDGE, 0);
    static const char16_t* const kFields[] = {u"id", u"name", u"qty", u"price", u"note"};
    for (int f = 0; f < shape.columns && f < 5; ++f) {
        CRQcATTR* item = listOf(unit, RQRC_LIST_ITEMS)->Add();
        item->SetI(RQRC_NODE_KIND, RQRC_KIND_ITEM);
        item->SetI(RQRC_ITEM_KIND, 3);
        item->SetI(RQRC_ITEM_X, f * 3800);
        item->SetI(RQRC_ITEM_Y, 0);
        item->SetI(RQRC_ITEM_WIDTH, 3600);
        item->SetI(RQRC_ITEM_HEIGHT, 500);
        item->SetI(RQRC_ITEM_TEXT_SOURCE, 2);
        item->SetS(RQRC_ITEM_LINK_FIELD, kFields[f]);
        item->SetS(RQRC_ITEM_VALUE, u"");
        item->SetS(RQCDC_FACE, u"IPAGothic");
        item->SetI(RQCDC_SIZE, 400);
    }
    addCsvData(&report, u"rows", csv);
    CRQcERR errors;
    if (report.CreateDB(&errors) != 0 || report.CreateInfo(1) != 0 || report.GetPageCount(1) < 0)
        return false;
    return set.GetPageCount() == (shape.rows + shape.perPage - 1) / shape.perPage;
}

}  // namespace qvr::testsupport
