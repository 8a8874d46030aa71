// Sort-print rows without windows: the row list's texts, methods, pages,
// job names, row settings, run messages and the printer capabilities a
// run reads once per printer. Expected texts are the system's own, as the
// dialogs and the runner show them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/command.h"
#include "engine/sort_list.h"
#include "platform/text/codepage.h"
#include "print/sort_rows.h"

namespace {

std::string utf8(const std::u16string& s) { return qvr::utf16ToUtf8(s); }

// A sort table with one row of cells (column, UTF-8 text).
struct OneRow {
    CRQcTBL table;
    explicit OneRow(const std::vector<std::pair<int, std::string>>& cells)
    {
        table.Create(kSortColumns);
        table.AddRow();
        table.AddRow();
        for (const auto& [column, text] : cells)
            table.SetText(column, 1, qvr::utf8ToUtf16(text).c_str());
    }
};

std::vector<std::string> listTexts(const std::vector<std::pair<int, std::string>>& cells)
{
    OneRow r(cells);
    std::vector<std::string> out;
    for (const std::u16string& t : RQrdSortListTexts(r.table, 1))
        out.push_back(utf8(t));
    return out;
}

TEST(SortRows, ListShowsPagesMethodDestinationAndDashesForEmptyCells)
{
    EXPECT_EQ(listTexts({{kSortFirstPage, "3"}, {kSortLastPage, "3"}}),
              (std::vector<std::string>{"3", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-",
                                        "-", "-"}));
    // A printed row shows its printer as it is, also when empty.
    EXPECT_EQ(listTexts({{kSortFirstPage, "1"}, {kSortLastPage, "2"}, {kSortValue, "A"}, {kSortMethod, "prn"},
                         {kSortResult, "○"}, {kSortPaper, "A4"}, {kSortOrientation, "縦"}, {kSortTray, "#1"},
                         {kSortZoom, "拡大"}}),
              (std::vector<std::string>{"1-2", "A", "印刷", "", "○", "-", "-", "-", "-", "-", "-", "-", "-", "A4",
                                        "縦", "#1", "拡大"}));
    EXPECT_EQ(listTexts({{kSortFirstPage, "4"}, {kSortLastPage, "9"}, {kSortValue, "B"}, {kSortMethod, "FAX"},
                         {kSortFaxArea, "03"}, {kSortFaxNumber, "1234"}, {kSortFaxCompany, "ソ社"},
                         {kSortFaxDepartment, "営業"}, {kSortFaxName, "山田"}, {kSortFaxDate, "2024/05/01"},
                         {kSortFaxTime, "10:30"}, {kSortFaxCover, "なし"}, {kSortFaxMemo, "m"},
                         {kSortResult, "×"}, {kSortError, "原因不明"}}),
              (std::vector<std::string>{"4-9", "B", "FAX", "031234", "×", "原因不明", "ソ社", "営業", "山田",
                                        "2024/05/01", "10:30", "なし", "m", "-", "-", "-", "-"}));
    EXPECT_EQ(listTexts({{kSortMethod, "FAXX"}, {kSortPrinter, "lp"}})[3], "-");

    EXPECT_EQ(std::size(kRqrdSortListColumns), 17u);
    std::vector<std::string> titles;
    for (const RQrdSortListColumn& c : kRqrdSortListColumns)
        titles.push_back(qvr::utf16ToUtf8(c.title) + ":" + std::to_string(c.width));
    EXPECT_EQ(titles, (std::vector<std::string>{"ﾍﾟｰｼﾞ:64", "ｷｰ:96", "種別:48", "出力先:96", "結果:48", "ｴﾗｰ:96",
                                                "会社:96", "所属:96", "氏名:96", "送信日付:96", "送信日時:96",
                                                "送付状:96", "ﾒﾓ:96", "用紙:96", "方向:96", "ﾄﾚｲ:96",
                                                "拡大/縮小:96"}));
}

TEST(SortRows, MethodsPagesAndJobNames)
{
    struct Method {
        const char16_t* text;
        RQrdSortMethod method;
    };
    for (const Method& m : {Method{u"PRN", RQrdSortMethod::kPrint}, Method{u"prn", RQrdSortMethod::kPrint},
                            Method{u"Fax", RQrdSortMethod::kFax}, Method{u"non", RQrdSortMethod::kNone},
                            Method{u"FAXX", RQrdSortMethod::kUnknown}, Method{u"", RQrdSortMethod::kUnknown},
                            Method{nullptr, RQrdSortMethod::kUnknown}})
        EXPECT_EQ(RQrdSortMethodOf(m.text), m.method) << (m.text ? utf8(m.text) : "(null)");

    struct Pages {
        const char* first;
        const char* last;
        int ok;
    };
    for (const Pages& p : {Pages{"1", "1", 1}, Pages{"2", "5", 1}, Pages{"0", "1", 0}, Pages{"3", "2", 0},
                           Pages{"", "", 0}, Pages{"-1", "2", 0}, Pages{"1.5", "2", 0}, Pages{"x", "2", 0}}) {
        OneRow r({{kSortFirstPage, p.first}, {kSortLastPage, p.last}});
        EXPECT_EQ(RQrdSortRowPages(r.table, 1, nullptr, nullptr), p.ok) << p.first << "-" << p.last;
    }
    EXPECT_EQ(RQrdSortJobName("T", 1, 2), "T [1-2]");
    EXPECT_EQ(RQrdSortJobName("T", 3, 3), "T [3]");
}

TEST(SortRows, RowSettingsComeFromTheRowAlone)
{
    struct Case {
        const char* orientation;
        const char* zoom;
        int wantOrientation, reduce, enlarge;
    };
    const Case cases[] = {
        {"縦", "拡大/縮小", 1, 1, 1}, {"横", "拡大", 2, 0, 1}, {"", "縮小", 0, 1, 0},
        {"斜め", "なし", 0, 0, 0},    {"", "", 0, 1, 0},       {"", "other", 0, 1, 0},
    };
    for (const Case& c : cases) {
        OneRow r({{kSortPaper, "#9"}, {kSortTray, "上段"}, {kSortOrientation, c.orientation}, {kSortZoom, c.zoom}});
        CRQrcCMD settings;
        ASSERT_EQ(RQrdSortRowSettings(r.table, 1, &settings), 0);
        RQrcPrintSettings s;
        settings.GetPrinterInfo(&s);
        EXPECT_EQ(s.paper, "#9");
        EXPECT_EQ(qvr::systemCodePage().decode(s.tray), u"上段");
        EXPECT_EQ(s.orientation, c.wantOrientation) << c.orientation;
        EXPECT_EQ(s.reduce, c.reduce) << c.zoom;
        EXPECT_EQ(s.enlarge, c.enlarge) << c.zoom;
        EXPECT_EQ(s.offsetX, 0);
        EXPECT_EQ(s.offsetY, 0);
    }
}

TEST(SortRows, RunMessagesAndMarks)
{
    EXPECT_EQ(utf8(RQrdSortSummary(1, 3)), "ユーザによりキャンセルされました。");
    EXPECT_EQ(utf8(RQrdSortSummary(-1, 3)), "仕分印刷中にエラーが発生しました。");
    EXPECT_EQ(utf8(RQrdSortSummary(0, 0)), "印刷するページがありませんでした。");
    EXPECT_EQ(utf8(RQrdSortSummary(0, 2)), "仕分印刷が正常に終了しました。");

    OneRow r({});
    RQrdSortFail(r.table, 1, kRqrdSortErrMethod);
    EXPECT_EQ(utf8(r.table.GetText(kSortResult, 1)), "×");
    EXPECT_EQ(utf8(r.table.GetText(kSortError, 1)), "不明な種別が指定されています。");
    RQrdSortMark(r.table, 1, nullptr, nullptr);
    EXPECT_EQ(r.table.GetRow(1)->Get(kSortResult), nullptr);
    EXPECT_EQ(r.table.GetRow(1)->Get(kSortError), nullptr);
}

std::vector<std::string> g_loaded;

int countingLoader(CRQrcDEVCAPS*, const char* printer)
{
    g_loaded.push_back(printer);
    return std::string(printer) == "broken" ? -1 : 0;
}

TEST(SortRows, EachPrinterIsReadOncePerRun)
{
    g_loaded.clear();
    RQrdSortPrinterCache cache(countingLoader);
    const CRQrcDEVCAPS* a = cache.Get("a");
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(cache.Get("broken"), nullptr);
    for (int row = 0; row < 5; ++row) {
        EXPECT_EQ(cache.Get("a"), a);
        EXPECT_EQ(cache.Get("broken"), nullptr);
        EXPECT_NE(cache.Get(""), nullptr);
    }
    EXPECT_EQ(g_loaded, (std::vector<std::string>{"a", "broken", ""}));
}

}  // namespace
