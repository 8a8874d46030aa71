// The database holder against a real Access file through the MDB Tools
// driver (read only): the Jet provider's connection string, values, the
// table/command rule, the listing, and the error texts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/data_source.h"
#include "core/db_ado.h"
#include "core/string_list.h"
#include "core/var_array.h"
#include "platform/text/codepage.h"
#include "tests/core/db_odbc_fixture.h"
#include "tests/core/db_test_values.h"

namespace {

using qvr::dbtest::OdbcSandbox;

using qvr::dbtest::cp;
using qvr::dbtest::ints;
using qvr::dbtest::list;

constexpr const char* kFolder = "/work/shared/data/access";
constexpr const char* kFile = "/work/shared/data/access/DateTestDatabase.mdb";


class AccessTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!OdbcSandbox::instance().hasDriver(OdbcSandbox::kAccess))
            GTEST_SKIP() << "the MDB Tools ODBC driver is not installed";
        if (access(kFile, R_OK) != 0) GTEST_SKIP() << "the Access fixture is missing";
    }
};

TEST_F(AccessTest, TableValues) {
    CRQcADO ado;
    ASSERT_EQ(ado.OpenAccessMdb(kFile, "DateTest"), 0) << ado.GetErrorText();
    EXPECT_EQ(ado.GetRecordCount(), 6);
    CRQcSTR names;
    ASSERT_EQ(ado.GetFields(&names), 6);
    EXPECT_EQ(list(names), (std::vector<std::u16string>{u"IDCol", u"DateTimeCol", u"DateCol", u"TimeCol", u"LongTextCol",
                                                        u"ShortTextCol"}));
    CRQcSTR values;
    CRQcVAR types;
    ASSERT_EQ(ado.GetValues(&values, &types), 0);
    EXPECT_EQ(list(values), (std::vector<std::u16string>{u"1", u"2021/12/02 00:00:00", u"2021/12/02 00:00:00",
                                                         u"2021/12/02 00:00:00", u"Hello", u"Hello"}));
    EXPECT_EQ(ints(types), (std::vector<int>{3, 7, 7, 7, 8, 8}));
    // The memo of the last record holds a real line break.
    ASSERT_EQ(ado.Move(5), 0);
    ASSERT_EQ(ado.GetValues(&values, &types), 0);
    EXPECT_EQ(values.Get(0), std::u16string(u"6"));
    EXPECT_EQ(values.Get(4), std::u16string(u"New line\r\nin field"));
    EXPECT_EQ(values.Get(5), std::u16string(u"No new line"));
    // Every record can be read, whatever the driver makes of its dates.
    for (int i = 0; i < 6; ++i) {
        ASSERT_EQ(ado.Move(i), 0);
        ASSERT_EQ(ado.GetValues(&values, &types), 0);
        EXPECT_EQ(values.Get(0), qvr::utf8ToUtf16(std::to_string(i + 1)));
    }
}

TEST_F(AccessTest, CommandsConnectionFormsAndListing) {
    CRQcADO ado;
    CRQcSTR values;
    ASSERT_EQ(ado.OpenAccessMdb(kFile, "  SELECT ShortTextCol, IDCol FROM DateTest"), 0) << ado.GetErrorText();
    EXPECT_EQ(ado.GetRecordCount(), 6);
    ASSERT_EQ(ado.Move(4), 0);
    ASSERT_EQ(ado.GetValues(&values, nullptr), 0);
    EXPECT_EQ(list(values), (std::vector<std::u16string>{u"Escaped new line \\r\\n in field", u"5"}));

    // The ODBC form of the same file passes through.
    const std::string odbc = std::string("DRIVER={") + OdbcSandbox::kAccess + "};DBQ=" + kFile;
    ASSERT_EQ(ado.Open(odbc.c_str(), "DateTest"), 0) << ado.GetErrorText();
    EXPECT_EQ(ado.GetRecordCount(), 6);

    // A relative name is found without regard to case, backslashes
    // separating folders.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir("/work/shared/data"), 0);
    const int relative = ado.OpenAccessMdb("ACCESS\\datetestdatabase.MDB", "DateTest");
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(relative, 0) << ado.GetErrorText();

    // System tables stay out of the listing; the file has no queries.
    CRQcSTR names;
    std::string error;
    const std::u16string jet = u"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + qvr::utf8ToUtf16(kFile);
    ASSERT_EQ(RQcGetOleDbTableNames(jet.c_str(), names, &error), 0) << error;
    EXPECT_EQ(list(names), std::vector<std::u16string>{u"DateTest"});
}

TEST_F(AccessTest, SnapshotIntoWorkFiles) {
    CRQcDB source;
    std::string error;
    ASSERT_EQ(source.OpenAccessMdb(kFile, "DateTest", &error), 0) << error;
    EXPECT_EQ(source.IsOpen(), CRQcDB::kAdo);
    const std::string csv = OdbcSandbox::instance().path("access.csv");
    const std::string side = OdbcSandbox::instance().path("access.bin");
    ASSERT_EQ(source.Save(csv.c_str(), side.c_str()), 0);
    const std::vector<std::string> lines = qvr::dbtest::readWorkFiles(csv, side);
    ASSERT_EQ(lines.size(), 8u);
    using qvr::dbtest::textCell;
    EXPECT_EQ(lines[0], textCell("IDCol") + " " + textCell("DateTimeCol") + " " + textCell("DateCol") + " " +
                            textCell("TimeCol") + " " + textCell("LongTextCol") + " " + textCell("ShortTextCol"));
    const std::string day = textCell("2021/12/02 00:00:00");
    EXPECT_EQ(lines[1], textCell("1") + " " + day + " " + day + " " + day + " " + textCell("Hello") + " " +
                            textCell("Hello"));
    // Inside a CSV field a line break is written as LF alone.
    EXPECT_EQ(lines[6], textCell("6") + " " + day + " " + day + " " + day + " " + textCell("New line\nin field") +
                            " " + textCell("No new line"));
    EXPECT_EQ(lines[7], "side ok");
}

TEST_F(AccessTest, ErrorTexts) {
    CRQcADO ado;
    const std::string missing = std::string(kFolder) + "/NoSuchFile.mdb";
    ASSERT_EQ(ado.OpenAccessMdb(missing.c_str(), "DateTest"), -1);
    EXPECT_EQ(ado.GetErrorText(), cp(u"コネクションのオープンでエラーが発生しました。\n") + "The Access file \"" + missing +
                                      "\" cannot be opened: No such file or directory\n");
    ASSERT_EQ(ado.OpenAccessMdb(kFile, "NoSuchTable"), -1);
    const std::string head = cp(u"レコードのオープンでエラーが発生しました。\n");
    EXPECT_EQ(ado.GetErrorText().compare(0, head.size(), head), 0) << ado.GetErrorText();
    EXPECT_GT(ado.GetErrorText().size(), head.size());

    CRQcSTR names;
    std::string error;
    const std::u16string jet = u"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + qvr::utf8ToUtf16(missing);
    ASSERT_EQ(RQcGetOleDbTableNames(jet.c_str(), names, &error), -1);
    EXPECT_EQ(error, cp(u"データソースの接続でエラーが発生しました。\n") + "The Access file \"" + missing +
                         "\" cannot be opened: No such file or directory\n[qvr database layer]\n");
}

}  // namespace
