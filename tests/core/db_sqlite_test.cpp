// The database holder against SQLite files through the SQLite ODBC driver:
// value texts and types, the table/command rule with quoted names, the
// listing of tables and views, the error texts, values of any length, and
// the snapshot into the work-file pair read back by Python.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/data_source.h"
#include "core/db_ado.h"
#include "core/string_list.h"
#include "core/var_array.h"
#include "platform/db/database.h"
#include "platform/text/codepage.h"
#include "tests/core/db_odbc_fixture.h"
#include "tests/core/db_test_values.h"

namespace {

using qvr::dbtest::OdbcSandbox;
using qvr::dbtest::RawConnection;

using qvr::dbtest::cp;
using qvr::dbtest::ints;
using qvr::dbtest::list;


// Each test works on its own SQLite file, which the fixture fills with the table kinds through a
// raw ODBC connection. Tests that need more tables add them the same way, then read everything
// back through CRQcADO, CRQcDB or the Recordset beneath them. Writing and reading thus take
// different paths, so a mistake in the holders cannot hide itself in the test data. Expected texts
// are UTF-16 literals, and error texts are compared after cp() has turned them into the system
// code page. Large binary values come from a generator with a fixed seed, so a failure can be
// repeated with the same bytes.
std::vector<unsigned char> randomBytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::vector<unsigned char> b(n);
    for (auto& c : b) c = static_cast<unsigned char>(gen());
    return b;
}

// A skip or a failed ASSERT in SetUp keeps GoogleTest from running the test body, so the tests may
// rely on connection_ being usable and on kinds being filled.
class SqliteTest : public ::testing::Test {
protected:
    void SetUp() override {
        OdbcSandbox& box = OdbcSandbox::instance();
        if (!box.hasDriver(OdbcSandbox::kSqlite)) GTEST_SKIP() << "the SQLite ODBC driver is not installed";
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The file is named after the running test. Two tests on one file would collide, because
        // CREATE TABLE kinds fails where the table already exists.
        file_ = box.path(std::string(info->name()) + ".db");
        connection_ = qvr::dbtest::sqliteConnection(file_);
        RawConnection raw(connection_);
        ASSERT_TRUE(raw.ok()) << raw.error();
        // The three records are values at the edge of their column's type, NULL in each column but
        // id, and values that do not fit their column. Other tests count on them too: three
        // records, 14 columns, and an empty t in record 3. A change here must be carried into
        // those expectations.
        ASSERT_EQ(raw.execAll({
                      "CREATE TABLE kinds(id INTEGER, i INT, u INTEGER UNSIGNED, big BIGINT, sm SMALLINT, "
                      "ti TINYINT, d DOUBLE, r REAL, t TEXT, dt DATETIME, da DATE, tm TIME, bo BOOLEAN, b BLOB)",
                      "INSERT INTO kinds VALUES(1, 2147483647, 4294967295, -9223372036854775808, -32768, -7, "
                      "-1234.5, 2.5, '帳票テキスト', '2001-02-03 04:05:06', '2001-02-03', '04:05:06', 1, X'00FF10')",
                      "INSERT INTO kinds(id) VALUES(2)",
                      // SQLite keeps whatever it is given: values that are not
                      // of their column's type.
                      "INSERT INTO kinds VALUES(3, 'abc', -1, 3000000000, 70000, 1000, 'x', 0, '', "
                      "'2001-02-30 00:00:00', 'today', '25:00:00', 0, X'')",
                  }),
                  "");
    }

    std::string file_;
    // Narrow text, as CRQcADO takes it. CRQcDB and qvr::db::Connection take UTF-16, so their
    // callers pass it through toUtf16 first.
    std::string connection_;
};

