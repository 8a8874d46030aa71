// Dates, formats and the era table. Calendar facts (validity, day numbers,
// weekdays) are checked against Python's datetime.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/date.h"
#include "core/owned_string.h"
#include "core/registry_helpers.h"
#include "platform/text/codepage.h"
#include "platform/text/u16string.h"
#include "support/command_output.h"

namespace {

// The index is the weekday number, Sunday first. RQcDayOfWeek is checked against the same
// numbering, and the Python script produces it as isoweekday() % 7, which turns its Sunday, 7,
// into 0.
const char16_t* const kWeekNames[7] = {u"Sunday", u"Monday", u"Tuesday", u"Wednesday", u"Thursday", u"Friday", u"Saturday"};

// Failure messages go through this, because the test output streams narrow text and the case
// tables hold UTF-16.
std::string u8(const std::u16string& s) { return qvr::utf16ToUtf8(s); }

// Formats one value on a fresh CRQcDATE, so no status or date left by an earlier call can leak
// into the result. The return code is handed over only when the caller passes result; callers that
// leave it out see just the text, which is empty for a refused value as well as for an empty
// format.
std::u16string format(const char16_t* fmt, const char16_t* value, int* result = nullptr) {
    CRQcDATE date;
    CRQcS out;
    const int r = date.GetFormatValue(fmt, value, &out);
    if (result) *result = r;
    return out.GetS();
}

// Back to the built-in eras: every load starts from them, and a missing
// file replaces nothing.
void resetEras() { CRQcDATE::LoadEra(u"/nonexistent/qvr_era.txt"); }

std::string tempPath(const std::string& name) { return ::testing::TempDir() + "qvr_date_" + name; }

// Binary mode keeps CR LF pairs and UTF-16 bytes exactly as given. The stream closes when the
// function returns, so the bytes are on disk before the caller loads the file or starts Python on
// it.
void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Byte-order mark FF FE, then each code unit with its low byte first: 令, U+4EE4, becomes E4 4E. A
// surrogate pair is simply two units in a row.
std::string utf16le(const std::u16string& s) {
    std::string b = "\xFF\xFE";
    for (char16_t c : s) {
        b.push_back(static_cast<char>(c & 0xFF));
        b.push_back(static_cast<char>(c >> 8));
    }
    return b;
}

// The mirror of utf16le: mark FE FF and the high byte first, so 令 becomes 4E E4.
std::string utf16be(const std::u16string& s) {
    std::string b = "\xFE\xFF";
    for (char16_t c : s) {
        b.push_back(static_cast<char>(c >> 8));
        b.push_back(static_cast<char>(c & 0xFF));
    }
    return b;
}

// Counts the eras a load has put behind the built-in ones. Used slots are contiguous and the first
// start of 0 ends them, with kEraSlots as the bound for a full table. With the four built-ins and
// 令和 in slot 4, n stops at 5 and the result is 1.
int addedEras() {
    const _RQcDATE_ERA_* t = CRQcDATE::GetEraTable();
    int n = 0;
    while (n < CRQcDATE::kEraSlots && t[n].start > 0) ++n;
    return n - CRQcDATE::kBuiltinEras;
}

// The era table is static and shared by the whole process, and both the parser and the formats
// depend on it. Resetting it on both sides of each test keeps the tests independent of the order
// they run in.
class DateTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // ctest gives every program a registry folder of its own; a run by
        // hand must not touch the machine's registry either.
        if (!std::getenv("QVR_REGISTRY_DIR")) setenv("QVR_REGISTRY_DIR", (tempPath("registry")).c_str(), 1);
    }
    void SetUp() override { resetEras(); }
    // Runs even when a failed ASSERT has left the test body early, so eras added by a broken test
    // do not reach the next one.
    void TearDown() override { resetEras(); }
};

// ---------------------------------------------------------------------------
// Calendar against Python's datetime: which dates exist, their day numbers
// counted from 1899/12/30 and their weekdays.

TEST_F(DateTest, CalendarMatchesPythonDatetime) {
    const std::string script = tempPath("oracle.py");
    // The fixed seed gives the same cases on every run. Days go up to 31 in any month, so many
    // dates do not exist, and the listed years include century years with a leap day (2000) and
    // without one (1900). Years start at 100 because the parser refuses anything earlier. Each
    // output line is year, month, day, valid, day number, weekday, with the last three 0 for a
    // date Python rejects.
    writeBytes(script, R"PY(
import datetime, random
rnd = random.Random(1109)
cases = []
for _ in range(3000):
    cases.append((rnd.randint(100, 9999), rnd.randint(1, 12), rnd.randint(1, 31)))
for y in (100, 1600, 1700, 1800, 1899, 1900, 1999, 2000, 2019, 2023, 2024, 2100, 2400, 9999):
    for m in range(1, 13):
        for d in (1, 28, 29, 30, 31):
            cases.append((y, m, d))
base = datetime.date(1899, 12, 30)
for y, m, d in cases:
    try:
        day = datetime.date(y, m, d)
        print(y, m, d, 1, (day - base).days, day.isoweekday() % 7)
    except ValueError:
        print(y, m, d, 0, 0, 0)
)PY");
    const std::string cmd = std::string(QVR_PYTHON) + " " + script;
    std::FILE* pipe = popen(cmd.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string text;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) text.append(buf, n);
    // The pipe is read to its end before the exit status is taken. A script that died halfway
    // fails here instead of passing with fewer cases.
    ASSERT_EQ(pclose(pipe), 0);

    std::istringstream in(text);
    int y, m, d, valid, count = 0;
    long long serial;
    int weekday;
    while (in >> y >> m >> d >> valid >> serial >> weekday) {
        ++count;
        char16_t value[32];
        // One form has slashes and an unpadded month and day, the other dashes and padding. The
        // year is padded to four digits in both, because a three-digit year is refused: year 100
        // has to be written 0100.
        for (const char* form : {"%04d/%d/%d", "%04d-%02d-%02d"}) {
            char a[32];
            std::snprintf(a, sizeof a, form, y, m, d);
            // Widens the ASCII text. The assignment sits in the condition, so the terminating zero
            // is copied too before the loop stops.
            for (int i = 0; (value[i] = static_cast<unsigned char>(a[i])) != 0; ++i) {
            }
            RQcDateTime dt;
            ASSERT_EQ(RQcParseDateTime(value, &dt), valid) << a;
            // For a date that does not exist the remaining columns are just zeros, so there is
            // nothing more to compare.
            if (!valid) continue;
            EXPECT_EQ(RQcDateSerial(y, m, d), serial) << a;
            EXPECT_EQ(RQcDayOfWeek(y, m, d), weekday) << a;
            // The text has no time, so the OLE value must be the whole day number with no
            // fraction.
            EXPECT_EQ(RQcDateTimeToOle(dt), static_cast<double>(serial)) << a;
            CRQcDATE date;
            CRQcS out;
            ASSERT_EQ(date.GetFormatValue(u"%e", value, &out), 0);
            EXPECT_EQ(std::u16string(out.GetS()), kWeekNames[weekday]) << a;
            // GetOleDate reports the value that the GetFormatValue call above left in the object,
            // so it has to come after that call.
            EXPECT_EQ(date.GetOleDate(), static_cast<double>(serial)) << a;
        }
    }
    // An empty output would skip the loop and pass. The script prints 3000 random cases and 14 *
    // 12 * 5 = 840 fixed ones, 3840 in all.
    EXPECT_GT(count, 3000);
    std::remove(script.c_str());
}

