// The Oracle holder over an ODBC data source (a SQLite file registered as a
// data source of the tests' own): the flow of opening, the query rule,
// moves, values with large objects as objects, and the error texts.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/db_oracle.h"
#include "core/string_list.h"
#include "core/var_array.h"
#include "platform/text/codepage.h"
#include "tests/core/db_odbc_fixture.h"
#include "tests/core/db_test_values.h"

namespace {

using qvr::dbtest::OdbcSandbox;
using qvr::dbtest::RawConnection;

using qvr::dbtest::cp;
using qvr::dbtest::ints;
using qvr::dbtest::list;


class OracleTest : public ::testing::Test {
protected:
    void SetUp() override {
        OdbcSandbox& box = OdbcSandbox::instance();
        if (!box.hasDriver(OdbcSandbox::kSqlite)) GTEST_SKIP() << "the SQLite ODBC driver is not installed";
        std::remove(box.path("ora.db").c_str());
        RawConnection raw(qvr::dbtest::sqliteConnection(box.path("ora.db")));
        ASSERT_TRUE(raw.ok()) << raw.error();
        for (int i = 0; i < 2000; ++i) clob_ += i % 3 ? u'x' : u'表';
        ASSERT_EQ(raw.execAll({"CREATE TABLE emp(empno INTEGER, ename TEXT, photo BLOB, notes TEXT)",
                               "INSERT INTO emp VALUES(7369, 'SMITH', X'FFD8FF00', '" + qvr::utf16ToUtf8(clob_) + "')",
                               "INSERT INTO emp VALUES(7499, 'ALLEN', NULL, NULL)",
                               "INSERT INTO emp VALUES(7521, 'WARD', X'', '')"}),
                  "");
    }

    int open(CRQcORA& ora, const char* query, const char* password = "tiger") {
        return ora.Open(OdbcSandbox::kSqliteDsn, "scott", password, query);
    }

    std::u16string clob_;
};

TEST_F(OracleTest, TableDynasetValuesAndMoves) {
    CRQcORA ora;
    ASSERT_EQ(open(ora, "emp"), 0) << ora.GetErrorText();
    EXPECT_EQ(ora.GetRecordCount(), 3);
    EXPECT_EQ(ora.GetFields(nullptr), 4);
    CRQcSTR names;
    ASSERT_EQ(ora.GetFields(&names), 4);
    EXPECT_EQ(list(names), (std::vector<std::u16string>{u"empno", u"ename", u"photo", u"notes"}));

    CRQcSTR values;
    CRQcVAR types;
    ASSERT_EQ(ora.Move(0), 0);
    ASSERT_EQ(ora.GetValues(&values, &types), 0);
    EXPECT_EQ(list(values), (std::vector<std::u16string>{u"7369", u"SMITH", u"ﾊﾞｲﾅﾘ", clob_}));
    EXPECT_EQ(ints(types), (std::vector<int>{3, 8, 9, 8}));
    void* block = nullptr;
    int length = 7;
    ASSERT_EQ(ora.GetValueBinary(2, &block, &length), 0);
    ASSERT_EQ(length, 4);
    EXPECT_EQ(std::memcmp(block, "\xFF\xD8\xFF\x00", 4), 0);
    std::free(block);
    EXPECT_EQ(ora.GetValueBinary(1, &block, &length), -1);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(ora.GetValueBinary(9, &block, &length), -1);
    EXPECT_EQ(ora.GetValueBinary(2, nullptr, &length), -1);

    ASSERT_EQ(ora.Move(2), 0);
    ASSERT_EQ(ora.GetValues(&values, &types), 0);
    EXPECT_EQ(list(values), (std::vector<std::u16string>{u"7521", u"WARD", u"ﾊﾞｲﾅﾘ", u""}));
    EXPECT_EQ(ora.GetValueBinary(2, &block, &length), -1);  // an empty large object
    ASSERT_EQ(ora.Move(1), 0);
    ASSERT_EQ(ora.GetValues(&values, &types), 0);
    EXPECT_EQ(ints(types), (std::vector<int>{3, 8, 1, 1}));
    EXPECT_EQ(ora.GetValueBinary(2, &block, &length), -1);  // NULL

    EXPECT_EQ(ora.Move(3), -1);
    ora.Close();
    EXPECT_EQ(ora.GetRecordCount(), -1);
    EXPECT_EQ(ora.GetFields(nullptr), -1);
}

TEST_F(OracleTest, QueryRule) {
    CRQcORA ora;
    CRQcSTR values;
    // Leading blanks stay part of the query.
    ASSERT_EQ(open(ora, "   SELECT ename FROM emp WHERE empno > 7400 ORDER BY empno"), 0) << ora.GetErrorText();
    EXPECT_EQ(ora.GetRecordCount(), 2);
    ASSERT_EQ(ora.GetValues(&values, nullptr), 0);
    EXPECT_EQ(list(values), std::vector<std::u16string>{u"ALLEN"});
    // Any other text is a table name inside quotes, blanks and quotes kept.
    EXPECT_EQ(open(ora, " emp"), -1);
    EXPECT_EQ(open(ora, "emp\" WHERE 1 = 0 --"), -1);
    EXPECT_EQ(open(ora, "emp\"; DROP TABLE emp; --"), -1);
    ASSERT_EQ(open(ora, "emp"), 0) << "a table name was run as SQL";
    EXPECT_EQ(ora.GetRecordCount(), 3);
    // No records.
    ASSERT_EQ(open(ora, "select * from emp where 0"), 0);
    EXPECT_EQ(ora.GetRecordCount(), 0);
    EXPECT_EQ(ora.Move(0), -1);
}

TEST_F(OracleTest, ArgumentsAndErrorTexts) {
    CRQcORA ora;
    EXPECT_EQ(ora.Open(nullptr, "scott", "tiger", "emp"), -1);
    EXPECT_EQ(ora.GetErrorText(), "");
    EXPECT_EQ(ora.Open(OdbcSandbox::kSqliteDsn, "scott", nullptr, "emp"), -1);
    EXPECT_EQ(ora.GetErrorText(), "");
    EXPECT_EQ(ora.Open(OdbcSandbox::kSqliteDsn, nullptr, "tiger", "emp"), -1);
    EXPECT_EQ(ora.Open(OdbcSandbox::kSqliteDsn, "scott", "tiger", nullptr), -1);
    EXPECT_EQ(ora.GetErrorText(), "");
    // An empty password is passed as such.
    EXPECT_EQ(open(ora, "emp", ""), 0) << ora.GetErrorText();

    const std::string head = cp(u"データベースのオープンでエラーが発生しました。\n");
    ASSERT_EQ(ora.Open("NoSuchDataSource", "scott", "tiger", "emp"), -1);
    EXPECT_EQ(ora.GetErrorText(), head + "[unixODBC][Driver Manager]Data source name not found and no default driver "
                                         "specified\n");
    EXPECT_EQ(ora.GetRecordCount(), -1);
    ASSERT_EQ(open(ora, "missing"), -1);
    EXPECT_EQ(ora.GetErrorText(), head + "[SQLite]no such table: missing (1)\n");
    ASSERT_EQ(open(ora, "select from"), -1);
    EXPECT_EQ(ora.GetErrorText().compare(0, head.size(), head), 0);
    EXPECT_EQ(ora.GetErrorText().find("tiger"), std::string::npos);
}

}  // namespace
