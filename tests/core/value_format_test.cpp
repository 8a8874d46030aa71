/*
 * Tables of worked results pin down how a value object turns text into numbers, dates and lengths
 * and back again. A row's format and value go through one shared formatter object, and the outcome
 * is compared as UTF-16 text in which a null result stays distinct from an empty one. For number
 * formats there is also a second source of truth: a Python script, written to a temporary file and
 * run, whose output lines carry a format, a value and the expected text. The length tests use the
 * char and char16_t overloads, and finish by writing lengths as text and reading them back.
 */
#include "core/value_format.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/text/codepage.h"

namespace {

// A null pointer becomes the text "(null)", because building a string from null is undefined. It
// lets a row that expects no result use the same comparison as the others, and an empty result
// still fails against it.
std::u16string str(const char16_t* s) { return s ? std::u16string(s) : std::u16string(u"(null)"); }
std::u16string widen(const std::string& s) { return qvr::utf8ToUtf16(s); }
std::string narrow(const std::u16string& s) { return qvr::utf16ToUtf8(s); }

// The pointers refer to string literals, so a row owns nothing. The value may be null as well, as
// in the "(%@)" row of the string table, which expects "()".
struct FormatCase {
    const char16_t* format;
    const char16_t* value;
    const char16_t* expected;  // NULL: no result
};

TEST(NumberFormatTest, FormatsByTheTable) {
    // A rounding row works by adding and then cutting. For "%>.2#" the addend is 0.9 of the last
    // kept place, 0.009: 2.341 becomes 2.350 and is cut to 2.35, while 2.3401 becomes 2.3491 and
    // is cut to 2.34. The addend takes the sign of the value, so "%#" turns -2.5 into -3. Zero
    // fill comes before grouping: "%010,#" pads 42 to ten digits and then adds three commas,
    // giving thirteen characters.
    const FormatCase cases[] = {
        // Separators and rounding to whole numbers.
        {u"%,#", u"1234567.5", u"1,234,568"},
        {u"%,#", u"999.5", u"1,000"},
        {u"%,#", u"-1234567", u"-1,234,567"},
        {u"%#", u"2.5", u"3"},
        {u"%#", u"-2.5", u"-3"},
        {u"%#", u"2.4999999", u"3"},          // 2.9999999 prints with six decimals as 3
        {u"%<#", u"2.9999999999999996", u"3"},  // thirty times 0.1
        // Decimals and the rounding modes.
        {u"%.2#", u"2.345", u"2.35"},
        {u"%<.2#", u"2.345", u"2.34"},
        {u"%>.2#", u"2.341", u"2.35"},
        {u"%>.2#", u"2.3401", u"2.34"},
        {u"%<>.2#", u"2.341", u"2.35"},     // the last of '<' and '>' counts
        {u"%><.2#", u"2.349", u"2.34"},
        {u"%<#", u"2.9999996", u"3"},
        {u"%<#", u"2.9999994", u"2"},
        {u"%.6#", u"1.0000004", u"1.000000"},  // one rounding at the last place
        {u"%.7#", u"0.9999999", u"0.9999999"},
        {u"%.2#", u"2.675", u"2.68"},         // binary 2.67499999...
        {u"%.2#", u"1.005", u"1.01"},
        {u"%.2#", u"0.125", u"0.13"},         // an exact binary tie
        {u"%.2#", u"-2.675", u"-2.68"},
        {u"%.2#", u"-0.001", u"-0.00"},
        {u"%.3#", u"999999.9995", u"1000000.000"},
        {u"%.0#", u"7.5", u"8"},
        {u"%.99#", u"0.5", u"0.50000000000000000000"},  // at most 20 decimals
        {u"%.20#", u"0.1", u"0.10000000000000000555"},  // the double's own digits
        // Trailing zeros.
        {u"%.4 #", u"1.5", u"1.5" u"   "},
        {u"%.4 #", u"2", u"2" u"     "},
        {u"%_.4#", u"1.5", u"1.5"},
        {u"%_.4#", u"2", u"2"},
        {u"%.#", u"1.25", u"1.25"},
        {u"%.#", u"3.0", u"3"},
        {u"%.#", u"1.9999999", u"2"},
        {u"%.#", u"0.0000005", u"0"},          // binary 4.99999999e-7
        {u"%,. #", u"1234.5", u"1,234.5" u"     "},         // five blanks
        {u"%,. #", u"2", u"2" u"       "},              // seven blanks
        {u"%.1_#%%", u"12.50", u"12.5%"},
        {u"%.1_#%%", u"12.04", u"12%"},
        // Width and zero fill.
        {u"%05#", u"42", u"00042"},
        {u"%5#", u"42", u"   42"},
        {u"%010,#", u"42", u"0,000,000,042"},
        {u"%5#", u"-5", u"   -5"},
        {u"%05#", u"-5", u"-0005"},
        {u"%05,#", u"-5", u"-0,005"},
        {u"%005#", u"7", u"00007"},
        {u"%00#", u"7", u"7"},
        {u"%2#", u"12345", u"12345"},
        {u"%99#", u"1", u"                             1"},  // at most 30
        {u"%100#", u"5", u""},
        {u"[%100#]", u"5", u"[]"},
        {u"%.100#", u"5", u""},
        // Sections.
        {u"%#;ゼロ;(%#)", u"0", u"ゼロ"},
        {u"%#;ゼロ;(%#)", u"-5", u"(5)"},
        {u"%#;ゼロ;(%#)", u"5", u"5"},
        {u"%#", u"-5", u"-5"},
        {u"%#;ゼロ", u"-5", u"-5"},
        {u"%#;   ゼロ", u"0", u"ゼロ"},          // leading blanks of a section
        {u"%#;ゼロ;(%#);なし", u"", u"なし"},
        {u"%#;ゼロ;(%#);なし", u"12a", u"なし"},
        {u"%#;ゼロ;(%#)", u"", u""},
        {u"%#円", u"", u"円"},
        {u"%#", u"-0", u"0"},
        {u"\"%#;x\";y", u"5", u"5;x"},        // a quoted section keeps its ';'
        {u"%# (%@)", u"12.50", u"13 (12.50)"},
        {u"%#;;;[%@]", u"abc", u"[abc]"},
        {u"%%%#%%", u"5", u"%5%"},
        {u"ab%5", u"5", u"ab"},                 // no kind letter ends the text
        {u"ab%5;x", u"0", u"x"},
        // Digit forms.
        {u"%kj#", u"1234", u"千二百三十四"},
        {u"%kJ#", u"1234", u"壱千弐百参十四"},
        {u"%kw#", u"12000", u"１万２千"},
        {u"%k#", u"1234.6", u"1235"},
        {u"%kj#", u"0", u""},
        {u"%kj#", u"-1234", u"-千二百三十四"},
        {u"%w,#", u"1234", u"１，２３４"},
        {u"%J#", u"2019", u"弐〇壱九"},
        {u"%j.2#", u"1.5", u"一．五〇"},
        {u"%wj#", u"10", u"一〇"},            // j wins over w
        // Unusable formats.
        {nullptr, u"5", nullptr},
        {u"", u"5", nullptr},
        {u"\n", u"5", nullptr},
    };
    // One object serves the whole table, so a row also shows that nothing left over from the row
    // before gets into its result.
    CRQcVAL val;
    for (const FormatCase& c : cases) {
        const char16_t* got = val.FormatN(c.format, c.value);
        // Both sides pass through str() because the last three rows expect null, and the message
        // prints a null format the same way.
        EXPECT_EQ(str(got), str(c.expected))
            << "format " << narrow(str(c.format)) << " value " << narrow(str(c.value));
    }
}

// Every double, however large or small, formats within the result buffer;
// the extremes print their full decimal digits.
TEST(NumberFormatTest, ExtremeValuesStayInBounds) {
    // The list holds the largest finite double, with 309 digits before the point, and the smallest
    // positive one, 5e-324, each with both signs, plus negative zero.
    const char16_t* values[] = {u"1e300", u"-1e300", u"1.7976931348623157e308", u"-1.7976931348623157e308",
                                u"5e-324", u"-5e-324", u"-0.0", u"1e-300", u"9.999999999999999e307"};
    // These combine what makes a result long. The largest double with commas and 20 decimals takes
    // 309 digits, 102 commas, a point, 20 decimals and perhaps a sign, 433 characters in all.
    const char16_t* formats[] = {u"%#", u"%,#", u"%030,.20#", u"%J,.20#", u"%kJ#", u"%kw#", u"%w,. #",
                                 u"%.#", u"%>.20#", u"%<99.99#"};
    CRQcVAL val;
    for (const char16_t* v : values) {
        for (const char16_t* f : formats) {
            const char16_t* got = val.FormatN(f, v);
            // This has to stop the test, since the next line builds a string from the pointer.
            ASSERT_NE(got, nullptr);
            // The comparison is strict because size() leaves out the terminating zero, which needs
            // a place in the buffer too.
            EXPECT_LT(std::u16string(got).size(), static_cast<std::size_t>(CRQcVAL::kResultChars));
        }
    }
    // The full digits of the double (checked against Python below).
    std::u16string big = str(val.FormatN(u"%#", u"1e300"));
    EXPECT_EQ(big.size(), 301u);
    // The double nearest to 1e300 is not the power of ten itself, so its digits stop being zeros
    // at the eighteenth place. A formatter that padded with zeros after 17 digits would fail here.
    EXPECT_EQ(big.substr(0, 20), u"10000000000000000525");
    // A comma stands before every group of three digits after the first digit: (301 - 1) / 3 =
    // 100.
    EXPECT_EQ(str(val.FormatN(u"%,#", u"1e300")).size(), 301u + 100u);
    EXPECT_EQ(str(val.FormatN(u"%#", u"-1e300")), u"-" + big);
    EXPECT_EQ(str(val.FormatN(u"%.2#", u"5e-324")), u"0.00");
    // The value is below zero, so the addend is -0.005 and the print -0.005000 is cut to -0.00.
    // Negative zero is not below zero, gets +0.005 and loses its sign in the next check.
    EXPECT_EQ(str(val.FormatN(u"%.2#", u"-5e-324")), u"-0.00");
    EXPECT_EQ(str(val.FormatN(u"%.2#", u"-0.0")), u"0.00");
    // With '<' the addend is 0.0, and -0.0 + 0.0 is +0.0, so no sign is left here either.
    EXPECT_EQ(str(val.FormatN(u"%<#", u"-0.0")), u"0");
}

TEST(NumberFormatTest, LongResultsAreCut) {
    CRQcVAL val;
    // One copy of 3000 fits in the result and two do not, so the cut falls inside the second "%@".
    std::u16string value(3000, u'x');
    EXPECT_EQ(str(val.FormatN(u"%@%@", value.c_str())).size(), 4095u);
    EXPECT_EQ(str(val.FormatS(u"%@%@", value.c_str())).size(), 4095u);
    // A cut never leaves the first half of a surrogate pair.
    std::u16string pairs;
    // Each character takes two units, 4200 in all. A cut at 4095 would split pair 2048, so the
    // result ends after 2047 pairs, at 4094 units.
    for (int i = 0; i < 2100; ++i) pairs += u"\U0001F600";
    std::u16string got = str(val.FormatS(u"%@", pairs.c_str()));
    EXPECT_EQ(got.size(), 4094u);
    // Index 1 of the literal is the second half of the pair, which must be the last unit kept.
    EXPECT_EQ(got.back(), u"\U0001F600"[1]);
}

// The digits checked against Python's own fixed-point print: x plus the
// addend (half, 0.9 with '>', nothing with '<', of the last kept place,
// made by multiplying by 0.1 once per decimal, with x's sign) printed with
// six decimals, or with one more than asked from six decimals on, then cut.
// So float noise such as thirty times 0.1 is absorbed before the cut.
TEST(NumberFormatTest, DigitsComeFromTheFixedPointPrint) {
    // For "%.2#" and 2.675 the script computes 0.5 * 0.1 * 0.1 = 0.005, prints 2.680000 and cuts
    // it to 2.68. The form "%.#" gets no addend: it prints seven significant steps fewer than a
    // full double, six decimals, and drops trailing zeros. Width counts only the part before the
    // point, so the print width is width + places + 1. The fixed seed repeats the same inputs on
    // every run, and tabs separate the columns because formats contain commas and padded results
    // begin with blanks.
    static const char kScript[] = R"PY(
import random
rnd = random.Random(1110)
texts = ['2.675', '1.005', '0.125', '-2.675', '2.5', '-2.5', '0.5', '-0.5', '1.0000005', '2.4999999',
         '2.9999996', '0.045', '1.255', '8.345', '-0.001', '0.0078125', '1e20', '123456789012345678',
         '5e-7', '999999.9995', '0', '-1234567.8915', '0.0049999', repr(sum([0.1] * 30)),
         repr(-sum([0.1] * 30)), '1.0000004', '0.9999999', '0.99999995', '1e300', '-1e300', '-0.3']
for _ in range(300):
    m = rnd.randint(-10**8, 10**8)
    if rnd.random() < 0.5:
        m = m - m % 10 + 5
    texts.append(repr(m / 10 ** rnd.randint(0, 8)))
for _ in range(100):
    texts.append(repr(sum(rnd.choice([0.1, 0.2, 0.3, 0.7]) for _ in range(rnd.randint(2, 40)))))
def grouped(s):
    k = len(s)
    while k > 0 and s[k - 1].isdigit():
        k -= 1
    digits = s[k:]
    return s[:k] + ''.join((',' if i and (len(digits) - i) % 3 == 0 else '') + c for i, c in enumerate(digits))
def number(x, decimals=None, dot=False, add=0.5, width=0, zero=False, comma=False):
    alone = dot and decimals is None
    a = 0.0
    if not alone:
        a = add
        for _ in range(decimals if dot else 0):
            a *= 0.1
        if x < 0:
            a = -a
    y = x + a
    shown = 6 if alone else (decimals if dot else 0)
    places = shown + 1 if not alone and shown >= 6 else 6
    text = ('%0*.*f' if zero else '%*.*f') % (width + places + 1 if width else 0, places, y)
    whole, fraction = text.split('.')
    if comma:
        whole = grouped(whole)
    fraction = fraction[:shown]
    if alone:
        fraction = fraction.rstrip('0')
    return whole + ('.' + fraction if fraction else '')
out = []
for t in texts:
    x = float(t)
    for d in list(range(0, 9)) + [12, 20]:
        out.append(('%%.%d#' % d, t, number(x, d, True)))
        out.append(('%%,.%d#' % d, t, number(x, d, True, comma=True)))
        out.append(('%%<.%d#' % d, t, number(x, d, True, add=0.0)))
        out.append(('%%>.%d#' % d, t, number(x, d, True, add=0.9)))
    out.append(('%#', t, number(x)))
    out.append(('%,#', t, number(x, comma=True)))
    out.append(('%<#', t, number(x, add=0.0)))
    out.append(('%>#', t, number(x, add=0.9)))
    out.append(('%.#', t, number(x, dot=True)))
    out.append(('%012,.3#', t, number(x, 3, True, width=12, zero=True, comma=True)))
    out.append(('%9<.1#', t, number(x, 1, True, add=0.0, width=9)))
print('\n'.join('\t'.join(row) for row in out))
)PY";
    // mkstemp overwrites the six X's in place, so the path has to be a writable array and not a
    // pointer to a literal.
    char spath[] = "/tmp/qvr_valfmt_py_XXXXXX";
    int fd = ::mkstemp(spath);
    ASSERT_GE(fd, 0);
    // The size less one leaves out the literal's terminating zero, which is not part of the
    // script.
    ASSERT_EQ(::write(fd, kScript, sizeof kScript - 1), static_cast<ssize_t>(sizeof kScript - 1));
    ::close(fd);
    std::string cmd = std::string(QVR_PYTHON) + " " + spath;
    std::FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string output;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) output.append(buf, n);
    // The exit status is known only after the output has been read to its end. A script that
    // failed halfway is caught here and not taken for a short list of cases.
    int status = ::pclose(p);
    ::unlink(spath);
    ASSERT_EQ(status, 0) << output;

    CRQcVAL val;
    std::size_t lines = 0;
    int failures = 0;
    std::size_t pos = 0;
    while (pos < output.size()) {
        std::size_t end = output.find('\n', pos);
        // A last line without a newline is taken whole; pos then moves past the end and the loop
        // stops.
        if (end == std::string::npos) end = output.size();
        std::string line = output.substr(pos, end - pos);
        pos = end + 1;
        std::size_t t1 = line.find('\t');
        std::size_t t2 = line.find('\t', t1 + 1);
        // One check covers both tabs. If the line has none, t1 is npos, t1 + 1 wraps to 0 and the
        // second search fails as well.
        ASSERT_NE(t2, std::string::npos) << line;
        std::u16string format = widen(line.substr(0, t1));
        std::u16string value = widen(line.substr(t1 + 1, t2 - t1 - 1));
        std::u16string expected = widen(line.substr(t2 + 1));
        std::u16string got = str(val.FormatN(format.c_str(), value.c_str()));
        // Mismatches are all counted but only the first ten are printed, so a general fault does
        // not flood the log.
        if (got != expected && ++failures <= 10) {
            ADD_FAILURE() << line << " gave " << narrow(got);
        }
        ++lines;
    }
    EXPECT_EQ(failures, 0);
    // Guards against a pass on little or no output. The script makes 51 lines for each of its 431
    // inputs, 21981 in all.
    EXPECT_GT(lines, 1000u);
}