// The whole part counts days from 1899/12/30 and the fraction is the time. 1900/01/01 is day 2, so
// noon gives 2.5. 1899/12/29 is day -1, and 06:00 gives -1.25, not -0.75. A time without a date
// falls on day 0, so 18:00 is 0.75. The expected fractions are exact in binary.
TEST_F(DateTest, TimeIsTheFractionOfTheDay) {
    struct Case {
        const char16_t* text;
        double ole;
    } cases[] = {
        {u"1899/12/30", 0.0},
        {u"1900/01/01 12:00", 2.5},
        {u"1899/12/29 06:00", -1.25},  // before day 0 the fraction counts away from zero
        {u"18:00", 0.75},
    };
    for (const Case& c : cases) {
        RQcDateTime dt;
        ASSERT_EQ(RQcParseDateTime(c.text, &dt), 1) << u8(c.text);
        EXPECT_DOUBLE_EQ(RQcDateTimeToOle(dt), c.ole) << u8(c.text);
    }
}

// ---------------------------------------------------------------------------
// The forms the parser accepts and refuses.

TEST_F(DateTest, ParserForms) {
    // A text with only a time gets the date 1899/12/30, which is day 0. On the twelve-hour dial 12
    // am becomes hour 0 and 12 pm stays 12, while hour 0 is also taken with 午前. An era year counts
    // from 1 in the year the era began, so 平成31 is 1989 + 31 - 1 = 2019, and a year past the end
    // of its era is still accepted.
    struct Accepted {
        const char16_t* text;
        RQcDateTime dt;
    } accepted[] = {
        {u"2019/05/01", {2019, 5, 1, 0, 0, 0}},
        {u"2019-5-1", {2019, 5, 1, 0, 0, 0}},
        {u" \t2019/5/1  ", {2019, 5, 1, 0, 0, 0}},
        {u"2019/05/01 13:05", {2019, 5, 1, 13, 5, 0}},
        {u"2019-05-01  13:05:06", {2019, 5, 1, 13, 5, 6}},
        {u"2019/5/1\t0:5:6", {2019, 5, 1, 0, 5, 6}},
        {u"2024/02/29 23:59:59", {2024, 2, 29, 23, 59, 59}},
        {u"2000/2/29", {2000, 2, 29, 0, 0, 0}},
        {u"0100/01/01", {100, 1, 1, 0, 0, 0}},
        {u"9999/12/31", {9999, 12, 31, 0, 0, 0}},
        {u"13:05", {1899, 12, 30, 13, 5, 0}},
        {u" 9:05:07 ", {1899, 12, 30, 9, 5, 7}},
        // two-digit years: 00 .. 29 in this century, 30 .. 99 in the last
        {u"19/05/01", {2019, 5, 1, 0, 0, 0}},
        {u"29-12-31", {2029, 12, 31, 0, 0, 0}},
        {u"30/1/1", {1930, 1, 1, 0, 0, 0}},
        {u"00/02/29", {2000, 2, 29, 0, 0, 0}},
        // kanji dates and times
        {u"2019年5月1日", {2019, 5, 1, 0, 0, 0}},
        {u"2019年05月01日13時05分", {2019, 5, 1, 13, 5, 0}},
        {u"2019年5月1日 13時5分6秒", {2019, 5, 1, 13, 5, 6}},
        {u"2019年5月1日13:05", {2019, 5, 1, 13, 5, 0}},
        {u"99年12月31日", {1999, 12, 31, 0, 0, 0}},
        {u"9時05分", {1899, 12, 30, 9, 5, 0}},
        // the twelve-hour dial
        {u"2019/05/01 1:05 PM", {2019, 5, 1, 13, 5, 0}},
        {u"2019/05/01 12:00:01 am", {2019, 5, 1, 0, 0, 1}},
        {u"2019/05/01 12:30PM", {2019, 5, 1, 12, 30, 0}},
        {u"2019/05/01 午後3:05:09", {2019, 5, 1, 15, 5, 9}},
        {u"2019/05/01 午前 0:30", {2019, 5, 1, 0, 30, 0}},
        {u"2019年5月1日午後3時5分", {2019, 5, 1, 15, 5, 0}},
        {u"PM 11:59", {1899, 12, 30, 23, 59, 0}},
        // eras of the built-in table
        {u"平成31年4月30日", {2019, 4, 30, 0, 0, 0}},
        {u"平成元年1月8日", {1989, 1, 8, 0, 0, 0}},
        {u"昭和64年1月7日", {1989, 1, 7, 0, 0, 0}},
        {u"明治元年9月8日", {1868, 9, 8, 0, 0, 0}},
        {u"H31.4.30", {2019, 4, 30, 0, 0, 0}},
        {u"h1/01/08 10:00", {1989, 1, 8, 10, 0, 0}},
        {u"S64.1.7", {1989, 1, 7, 0, 0, 0}},
        {u"T1/7/30", {1912, 7, 30, 0, 0, 0}},
        {u"平成32年1月1日", {2020, 1, 1, 0, 0, 0}},  // written before the next era was known
    };
    for (const Accepted& c : accepted) {
        RQcDateTime dt;
        // The fields are read only after this has passed; on a refusal dt holds nothing to
        // compare.
        ASSERT_EQ(RQcParseDateTime(c.text, &dt), 1) << u8(c.text);
        EXPECT_EQ(dt.year, c.dt.year) << u8(c.text);
        EXPECT_EQ(dt.month, c.dt.month) << u8(c.text);
        EXPECT_EQ(dt.day, c.dt.day) << u8(c.text);
        EXPECT_EQ(dt.hour, c.dt.hour) << u8(c.text);
        EXPECT_EQ(dt.minute, c.dt.minute) << u8(c.text);
        EXPECT_EQ(dt.second, c.dt.second) << u8(c.text);
    }

    // A year has four digits or two, never one or three, and both separators must match. A time
    // needs at least hours and minutes, and an hour above 12 cannot carry a twelve-hour mark. 元
    // goes with the kanji form only, so H元 fails. A day before the era began is refused: H1/1/7 is
    // one day short of 1989/01/08. The bare eight digits of 20190501 fail here although
    // GetFormatValue takes them.
    const char16_t* const refused[] = {
        u"", u"   ", u"abc", u"令和", u"2019/05-01", u"2019.05.01", u"9/05/01", u"019/05/01", u"20190501",
        u"12019/01/01", u"+2019/05/01", u"2019/005/01", u"2019/5/001", u"2019//01",
        u"2019/13/01", u"2019/00/10", u"2019/05/00", u"2019/02/29", u"1900/02/29", u"2019/04/31",
        u"0099/12/31", u"2019/05/01 24:00", u"2019/05/01 12:60", u"2019/05/01 12:00:60",
        u"2019/05/01 12", u"2019/05/01 12:", u"2019/05/01 12:00:", u"2019/05/01 123:00",
        u"2019/05/01x", u"2019/05/01 13:05 PM", u"2019/05/01T13:05", u"2019/05/01 13:05:06.5",
        u"２０１９/05/01", u"2019/05/01 13:05 x", u"13", u"13:", u":05", u"1899/12/30 -1:00",
        u"2019/05/0113:05", u"2019年5月1", u"2019年5月1日13時", u"2019年5月1日13時5", u"2019年5月1日 13時5分6",
        u"2019/05/01 0:30 午後 PM", u"2019/05/01 13:00 午後", u"2019/05/01 AM", u"AM", u"2019/05/01 1:05 P",
        u"令和元年5月1日", u"R1/5/1",                       // not in the built-in table
        u"平成1年1月7日", u"H1/1/7", u"明治1年1月1日",      // before the era began
        u"平成0年1月8日", u"H0.1.8", u"平成年1月8日", u"H元/1/8", u"H31-4-30", u"H31/4.30", u"H31.4/30",
        u"平成31年2月29日", u"平成100年1月1日", u"平成 31年4月30日", u"X31/4/30", u"平31年4月30日",
    };
    for (const char16_t* text : refused) {
        // Starting from known values makes a stray write visible: the parser must leave the
        // caller's year alone when it returns 0.
        RQcDateTime dt{1, 2, 3, 4, 5, 6};
        EXPECT_EQ(RQcParseDateTime(text, &dt), 0) << u8(text);
        EXPECT_EQ(dt.year, 1) << "refused text changed the result: " << u8(text);
    }
    // The cast chooses between the UTF-16 and the code-page overload, which a bare nullptr could
    // not do.
    EXPECT_EQ(RQcParseDateTime(static_cast<const char16_t*>(nullptr), nullptr), 0);

    // Code-page text: ASCII is read the same way; other bytes are refused.
    RQcDateTime dt;
    EXPECT_EQ(RQcParseDateTime("2019/05/01 13:05", &dt), 1);
    EXPECT_EQ(dt.hour, 13);
    EXPECT_EQ(RQcParseDateTime("2019/05/01\x97\xdf", &dt), 0);
    EXPECT_EQ(RQcParseDateTime(static_cast<const char*>(nullptr), &dt), 0);
}

