// Database values without a database: the text and byte forms of tagged
// values, OLE dates, decimals, connection strings and their masking, the
// table/command rule and the error object behind SetErrorStringOLEDB.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/db_ado.h"
#include "core/db_oracle.h"
#include "core/error_list.h"
#include "platform/db/connection_string.h"
#include "platform/db/db_error.h"
#include "platform/db/db_value.h"
#include "platform/text/codepage.h"

namespace db = qvr::db;

namespace {

// Calls the conversion functions of the database layer with literal input, mostly in tables of
// cases, and compares the results with literal texts and numbers. Small builders make a tagged
// Value by setting its type and the one member that goes with it, and text() turns such a value
// back into text. This initializer runs before main starts the tests, so the code page is set
// before cp() first uses it. The error object is shared state: one call fills it and the next
// reader empties it, so the order of calls in the last test matters.
const bool kCodePage = (setenv("QVR_CODEPAGE", "CP932", 1), true);

std::string cp(std::u16string_view s) { return qvr::systemCodePage().encode(s); }

// Sets the tag and leaves the other members at their defaults. Used alone it gives values without
// content, such as Null or a text that was never filled.
db::Value make(std::uint16_t vt) {
    db::Value v;
    v.vt = vt;
    return v;
}

// Also carries the kinds that are stored as integers without being plain numbers: currency as a
// count of ten-thousandths, and booleans, where true is -1.
db::Value signedValue(std::uint16_t vt, std::int64_t i) {
    db::Value v = make(vt);
    v.i = i;
    return v;
}

// Kept apart from the signed builder because the largest unsigned 64-bit value does not fit into
// an int64_t.
db::Value unsignedValue(std::uint16_t vt, std::uint64_t u) {
    db::Value v = make(vt);
    v.u = u;
    return v;
}

// Serves both floating-point kinds and dates, which are a number of days with the time of day as
// the fraction.
db::Value doubleValue(std::uint16_t vt, double d) {
    db::Value v = make(vt);
    v.d = d;
    return v;
}

// Goes through parseDecimal, so these cases test parsing and printing together. It uses EXPECT
// because GoogleTest allows ASSERT just in functions that return void.
db::Value decimalValue(const char16_t* text) {
    db::Value v = make(db::kVtDecimal);
    EXPECT_TRUE(db::parseDecimal(text, &v.dec));
    return v;
}

// The tag is the caller's choice, so a test can put bytes under a tag that does not stand for a
// byte array.
db::Value bytesValue(std::uint16_t vt, std::vector<unsigned char> bytes) {
    db::Value v = make(vt);
    v.bytes = std::move(bytes);
    return v;
}

// The starting text shows that the conversion replaces its target. Without it, an Empty or Null
// value that left the target untouched would pass unnoticed.
std::u16string text(const db::Value& v) {
    std::u16string out = u"not cleared";
    EXPECT_EQ(RQcVariantToText(&v, &out), 0);
    return out;
}

}  // namespace

