// The database holders against a PostgreSQL server of the test's own
// (started in a temporary folder, reached on a local socket, stopped at the
// end): value texts and types, schemas in table names and in the listing,
// the Oracle holder's query rule, passwords kept out of every error text,
// and snapshots with binary values read back by Python.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/data_source.h"
#include "core/db_ado.h"
#include "core/db_oracle.h"
#include "core/string_list.h"
#include "core/var_array.h"
#include "platform/text/codepage.h"
#include "tests/core/db_odbc_fixture.h"
#include "tests/core/db_test_values.h"

namespace {

using qvr::dbtest::OdbcSandbox;
using qvr::dbtest::PostgresServer;
using qvr::dbtest::RawConnection;

using qvr::dbtest::cp;
using qvr::dbtest::ints;
using qvr::dbtest::list;


bool startsWith(const std::string& text, std::u16string_view head) { return text.rfind(cp(head), 0) == 0; }

class PostgresTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new PostgresServer;
        if (!server_->start(&skip_, &error_)) return;
        RawConnection raw(PostgresServer::connectionString());
        error_ = raw.execAll({
            "CREATE TABLE kinds(id integer, i4 integer, i8 bigint, i2 smallint, r4 real, r8 double precision, "
            "n numeric(12,3), t text, vc varchar(20), ts timestamp, d date, tm time, b boolean, by bytea, "
            "m money, u uuid, iv interval)",
            "INSERT INTO kinds VALUES(1, -2147483648, 9223372036854775807, 32767, 2.5, -0.125, 1234.500, "
            "'帳票テキスト', 'abc', '2001-02-03 04:05:06.7', '2001-02-03', '04:05:06', true, '\\x00ff10', 12.5, "
            "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11', '1 day')",
            "INSERT INTO kinds(id, b) VALUES(2, false)",
            "CREATE TABLE \"MixedCase\"(a text)",
            "INSERT INTO \"MixedCase\" VALUES('mixed')",
            "CREATE SCHEMA s2",
            "CREATE TABLE s2.\"we\"\"ird\"(x integer)",
            "INSERT INTO s2.\"we\"\"ird\" VALUES(42)",
            "CREATE VIEW v AS SELECT id FROM kinds",
        });
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        if (!skip_.empty()) GTEST_SKIP() << skip_;
        ASSERT_EQ(error_, "");
        connection_ = PostgresServer::connectionString();
    }

    static PostgresServer* server_;
    static std::string skip_;
    static std::string error_;
    std::string connection_;
};

PostgresServer* PostgresTest::server_ = nullptr;
std::string PostgresTest::skip_;
std::string PostgresTest::error_;

TEST_F(PostgresTest, ValuesNamesAndListing) {
    CRQcADO ado;
    ASSERT_EQ(ado.Open(connection_.c_str(), "SELECT * FROM kinds ORDER BY id"), 0) << ado.GetErrorText();
    ASSERT_EQ(ado.GetRecordCount(), 2);
    CRQcSTR values;
    CRQcVAR types;
    ASSERT_EQ(ado.GetValues(&values, &types), 0);
    EXPECT_EQ(list(values), (std::vector<std::u16string>{
                                u"1", u"-2147483648", u"9223372036854775807", u"32767", u"2.500000", u"-0.125000",
                                u"1234.5", u"帳票テキスト", u"abc", u"2001/02/03 04:05:06", u"2001/02/03 00:00:00",
                                u"1899/12/30 04:05:06", u"True", u"ﾊﾞｲﾅﾘ",
                                // Money comes as the server's text, a uuid and
                                // an interval as text too.
                                u"$12.50", u"A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11", u"1 day"}));
    EXPECT_EQ(ints(types), (std::vector<int>{3, 3, 20, 2, 4, 5, 14, 8, 8, 7, 7, 7, 11, 0x2011, 8, 8, 8}));
    void* block = nullptr;
    int length = 0;
    ASSERT_EQ(ado.GetValueBinary(13, &block, &length), 0);
    ASSERT_EQ(length, 3);
    EXPECT_EQ(std::memcmp(block, "\x00\xFF\x10", 3), 0);
    std::free(block);
    ASSERT_EQ(ado.Move(1), 0);
    ASSERT_EQ(ado.GetValues(&values, &types), 0);
    EXPECT_EQ(values.Get(12), std::u16string(u"False"));
    EXPECT_EQ(values.Get(13), std::u16string(u""));
    EXPECT_EQ(ints(types)[13], 1);

    // Long texts and long binary values are read whole.
    const std::string longQuery = cp(u"select repeat('帳票x', 30000) as t, decode(repeat('ab', 1000000), 'escape') as b");
    ASSERT_EQ(ado.Open(connection_.c_str(), longQuery.c_str()), 0)
        << ado.GetErrorText();
    ASSERT_EQ(ado.GetValues(&values, nullptr), 0);
    std::u16string longText;
    for (int i = 0; i < 30000; ++i) longText += u"帳票x";
    EXPECT_TRUE(values.Get(0) == longText) << std::char_traits<char16_t>::length(values.Get(0));
    ASSERT_EQ(ado.GetValueBinary(1, &block, &length), 0);
    ASSERT_EQ(length, 2000000);
    EXPECT_EQ(std::memcmp(block, "abab", 4), 0);
    EXPECT_EQ(std::memcmp(static_cast<char*>(block) + length - 4, "abab", 4), 0);
    std::free(block);

    // Table names: case kept, "schema.name" as two quoted parts.
    ASSERT_EQ(ado.Open(connection_.c_str(), "MixedCase"), 0) << ado.GetErrorText();
    ASSERT_EQ(ado.GetValues(&values, nullptr), 0);
    EXPECT_EQ(list(values), std::vector<std::u16string>{u"mixed"});
    EXPECT_EQ(ado.Open(connection_.c_str(), "mixedcase"), -1);
    ASSERT_EQ(ado.Open(connection_.c_str(), "s2.we\"ird"), 0) << ado.GetErrorText();
    ASSERT_EQ(ado.GetValues(&values, nullptr), 0);
    EXPECT_EQ(list(values), std::vector<std::u16string>{u"42"});

    // Tables (by schema) first, then views.
    CRQcSTR names;
    std::string error;
    ASSERT_EQ(CRQcDB::GetOleDbTableNames(qvr::dbtest::toUtf16(connection_).c_str(), names, &error), 0) << error;
    std::vector<std::u16string> all = list(names);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all.back(), u"public.v");
    all.pop_back();
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<std::u16string>{u"public.MixedCase", u"public.kinds", u"s2.we\"ird"}));
}