// Texts in every accepted form made by Python from its datetime, with the
// era 令和 added: the date and time Python meant, or refused when datetime
// has no such day or time (or the day lies before the era named).
TEST_F(DateTest, GeneratedTextsMatchPythonDatetime) {
    // The script below also writes 令和 dates, which the built-in table would refuse, so the era has
    // to be loaded before any text is parsed.
    ASSERT_EQ(CRQcDATE::SetEra(u"[QVR_ERA];令和,令,R,2019/05/01"), 1);
    const std::string script = tempPath("forms.py");
    // Each row is the text, a valid flag and six numbers, separated by tabs. Months run to 13 and
    // some clocks past 23:59:59, so refusals are covered too. Years start at 1000 because %d does
    // not pad. Two-digit years are written only for 1930 to 2029, the span they can express, and
    // era years only for 1 to 99. Forms without seconds expect second 0. The bytes are written as
    // UTF-8 directly, so Python's locale does not matter.
    writeBytes(script, R"PY(
import datetime, random, sys
rnd = random.Random(1109)
eras = [(datetime.date(1868, 9, 8), '明治', 'M'), (datetime.date(1912, 7, 30), '大正', 'T'),
        (datetime.date(1926, 12, 25), '昭和', 'S'), (datetime.date(1989, 1, 8), '平成', 'H'),
        (datetime.date(2019, 5, 1), '令和', 'R')]
rows = []
def emit(text, when):
    fields = [when.year, when.month, when.day, when.hour, when.minute, when.second] if when else [0] * 6
    rows.append('\t'.join([text, '1' if when else '0'] + [str(f) for f in fields]))
def day(y, m, d):
    try:
        return datetime.date(y, m, d)
    except ValueError:
        return None
def clock(h, n, s):
    try:
        return datetime.time(h, n, s)
    except ValueError:
        return None
def times(t):
    # (text, the time it stands for)
    h12 = t.hour % 12 or 12
    jp = '午前' if t.hour < 12 else '午後'
    m = t.replace(second=0)
    return [(' %d:%02d' % (t.hour, t.minute), m), (' %02d:%02d:%02d' % (t.hour, t.minute, t.second), t),
            (t.strftime(' %I:%M:%S %p'), t), (t.strftime(' %p %I:%M').lower(), m),
            (' %s%d:%d' % (jp, h12, t.minute), m), (' %d時%d分%d秒' % (t.hour, t.minute, t.second), t),
            (' %s%d時%02d分' % (jp, h12, t.minute), m)]
for _ in range(2500):
    y = rnd.choice([rnd.randint(1000, 9999), rnd.randint(1930, 2029), rnd.randint(1868, 2060)])
    m, d = rnd.randint(1, 13), rnd.randint(1, 31)
    date = day(y, m, d)
    texts = ['%d/%d/%d' % (y, m, d), '%04d-%02d-%02d' % (y, m, d), '%d年%d月%d日' % (y, m, d)]
    if 1930 <= y <= 2029:
        texts += ['%02d/%d/%02d' % (y % 100, m, d), '%02d年%d月%d日' % (y % 100, m, d)]
    for text in texts:
        emit(text, datetime.datetime.combine(date, datetime.time()) if date else None)
    # eras: the one of the day, or any earlier one (a year past its end);
    # sometimes a day before the era began
    if date and date >= eras[0][0]:
        start, name, letter = rnd.choice([e for e in eras if e[0] <= date])
    else:
        start, name, letter = rnd.choice(eras)
    n = y - start.year + 1
    if 1 <= n <= 99:
        ok = date is not None and date >= start
        when = datetime.datetime.combine(date, datetime.time()) if ok else None
        emit('%s%s年%d月%d日' % (name, '元' if n == 1 else n, m, d), when)
        emit('%s%d/%d/%d' % (letter, n, m, d), when)
        emit('%s%d.%02d.%02d' % (letter.lower() if rnd.random() < 0.2 else letter, n, m, d), when)
    h, n_, s = rnd.choice([(rnd.randint(0, 23), rnd.randint(0, 59), rnd.randint(0, 59)),
                           (rnd.randint(0, 25), rnd.randint(0, 61), rnd.randint(0, 61))])
    t = clock(h, n_, s)
    if t:
        base = date if date else datetime.date(2001, 2, 3)
        for text, meant in times(t):
            emit('%d/%d/%d' % (base.year, base.month, base.day) + text, datetime.datetime.combine(base, meant))
            emit('%d年%d月%d日' % (base.year, base.month, base.day) + text.strip(),
                 datetime.datetime.combine(base, meant))
            emit(text.strip(), datetime.datetime.combine(datetime.date(1899, 12, 30), meant))
    else:
        emit('2001/2/3 %d:%02d:%02d' % (h, n_, s), None)
        emit('%d時%d分%d秒' % (h, n_, s), None)
sys.stdout.buffer.write(('\n'.join(rows) + '\n').encode('utf-8'))
)PY");
    int status = 0;
    const std::string text = qvr::testsupport::commandOutput(std::string(QVR_PYTHON) + " " + script, &status);
    ASSERT_EQ(status, 0);
    std::istringstream in(text);
    std::string line;
    int count = 0, failures = 0;
    while (std::getline(in, line)) {
        ++count;
        // The text can contain spaces, so stream extraction would split it. It is cut off at the
        // first tab, and only the numbers behind it are read as fields.
        const std::size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        std::istringstream fields(line.substr(tab + 1));
        int valid = 0;
        RQcDateTime want;
        fields >> valid >> want.year >> want.month >> want.day >> want.hour >> want.minute >> want.second;
        const std::u16string value = qvr::utf8ToUtf16(line.substr(0, tab));
        RQcDateTime got;
        const int r = RQcParseDateTime(value.c_str(), &got);
        // The return value must equal the flag in either case; the six fields count only when the
        // text was meant to be accepted.
        const bool same = r == valid && (!valid || (got.year == want.year && got.month == want.month &&
                                                    got.day == want.day && got.hour == want.hour &&
                                                    got.minute == want.minute && got.second == want.second));
        // Every mismatch is counted, but only the first ten are printed, so one broken form does
        // not flood the log. The total is checked after the loop.
        if (!same && ++failures <= 10) {
            ADD_FAILURE() << line << " gave " << r << ": " << got.year << "/" << got.month << "/" << got.day
                          << " " << got.hour << ":" << got.minute << ":" << got.second;
        }
    }
    EXPECT_EQ(failures, 0);
    // Guards against a short or empty output. Each of the 2500 rounds emits at least three dates
    // and two times, which makes 12500 rows or more.
    EXPECT_GT(count, 10000);
    std::remove(script.c_str());

    // The same texts reach the formats: an era date prints in its own era.
    EXPECT_EQ(format(u"%g%元1y年%M月%d日 %2H:%2m", u"令和元年5月1日 午後1時05分"), u"令和元年5月1日 13:05");
    // The era that is printed follows from the day, not from the text. 平成31年5月1日 is 2019/05/01,
    // which belongs to 令和 once that era is loaded, so it comes out as R1.
    EXPECT_EQ(format(u"%1g%1y/%2M/%2d", u"平成31年5月1日"), u"R1/05/01");
    // code-page text is read in the system code page
    RQcDateTime dt;
    const std::string ansi = qvr::systemCodePage().encode(u"平成31年4月30日 午後1時");
    EXPECT_EQ(RQcParseDateTime(ansi.c_str(), &dt), 0);  // 時 without 分
    const std::string ansi2 = qvr::systemCodePage().encode(u"平成31年4月30日 午後1時2分");
    ASSERT_EQ(RQcParseDateTime(ansi2.c_str(), &dt), 1);
    EXPECT_EQ(dt.year, 2019);
    EXPECT_EQ(dt.hour, 13);
}