TEST(DbValueTest, TextOfEveryType) {
    db::Value str = make(db::kVtBstr);
    str.str = u"帳票 text";
    db::Value obj = make(db::kVtDispatch);
    obj.lobKind = db::kLobBlob;
    // Some rows worked out: currency 12345678 is 1234.5678, and -5000 is -0.5. The date -1.25 is
    // one day before 1899/12/30 plus a quarter of a day, so 06:00 on the 29th. Floating-point
    // numbers get six decimals, while decimals lose their trailing zeros, and a negative zero
    // loses its sign. A date out of range and a kind without a text form give three question
    // marks.
    const struct {
        db::Value value;
        std::u16string expected;
    } cases[] = {
        {make(db::kVtEmpty), u""},
        {make(db::kVtNull), u""},
        {signedValue(db::kVtI2, -32768), u"-32768"},
        {signedValue(db::kVtI4, 2147483647), u"2147483647"},
        {signedValue(db::kVtI1, -128), u"-128"},
        {unsignedValue(db::kVtUi1, 255), u"255"},
        {unsignedValue(db::kVtUi2, 65535), u"65535"},
        {signedValue(db::kVtInt, -7), u"-7"},
        // Unsigned and 64-bit kinds print their true values.
        {unsignedValue(db::kVtUi4, 4294967295u), u"4294967295"},
        {unsignedValue(db::kVtUint, 3000000000u), u"3000000000"},
        {signedValue(db::kVtI8, INT64_MIN), u"-9223372036854775808"},
        {unsignedValue(db::kVtUi8, UINT64_MAX), u"18446744073709551615"},
        {doubleValue(db::kVtR4, 2.5), u"2.500000"},
        {doubleValue(db::kVtR8, -1234.5678915), u"-1234.567892"},
        {doubleValue(db::kVtR8, 1e20), u"100000000000000000000.000000"},
        {signedValue(db::kVtCy, 12345678), u"1234.5678"},
        {signedValue(db::kVtCy, -5000), u"-0.5"},
        {signedValue(db::kVtCy, 0), u"0"},
        {doubleValue(db::kVtDate, 36925.17020833334), u"2001/02/03 04:05:06"},
        {doubleValue(db::kVtDate, 0.0), u"1899/12/30 00:00:00"},
        {doubleValue(db::kVtDate, -1.25), u"1899/12/29 06:00:00"},
        {doubleValue(db::kVtDate, 1e9), u"???"},
        {str, u"帳票 text"},
        {make(db::kVtBstr), u""},
        {signedValue(db::kVtBool, -1), u"True"},
        {signedValue(db::kVtBool, 0), u"False"},
        {decimalValue(u"12.50"), u"12.5"},
        {decimalValue(u"-0.001"), u"-0.001"},
        {decimalValue(u"-0.000"), u"0"},
        {decimalValue(u"79228162514264337593543950335"), u"79228162514264337593543950335"},
        {bytesValue(db::kVtByteArray, {1, 2}), u"ﾊﾞｲﾅﾘ"},
        {bytesValue(db::kVtArray | db::kVtI4, {0, 0, 0, 0}), u"ﾊﾞｲﾅﾘ"},
        {obj, u"ﾊﾞｲﾅﾘ"},
        {make(db::kVtError), u"???"},
        {make(db::kVtUnknown), u"???"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.vt);
        EXPECT_EQ(text(c.value), c.expected);
    }
    std::u16string out;
    // A null pointer on either side is refused with -1, which differs from the result 0 with an
    // empty text that a Null value gives.
    EXPECT_EQ(RQcVariantToText(&cases[0].value, nullptr), -1);
    EXPECT_EQ(RQcVariantToText(nullptr, &out), -1);
}

TEST(DbValueTest, BinaryOnlyFromByteArrays) {
    const db::Value bytes = bytesValue(db::kVtByteArray, {0, 0xFF, 0x10});
    void* block = nullptr;
    int length = 0;
    // On success the caller owns the block and has to release it with free.
    ASSERT_EQ(RQcVariantToBinary(&bytes, &block, &length), 0);
    ASSERT_EQ(length, 3);
    EXPECT_EQ(std::memcmp(block, "\x00\xFF\x10", 3), 0);
    std::free(block);
    length = 0;
    // Without a place for the block the call still succeeds and reports the length, so a caller
    // can ask for the size alone.
    EXPECT_EQ(RQcVariantToBinary(&bytes, nullptr, &length), 0);
    EXPECT_EQ(length, 3);

    // An empty array: no block, length 0, failure.
    const db::Value empty = bytesValue(db::kVtByteArray, {});
    // Block and length start with values that are clearly wrong, so the checks below prove that
    // the failing call writes both. The address of length serves merely as a pointer that is not
    // null.
    block = &length;
    length = 9;
    EXPECT_EQ(RQcVariantToBinary(&empty, &block, &length), -1);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(length, 0);

    // Arrays of other elements and non-arrays are not bytes.
    for (const db::Value& other : {bytesValue(db::kVtArray | db::kVtI4, {1, 0, 0, 0}),
                                   bytesValue(db::kVtArray | db::kVtVariant, {1, 2, 3, 4}), make(db::kVtBstr),
                                   bytesValue(db::kVtDispatch, {1})}) {
        // Reset before each call, so the check after it shows that a refused value hands out no
        // block.
        block = nullptr;
        EXPECT_EQ(RQcVariantToBinary(&other, &block, &length), -1) << other.vt;
        EXPECT_EQ(block, nullptr);
    }
    EXPECT_EQ(RQcVariantToBinary(nullptr, &block, &length), -1);
}