TEST_F(PostgresTest, PasswordsStayOutOfErrorTexts) {
    // The password equals the user name, which the server's message names.
    const std::string wrong = PostgresServer::connectionString(PostgresServer::kUser);
    CRQcADO ado;
    ASSERT_EQ(ado.Open(wrong.c_str(), "kinds"), -1);
    const std::string text = ado.GetErrorText();
    EXPECT_TRUE(startsWith(text, u"コネクションのオープンでエラーが発生しました。\n")) << text;
    EXPECT_NE(text.find("password authentication failed for user \"****\""), std::string::npos) << text;
    EXPECT_EQ(text.find("\"qvr\""), std::string::npos) << text;
    EXPECT_EQ(RQcMaskConnectionString(wrong.c_str()).find("PWD=****"), wrong.size() - 7);

    CRQcSTR names;
    std::string error;
    ASSERT_EQ(RQcGetOleDbTableNames(qvr::dbtest::toUtf16(wrong).c_str(), names, &error), -1);
    EXPECT_TRUE(startsWith(error, u"データソースの接続でエラーが発生しました。\n")) << error;
    EXPECT_NE(error.find("for user \"****\"\n[ODBC 08001]\n"), std::string::npos) << error;

    CRQcORA ora;
    ASSERT_EQ(ora.Open(OdbcSandbox::kPostgresDsn, PostgresServer::kUser, PostgresServer::kUser, "kinds"), -1);
    EXPECT_TRUE(startsWith(ora.GetErrorText(), u"データベースのオープンでエラーが発生しました。\n")) << ora.GetErrorText();
    EXPECT_NE(ora.GetErrorText().find("for user \"****\""), std::string::npos) << ora.GetErrorText();
    EXPECT_EQ(ora.GetErrorText().back(), '\n');
    EXPECT_EQ(ora.GetRecordCount(), -1);

    // A database that does not exist.
    std::string otherDatabase = connection_;
    otherDatabase.replace(otherDatabase.find("Database=postgres"), 17, "Database=nosuchdb");
    ASSERT_EQ(ado.Open(otherDatabase.c_str(), "kinds"), -1);
    EXPECT_TRUE(startsWith(ado.GetErrorText(), u"コネクションのオープンでエラーが発生しました。\n")) << ado.GetErrorText();
    EXPECT_NE(ado.GetErrorText().find("database \"nosuchdb\" does not exist\n"), std::string::npos) << ado.GetErrorText();
    EXPECT_EQ(ado.GetErrorText().find(PostgresServer::kPassword), std::string::npos);

    // The right password, then a table that does not exist.
    ASSERT_EQ(ado.Open(connection_.c_str(), "no_such_table"), -1);
    EXPECT_TRUE(startsWith(ado.GetErrorText(), u"レコードのオープンでエラーが発生しました。\n")) << ado.GetErrorText();
    EXPECT_NE(ado.GetErrorText().find("no_such_table"), std::string::npos);
    EXPECT_EQ(ado.GetErrorText().find(PostgresServer::kPassword), std::string::npos);
}