// ---------------------------------------------------------------------------
// Formats, on the built-in eras.

TEST_F(DateTest, FormatTable) {
    struct Case {
        // Passed to GetFormatValue, which also takes eight bare digits such as 20190501, a form
        // the parser itself refuses.
        const char16_t* value;
        // A field runs from % to its letter with modifiers in between. For y, the digit 1 asks for
        // the era year and 2 to 4 for that many final digits. If several digits are given the last
        // one wins: %21y acts as %1y, and 2001 is 平成 year 2001 - 1989 + 1 = 13. Characters that
        // are no modifier are passed over, and a field that never reaches a letter prints nothing.
        const char16_t* format;
        // Before the first built-in era the names are empty and the era year is -1. Plain %y pads
        // with a space, so year 999 prints as " 999". %h keeps 12 at noon but gives 0 for the hour
        // after midnight, and 23 becomes 11.
        const char16_t* expected;
    } cases[] = {
        // era names and era years at the boundaries of the built-in eras
        {u"1989/01/08", u"%g%元1y", u"平成元"},
        {u"1989/01/07", u"%g%元1y", u"昭和64"},
        {u"1989/01/08", u"%g%1y", u"平成1"},
        {u"1868/09/07", u"[%g][%og][%1g][%1y]", u"[][][][-1]"},
        {u"1868/09/08", u"%g%元1y %og %1g", u"明治元 明 M"},
        {u"1912/07/29", u"%g%1y", u"明治45"},
        {u"1912/07/30", u"%og%1y", u"大1"},
        {u"1926/12/24", u"%1g%1y", u"T15"},
        {u"1926/12/25", u"%g%元1y", u"昭和元"},
        {u"2019/05/01", u"%1g%1y", u"H31"},
        // years
        {u"2001/02/03", u"%y|%2y|%3y|%4y", u"2001|01|001|2001"},
        {u"0999/01/01", u"[%y]", u"[ 999]"},
        {u"2001/01/01", u"%jy", u"二〇〇一"},
        {u"2001/01/01", u"%kjy", u"二千一"},
        {u"2001/01/01", u"%kJy", u"弐千壱"},
        {u"2001/01/01", u"%Jy", u"弐〇〇壱"},
        {u"2001/01/01", u"%wy", u"２００１"},
        {u"2000/01/01", u"%kwy", u"２千"},
        {u"2001/01/01", u"%jJy %wjy", u"弐〇〇壱 二〇〇一"},  // J before j before w
        {u"1989/01/08", u"%kj1y %k元j1y", u"一 元"},
        {u"2001/01/01", u"%12y %21y", u"01 13"},  // the last digit counts
        // month, day, hours, minutes, seconds
        {u"2019/05/01 09:05:07", u"%M/%d %H:%m:%s", u"5/1 9:5:7"},
        {u"2019/05/01 09:05:07", u"%2M/%2d %2H:%2m:%2s", u"05/01 09:05:07"},
        {u"2019/05/01 09:05:07", u"[%_2M][%_2d][%_2H][%_M]", u"[ 5][ 1][ 9][5]"},
        {u"2019/12/25", u"%jM月%jd日", u"一二月二五日"},
        {u"2019/12/25", u"%kjM月%kjd日", u"十二月二十五日"},
        {u"2019/12/25", u"%JM %kJd %wd %w2M", u"壱弐 弐十五 ２５ １２"},
        {u"2019/05/01 00:30", u"%2h", u"00"},
        {u"2019/05/01 13:05", u"%h", u"1"},
        {u"2019/05/01 13:05", u"%jp", u"午後"},
        {u"2019/05/01 12:00", u"%h %p %wp", u"12 PM ＰＭ"},
        {u"2019/05/01 23:00", u"%h", u"11"},
        {u"2019/05/01 11:59", u"%p %wp %jp", u"AM ＡＭ 午前"},
        // names
        {u"2019/05/01", u"%b %ob %e %oe %je", u"May May Wednesday Wed 水"},
        {u"2019/09/01", u"%b %ob %e %je", u"September Sep Sunday 日"},
        // percent signs, the value text, invalid fields
        {u"2019/05/01", u"100%% %@", u"100% 2019/05/01"},
        {u"20190501", u"%@ %y/%2M/%2d", u"20190501 2019/05/01"},
        {u"2019/05/01", u"[%x2y]", u"[19]"},  // no modifier, passed over
        {u"2019/05/01", u"a%o", u"a"},
        {u"2019/05/01", u"a%2j元", u"a"},
        {u"2019/05/01", u"a%2j %y", u"a一九"},  // one field: 2, j, then the letter
        {u"2019/05/01", u"%%%", u"%"},
        {u"2019/05/01", u"", u""},
    };
    for (const Case& c : cases) {
        // Neither 0 nor -1, the two results these tests expect from GetFormatValue, so a code that
        // was never stored cannot pass as success.
        int r = -2;
        EXPECT_EQ(format(c.format, c.value, &r), c.expected) << u8(c.value) << " " << u8(c.format);
        EXPECT_EQ(r, 0) << u8(c.format);
    }
}

