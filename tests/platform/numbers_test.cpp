/*
 * Checks the number readers and writers against tables of known results, std::from_chars and
 * Python's float and repr. Most reads go through parse(), which feeds the same text to parseDouble
 * as char and as char16_t and wants equal counts and equal bits, so one table row covers both
 * widths. The generated cases come from fixed seeds and their loops report only the first ten
 * misreadings. The Python comparison writes its script and results to a TempDir, and the locale
 * test holds a CommaLocale for as long as it runs, because the locale belongs to the whole
 * process.
 */
#include "platform/text/numbers.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "platform/text/u16format.h"

namespace {

// Comparing bits tells -0.0 from 0.0, which == calls equal; the rows "-0" and
// "-1e-99999999999999999999" depend on it. The memcpy reads the representation without breaking
// the aliasing rules.
std::uint64_t bitsOf(double d) {
    std::uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

// Turns each char into one char16_t, which is right for ASCII only. The lengths stay equal, so
// counts of consumed units can be compared between the two widths.
std::u16string widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Reads s both as char and as char16_t text; both must agree.
std::size_t parse(const std::string& s, double* out) {
    // Both start from the same odd value. When nothing is stored the bits still agree, and the
    // caller finds -12345.0 in *out.
    double narrow = -12345.0;
    double wide = -12345.0;
    std::size_t n = qvr::parseDouble(s.data(), s.size(), &narrow);
    std::u16string w = widen(s);
    std::size_t m = qvr::parseDouble(w.data(), w.size(), &wide);
    // EXPECT and not ASSERT: the ASSERT macros leave with a plain return, which does not compile
    // in a function that returns a count.
    EXPECT_EQ(n, m) << s;
    EXPECT_EQ(bitsOf(narrow), bitsOf(wide)) << s;
    *out = narrow;
    return n;
}

TEST(NumbersTest, ReadsDecimalPrefixes) {
    // Must equal the start value inside parse(), which always writes *out. A row that consumes
    // nothing gets that value back, and this is how the table sees that parseDouble stored
    // nothing.
    const double kUntouched = -12345.0;
    const double kMaxDouble = std::numeric_limits<double>::max();
    const double kMinSubnormal = std::numeric_limits<double>::denorm_min();
    const struct {
        const char* text;
        // Counts leading blanks and the sign too: "  -3" uses 4 units, and "1E-2x" uses 4 because
        // the x is left unread.
        std::size_t used;
        double value;
    } cases[] = {
        {"12.5", 4, 12.5},
        {"  -3", 4, -3.0},
        {"\t+.5", 4, 0.5},
        {"5.", 2, 5.0},
        {"00000012", 8, 12.0},
        {"1e5", 3, 1e5},
        {"1E-2x", 4, 0.01},
        {"2.5e+3", 6, 2500.0},
        {"1e", 1, 1.0},  // an exponent needs digits
        {"1e+", 1, 1.0},
        {"7.e2", 4, 700.0},
        {"1,5", 1, 1.0},  // never a comma
        {"0x10", 1, 0.0},
        {"-0", 2, -0.0},
        {"0.1", 3, 0.1},
        {"1.7976931348623157e308", 22, kMaxDouble},
        {"4.9406564584124654e-324", 23, kMinSubnormal},
        {"2.4703282292062328e-324", 23, kMinSubnormal},  // just above half the smallest step
        {"2.4703282292062327e-324", 23, 0.0},            // just below: rounds to zero
        {"1e-400", 6, 0.0},
        {"-1e-99999999999999999999", 24, -0.0},
        {"9007199254740993", 16, 9007199254740992.0},  // a tie goes to the even neighbour
        // Nothing to read, or out of range: nothing consumed, out untouched.
        {"", 0, kUntouched},
        {".", 0, kUntouched},
        {"-", 0, kUntouched},
        {"  ", 0, kUntouched},
        {"e5", 0, kUntouched},
        {"inf", 0, kUntouched},
        {"nan", 0, kUntouched},
        {"-infinity", 0, kUntouched},
        {"1e400", 0, kUntouched},
        {"-1e99999999999999999999", 0, kUntouched},
        {"1.7976931348623159e308", 0, kUntouched},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        double v = kUntouched;
        EXPECT_EQ(parse(c.text, &v), c.used);
        EXPECT_EQ(bitsOf(v), bitsOf(c.value)) << v;
    }
}

// 9007199254740993 lies halfway between the doubles ...992 and ...994, and alone it goes to the
// even ...992. The 1 after a thousand zeros lifts it over the middle, so ...994 is right, and a
// reader that drops far digits would fail here.
TEST(NumbersTest, LongDigitStringsRoundCorrectly) {
    // 2^53 + 1 followed by a far nonzero digit lies above the tie.
    std::string s = "9007199254740993." + std::string(1000, '0') + "1";
    double v = 0;
    EXPECT_EQ(parse(s, &v), s.size());
    EXPECT_EQ(v, 9007199254740994.0);
    // Leading zeros of the fraction move the point: 10^-401 x 10^400.
    s = "0." + std::string(400, '0') + "1e400";
    // An exponent of 400 on a lone 1 is out of range, as the 1e400 row shows. Here the whole value
    // is 0.1, so the range has to be judged after the fraction's zeros are counted.
    EXPECT_EQ(parse(s, &v), s.size());
    EXPECT_EQ(v, 0.1);
    // Many integer digits.
    s = "1" + std::string(300, '0');
    EXPECT_EQ(parse(s, &v), s.size());
    EXPECT_EQ(v, 1e300);
    // 10^400 written without an exponent is above the largest double, about 1.8 x 10^308, and is
    // refused like 1e400: nothing consumed.
    s = "1" + std::string(400, '0');
    EXPECT_EQ(parse(s, &v), 0u);
}

// Plain decimals (no exponent) take a short path when they have at most 15
// digits; it must give exactly what the general reader gives. Checked
// against std::from_chars on generated decimals of 1 to 18 digits on both
// sides of the point (so on both sides of the 15-digit bound), with signs,
// leading zeros, a bare point and digits near the edge of a double's
// precision.
TEST(NumbersTest, PlainDecimalsReadLikeTheGeneralPath) {
    // The fixed seed gives the same texts on each run, so a reported failure can be repeated.
    std::mt19937_64 rnd(1107);
    // Gives n random digits, or an empty string for n = 0. With nonzeroFirst the first digit is 1
    // to 9; without it leading zeros can occur.
    auto digitRun = [&](int n, bool nonzeroFirst) {
        std::string d;
        for (int k = 0; k < n; ++k)
            d += static_cast<char>('0' + (k == 0 && nonzeroFirst ? 1 + rnd() % 9 : rnd() % 10));
        return d;
    };
    int failures = 0;
    for (int i = 0; i < 200000 && failures < 10; ++i) {
        // total is 1 to 18 digits and whole is 0 to total of them; the rest go behind the point. A
        // total of 5 with a whole of 2 gives a text shaped like 47.123, and a whole of 0 gives one
        // shaped like .47123.
        const int total = 1 + static_cast<int>(rnd() % 18);
        const int whole = static_cast<int>(rnd() % (total + 1));
        std::string body = digitRun(whole, rnd() % 4 != 0);
        const std::string fraction = digitRun(total - whole, false);
        // A text without fraction digits gets a bare point one time in eight, as in "12.", and
        // otherwise stays an integer.
        if (!fraction.empty() || rnd() % 8 == 0) body += '.' + fraction;
        if (body == ".") body = "0.";
        // Places 0 and 1 of the string are NUL, meaning no sign, so half of the texts are unsigned
        // and a quarter each get '-' and '+'.
        const char sign = "\0\0-+"[rnd() % 4];
        const std::string text = sign ? sign + body : body;

        double want = 0;
        const std::string unsignedText = sign == '+' ? body : text;  // from_chars takes no '+'
        const auto r = std::from_chars(unsignedText.data(), unsignedText.data() + unsignedText.size(), want);
        ASSERT_EQ(r.ec, std::errc()) << text;
        // The reference must have read the text to its end. Otherwise want would be the value of a
        // shorter prefix than the one demanded of parse() below.
        ASSERT_EQ(r.ptr, unsignedText.data() + unsignedText.size()) << text;

        double got = -12345.0;
        const std::size_t used = parse(text, &got);
        // The && raises failures only for a misread text, and the loop ends at ten to keep the log
        // short. Disagreements between the two widths are reported inside parse() and are not
        // counted here.
        if ((used != text.size() || bitsOf(got) != bitsOf(want)) && ++failures <= 10)
            ADD_FAILURE() << text << ": read " << used << " units as " << got << ", want " << want;
    }
    EXPECT_EQ(failures, 0);
}

// The length ends the text even where more digits follow: "123" with length 2 reads as 12, and
// "12345" with length 3 as 123.
TEST(NumbersTest, ReadsOnlyTheGivenLength) {
    double v = 0;
    EXPECT_EQ(qvr::parseDouble("123", 2, &v), 2u);
    EXPECT_EQ(v, 12.0);
    EXPECT_EQ(qvr::parseDouble(u"1.5e3", 4, &v), 3u);  // "1.5e" : the 'e' stays
    EXPECT_EQ(v, 1.5);
    EXPECT_EQ(qvr::parseDouble(u"\uFF11", 1, &v), 0u);  // full-width digits are no digits
    std::int64_t i = 0;
    EXPECT_EQ(qvr::parseInt64("12345", 3, &i), 3u);
    EXPECT_EQ(i, 123);
}

// The reader of short decimals in NUL-terminated text reads what
// parseDouble reads, or leaves the text to it.
TEST(NumbersTest, ShortDecimalsReadAsTheFullReaderReadsThem) {
    // Fifteen digits are the most the short reader takes, sign and point not counted.
    // "1.23456789012345" has 15 digits in 16 units and is read; one digit more gives 0. So do an
    // exponent and a leading blank, while other trailing text, as in "3x", merely ends the number.
    const struct {
        const char16_t* text;
        std::size_t used;  // 0: left to parseDouble
    } cases[] = {
        {u"0", 1},      {u"-12.50", 6},    {u"+7", 2},       {u"5.", 2},          {u".25", 3},
        {u"12 ", 2},    {u"3x", 1},        {u"-0", 2},       {u"123456789012345", 15},
        {u"1234567890123456", 0},          {u"1.23456789012345", 16}, {u"1.234567890123456", 0},
        {u"1e3", 0},    {u"2.5E-1", 0},    {u".", 0},        {u"-", 0},           {u"", 0},
        {u" 1", 0},     {u"--1", 0},       {u"\uFF11", 0},
    };
    for (const auto& c : cases) {
        const std::u16string text(c.text);
        // Only a label for failures: U+FF11 is cut to one byte here, while the readers get c.text
        // itself.
        SCOPED_TRACE(std::string(text.begin(), text.end()));
        // No row has the value 99, so finding it unchanged shows that nothing was stored.
        double got = 99, want = 0;
        EXPECT_EQ(qvr::parseShortDecimal(c.text, &got), c.used);
        // These rows are not compared with parseDouble, which may well read them: it takes "1e3"
        // with its exponent, where the short reader gives up.
        if (c.used == 0) {
            EXPECT_EQ(got, 99);  // nothing stored
            continue;
        }
        EXPECT_EQ(qvr::parseDouble(c.text, text.size(), &want), c.used);
        EXPECT_EQ(bitsOf(got), bitsOf(want));
    }
    double v = 0;
    EXPECT_EQ(qvr::parseShortDecimal(nullptr, &v), 0u);
}

// Too large a number is handled differently from parseDouble: its digits are all consumed, the
// value stops at the nearer limit and the flag is set. "9223372036854775808", one above the
// maximum, gives 19 units, kMax and true.
TEST(NumbersTest, ReadsIntegers) {
    const std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    const std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    const struct {
        const char* text;
        std::size_t used;
        std::int64_t value;
        bool overflow;
    } cases[] = {
        {"123", 3, 123, false},
        {" -45x", 4, -45, false},
        {"+7", 2, 7, false},
        {"1.5", 1, 1, false},
        {"007", 3, 7, false},
        {"9223372036854775807", 19, kMax, false},
        {"9223372036854775808", 19, kMax, true},
        {"-9223372036854775808", 20, kMin, false},
        {"-9223372036854775809", 20, kMin, true},
        {"99999999999999999999999", 23, kMax, true},
        {"", 0, -1, false},
        {"-", 0, -1, false},
        {"x1", 0, -1, false},
        {"+ 1", 0, -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The rows with nothing to read expect -1 again, so the value must stay untouched there.
        std::int64_t narrow = -1;
        std::int64_t wide = -1;
        // Starts as the opposite of the expected flag, so a reader that forgets to write it fails
        // in each row, also where no digit was found.
        bool over = !c.overflow;
        bool overWide = !c.overflow;
        EXPECT_EQ(qvr::parseInt64(c.text, std::strlen(c.text), &narrow, &over), c.used);
        std::u16string w = widen(c.text);
        EXPECT_EQ(qvr::parseInt64(w.data(), w.size(), &wide, &overWide), c.used);
        EXPECT_EQ(narrow, c.value);
        EXPECT_EQ(wide, c.value);
        EXPECT_EQ(over, c.overflow);
        EXPECT_EQ(overWide, c.overflow);
    }
}

// The rows fix layout and digits separately. 123456 stays plain while 1234567 becomes
// 1.234567e+06, as with %g, but the digits are not cut to six: a third is written with sixteen.
TEST(NumbersTest, WritesShortestRoundTrip) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.1, "0.1"},
        {100.0, "100"},
        {-2.5, "-2.5"},
        {0.0, "0"},
        {-0.0, "-0"},
        {1e20, "1e+20"},
        {123456.0, "123456"},
        {1234567.0, "1.234567e+06"},
        {0.0001, "0.0001"},
        {1.926810074013095e+18, "1.926810074013095e+18"},  // not its 19 integer digits
        {1.5e-7, "1.5e-07"},
        {1.0 / 3.0, "0.3333333333333333"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {std::numeric_limits<double>::denorm_min(), "5e-324"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qvr::formatDouble(c.value), c.text);
        EXPECT_EQ(qvr::formatDoubleU16(c.value), widen(c.text));
    }
}

// ---------------------------------------------------------------------------
// Oracle: Debian's Python (correctly rounded float() and shortest repr).

struct TempDir {
    // Stays empty when no folder could be made; users have to test for that before building paths
    // from it.
    std::filesystem::path path;
    TempDir() {
        const char* base = std::getenv("TMPDIR");
        std::string templ = std::string(base && *base ? base : "/tmp") + "/qvr_num_XXXXXX";
        // mkdtemp writes the final name over the six X in place, so it needs a writable buffer
        // with its own terminating NUL.
        std::vector<char> buf(templ.begin(), templ.end());
        buf.push_back(0);
        if (mkdtemp(buf.data())) path = buf.data();
    }
    ~TempDir() {
        // With an error_code, remove_all reports file errors there and does not throw them out of
        // the destructor.
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
};

// Generates the cases: "parse <text> <bits hex or X for out of range>" and
// "format <bits hex> <repr>".
const char kOracle[] = R"PY(
import math, random, struct, sys
from decimal import Decimal, getcontext
getcontext().prec = 3000
random.seed(1107)
out = []
def hexbits(v): return struct.pack('>d', v).hex()
def parse(s):
    v = float(s)
    out.append('parse %s %s' % (s, 'X' if math.isinf(v) else hexbits(v)))
def anydouble():
    while True:
        v = struct.unpack('>d', random.getrandbits(64).to_bytes(8, 'big'))[0]
        if math.isfinite(v): return v
for i in range(4000):
    k = i % 5
    if k == 0:
        nd = random.randint(1, 40)
        digits = ''.join(random.choice('0123456789') for _ in range(nd))
        if random.random() < 0.7:
            p = random.randint(0, nd)
            digits = digits[:p] + '.' + digits[p:]
            if digits == '.': digits = '0.'
        if random.random() < 0.6:
            digits += random.choice('eE') + random.choice(['', '+', '-']) + str(random.randint(0, 340))
        parse(random.choice(['', '-', '+']) + digits)
    elif k == 1:
        # the exact midpoint between two neighbours, and just beside it
        d = abs(anydouble())
        if d == 0: continue
        n = math.nextafter(d, math.inf)
        if math.isinf(n): continue
        mid = (Decimal(d) + Decimal(n)) / 2
        step = Decimal(10) ** (mid.adjusted() - 1000)
        for m in (mid, mid + step, mid - step):
            parse('{:.1010e}'.format(m))
    elif k == 2:
        d = anydouble()
        parse(repr(d))
        parse('%.17g' % d)
        parse('%.25e' % d)
    elif k == 3:
        parse('%de%d' % (random.randint(1, 99999), random.randint(-345, -300)))
        parse('%d.%de%d' % (random.randint(1, 99), random.randint(0, 999999), random.randint(300, 310)))
    else:
        d = anydouble()
        out.append('format %s %s' % (hexbits(d), repr(d)))
open(sys.argv[1], 'w').write('\n'.join(out) + '\n')
)PY";

// Significant digits and the exponent of the point after the first digit.
std::pair<std::string, long> normalized(std::string s) {
    // Needed because the two writers lay out the same number differently: repr gives 1234567.0
    // where formatDouble gives 1.234567e+06. Both become {"1234567", 6}. Likewise 0.00123 has one
    // integer digit, loses three leading zeros and ends at 1 - 3 - 1 = -3, the exponent of
    // 1.23e-03.
    if (!s.empty() && s[0] == '-') s.erase(0, 1);
    long exp10 = 0;
    std::size_t e = s.find_first_of("eE");
    if (e != std::string::npos) {
        exp10 = std::strtol(s.c_str() + e + 1, nullptr, 10);
        s.erase(e);
    }
    std::size_t point = s.find('.');
    std::string digits = s;
    // Without a point all the digits stand before it.
    long intDigits = static_cast<long>(s.size());
    if (point != std::string::npos) {
        digits.erase(point, 1);
        intDigits = static_cast<long>(point);
    }
    std::size_t lead = digits.find_first_not_of('0');
    // Zero has no first significant digit to count from, so each spelling of it gets this one
    // pair.
    if (lead == std::string::npos) return {"0", 0};
    digits.erase(0, lead);
    // Each leading zero dropped moves the first significant digit one place to the right, which
    // lowers the exponent by one.
    intDigits -= static_cast<long>(lead);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    return {digits, exp10 + intDigits - 1};
}

TEST(NumbersTest, AgreesWithPython) {
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    const auto script = dir.path / "oracle.py";
    const auto output = dir.path / "cases.txt";
    // The unnamed stream is destroyed at the end of this statement. That flushes and closes the
    // script before Python opens it.
    std::ofstream(script) << kOracle;
    std::string cmd = std::string(QVR_PYTHON) + " '" + script.string() + "' '" + output.string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;

    std::ifstream in(output);
    std::string kind, a, b;
    int cases = 0;
    int failures = 0;
    while (in >> kind >> a >> b) {
        ++cases;
        if (kind == "parse") {
            double v = -12345.0;
            std::size_t used = parse(a, &v);
            // X stands for a value out of range, where nothing may be consumed. Otherwise the
            // entire text must be read and the bits must match Python's exactly.
            bool ok = b == "X" ? used == 0 : (used == a.size() && bitsOf(v) == std::stoull(b, nullptr, 16));
            if (!ok && ++failures <= 10) ADD_FAILURE() << a << ": read " << used << " units as " << v << ", want " << b;
        } else {
            // The value arrives as bits, so formatDouble is tested without relying on a decimal
            // reader.
            std::uint64_t bits = std::stoull(a, nullptr, 16);
            double v;
            std::memcpy(&v, &bits, sizeof v);
            std::string ours = qvr::formatDouble(v);
            if (normalized(ours) != normalized(b) && ++failures <= 10) ADD_FAILURE() << ours << " vs repr " << b;
        }
    }
    // An empty or cut-off case file would otherwise pass with no failures. The script's 4000
    // rounds write up to 8000 lines, as some kinds of round write two or three.
    EXPECT_GT(cases, 4000);
    EXPECT_EQ(failures, 0);
}

// ---------------------------------------------------------------------------
// The process locale (Qt sets it) must change nothing. A locale with a
// decimal comma is taken from the system, or else built from the locale
// sources of Debian's "locales" package with localedef into a temporary
// folder.

class CommaLocale {
public:
    // Leaves the process in a locale with a decimal comma if it can. Each step may fail without an
    // error, so the user has to ask isComma() afterwards.
    CommaLocale() {
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "de_DE.ISO-8859-1"}) {
            if (std::setlocale(LC_ALL, name) && isComma()) return;
        }
        if (dir_.path.empty()) return;
        std::string cmd = "localedef -i de_DE -f ISO-8859-1 '" + (dir_.path / "de_DE.ISO-8859-1").string() +
                          "' >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0) return;
        // glibc looks for compiled locales in the LOCPATH folder, so this must precede setlocale.
        // The name asked for below is that of the folder localedef wrote.
        setenv("LOCPATH", dir_.path.c_str(), 1);
        std::setlocale(LC_ALL, "de_DE.ISO-8859-1");
    }
    // Leaves the built locale before its files go: dir_ is destroyed, and its folder removed, only
    // after this body has run.
    ~CommaLocale() {
        std::setlocale(LC_ALL, "C");
        unsetenv("LOCPATH");
    }
    // Asks the locale now in force, so the answer holds only while a CommaLocale is alive.
    static bool isComma() { return std::localeconv()->decimal_point[0] == ','; }

