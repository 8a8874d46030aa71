// Page sort keys and the sort table: sort values of pages from a data
// definition's sort-key expression, runs of equal values, and sort list
// files written by Python's csv module in UTF-16 (with a byte-order mark)
// and in CP932 with quoted commas and quotes.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "core/error_list.h"
#include "core/error_record.h"
#include "engine/report.h"
#include "engine/report_codes.h"
#include "engine/sort_list.h"
#include "item_fixture.h"
#include "platform/text/codepage.h"
#include "support/temp_dir.h"
#include "support/sort_list_file.h"
#include "support/sort_report.h"

namespace {

using qvr::testsupport::CsvRecords;
using qvr::testsupport::utf8;
using qvr::testsupport::writeSortList;

// A report whose main data has one record, and so one page, per value;
// the sort key of the main data is its field "s".
struct SortReport {
    qvr::testsupport::TempDir dir{"sortkeys"};
    CRQrcRPT report;

    explicit SortReport(const std::vector<std::string>& values, const char16_t* sortKey = u"s")
    {
        qvr::testsupport::defineSortPages(report, dir.path() + "/main.csv", {.values = values, .sortKey = sortKey});
    }
    int create()
    {
        CRQcERR errors;
        EXPECT_EQ(report.CreateDB(&errors), 0) << utf8(errors.GetErrorMessage(0));
        const int r = report.CreateInfo(1);
        EXPECT_EQ(r, 0) << utf8(RQcGetErrorMessage());
        return r;
    }
    std::string sortList(const CsvRecords& records, const std::string& encoding, const std::string& name = "list")
    {
        const std::string path = dir.path() + "/" + name + ".csv";
        EXPECT_TRUE(writeSortList(path, records, encoding));
        return path;
    }
};

// One table row as UTF-8 texts; "(null)" for a cell never set.
std::vector<std::string> tableRow(CRQcTBL& table, int row)
{
    std::vector<std::string> out;
    const CRQcSTR* r = table.GetRow(row);
    for (int c = 0; c < kSortColumns; ++c)
        out.push_back(utf8(r != nullptr ? r->Get(c) : nullptr));
    return out;
}

// The titles of a sort list with every destination column, shuffled, and
// an extra column the reader passes over.
const std::vector<std::string> kAllTitles = {
    "F会社",     "キー",   "備考",   "方法",   "P出力先",   "F氏名",      "F市外局番", "F番号",
    "F所属",     "F日付",  "F時刻",  "F送付状", "Fメモ",     "T市外局番",  "T番号",     "用紙",
    "方向",      "トレイ", "ズーム",
};

TEST(SortKeys, PagesHaveTheValuesOfTheirRecordsAndIsSortNeedsAnExpression)
{
    SortReport t({"A", "A", "B", "A", ""});
    ASSERT_EQ(t.create(), 0);
    ASSERT_EQ(t.report.GetPageCount(0), 5);
    EXPECT_EQ(t.report.IsSort(), 1);
    // Pages count from 0; the empty field gives no value.
    const std::vector<std::pair<int, std::string>> want = {{-1, "(null)"}, {0, "A"}, {1, "A"},     {2, "B"},
                                                           {3, "A"},       {4, "(null)"}, {5, "(null)"}};
    for (const auto& [page, value] : want)
        EXPECT_EQ(utf8(t.report.GetPageSortValue(page)), value) << "page " << page;

    // A value longer than the buffer is cut to 1023 characters.
    SortReport longValue({std::string(1500, 'x')});
    ASSERT_EQ(longValue.create(), 0);
    EXPECT_EQ(utf8(longValue.report.GetPageSortValue(0)), std::string(1023, 'x'));

    for (const char16_t* empty : {u"", static_cast<const char16_t*>(nullptr)}) {
        SortReport none({"A"}, u"");
        CRQcATTRL* data = nullptr;
        none.report.GetCAL(RQRC_LIST_DATA, &data);
        if (empty == nullptr)
            data->Get(0)->DeleteCode(RQRC_DATA_SORT_KEY);
        ASSERT_EQ(none.create(), 0);
        EXPECT_EQ(none.report.IsSort(), 0);
        EXPECT_EQ(none.report.GetPageSortValue(0), nullptr);
    }
}

TEST(SortKeys, TableHasTheTitlesAndOneRowPerRunWithTheMatchingRecord)
{
    // Source of the expected cells: the records as written, read back by
    // Python's csv (below) from the same file.
    const CsvRecords records = {
        kAllTitles,
        {"A,\"B\" 会社", "A", "x", "prn", "lp1", "", "", "", "", "", "", "", "", "", "", "A4", "縦", "#1", "拡大"},
        {"ソ社", "*", "", "FAX", "", "山田 太郎", "03", "1234-5678", "営業部", "2024/05/01", "10:30", "なし",
         "memo \"q\", 1", "06", "9876", "#9", "横", "上段", "なし"},
        {"dup", "A", "", "NON", "", "", "", "", "", "", "", "", "", "", "", "", "", "", ""},
        {"dup", "*", "", "NON", "", "", "", "", "", "", "", "", "", "", "", "", "", "", ""},
    };
    for (const std::string encoding : {"utf-16", "cp932"}) {
        SCOPED_TRACE(encoding);
        SortReport t({"A", "A", "B", "A", "", ""});
        ASSERT_EQ(t.create(), 0);
        const std::string path = t.sortList(records, encoding);
        ASSERT_EQ(t.report.CreateSortInfo(path.c_str()), 1);
        EXPECT_EQ(t.report.GetSortListFile(), path);
        CRQcTBL& table = t.report.GetSortInfo();
        ASSERT_EQ(table.GetCount(), 5);
        EXPECT_EQ(table.GetColumnCount(), 23);
        EXPECT_EQ(tableRow(table, 0),
                  (std::vector<std::string>{"キー", "方法", "P出力先", "F氏名", "F市外局番", "F番号", "F会社",
                                            "F所属", "F日付", "F時刻", "F送付状", "Fメモ", "T市外局番", "T番号",
                                            "開始ページ", "終了ページ", "", "用紙", "方向", "トレイ", "ズーム",
                                            "結果", "エラー内容"}));
        const std::vector<std::string> rowA = {"A", "prn", "lp1", "", "", "", "A,\"B\" 会社", "", "", "", "", "",
                                               "", "", "1", "2", "A", "A4", "縦", "#1", "拡大", "(null)", "(null)"};
        const std::vector<std::string> rowStar = {"*", "FAX", "", "山田 太郎", "03", "1234-5678", "ソ社", "営業部",
                                                  "2024/05/01", "10:30", "なし", "memo \"q\", 1", "06", "9876",
                                                  "3", "3", "B", "#9", "横", "上段", "なし", "(null)", "(null)"};
        EXPECT_EQ(tableRow(table, 1), rowA);
        EXPECT_EQ(tableRow(table, 2), rowStar);
        std::vector<std::string> rowA2 = rowA;
        rowA2[kSortFirstPage] = rowA2[kSortLastPage] = "4";
        EXPECT_EQ(tableRow(table, 3), rowA2);
        // Pages without a value form a run of their own with the default record.
        std::vector<std::string> rowNone = rowStar;
        rowNone[kSortFirstPage] = "5";
        rowNone[kSortLastPage] = "6";
        rowNone[kSortValue] = "(null)";
        EXPECT_EQ(tableRow(table, 4), rowNone);
    }
}

TEST(SortKeys, MissingColumnsStayEmptyAndWithoutDefaultARunHasOnlyItsPages)
{
    SortReport t({"A", "C", "C"});
    ASSERT_EQ(t.create(), 0);
    const std::string path = t.sortList({{"方法", "キー"}, {"PRN", "A"}}, "cp932");
    ASSERT_EQ(t.report.CreateSortInfo(path.c_str()), 1);
    CRQcTBL& table = t.report.GetSortInfo();
    ASSERT_EQ(table.GetCount(), 3);
    std::vector<std::string> want(23, "(null)");
    want[kSortKey] = "A";
    want[kSortMethod] = "PRN";
    want[kSortFirstPage] = want[kSortLastPage] = "1";
    want[kSortValue] = "A";
    EXPECT_EQ(tableRow(table, 1), want);
    std::vector<std::string> unmatched(23, "(null)");
    unmatched[kSortFirstPage] = "2";
    unmatched[kSortLastPage] = "3";
    unmatched[kSortValue] = "C";
    EXPECT_EQ(tableRow(table, 2), unmatched);
}

TEST(SortKeys, RefusedFilesLeaveTheTitlesOnly)
{
    SortReport t({"A"});
    ASSERT_EQ(t.create(), 0);
    struct Case {
        const char* what;
        CsvRecords records;
    };
    const Case cases[] = {
        {"no method column", {{"キー", "P出力先"}, {"A", "lp"}}},
        {"no key column", {{"方法"}, {"PRN"}}},
        {"titles only", {{"キー", "方法"}}},
        {"titles differ in width", {{"ｷｰ", "方法"}, {"A", "PRN"}}},
    };
    for (const Case& c : cases) {
        const std::string path = t.sortList(c.records, "utf-16", "refused");
        EXPECT_EQ(t.report.CreateSortInfo(path.c_str()), 0) << c.what;
        EXPECT_EQ(t.report.GetSortInfo().GetCount(), 1) << c.what;
        EXPECT_EQ(t.report.GetSortListFile(), path);
    }
    EXPECT_EQ(t.report.CreateSortInfo((t.dir.path() + "/missing.csv").c_str()), 0);
    EXPECT_EQ(t.report.CreateSortInfo(nullptr), 0);
    EXPECT_EQ(t.report.GetSortListFile(), "");

    // Pages of unknown count cannot be split into runs; a report without
    // run-time information has no pages.
    const std::string path = t.sortList({{"キー", "方法"}, {"A", "PRN"}}, "cp932");
    t.report.GetCtrl(0)->pageCount = -1;
    EXPECT_EQ(t.report.CreateSortInfo(path.c_str()), 0);
    EXPECT_EQ(t.report.GetSortInfo().GetCount(), 1);
    SortReport unbuilt({"A"});
    EXPECT_EQ(unbuilt.report.CreateSortInfo(path.c_str()), 1);
    EXPECT_EQ(unbuilt.report.GetSortInfo().GetCount(), 1);
}

}  // namespace