TEST(DbValueTest, OleDates) {
    // Whole days count from 1899-12-30, and the fraction runs forward from midnight even when the
    // number is negative: -1.25 is 29 December at 06:00, not 28 December at 18:00. The years 100
    // and 9999 are the two ends of the range. Each row is checked in both directions.
    const struct {
        db::DateParts parts;
        double date;
    } known[] = {
        {{1899, 12, 30, 0, 0, 0, 0}, 0.0},
        {{1899, 12, 29, 6, 0, 0, 0}, -1.25},
        {{1900, 1, 1, 0, 0, 0, 0}, 2.0},
        {{100, 1, 1, 0, 0, 0, 0}, -657434.0},
        {{9999, 12, 31, 0, 0, 0, 0}, 2958465.0},
        {{2001, 2, 3, 12, 0, 0, 0}, 36925.5},
    };
    for (const auto& k : known) {
        double d = 0;
        ASSERT_TRUE(db::oleDateFromParts(k.parts, &d));
        EXPECT_DOUBLE_EQ(d, k.date);
        db::DateParts back;
        ASSERT_TRUE(db::oleDateToParts(k.date, &back));
        EXPECT_EQ(back.year, k.parts.year);
        EXPECT_EQ(back.month, k.parts.month);
        EXPECT_EQ(back.day, k.parts.day);
        EXPECT_EQ(back.hour, k.parts.hour);
    }
    // Every second of a day near the epoch and far from it survives the
    // round trip.
    for (int year : {1600, 1899, 2024, 9999})
        for (int s = 0; s < 86400; s += 7) {
            // The steps of seven seconds give 12343 times for each year. As 7 shares no factor
            // with 60, the seconds take all values from 0 to 59. For example, s = 3668 becomes
            // 01:01:08.
            const db::DateParts p{year, 12, 31, s / 3600, s / 60 % 60, s % 60, 0};
            double d = 0;
            ASSERT_TRUE(db::oleDateFromParts(p, &d));
            db::DateParts q;
            ASSERT_TRUE(db::oleDateToParts(d, &q));
            // Year, month and day are compared as one number. A time near midnight that was
            // rounded up into the next day would show as 20250101 instead of 20241231.
            ASSERT_EQ(q.year * 10000 + q.month * 100 + q.day, p.year * 10000 + 1231) << s;
            ASSERT_EQ(q.hour * 3600 + q.minute * 60 + q.second, s) << year;
        }
    double d = 0;
    // Each row breaks one rule: a year below 100, a year above 9999, 29 February in a year that is
    // no leap year, day 0, and hour 24.
    for (const db::DateParts& bad : {db::DateParts{99, 12, 31}, db::DateParts{10000, 1, 1}, db::DateParts{2001, 2, 29},
                                     db::DateParts{1900, 1, 0}, db::DateParts{2000, 1, 1, 24, 0, 0, 0}})
        EXPECT_FALSE(db::oleDateFromParts(bad, &d)) << bad.year << "-" << bad.month << "-" << bad.day;
}

TEST(DbValueTest, DateTexts) {
    // A time alone is placed on 1899-12-30, day zero, and a date alone gets midnight. The fraction
    // .7891 gives 789 milliseconds. Refused are a time zone, a month or day of one digit, a word,
    // a point without digits after it, and an empty text.
    const struct {
        const char16_t* text;
        bool ok;
        db::DateParts parts;
    } cases[] = {
        {u"2001-02-03 04:05:06", true, {2001, 2, 3, 4, 5, 6, 0}},
        {u"2001-02-03T04:05:06.7891", true, {2001, 2, 3, 4, 5, 6, 789}},
        {u"2001-02-03", true, {2001, 2, 3, 0, 0, 0, 0}},
        {u"04:05:06", true, {1899, 12, 30, 4, 5, 6, 0}},
        {u"2001-02-03 04:05:06+09", false, {}},
        {u"2001-2-3", false, {}},
        {u"infinity", false, {}},
        {u"2001-02-03 04:05:06.", false, {}},
        {u"", false, {}},
    };
    for (const auto& c : cases) {
        db::DateParts p;
        ASSERT_EQ(db::parseDateText(c.text, &p), c.ok) << cp(c.text);
        // A refused text has no parts to compare, so its row leaves them at their defaults.
        if (!c.ok) continue;
        EXPECT_EQ(p.year, c.parts.year);
        EXPECT_EQ(p.day, c.parts.day);
        EXPECT_EQ(p.second, c.parts.second);
        EXPECT_EQ(p.millisecond, c.parts.millisecond);
    }
}