TEST(StringFormatTest, CopiesPartsOfTheValue) {
    // A spec reads as start, '-', count: "%3-2@" takes two characters from the third on. Without a
    // start it begins at 1, without a count it runs to the end, and a start past the end gives
    // nothing. The twenty-digit numbers exceed 64 bits and must act as very large ones, not wrap
    // to small ones.
    const FormatCase cases[] = {
        {u"%@", u"abcdef", u"abcdef"},
        {u"[%3-2@]", u"abcdef", u"[cd]"},
        {u"%3@", u"abcdef", u"cdef"},
        {u"%0-2@", u"abcdef", u"ab"},          // start 0 counts as 1
        {u"%2-99@", u"abcdef", u"bcdef"},
        {u"x%10-3@y", u"abcdef", u"xy"},
        {u"%-0@", u"abcdef", u""},
        {u"%x-y3@", u"abcdef", u"cdef"},       // '-' without digits is ignored
        {u"a%%@", u"abcdef", u"aabcdef"},      // no percent sign of its own
        {u"%1-1@.%2-1@.", u"ab", u"a.b."},
        {u"ab%2x@cd%", u"abcdef", u"abbcdefcd"},  // a spec without '@' ends the text
        {u"ab%2", u"abcdef", u"ab"},
        {u"%99999999999999999999@", u"abc", u""},
        {u"%2-99999999999999999999@", u"abc", u"bc"},
        {u"(%@)", nullptr, u"()"},
        {u"%@", u"日本語", u"日本語"},
        {nullptr, u"abc", nullptr},
        {u"", u"abc", nullptr},
    };
    CRQcVAL val;
    for (const FormatCase& c : cases) {
        EXPECT_EQ(str(val.FormatS(c.format, c.value)), str(c.expected)) << narrow(str(c.format));
    }
}