// There are two kinds of failure. A refused value still returns 0, with an empty text and
// GetStatus at 1; a null argument or an empty buffer returns -1. A caller that checks only the
// return code therefore cannot tell a refused value from a good one.
TEST_F(DateTest, RefusedValuesAndBadArguments) {
    CRQcDATE date;
    CRQcS out(u"old");
    // a value the parser refuses: empty result, 0
    for (const char16_t* value : {u"2019/02/30", u"20190230", u"abc", u"", u"2019/05/01 25:00"}) {
        // Put back each round, so that an empty result proves the call cleared the old text.
        out.Set(u"old");
        EXPECT_EQ(date.GetFormatValue(u"%y", value, &out), 0) << u8(value);
        EXPECT_STREQ(reinterpret_cast<const char*>(qvr::utf16ToUtf8(out.GetS()).c_str()), "");
        EXPECT_EQ(date.GetStatus(), 1);
    }
    EXPECT_EQ(date.GetFormatValue(u"%y", u"2019/05/01", &out), 0);
    // The status belongs to the last value: a good one clears what the refused ones left in the
    // same object.
    EXPECT_EQ(date.GetStatus(), 0);
    EXPECT_EQ(date.GetFormatValue(nullptr, u"2019/05/01", &out), -1);
    EXPECT_EQ(date.GetFormatValue(u"%y", nullptr, &out), -1);
    EXPECT_EQ(date.GetFormatValue(u"%y", u"2019/05/01", static_cast<CRQcS*>(nullptr)), -1);

    // the buffer form cuts the text, never inside a surrogate pair
    char16_t buf[8] = {u'x'};
    EXPECT_EQ(date.GetFormatValue(u"%y", u"2019/05/01", buf, 0), -1);
    EXPECT_EQ(date.GetFormatValue(u"%y", u"2019/05/01", nullptr, 8), -1);
    EXPECT_EQ(date.GetFormatValue(u"%y/%2M/%2d", u"2019/05/01", buf, 8), 0);
    EXPECT_EQ(std::u16string(buf), u"2019/05");
    EXPECT_EQ(date.GetFormatValue(u"ab\U0002000B", u"2019/05/01", buf, 4), 0);
    EXPECT_EQ(std::u16string(buf), u"ab");
    EXPECT_EQ(date.GetFormatValue(u"%y", u"2019/02/29", buf, 8), 0);
    EXPECT_EQ(buf[0], 0);
}