TEST(DbValueTest, DecimalAndCurrencyLimits) {
    db::Decimal dec;
    // A decimal holds a whole number of 96 bits and a scale of at most 28. This number is one more
    // than the largest that fits, which TextOfEveryType prints.
    EXPECT_FALSE(db::parseDecimal(u"79228162514264337593543950336", &dec));  // 2^96
    // Trailing zeros do not count against the scale, but a digit other than zero in the 29th place
    // does.
    EXPECT_TRUE(db::parseDecimal(u"0.1000000000000000000000000000000", &dec));
    EXPECT_FALSE(db::parseDecimal(u"0.00000000000000000000000000001", &dec));  // scale 29
    // The parser takes plain digits with a sign and a point. Exponents, commas, leading blanks and
    // texts without any digit are refused.
    for (const char16_t* bad : {u"", u"-", u".", u"1e5", u"1,5", u"NaN", u" 1"}) EXPECT_FALSE(db::parseDecimal(bad, &dec));
    std::int64_t cy = 0;
    // Currency is a signed 64-bit count of ten-thousandths. The lowest count is
    // -9223372036854775808, whose positive counterpart does not fit, so the same digits without
    // the minus sign are refused. A fifth decimal has no place in that count either.
    EXPECT_TRUE(db::parseCurrency(u"-922337203685477.5808", &cy));
    EXPECT_EQ(cy, INT64_MIN);
    EXPECT_FALSE(db::parseCurrency(u"922337203685477.5808", &cy));
    EXPECT_FALSE(db::parseCurrency(u"1.23456", &cy));
    // The lowest value cannot be negated within 64 bits, so printing it by turning the sign around
    // would overflow.
    EXPECT_EQ(db::currencyToText(INT64_MIN), u"-922337203685477.5808");
}

TEST(DbConnectionStringTest, AttributesAndMasking) {
    // Blanks around keys and plain values are dropped, and a semicolon inside quotes or braces
    // belongs to the value. A closing character written twice stands for itself: {x}};y} is x};y,
    // and 'it''s' is it's. The part junk has no equals sign and is left out, so five attributes
    // remain.
    const auto attrs = db::parseConnectionString(
        u" Provider = Microsoft.Jet.OLEDB.4.0 ;Data Source=\"a;b.mdb\";PWD={x}};y};Password='it''s'; junk ;User ID=u");
    ASSERT_EQ(attrs.size(), 5u);
    EXPECT_EQ(attrs[0].key, u"Provider");
    EXPECT_EQ(attrs[0].value, u"Microsoft.Jet.OLEDB.4.0");
    EXPECT_EQ(attrs[1].value, u"a;b.mdb");
    EXPECT_EQ(attrs[2].value, u"x};y");
    EXPECT_EQ(attrs[3].value, u"it's");
    EXPECT_EQ(attrs[4].key, u"User ID");

    // The value is replaced together with its quotes or braces, while the rest of the text stays
    // as written. An empty password stays empty, and one with an unclosed brace is masked to the
    // end. Inside Extended Properties a closing brace is doubled once for each level, so the outer
    // value has to be read before the passwords within it can be found.
    const struct {
        const char16_t* in;
        const char16_t* out;
    } masks[] = {
        {u"DSN=x;UID=u;PWD=secret", u"DSN=x;UID=u;PWD=****"},
        {u"DSN=x;pwd={a;b};UID=u", u"DSN=x;pwd=****;UID=u"},
        {u"Data Source=f.mdb;Jet OLEDB:Database Password=\"p;q\";Password=z", u"Data Source=f.mdb;Jet OLEDB:Database Password=****;Password=****"},
        {u"DSN=x;PWD=", u"DSN=x;PWD="},
        {u"DSN=x;PWD={never closed", u"DSN=x;PWD=****"},
        // Passwords of the connection string inside Extended Properties.
        {u"Provider=MSDASQL.1;Extended Properties=\"DSN=b;PWD=s3;X=\"\"q\"\"\";UID=u",
         u"Provider=MSDASQL.1;Extended Properties=\"DSN=b;PWD=****;X=\"\"q\"\"\";UID=u"},
        {u"Provider=MSDASQL;Extended Properties={DSN=b;pwd={a}}}}}};x}", u"Provider=MSDASQL;Extended Properties={DSN=b;pwd=****;x}"},
        {u"Provider=MSDASQL;Extended Properties=PWD=s", u"Provider=MSDASQL;Extended Properties=PWD=****"},
        {u"Provider=MSDASQL;Extended Properties='DSN=b'", u"Provider=MSDASQL;Extended Properties='DSN=b'"},
    };
    for (const auto& m : masks) EXPECT_EQ(db::maskConnectionString(m.in), m.out) << cp(m.in);
    EXPECT_EQ(RQcMaskConnectionString("DSN=x;PWD=abc"), "DSN=x;PWD=****");

    // The short secret pw is masked where it stands alone but left inside the longer word pwd,
    // while the longer secret is masked even at the start of secretive.
    std::u16string message = u"user pw failed: pw=pwd secret;secretive";
    db::maskSecrets(message, {u"pw", u"secret"});
    EXPECT_EQ(message, u"user **** failed: ****=pwd ****;****ive");
}