TEST_F(PostgresTest, OracleQueryRuleOverTheDataSource) {
    CRQcORA ora;
    // A table name keeps its case inside quotes.
    ASSERT_EQ(ora.Open(OdbcSandbox::kPostgresDsn, PostgresServer::kUser, PostgresServer::kPassword, "MixedCase"), 0)
        << ora.GetErrorText();
    CRQcSTR values;
    CRQcVAR types;
    ASSERT_EQ(ora.Move(0), 0);
    ASSERT_EQ(ora.GetValues(&values, &types), 0);
    EXPECT_EQ(list(values), std::vector<std::u16string>{u"mixed"});
    EXPECT_EQ(ora.Open(OdbcSandbox::kPostgresDsn, PostgresServer::kUser, PostgresServer::kPassword, "mixedcase"), -1);
    EXPECT_TRUE(startsWith(ora.GetErrorText(), u"データベースのオープンでエラーが発生しました。\n"));
    // The whole text is one name: a schema-qualified name is not split.
    EXPECT_EQ(ora.Open(OdbcSandbox::kPostgresDsn, PostgresServer::kUser, PostgresServer::kPassword, "s2.we\"ird"), -1);

    // A query is passed as it is; binary values arrive as objects.
    ASSERT_EQ(ora.Open(OdbcSandbox::kPostgresDsn, PostgresServer::kUser, PostgresServer::kPassword,
                       "  select id, by, t from kinds order by id"),
              0)
        << ora.GetErrorText();
    EXPECT_EQ(ora.GetRecordCount(), 2);
    CRQcSTR names;
    EXPECT_EQ(ora.GetFields(&names), 3);
    EXPECT_EQ(list(names), (std::vector<std::u16string>{u"id", u"by", u"t"}));
    ASSERT_EQ(ora.Move(0), 0);
    ASSERT_EQ(ora.GetValues(&values, &types), 0);
    EXPECT_EQ(list(values), (std::vector<std::u16string>{u"1", u"ﾊﾞｲﾅﾘ", u"帳票テキスト"}));
    EXPECT_EQ(ints(types), (std::vector<int>{3, 9, 8}));
    void* block = nullptr;
    int length = 0;
    ASSERT_EQ(ora.GetValueBinary(1, &block, &length), 0);
    ASSERT_EQ(length, 3);
    EXPECT_EQ(std::memcmp(block, "\x00\xFF\x10", 3), 0);
    std::free(block);
    EXPECT_EQ(ora.GetValueBinary(2, &block, &length), -1);  // a text is no large object
    EXPECT_EQ(block, nullptr);
    ASSERT_EQ(ora.Move(1), 0);
    ASSERT_EQ(ora.GetValues(&values, &types), 0);
    EXPECT_EQ(ints(types), (std::vector<int>{3, 1, 1}));
    EXPECT_EQ(ora.GetValueBinary(1, &block, &length), -1);
    // A record past the end is refused; the holder stays open.
    EXPECT_EQ(ora.Move(2), -1);
    EXPECT_EQ(ora.Move(0), 0);
}

TEST_F(PostgresTest, SnapshotsWithBinaryValues) {
    std::mt19937 gen(11);
    std::vector<unsigned char> large(2 * 1024 * 1024 + 5);
    for (auto& c : large) c = static_cast<unsigned char>(gen());
    RawConnection raw(connection_);
    ASSERT_EQ(raw.exec("CREATE TABLE pics(id integer, name text, pic bytea)"), "");
    ASSERT_EQ(raw.execWithBlob("INSERT INTO pics VALUES(1, 'large', ?)", large), "");
    ASSERT_EQ(raw.exec("INSERT INTO pics VALUES(2, 'empty', ''::bytea), (3, 'none', NULL)"), "");

    using qvr::dbtest::binaryCell;
    using qvr::dbtest::textCell;
    const std::vector<std::string> expected = {
        textCell("id") + " " + textCell("name") + " " + textCell("pic"),
        textCell("1") + " " + textCell("large") + " " + binaryCell(large),
        textCell("2") + " " + textCell("empty") + " " + textCell("ﾊﾞｲﾅﾘ"),
        textCell("3") + " " + textCell("none") + " " + textCell(""),
        "side ok",
    };
    const std::string csv = OdbcSandbox::instance().path("pg.csv");
    const std::string side = OdbcSandbox::instance().path("pg.bin");

    CRQcDB source;
    std::string error;
    ASSERT_EQ(source.OpenCommand(qvr::dbtest::toUtf16(connection_).c_str(), u"select * from pics order by id", &error), 0)
        << error;
    ASSERT_EQ(source.Save(csv.c_str(), side.c_str()), 0);
    std::vector<std::string> lines = qvr::dbtest::readWorkFiles(csv, side);
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_TRUE(lines[i] == expected[i]) << "ADO record line " << i;

    ASSERT_EQ(source.OpenOra8i(OdbcSandbox::kPostgresDsn, PostgresServer::kUser, PostgresServer::kPassword,
                               "select * from pics order by id", &error),
              0)
        << error;
    EXPECT_EQ(source.IsOpen(), CRQcDB::kOracle);
    ASSERT_EQ(source.Save(csv.c_str(), side.c_str()), 0);
    lines = qvr::dbtest::readWorkFiles(csv, side);
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_TRUE(lines[i] == expected[i]) << "Oracle record line " << i;
}

}  // namespace