private:
    TempDir dir_;
};

TEST(NumbersTest, IgnoresTheProcessLocale) {
    CommaLocale locale;
    if (!CommaLocale::isComma()) GTEST_SKIP() << "no locale with a decimal comma can be made here";
    // The C library now writes a comma ...
    char c[16];
    std::snprintf(c, sizeof c, "%.1f", 1.5);
    // Proves that the comma is really in force; without it the checks below would pass in any
    // locale and show nothing.
    ASSERT_STREQ(c, "1,5");
    // ... and this module does not.
    double v = 0;
    EXPECT_EQ(qvr::parseDouble("1.5", 3, &v), 3u);
    EXPECT_EQ(v, 1.5);
    EXPECT_EQ(qvr::parseDouble(u"2.25e1", 6, &v), 6u);
    EXPECT_EQ(v, 22.5);
    EXPECT_EQ(qvr::parseDouble("1,5", 3, &v), 1u);
    EXPECT_EQ(v, 1.0);
    std::int64_t i = 0;
    // In German text the point separates thousands, yet the integer ends there and gives 1, not
    // 1234.
    EXPECT_EQ(qvr::parseInt64("1.234", 5, &i), 1u);
    EXPECT_EQ(i, 1);
    EXPECT_EQ(qvr::formatDouble(1.5), "1.5");
    EXPECT_EQ(qvr::formatDoubleU16(1234.5e10), u"1.2345e+13");
    // Beside the points, this fixes the exponent at three digits or more, e+003 where the C
    // library writes e+03, and a %d without separators between thousands.
    EXPECT_EQ(qvr::u16format(u"%.2f|%g|%e|%G|%d", 1.25, 0.5, 1500.0, 1e-10, 1234567),
              u"1.25|0.5|1.500000e+003|1E-010|1234567");
}

}  // namespace