TEST_F(DateTest, InnerOperations) {
    CRQcDATE date;
    CRQcS out;
    // The empty format prints nothing, but the value is still parsed and stored, and the era names
    // and Get below work from it.
    ASSERT_EQ(date.GetFormatValue(u"", u"1989/01/08 10:00", &out), 0);
    EXPECT_EQ(date.GetEra(), 1);
    EXPECT_EQ(std::u16string(date.GetEraName(0)), u"平成");
    EXPECT_EQ(std::u16string(date.GetEraName(1)), u"平");
    EXPECT_EQ(std::u16string(date.GetEraName(2)), u"H");
    EXPECT_EQ(std::u16string(date.GetWeek(0)), u"Sunday");
    // Months count from 1 and the second argument 1 selects the short name. A month out of range
    // gives an empty string, not a null pointer.
    EXPECT_EQ(std::u16string(CRQcDATE::GetMonthName(12, 1)), u"Dec");
    EXPECT_EQ(std::u16string(CRQcDATE::GetMonthName(13, 0)), u"");
    std::u16string field;
    const char16_t* s = u"%oj2Mrest";
    // Get reads one field starting at its % and returns the position just behind the letter.
    // "%oj2M" is five characters, so the result points at "rest". The month is 1; two digits in
    // kanji give 〇一.
    EXPECT_EQ(date.Get(s, field), s + 5);
    EXPECT_EQ(field, u"〇一");
    // Without a letter the field has no end, and null says so.
    EXPECT_EQ(date.Get(u"%oj2", field), nullptr);
}

TEST_F(DateTest, NowTimeIsAcceptedByTheParser) {
    std::string ansi;
    CRQcS wide;
    // Here 0 means success, unlike LoadEra and SetEra, which return 1.
    EXPECT_EQ(CRQcDATE::GetNowTime(ansi), 0);
    EXPECT_EQ(CRQcDATE::GetNowTime(wide), 0);
    RQcDateTime a, w;
    ASSERT_EQ(RQcParseDateTime(ansi.c_str(), &a), 1) << ansi;
    ASSERT_EQ(RQcParseDateTime(wide.GetS(), &w), 1);
    EXPECT_GE(a.year, 2024);
    // Only the years are compared, because the clock can move on between the two calls.
    EXPECT_EQ(a.year, w.year);
    // no leading zeros anywhere
    const std::regex form(R"(^[1-9][0-9]*/[1-9][0-9]?/[1-9][0-9]? (0|[1-9][0-9]?):(0|[1-9][0-9]?):(0|[1-9][0-9]?)$)");
    EXPECT_TRUE(std::regex_match(ansi, form)) << ansi;
}

// ---------------------------------------------------------------------------
// The era table.