TEST(FormatKindTest, FirstSpecDecides) {
    // "%%" is skipped as a pair before the first spec is looked for. That makes "%%%#" a number
    // format, while in "%%#" the '#' stands alone and the format counts as a date, as does any
    // text without a number or string spec.
    const struct {
        const char16_t* format;
        int kind;
    } cases[] = {
        {nullptr, CRQcVAL::kFormatNone},
        {u"%#", CRQcVAL::kFormatNumber},
        {u"%,. #", CRQcVAL::kFormatNumber},
        {u"%kj#", CRQcVAL::kFormatNumber},
        {u"%%%#", CRQcVAL::kFormatNumber},
        {u"%b#", CRQcVAL::kFormatNumber},
        {u"%@", CRQcVAL::kFormatString},
        {u"%3-2@", CRQcVAL::kFormatString},
        {u"%y/%M/%d", CRQcVAL::kFormatDate},
        {u"%.2e", CRQcVAL::kFormatDate},
        {u"%5", CRQcVAL::kFormatDate},
        {u"%%#", CRQcVAL::kFormatDate},
        {u"abc", CRQcVAL::kFormatDate},
        {u"", CRQcVAL::kFormatDate},
    };
    for (const auto& c : cases) EXPECT_EQ(CRQcVAL::IsFormatType(c.format), c.kind) << narrow(str(c.format));

    CRQcVAL val;
    // Format must reach the same results as the formatter of the kind found above, including null
    // for a null format.
    EXPECT_EQ(str(val.Format(u"%,#", u"1234")), u"1,234");
    EXPECT_EQ(str(val.Format(u"%3-2@", u"abcdef")), u"cd");
    EXPECT_EQ(val.Format(nullptr, u"abc"), nullptr);
    EXPECT_EQ(str(val.Format(u"%y/%2M/%2d", u"20010101")), u"2001/01/01");
    EXPECT_EQ(str(val.Format(u"(%kjy)", u"2001/01/01")), u"(二千一)");
    EXPECT_EQ(str(val.Format(u"%y", u"no date")), u"");     // refused: empty, not NULL
    EXPECT_EQ(val.FormatD(nullptr, u"2001/01/01"), nullptr);
    EXPECT_EQ(val.FormatD(u"%y", nullptr), nullptr);
}

