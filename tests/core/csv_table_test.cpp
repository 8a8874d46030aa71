// CRQcTBL: a CSV file as a table of rows, with lookups by header name and
// by cell text, and tables built cell by cell.
#include "core/csv_table.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/error_record.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

const bool kCodePage = (setenv("QVR_CODEPAGE", "CP932", 1), true);

class CsvTable : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = qvr::testsupport::makeTempDir("qvr_csv_table_");
        ASSERT_FALSE(dir_.empty()) << "cannot make a folder for qvr_csv_table_";
        qvr::testing::resetErrorRecord();
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // Writes text as UTF-16LE with its mark; the path.
    std::string WriteUtf16(const std::string& leaf, const std::u16string& text) const {
        std::string bytes = "\xFF\xFE";
        for (char16_t c : text) {
            bytes += static_cast<char>(c & 0xFF);
            bytes += static_cast<char>(c >> 8);
        }
        std::string path = (dir_ / leaf).string();
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    fs::path dir_;
};

// A sort list: a header, then one row per key; "key" also appears as a data
// value in the header's own column, and "名前" only in the header.
const char16_t kSortList[] =
    u"key,名前,\"備考, 注意\"\r\n"
    u"b01,山田,\"x \"\"y\"\"\"\r\n"
    u"key,鈴木\r\n"
    u"\r\n"
    u"c03,,last\r\n";

TEST_F(CsvTable, LoadsEveryRecordAsARow) {
    CRQcTBL table;
    ASSERT_EQ(table.Load(WriteUtf16("sort.csv", kSortList).c_str()), 1);
    ASSERT_EQ(table.GetCount(), 5);
    EXPECT_EQ(table.GetColumnCount(), 0);
    EXPECT_EQ(std::u16string(table.GetText(2, 0)), u"備考, 注意");
    EXPECT_EQ(std::u16string(table.GetText(2, 1)), u"x \"y\"");
    EXPECT_EQ(table.GetRow(3)->GetCount(), 0);  // the empty line is an empty row
    EXPECT_EQ(std::u16string(table.GetText(1, 4)), u"");
    EXPECT_EQ(std::u16string(table.GetText(2, 4)), u"last");

    EXPECT_EQ(table.SearchColumn(u"名前"), 1);
    EXPECT_EQ(table.SearchColumn(u"備考, 注意"), 2);
    EXPECT_EQ(table.SearchColumn(u"名"), -1);
    EXPECT_EQ(table.SearchColumn(u""), -1);
    EXPECT_EQ(table.SearchColumn(nullptr), -1);

    EXPECT_EQ(table.SearchRow(0, u"key"), 2);  // never the header row
    EXPECT_EQ(table.SearchRow(1, u"名前"), -1);
    EXPECT_EQ(table.SearchRow(0, u"c03"), 4);
    EXPECT_EQ(table.SearchRow(1, u"鈴木"), 2);
    EXPECT_EQ(table.SearchRow(2, u"鈴木"), -1);  // row 2 has no third cell
    EXPECT_EQ(table.SearchRow(-1, u"b01"), -1);
    EXPECT_EQ(table.SearchRow(0, u""), -1);
    EXPECT_EQ(table.SearchRow(0, nullptr), -1);

    // Out of range reads give an empty text.
    for (auto [column, row] : {std::pair{3, 0}, {-1, 1}, {0, 5}, {0, -1}, {0, 3}})
        EXPECT_EQ(std::u16string(table.GetText(column, row)), u"") << column << "," << row;
}

TEST_F(CsvTable, LoadStartsAfresh) {
    CRQcTBL table;
    ASSERT_EQ(table.Load(WriteUtf16("a.csv", u"h\r\n1\r\n2\r\n").c_str()), 1);
    ASSERT_EQ(table.Load(WriteUtf16("b.csv", u"only").c_str()), 1);
    ASSERT_EQ(table.GetCount(), 1);
    EXPECT_EQ(std::u16string(table.GetText(0, 0)), u"only");

    EXPECT_EQ(table.Load((dir_ / "missing.csv").string().c_str()), 0);
    EXPECT_EQ(table.GetCount(), 0);
    EXPECT_EQ(table.Load(nullptr), 0);
}

TEST_F(CsvTable, BuildsRowsCellByCell) {
    CRQcTBL table;
    EXPECT_EQ(table.Create(0), 0);
    ASSERT_EQ(table.Create(3), 1);
    EXPECT_EQ(table.GetCount(), 0);
    ASSERT_EQ(table.AddRow(), 1);
    ASSERT_EQ(table.AddRow(), 1);
    ASSERT_EQ(table.GetRow(1)->GetCount(), 3);
    EXPECT_EQ(table.GetRow(1)->Get(2), nullptr);

    EXPECT_EQ(table.SetText(0, 0, u"name"), 1);
    EXPECT_EQ(table.SetText(2, 1, u"値"), 1);
    EXPECT_EQ(table.SetText(0, 1, u"first"), 1);
    EXPECT_EQ(table.SetText(0, 1, u"second"), 1);
    EXPECT_EQ(std::u16string(table.GetText(0, 1)), u"second");
    EXPECT_EQ(std::u16string(table.GetText(2, 1)), u"値");
    EXPECT_EQ(table.SearchRow(2, u"値"), 1);
    EXPECT_EQ(table.SetText(2, 1, nullptr), 1);
    EXPECT_EQ(table.GetRow(1)->Get(2), nullptr);
    EXPECT_EQ(std::u16string(table.GetText(2, 1)), u"");

    for (auto [column, row] : {std::pair{3, 0}, {-1, 0}, {0, 2}, {0, -1}})
        EXPECT_EQ(table.SetText(column, row, u"x"), 0) << column << "," << row;

    // Create empties the table again.
    ASSERT_EQ(table.Create(1), 1);
    EXPECT_EQ(table.GetCount(), 0);
    EXPECT_EQ(table.GetColumnCount(), 1);
    table.Clear();
    EXPECT_EQ(table.GetColumnCount(), 0);

    // A size of 0 or less clears the table as well.
    for (int columns : {0, -2}) {
        ASSERT_EQ(table.Create(2), 1);
        ASSERT_EQ(table.AddRow(), 1);
        EXPECT_EQ(table.Create(columns), 0);
        EXPECT_EQ(table.GetCount(), 0);
        EXPECT_EQ(table.GetColumnCount(), 0);
        EXPECT_EQ(table.AddRow(), 1);  // a row without cells
        EXPECT_EQ(table.SetText(0, 0, u"x"), 0);
        table.Clear();
    }
}

// Copies through the array base own their rows: changing one table leaves
// the other alone, and both free their rows (the sanitizer watches).
TEST_F(CsvTable, CopiesOwnTheirRows) {
    CRQcTBL source, copy;
    ASSERT_EQ(source.Create(2), 1);
    ASSERT_EQ(source.AddRow(), 1);
    ASSERT_EQ(source.SetText(1, 0, u"original"), 1);
    static_cast<CRQcVAR&>(copy) = source;
    ASSERT_EQ(copy.GetCount(), 1);
    EXPECT_NE(copy.GetRow(0), source.GetRow(0));
    EXPECT_EQ(std::u16string(copy.GetText(1, 0)), u"original");
    source.Clear();
    EXPECT_EQ(std::u16string(copy.GetText(1, 0)), u"original");
}

}  // namespace