TEST(DbConnectionStringTest, ProvidersMapToDrivers) {
    db::DriverConnection out;
    db::ErrorRecord error;
    // A text without a provider already is an ODBC connection text and passes unchanged. Its
    // password is collected besides, in the form that maskSecrets takes as its list of secrets.
    ASSERT_TRUE(db::toDriverConnection(u"DSN=books;UID=a;PWD=b", &out, &error));
    EXPECT_EQ(out.odbc, u"DSN=books;UID=a;PWD=b");
    EXPECT_EQ(out.secrets, std::vector<std::u16string>{u"b"});

    // A provider that cannot be served is refused. The description names it but must not carry the
    // password from the same text.
    EXPECT_FALSE(db::toDriverConnection(u"Provider=SQLOLEDB;Data Source=srv;Password=pw", &out, &error));
    EXPECT_NE(error.description.find(u"\"SQLOLEDB\""), std::u16string::npos);
    EXPECT_EQ(error.description.find(u"pw"), std::u16string::npos);
    EXPECT_EQ(error.provider, u"SQLOLEDB");

    // The ODBC provider with a DSN or a driver: its ODBC part as written.
    const struct {
        const char16_t* in;
        const char16_t* odbc;
        std::vector<std::u16string> secrets;
    } odbc[] = {
        {u"Provider=MSDASQL;DSN=books;UID=a;PWD=b", u"DSN=books;UID=a;PWD=b", {u"b"}},
        {u"DSN=books; provider = MSDASQL.1 ;PWD={x;y}", u"DSN=books; PWD={x;y}", {u"x;y"}},
        {u"Provider=msdasql;Driver={SQLite3};Database=/tmp/a b.db", u"Driver={SQLite3};Database=/tmp/a b.db", {}},
        {u"Provider=MSDASQL.1;Persist Security Info=False;Extended Properties=\"DSN=books;PWD=s3\"",
         u"DSN=books;PWD=s3", {u"s3"}},
    };
    for (const auto& c : odbc) {
        ASSERT_TRUE(db::toDriverConnection(c.in, &out, &error)) << cp(c.in);
        EXPECT_EQ(out.odbc, c.odbc) << cp(c.in);
        EXPECT_EQ(out.secrets, c.secrets) << cp(c.in);
    }
    // An ODBC part needs a DSN or a driver that is not empty. Data Source does not stand in for
    // one, a user name alone is not enough, and a provider name that merely begins with MSDASQL is
    // another provider.
    for (const char16_t* refused : {u"Provider=MSDASQL;Data Source=books", u"Provider=MSDASQL;DSN=",
                                    u"Provider=MSDASQL.1;Extended Properties=\"UID=a\"", u"Provider=MSDASQLX;DSN=b"}) {
        // Emptied before each call, so that the provider checked below comes from this refusal and
        // not from an earlier one.
        error = db::ErrorRecord();
        EXPECT_FALSE(db::toDriverConnection(refused, &out, &error)) << cp(refused);
        EXPECT_FALSE(error.provider.empty()) << cp(refused);
    }

    // An Access provider needs a file, and the file has to exist already when the text is
    // translated. If it does not, the description names its path.
    EXPECT_FALSE(db::toDriverConnection(u"Provider=Microsoft.Jet.OLEDB.4.0", &out, &error));
    EXPECT_FALSE(db::toDriverConnection(u"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/no/such/file.mdb", &out, &error));
    EXPECT_NE(error.description.find(u"/no/such/file.mdb"), std::u16string::npos);

    // Because a missing file is refused, the test needs this Access file to be present on the
    // machine that runs it.
    const std::string mdb = "/work/shared/data/access/DateTestDatabase.mdb";
    ASSERT_TRUE(db::toDriverConnection(u"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + qvr::utf8ToUtf16(mdb) +
                                           u";Jet OLEDB:Database Password=x1",
                                       &out, &error));
    // The data source turns into DBQ and the database password into PWD, which is also collected
    // as a secret. Without a password, as in the next case, the PWD part is left out altogether.
    EXPECT_EQ(out.odbc, u"DRIVER={MDBTools};DBQ=" + qvr::utf8ToUtf16(mdb) + u";PWD=x1");
    EXPECT_EQ(out.secrets, std::vector<std::u16string>{u"x1"});
    // Backslashes are folder separators.
    ASSERT_TRUE(db::toDriverConnection(u"Provider=Microsoft.ACE.OLEDB.12.0;Data Source=\\work\\shared\\data\\access\\DateTestDatabase.mdb",
                                       &out, &error));
    EXPECT_EQ(out.odbc, u"DRIVER={MDBTools};DBQ=" + qvr::utf8ToUtf16(mdb));
}