TEST(LengthTest, ReadsTextWithUnits) {
    // Results count hundredths of a millimetre, so 10 cm is 10000. The point rows fit 35.14 units
    // to the point: 12 points make 421.68, rounded to 422. Halves round away from zero, as -0.005
    // gives -1. Values past the int range stop at its ends, but text that is infinite as a double
    // gives 0. The default unit counts only when the text names none.
    const struct {
        const char* text;
        int defaultUnit;
        int expected;
    } cases[] = {
        {"10c", 0, 10000},
        {"10C", 0, 10000},
        {"1 i", 0, 2540},
        {"12", 2, 422},
        {"-12", 2, -422},
        {"abc", 0, 0},
        {"", 0, 0},
        {"10", 0, 1000},
        {"10 mm", 0, 1000},
        {"10M", 3, 1000},
        {"10P", 0, 1000},     // only a lower-case p means points
        {"10I", 1, 10000},
        {"1.5 p", 0, 53},
        {"10", 4, 0},
        {"10m", 4, 1000},
        {"  \t5", 0, 500},
        {"-1.5", 0, -150},
        {"-0.005", 0, -1},
        {"0.005", 0, 1},
        {"-0.004", 0, 0},
        {"1e10", 0, INT_MAX},
        {"-1e10", 0, INT_MIN},
        {"1e400", 0, 0},
        {"inf", 0, 0},
        {"0x10", 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CRQcVAL::AtoI(c.text, c.defaultUnit), c.expected) << c.text;
        std::u16string w = widen(c.text);
        EXPECT_EQ(CRQcVAL::AtoI(w.c_str(), c.defaultUnit), c.expected) << c.text;
    }
    // The casts choose the overload; a bare nullptr would fit both.
    EXPECT_EQ(CRQcVAL::AtoI(static_cast<const char*>(nullptr), 0), 0);
    EXPECT_EQ(CRQcVAL::AtoI(static_cast<const char16_t*>(nullptr), 0), 0);
}