TEST_F(DateTest, EraTextAddsAnEra) {
    EXPECT_EQ(format(u"%1g%1y", u"2019/05/01"), u"H31");
    ASSERT_EQ(CRQcDATE::SetEra(u"[QVR_ERA];令和,令,R,2019/05/01"), 1);
    const _RQcDATE_ERA_* t = CRQcDATE::GetEraTable();
    // The start date is kept as one number, year * 10000 + month * 100 + day, so 2019/05/01 is
    // 20190501. No real date gives 0, which leaves 0 free to mark the first unused slot, as in
    // t[5] below.
    EXPECT_EQ(t[4].start, 20190501);
    EXPECT_EQ(std::u16string(t[4].name), u"令和");
    EXPECT_EQ(std::u16string(t[4].shortName), u"令");
    EXPECT_EQ(std::u16string(t[4].letter), u"R");
    EXPECT_EQ(t[5].start, 0);
    EXPECT_EQ(format(u"%g%元1y", u"2019/04/30"), u"平成31");
    EXPECT_EQ(format(u"%g%元1y", u"2019/05/01"), u"令和元");
    // The era year is 2020 - 2019 + 1 = 2.
    EXPECT_EQ(format(u"%1g%1y %og%2M", u"20200101"), u"R2 令01");
    // the built-ins never change
    for (int i = 0; i < CRQcDATE::kBuiltinEras; ++i) {
        EXPECT_EQ(t[i].start, CRQcDATE::GetBuiltinEras()[i].start);
        EXPECT_EQ(std::u16string(t[i].name), CRQcDATE::GetBuiltinEras()[i].name);
    }
    // every load starts from the built-ins
    EXPECT_EQ(CRQcDATE::LoadEra(u"/nonexistent/qvr_era.txt"), 0);
    EXPECT_EQ(addedEras(), 0);
    EXPECT_EQ(format(u"%1g%1y", u"2019/05/01"), u"H31");
}

TEST_F(DateTest, EraTextRecords) {
    // Records are separated by semicolons and fields by commas. The first field of the first
    // record must be [QVR_ERA] in either case, with leading spaces allowed. Quotes around a field
    // are removed, and fields behind the fourth are ignored.
    struct Case {
        const char16_t* text;
        // 1 means that the heading was found and no start date was refused, not that an era was
        // added: the heading alone gives 1. A skipped record leaves the result at 1, while a
        // refused start gives 0 and also throws away the eras read before it.
        int result;
        std::vector<std::u16string> names;  // the added eras
    } cases[] = {
        {u"[qvr_era];令和,令,R,2019/05/01", 1, {u"令和"}},
        {u"[QVR_ERA],extra;令和,令,R,2019/05/01", 1, {u"令和"}},
        {u"  [QVR_ERA];\"令和\",令,R,\" 2019-5-1 13:00\"", 1, {u"令和"}},
        {u"[QVR_ERA]", 1, {}},
        {u"QVR_ERA;令和,令,R,2019/05/01", 0, {}},
        {u"x,[QVR_ERA];令和,令,R,2019/05/01", 0, {}},
        {u";[QVR_ERA];令和,令,R,2019/05/01", 0, {}},
        // not later than the slot before: skipped
        {u"[QVR_ERA];旧,旧,O,1988/01/01;令和,令,R,2019/05/01", 1, {u"令和"}},
        {u"[QVR_ERA];令和,令,R,2019/05/01;同,同,D,2019/05/01;次,次,N,2040/01/01", 1, {u"令和", u"次"}},
        {u"[QVR_ERA];旧,旧,O,1989/01/08", 1, {}},
        // fewer than four fields: ignored
        {u"[QVR_ERA];a,b,c;;令和,令,R,2019/05/01,more", 1, {u"令和"}},
        // a start the parser refuses abandons the whole load
        {u"[QVR_ERA];令和,令,R,2019/05/01;X,X,X,abc", 0, {}},
        {u"[QVR_ERA];令和,令,R,20400101", 0, {}},
        {u"[QVR_ERA];令和,令,R,;", 0, {}},
        // names are cut to seven characters
        {u"[QVR_ERA];ABCDEFGHIJ,KLMNOPQRS,TUVWXYZAB,2019/05/01", 1, {u"ABCDEFG"}},
    };
    for (const Case& c : cases) {
        resetEras();
        EXPECT_EQ(CRQcDATE::SetEra(c.text), c.result) << u8(c.text);
        // Has to stop the test on a mismatch, because the loop below indexes the table by the
        // expected number of names.
        ASSERT_EQ(addedEras(), static_cast<int>(c.names.size())) << u8(c.text);
        for (std::size_t i = 0; i < c.names.size(); ++i)
            EXPECT_EQ(std::u16string(CRQcDATE::GetEraTable()[4 + i].name), c.names[i]) << u8(c.text);
    }
    // Reads what the last case of the table left behind, since the reset comes at the top of each
    // round. A case added after it would change what is checked here.
    const _RQcDATE_ERA_ cut = CRQcDATE::GetEraTable()[4];
    EXPECT_EQ(std::u16string(cut.shortName), u"KLMNOPQ");
    EXPECT_EQ(std::u16string(cut.letter), u"TUVWXYZ");
}

TEST_F(DateTest, EraTextIsReadUpTo258Characters) {
    const std::u16string record = u"令和,令,R,2019/05/01";
    const std::u16string head = u"[QVR_ERA];";
    // Pads the gap between heading and record with semicolons. They form empty records, which are
    // ignored, so only the length changes. With 258 characters, 10 for the heading and 17 for the
    // record, the padding is 231.
    std::u16string fits = head + std::u16string(CRQcDATE::kEraTextChars - head.size() - record.size(), u';') + record;
    ASSERT_EQ(fits.size(), CRQcDATE::kEraTextChars);
    EXPECT_EQ(CRQcDATE::SetEra(fits.c_str()), 1);
    EXPECT_EQ(addedEras(), 1);
    // one character more cuts the day off the start date ("2019/05/0"): refused
    std::u16string over = u";" + fits;
    EXPECT_EQ(CRQcDATE::SetEra(over.c_str()), 0);
    EXPECT_EQ(addedEras(), 0);
}