TEST(DbSourceRuleTest, CommandsStartWithSelectOrExecute) {
    // Leading blanks are skipped and case is ignored, but the keyword must be followed by a blank.
    // A tab does not count as one, and neither does the end of the text.
    const struct {
        const char* text;
        bool command;
    } cases[] = {
        {"  SELECT * FROM t", true}, {"select a", true}, {"Execute proc", true}, {"selection", false},
        {"select", false},           {"select\t*", false}, {"items", false},     {"  execute", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(RQcIsCommandText(c.text), c.command) << c.text;
    EXPECT_FALSE(RQcIsCommandText(nullptr));
}

TEST(DbErrorTest, ErrorObjectTextsAndMessageCut) {
    // The records cover a description with a source, a source alone and a description alone. Each
    // part that is present makes one line, the source in brackets, and an empty part makes none.
    // The third member does not appear on a line of its own.
    db::setErrorInfo({{u"first failure", u"ODBC 08001", u"08001", {}},
                      {u"", u"ODBC 01000", u"01000", {}},
                      {u"no source", u"", u"", {}}});
    std::string out = "before\n";
    // The lines are added after the text that is already there, unlike the error texts of the
    // holders, which replace it.
    EXPECT_EQ(CRQcERR::SetErrorStringOLEDB(&out), 0);
    EXPECT_EQ(out, "before\nfirst failure\n[ODBC 08001]\n[ODBC 01000]\nno source\n");
    // Taking the error object cleared it.
    EXPECT_EQ(CRQcERR::SetErrorStringOLEDB(&out), -1);

    // Oracle messages are cut at 260 bytes without splitting a character.
    std::u16string longText(200, u'あ');
    std::string cut;
    RQcOraAddException({{longText, u"", u"", {}}}, &cut);
    EXPECT_EQ(cut, cp(std::u16string(130, u'あ')) + "\n");
    cut.clear();
    // Even without any error record the line end is written, so the result is not an empty text.
    RQcOraAddException({}, &cut);
    EXPECT_EQ(cut, "\n");
}