// Walks the records by index and compares two parallel results of GetValues: the text of each
// field and its type number. Both are needed, since a NULL and an empty text both read as "" and
// differ just in the type, 1 against 8.
TEST_F(SqliteTest, ValuesPerTypeAsText) {
    CRQcADO ado;
    ASSERT_EQ(ado.Open(connection_.c_str(), "kinds"), 0) << ado.GetErrorText();
    EXPECT_EQ(ado.GetRecordCount(), 3);
    CRQcSTR names;
    ASSERT_EQ(ado.GetFields(&names), 14);
    EXPECT_EQ(list(names), (std::vector<std::u16string>{u"id", u"i", u"u", u"big", u"sm", u"ti", u"d", u"r", u"t", u"dt",
                                                        u"da", u"tm", u"bo", u"b"}));
    // The type numbers are VARIANT tags: 1 is null, 8 a text, 20 a signed 64-bit integer, 0x2011
    // an array (0x2000) of unsigned bytes (0x11). In record 3 the SMALLINT 70000 exceeds 32767 and
    // so comes as type 20, while 30 February is no date and stays a text of type 8. A DATE gets
    // midnight as its time, and a TIME gets 1899/12/30, day zero of OLE dates.
    const struct {
        std::vector<std::u16string> texts;
        std::vector<int> types;
    } records[] = {
        {{u"1", u"2147483647", u"4294967295", u"-9223372036854775808", u"-32768", u"-7", u"-1234.500000", u"2.500000",
          u"帳票テキスト", u"2001/02/03 04:05:06", u"2001/02/03 00:00:00", u"1899/12/30 04:05:06", u"True", u"ﾊﾞｲﾅﾘ"},
         {3, 3, 19, 20, 2, 16, 5, 5, 8, 7, 7, 7, 11, 0x2011}},
        {{u"2", u"", u"", u"", u"", u"", u"", u"", u"", u"", u"", u"", u"", u""},
         {3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        // Too wide for the column's type: the full value as a 64-bit kind;
        // not of the column's type at all: the text as stored.
        {{u"3", u"abc", u"-1", u"3000000000", u"70000", u"1000", u"x", u"0.000000", u"", u"2001-02-30 00:00:00",
          u"today", u"25:00:00", u"False", u"ﾊﾞｲﾅﾘ"},
         {3, 8, 20, 20, 20, 20, 8, 5, 8, 8, 8, 8, 11, 0x2011}},
    };
    CRQcSTR values;
    CRQcVAR types;
    for (int r = 0; r < 3; ++r) {
        SCOPED_TRACE(r);
        // Records are numbered from 0. The same two result objects serve all three records, so
        // GetValues has to replace what the previous record left in them.
        ASSERT_EQ(ado.Move(r), 0);
        ASSERT_EQ(ado.GetValues(&values, &types), 0);
        EXPECT_EQ(list(values), records[r].texts);
        EXPECT_EQ(ints(types), records[r].types);
    }

    // Bytes of the binary column; an empty byte array and a text are no bytes.
    void* block = nullptr;
    int length = 0;
    ASSERT_EQ(ado.Move(0), 0);
    // Fields are numbered from 0 as well, so 13 is the last column, b. The result 0 hands over a
    // block that the caller must release with free.
    ASSERT_EQ(ado.GetValueBinary(13, &block, &length), 0);
    ASSERT_EQ(length, 3);
    EXPECT_EQ(std::memcmp(block, "\x00\xFF\x10", 3), 0);
    std::free(block);
    // The result 1 means that the field exists but has no bytes to give. The pointer still holds
    // the address freed above, so the null check proves that the call resets it.
    EXPECT_EQ(ado.GetValueBinary(8, &block, &length), 1);
    EXPECT_EQ(block, nullptr);
    // The result -1 marks a wrong call, here a field past the last one, a negative field or no
    // place for the block. Callers can tell this from the 1 of a field without bytes.
    EXPECT_EQ(ado.GetValueBinary(14, &block, &length), -1);
    EXPECT_EQ(ado.GetValueBinary(-1, &block, &length), -1);
    EXPECT_EQ(ado.GetValueBinary(0, nullptr, &length), -1);
    ASSERT_EQ(ado.Move(2), 0);
    EXPECT_EQ(ado.GetValueBinary(13, &block, &length), 1);
    ASSERT_EQ(ado.Move(1), 0);
    EXPECT_EQ(ado.GetValueBinary(13, &block, &length), 1);  // NULL

    // With three records the valid positions are 0 to 2, so the record count itself is already out
    // of range.
    EXPECT_EQ(ado.Move(3), -1);
    EXPECT_EQ(ado.Move(-1), -1);
    ado.Close();
    // A closed holder answers -1, which differs from the 0 that an open source without records
    // gives in TableOrCommandAndQuotedNames.
    EXPECT_EQ(ado.GetRecordCount(), -1);
    EXPECT_EQ(ado.GetFields(nullptr), -1);
    EXPECT_EQ(ado.GetValues(&values, &types), -1);
}

// Opens one holder again and again without Close in between, so each successful Open must also
// replace the records of the one before.
TEST_F(SqliteTest, TableOrCommandAndQuotedNames) {
    RawConnection raw(connection_);
    // In SQL a quote character inside a quoted identifier is written twice, so this makes a table
    // whose real name has a single one: we"ird; name. The Open below passes that real name and
    // leaves the doubling to the holder.
    ASSERT_EQ(raw.execAll({"CREATE TABLE selection(a)", "INSERT INTO selection VALUES('table')",
                           "CREATE TABLE \"we\"\"ird; name\"(a)", "INSERT INTO \"we\"\"ird; name\" VALUES('odd')"}),
              "");
    CRQcADO ado;
    CRQcSTR values;
    // Blanks, then SELECT in capitals and a blank: a command.
    ASSERT_EQ(ado.Open(connection_.c_str(), "   SELECT id, t FROM kinds WHERE id <> 2 ORDER BY id DESC"), 0)
        << ado.GetErrorText();
    EXPECT_EQ(ado.GetRecordCount(), 2);
    // No Move comes first: Open leaves the holder on the first record. The condition drops id 2
    // and the descending order puts id 3 in front, whose t is an empty text.
    ASSERT_EQ(ado.GetValues(&values, nullptr), 0);
    EXPECT_EQ(list(values), (std::vector<std::u16string>{u"3", u""}));
    // Without the blank after the keyword it names a table.
    ASSERT_EQ(ado.Open(connection_.c_str(), "selection"), 0) << ado.GetErrorText();
    ASSERT_EQ(ado.GetValues(&values, nullptr), 0);
    EXPECT_EQ(list(values), std::vector<std::u16string>{u"table"});
    // A table name is one quoted identifier, quote characters doubled.
    ASSERT_EQ(ado.Open(connection_.c_str(), "we\"ird; name"), 0) << ado.GetErrorText();
    ASSERT_EQ(ado.GetValues(&values, nullptr), 0);
    EXPECT_EQ(list(values), std::vector<std::u16string>{u"odd"});
    // Neither text starts with the keyword and a blank, so each is taken whole as the name of a
    // table that does not exist. The second one holds a quote character that would end the
    // identifier early if it were not doubled.
    EXPECT_EQ(ado.Open(connection_.c_str(), "kinds; DROP TABLE selection"), -1);
    EXPECT_EQ(ado.Open(connection_.c_str(), "kinds\" ; DROP TABLE selection; --"), -1);
    // Opening selection again shows that the table is still there after the two failed calls,
    // which their result of -1 alone would not prove.
    ASSERT_EQ(ado.Open(connection_.c_str(), "selection"), 0) << "a table name was run as SQL";

    // No records: count 0, no record to move to.
    ASSERT_EQ(ado.Open(connection_.c_str(), "select * from kinds where id > 99"), 0) << ado.GetErrorText();
    EXPECT_EQ(ado.GetRecordCount(), 0);
    // The columns are known even without records, and a null list asks for their number alone.
    EXPECT_EQ(ado.GetFields(nullptr), 14);
    EXPECT_EQ(ado.Move(0), -1);
    EXPECT_EQ(ado.GetValues(&values, nullptr), -1);
}

// Goes below the holders, to Connection and Recordset, to show that a statement without a result
// set counts as a successful open. The failure comes later, when the records are asked for, and
// its description is left in the connection's error list.
TEST_F(SqliteTest, CommandWithoutRecords) {
    qvr::db::Connection connection;
    ASSERT_TRUE(connection.open(qvr::dbtest::toUtf16(connection_)));
    qvr::db::Recordset records;
    ASSERT_TRUE(records.open(connection, u"CREATE TABLE later(a)", qvr::db::kCmdUnknown));
    int count = 0;
    EXPECT_FALSE(records.recordCount(&count));
    ASSERT_EQ(connection.errors().size(), 1u);
    EXPECT_EQ(connection.errors()[0].description, u"The command gave no records");
    EXPECT_EQ(records.fieldCount(), 0);
    qvr::db::Value value;
    EXPECT_FALSE(records.move(0));
    EXPECT_FALSE(records.value(0, &value));
}

// The kind of object decides the order before anything else: a_view was created before zeta and
// also sorts before it, yet it is listed after it.
TEST_F(SqliteTest, TablesThenViewsWithBareNames) {
    RawConnection raw(connection_);
    ASSERT_EQ(raw.execAll({"CREATE VIEW a_view AS SELECT id FROM kinds", "CREATE TABLE zeta(a)",
                           "CREATE VIEW b_view AS SELECT 1"}),
              "");
    CRQcSTR names;
    // The starting text shows that a successful listing leaves the caller's error text as it was.
    std::string error = "kept";
    ASSERT_EQ(CRQcDB::GetOleDbTableNames(qvr::dbtest::toUtf16(connection_).c_str(), names, &error), 0) << error;
    EXPECT_EQ(list(names), (std::vector<std::u16string>{u"kinds", u"zeta", u"a_view", u"b_view"}));
    EXPECT_EQ(error, "kept");

    // The stale entry shows that the list is emptied at the start and not added to. An empty or
    // null connection text is no error here: the result is 0 with an empty list, and the error
    // pointer may be null.
    names.Add(u"stale");
    EXPECT_EQ(CRQcDB::GetOleDbTableNames(u"", names, &error), 0);
    EXPECT_EQ(names.GetCount(), 0);
    EXPECT_EQ(CRQcDB::GetOleDbTableNames(nullptr, names, nullptr), 0);

    // SQLite creates a missing file but not a missing folder, so this connection is sure to fail.
    // The list must be emptied on this path too.
    const std::string wrong = qvr::dbtest::sqliteConnection(OdbcSandbox::instance().path("no/such/folder/x.db"));
    names.Add(u"stale");
    ASSERT_EQ(CRQcDB::GetOleDbTableNames(qvr::dbtest::toUtf16(wrong).c_str(), names, &error), -1);
    EXPECT_EQ(names.GetCount(), 0);
    const std::string head = cp(u"データソースの接続でエラーが発生しました。\n");
    // The heading has to stand at position 0, so the earlier "kept" is replaced and not added to.
    // The driver's description follows, then its source in brackets on a line of its own.
    ASSERT_EQ(error.compare(0, head.size(), head), 0) << error;
    EXPECT_NE(error.find("connect failed\n[ODBC "), std::string::npos) << error;
    EXPECT_EQ(error.back(), '\n');
}

TEST_F(SqliteTest, ErrorTexts) {
    CRQcADO ado;
    // The rows follow the stages of Open: missing arguments, then a connection that fails, then
    // records that fail. Each stage has its own heading, and a null connection text gives the same
    // message as an empty one.
    const struct {
        const char* connection;
        const char* source;
        std::u16string head;
        std::u16string detail;  // a part of the driver's description; empty: none
    } cases[] = {
        {"", "kinds", u"接続情報またはテーブル名(コマンド)が指定されていません。\n", u""},
        {connection_.c_str(), "", u"接続情報またはテーブル名(コマンド)が指定されていません。\n", u""},
        {nullptr, "kinds", u"接続情報またはテーブル名(コマンド)が指定されていません。\n", u""},
        {"DRIVER={SQLite3};Database=/no/such/folder/x.db;PWD=hunter22", "kinds",
         u"コネクションのオープンでエラーが発生しました。\n", u"connect failed"},
        {"DRIVER={NoSuchDriver};PWD=hunter22", "kinds", u"コネクションのオープンでエラーが発生しました。\n",
         u"NoSuchDriver"},
        // a provider that cannot be served, named in the program's words
        {"Provider=SQLOLEDB;Data Source=db;Password=hunter22", "kinds",
         u"コネクションのオープンでエラーが発生しました。\n",
         u"データベースを開くことができません。\n\n[コネクション]\n<SQLOLEDB>\n\n[テーブル]<kinds>\n"},
        {"Provider=MSDASQL;Data Source=books", "kinds", u"コネクションのオープンでエラーが発生しました。\n",
         u"<MSDASQL>"},
        {connection_.c_str(), "missing_table", u"レコードのオープンでエラーが発生しました。\n", u"no such table"},
        {connection_.c_str(), "select nonsense from", u"レコードのオープンでエラーが発生しました。\n", u"incomplete input"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        // One holder runs through all the rows, so each failure must replace the text of the one
        // before. The comparison at position 0 would find any rest of it.
        ASSERT_EQ(ado.Open(c.connection, c.source), -1);
        const std::string& text = ado.GetErrorText();
        const std::string head = cp(c.head);
        ASSERT_EQ(text.compare(0, head.size(), head), 0) << text;
        if (!c.detail.empty()) {
            EXPECT_GT(text.size(), head.size());
            EXPECT_NE(text.find(cp(c.detail)), std::string::npos) << text;
            EXPECT_EQ(text.back(), '\n');
        } else {
            EXPECT_EQ(text, head);
        }
        // The password from the connection text must not come back in an error text, whether the
        // text was written by the driver or by the program.
        EXPECT_EQ(text.find("hunter22"), std::string::npos) << text;
        EXPECT_EQ(text.find("not available"), std::string::npos) << text;
        // A failed Open leaves no records behind, so the count is that of a closed holder.
        EXPECT_EQ(ado.GetRecordCount(), -1);
    }
    // A missing file name and a missing query give the same message, for an empty text as well as
    // for a null pointer.
    EXPECT_EQ(ado.OpenAccessMdb("", "t"), -1);
    EXPECT_EQ(ado.GetErrorText(), cp(u"ファイル名またはクエリー(テーブル名)が指定されていません。\n"));
    EXPECT_EQ(ado.OpenAccessMdb("x.mdb", nullptr), -1);
    EXPECT_EQ(ado.GetErrorText(), cp(u"ファイル名またはクエリー(テーブル名)が指定されていません。\n"));
}

// The ODBC provider passes its ODBC part through, written beside it or
// in its Extended Properties; a provider that cannot be served is named in
// the listing's error text as well.
TEST_F(SqliteTest, OdbcProviderOpensItsOdbcPart) {
    // The second form puts connection_ between double quotes as it stands. That works as long as
    // it holds no double quote itself, because one inside a quoted value has to be written twice.
    const std::string forms[] = {
        "Provider=MSDASQL;" + connection_,
        "Provider=MSDASQL.1;Persist Security Info=False;Extended Properties=\"" + connection_ + "\"",
    };
    for (const std::string& connection : forms) {
        CRQcADO ado;
        ASSERT_EQ(ado.Open(connection.c_str(), "kinds"), 0) << connection << "\n" << ado.GetErrorText();
        EXPECT_EQ(ado.GetRecordCount(), 3);
        CRQcSTR names;
        std::string error;
        ASSERT_EQ(CRQcDB::GetOleDbTableNames(qvr::dbtest::toUtf16(connection).c_str(), names, &error), 0) << error;
        EXPECT_EQ(list(names), std::vector<std::u16string>{u"kinds"});
    }
    CRQcSTR names;
    std::string error;
    // A listing has no table to name, so the last pair of angle brackets stays empty, where
    // ErrorTexts finds kinds between them.
    ASSERT_EQ(CRQcDB::GetOleDbTableNames(u"Provider=SQLOLEDB;Data Source=x", names, &error), -1);
    EXPECT_EQ(error, cp(u"データソースの接続でエラーが発生しました。\n"
                        u"データベースを開くことができません。\n\n[コネクション]\n<SQLOLEDB>\n\n[テーブル]<>\n"));
}

TEST_F(SqliteTest, ValuesOfAnyLengthReadWhole) {
    std::u16string longText;
    // Characters of one and three bytes in UTF-8, so that the parts the
    // value is read in do not end where characters do.
    for (int i = 0; i < 60000; ++i) {
        if (i % 5 == 0) longText += u"帳票";
        else longText += static_cast<char16_t>(u'a' + i % 26);
    }
    std::string longUtf8 = qvr::utf16ToUtf8(longText);
    // The size is 3145745 bytes. It is odd, so reading in parts of any even size ends with a part
    // that is not full.
    const std::vector<unsigned char> blob = randomBytes(3 * 1024 * 1024 + 17, 5);
    RawConnection raw(connection_);
    ASSERT_EQ(raw.exec("CREATE TABLE big(t TEXT, b BLOB)"), "");
    // The text can be pasted into the statement because it holds no apostrophe. The bytes go in as
    // a bound parameter instead.
    ASSERT_EQ(raw.exec("INSERT INTO big(t) VALUES('" + longUtf8 + "')"), "");
    ASSERT_EQ(raw.execWithBlob("UPDATE big SET b = ?", blob), "");

    CRQcADO ado;
    ASSERT_EQ(ado.Open(connection_.c_str(), "big"), 0) << ado.GetErrorText();
    CRQcSTR values;
    ASSERT_EQ(ado.GetValues(&values, nullptr), 0);
    // Compared inside EXPECT_TRUE so that a mismatch reports the two lengths and does not print
    // 72000 characters.
    EXPECT_TRUE(values.Get(0) == longText) << "text of " << std::char_traits<char16_t>::length(values.Get(0))
                                            << " units instead of " << longText.size();
    void* block = nullptr;
    int length = 0;
    ASSERT_EQ(ado.GetValueBinary(1, &block, &length), 0);
    ASSERT_EQ(static_cast<std::size_t>(length), blob.size());
    EXPECT_EQ(std::memcmp(block, blob.data(), blob.size()), 0);
    std::free(block);
}

// Saves one source twice, with and without the side file, and compares what the Python reader
// makes of the files with cells built here from the original values.
TEST_F(SqliteTest, SnapshotIntoWorkFiles) {
    const std::vector<unsigned char> large = randomBytes(1024 * 1024 + 3, 7);
    // The last three bytes are the codes of the double quote, the comma and the line feed, the
    // characters that matter to a CSV file. The zero in front would cut the value short if it were
    // handled as a C string.
    const std::vector<unsigned char> small = {0, 1, 2, 0x22, 0x2C, 0x0A};
    RawConnection raw(connection_);
    ASSERT_EQ(raw.exec("CREATE TABLE pics(id INTEGER, name TEXT, pic BLOB)"), "");
    // The names test the text side: this one has a comma and quotes, the last record's has a line
    // break, and each must come back as a single cell.
    ASSERT_EQ(raw.execWithBlob("INSERT INTO pics VALUES(1, 'large, \"quoted\"', ?)", large), "");
    ASSERT_EQ(raw.exec("INSERT INTO pics VALUES(2, 'none', NULL)"), "");
    ASSERT_EQ(raw.exec("INSERT INTO pics VALUES(3, 'empty', X'')"), "");
    ASSERT_EQ(raw.execWithBlob("INSERT INTO pics VALUES(4, '改行\nあり', ?)", small), "");

    CRQcDB source;
    std::string error;
    const std::u16string connection = qvr::dbtest::toUtf16(connection_);
    // A failed open must leave the object closed and usable, since the same source opens the
    // command right after it.
    ASSERT_EQ(source.OpenTable(connection.c_str(), u"no_such_table", &error), -1);
    EXPECT_EQ(error.rfind(cp(u"レコードのオープンでエラーが発生しました。\n"), 0), 0u) << error;
    EXPECT_EQ(source.IsOpen(), 0);
    ASSERT_EQ(source.OpenCommand(connection.c_str(), u"SELECT * FROM pics ORDER BY id", &error), 0) << error;
    // IsOpen tells which kind of source is open, not just that one is.
    EXPECT_EQ(source.IsOpen(), CRQcDB::kAdo);
    EXPECT_EQ(source.GetRecordCount(), 4);
    EXPECT_EQ(source.GetFieldCount(), 3);
    const std::string csv = OdbcSandbox::instance().path("snapshot.csv");
    const std::string side = OdbcSandbox::instance().path("snapshot.bin");
    ASSERT_EQ(source.Save(csv.c_str(), side.c_str()), 0);

    using qvr::dbtest::binaryCell;
    using qvr::dbtest::textCell;
    // Six lines are expected: the field names, four records and the reader's own verdict on the
    // side file. A NULL turns into an empty text cell.
    const std::vector<std::string> expected = {
        textCell("id") + " " + textCell("name") + " " + textCell("pic"),
        textCell("1") + " " + textCell("large, \"quoted\"") + " " + binaryCell(large),
        textCell("2") + " " + textCell("none") + " " + textCell(""),
        // An empty byte array has no bytes: its text stays.
        textCell("3") + " " + textCell("empty") + " " + textCell("ﾊﾞｲﾅﾘ"),
        textCell("4") + " " + textCell("改行\nあり") + " " + binaryCell(small),
        "side ok",
    };
    const std::vector<std::string> lines = qvr::dbtest::readWorkFiles(csv, side);
    // The sizes have to match before the loop, which uses the index of one list on the other.
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_TRUE(lines[i] == expected[i]) << "record line " << i;

    // Without a side file every value stays text.
    ASSERT_EQ(source.Save(csv.c_str(), nullptr), 0);
    const std::vector<std::string> plain = qvr::dbtest::readWorkFiles(csv, "");
    ASSERT_EQ(plain.size(), 6u);
    EXPECT_EQ(plain[1], textCell("1") + " " + textCell("large, \"quoted\"") + " " + textCell("ﾊﾞｲﾅﾘ"));
}

}  // namespace