// In a file each line is a record, where SetEra has semicolons. The whole text is over 300
// characters, so the kEraTextChars limit of SetEra does not apply to a file as a whole.
TEST_F(DateTest, EraFileHoldsAtMostFifteenAddedEras) {
    std::u16string text = u"[QVR_ERA]\r\n";
    for (int i = 0; i < 15; ++i) {
        // The years rise from 2020 to 2034, because a start not later than the one before it would
        // be skipped and the table would not fill up.
        std::string line = "E" + std::to_string(i) + ",e,L," + std::to_string(2020 + i) + "/01/01\r\n";
        text += qvr::utf8ToUtf16(line);
    }
    text += u"Late,l,Z,not a date\r\n";  // never read: the table is full
    const std::string path = tempPath("fifteen.txt");
    writeBytes(path, utf16le(text));
    const std::u16string wpath = qvr::utf8ToUtf16(path);
    // The last line has a start date that would abandon the whole load if it were read, so the
    // result 1 shows that reading stops at the fifteenth era.
    ASSERT_EQ(CRQcDATE::LoadEra(wpath.c_str()), 1);
    EXPECT_EQ(addedEras(), CRQcDATE::kMaxAddedEras);
    const _RQcDATE_ERA_* t = CRQcDATE::GetEraTable();
    // Slot 18 is the last added era, 4 + 14, and slot 19 stays 0 to end the table.
    EXPECT_EQ(t[18].start, 20340101);
    EXPECT_EQ(t[19].start, 0);
    // This is the name "E14" followed by era year 1, not a number 141.
    EXPECT_EQ(format(u"%g%1y", u"2034/06/01"), u"E141");
    std::remove(path.c_str());
}

TEST_F(DateTest, EraFileEncodings) {
    // The byte-order mark selects the encoding. The big-endian case also has bare LF line ends and
    // no line break after its last record. "nomark.txt" does carry a byte-order mark, which
    // utf16le adds; what it lacks is the [QVR_ERA] line, and that is why it gives 0.
    struct Case {
        const char* name;
        std::string bytes;
        int result;
    } cases[] = {
        {"le.txt", utf16le(u"[QVR_ERA]\r\n令和,令,R,2019/05/01\r\n"), 1},
        {"be.txt", utf16be(u"[QVR_ERA]\n令和,令,R,2019/05/01"), 1},
        // no mark: the system code page, CP932
        {"cp932.txt", "[QVR_ERA]\r\n\x97\xdf\x98\x61,\x97\xdf,R,2019/05/01\r\n", 1},
        {"nomark.txt", utf16le(u"令和,令,R,2019/05/01\r\n"), 0},
        {"empty.txt", "", 0},
    };
    for (const Case& c : cases) {
        resetEras();
        const std::string path = tempPath(c.name);
        writeBytes(path, c.bytes);
        const std::u16string wpath = qvr::utf8ToUtf16(path);
        EXPECT_EQ(CRQcDATE::LoadEra(wpath.c_str()), c.result) << c.name;
        if (c.result == 1) {
            EXPECT_EQ(format(u"%g%元1y", u"2019/05/01"), u"令和元") << c.name;
        } else {
            EXPECT_EQ(addedEras(), 0) << c.name;
        }
        std::remove(path.c_str());
    }
}

// The default era file lies below the registry's ProgramFilesDir; the
// project ships it so that the install step only has to point the value at
// resources/programfiles.
TEST_F(DateTest, DefaultEraFileThroughTheRegistry) {
    const char16_t kKey[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
    // Removes a folder stored by an earlier run, so that the first loads really find no value.
    RQcRegDeleteKey(qvr::HKEY_LOCAL_MACHINE, kKey, 1);
    EXPECT_EQ(CRQcDATE::LoadEra(nullptr), 0);  // no value: the built-ins stay
    EXPECT_EQ(CRQcDATE::SetEra(nullptr), 0);
    EXPECT_EQ(addedEras(), 0);

    const std::string folder = std::string(QVR_TEST_FIXTURES) + "/../../../resources/programfiles";
    const std::u16string wfolder = qvr::utf8ToUtf16(folder);
    ASSERT_EQ(RQcSetProgramFilesDir(wfolder.c_str()), 1);
    ASSERT_EQ(RQcSetProgramFilesDir(wfolder.c_str()), 1);  // again: the same value
    CRQcS stored;
    // Read back through the general registry call, which ties the setter to this key and value
    // name.
    ASSERT_EQ(RQcRegGetString(qvr::HKEY_LOCAL_MACHINE, kKey, u"ProgramFilesDir", stored), 1);
    EXPECT_EQ(std::u16string(stored.GetS()), wfolder);

    // A null and an empty argument both mean the default file, for LoadEra and SetEra alike. The
    // unary plus turns each lambda into a plain function pointer, which gives the list a single
    // element type.
    for (int (*load)() : {+[] { return CRQcDATE::LoadEra(nullptr); }, +[] { return CRQcDATE::LoadEra(u""); },
                          +[] { return CRQcDATE::SetEra(nullptr); }, +[] { return CRQcDATE::SetEra(u""); }}) {
        // Without this, the era from the previous round could hide a load that did nothing.
        resetEras();
        ASSERT_EQ(load(), 1);
        EXPECT_EQ(addedEras(), 1);
        EXPECT_EQ(format(u"%g%元1y", u"2019/04/30"), u"平成31");
        EXPECT_EQ(format(u"%g%元1y", u"2019/05/01"), u"令和元");
        EXPECT_EQ(format(u"%1g%1y", u"2019/05/01"), u"R1");
    }

    // a value that already ends with a backslash gets none added
    const std::u16string withSlash = wfolder + u"\\";
    ASSERT_EQ(RQcSetProgramFilesDir(withSlash.c_str()), 1);
    EXPECT_EQ(CRQcDATE::LoadEra(nullptr), 1);
    // a folder without the file: the built-ins
    ASSERT_EQ(RQcSetProgramFilesDir(u"/nonexistent"), 1);
    // The load just before had added 令和; pointing at a folder without the file must take it away
    // again.
    EXPECT_EQ(CRQcDATE::LoadEra(nullptr), 0);
    EXPECT_EQ(addedEras(), 0);
    EXPECT_EQ(RQcSetProgramFilesDir(u""), 0);
    EXPECT_EQ(RQcSetProgramFilesDir(nullptr), 0);
    // Leaves no folder behind for other tests that use the same registry directory.
    RQcRegDeleteKey(qvr::HKEY_LOCAL_MACHINE, kKey, 1);
}

}  // namespace