TEST(LengthTest, WritesTextWithUnits) {
    const struct {
        int value;
        int unit;
        const char* expected;
    } cases[] = {
        {1000, 0, "10.0 mm"},
        {1000, 1, "1.0 cm"},
        {1234, 0, "12.34 mm"},
        {1205, 0, "12.05 mm"},
        {-150, 0, "-1.5 mm"},
        {1234, 1, "1.23 cm"},
        {1000, 2, "28.5 pt"},
        {0, 2, "0. pt"},
        {INT_MIN, 0, "-21474836.48 mm"},
        {INT_MAX, 2, "61112226.7 pt"},
    };
    for (const auto& c : cases) {
        char16_t w[CRQcVAL::kItoAChars];
        char a[CRQcVAL::kItoAChars];
        // The size argument counts characters and not bytes, hence the division for the wide
        // buffer.
        EXPECT_EQ(CRQcVAL::ItoA(c.value, w, sizeof w / sizeof w[0], c.unit), 0);
        EXPECT_EQ(narrow(w), c.expected);
        EXPECT_EQ(CRQcVAL::ItoA(c.value, a, sizeof a, c.unit), 0);
        EXPECT_STREQ(a, c.expected);
    }
    // The buffer starts with text in it, so the check after the refused call shows that a failure
    // empties it.
    char16_t w[CRQcVAL::kItoAChars] = u"x";
    EXPECT_EQ(CRQcVAL::ItoA(1000, w, CRQcVAL::kItoAChars, 3), -1);
    EXPECT_EQ(w[0], 0);
    EXPECT_EQ(CRQcVAL::ItoA(1000, w, 7, 0), -1);  // "10.0 mm" needs 8
    EXPECT_EQ(w[0], 0);
    EXPECT_EQ(CRQcVAL::ItoA(1000, w, 8, 0), 0);
    EXPECT_EQ(CRQcVAL::ItoA(1000, static_cast<char16_t*>(nullptr), 8, 0), -1);
}

// A length written in millimetres reads back unchanged, negative ones too.
TEST(LengthTest, MillimetresSurviveARoundTrip) {
    std::vector<int> values;
    // A step of 3 shares no factor with 100, so the values run through every ending of two
    // decimals.
    for (int v = -100000; v <= 100000; v += 3) values.push_back(v);
    // -1 has a sign but nothing before the point, and the ends of the int range show that no digit
    // is lost on the way.
    for (int v : {INT_MIN, INT_MIN + 1, INT_MAX - 1, INT_MAX, -150, -1, 1}) values.push_back(v);
    int failures = 0;
    for (int v : values) {
        char16_t text[CRQcVAL::kItoAChars];
        ASSERT_EQ(CRQcVAL::ItoA(v, text, CRQcVAL::kItoAChars, CRQcVAL::kUnitMm), 0);
        // Centimetres as the default would make the result ten times too large unless the unit
        // written in the text is obeyed.
        int back = CRQcVAL::AtoI(text, CRQcVAL::kUnitCm);
        if (back != v && ++failures <= 10) ADD_FAILURE() << v << " -> " << narrow(text) << " -> " << back;
    }
    EXPECT_EQ(failures, 0);
}

}  // namespace
