/*
 * Drives the string helpers with tables of inputs and expected results: a test walks its rows,
 * calls one function per row and compares the return code and the text or numbers written. Two
 * tests go further: the number reader is also compared with std::from_chars on generated decimals,
 * and the half-width table is dumped to a temporary file that a Python script judges. The copy
 * tests depend on the code page chosen in the environment while the file's globals are
 * initialised, before a test body runs.
 */
#include "core/string_functions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The comma expression runs setenv for its effect and then yields true, whatever setenv returned.
const bool kCodePage = (setenv("QVR_CODEPAGE", "CP932", 1), true);

std::u16string str(const char16_t* s) { return s ? std::u16string(s) : std::u16string(u"(null)"); }

// Reduces a comparison result to -1, 0 or 1: for -7 it computes 0 - 1 = -1.
int sign(int v) { return (v > 0) - (v < 0); }

TEST(StringCopyTest, CopiesBetweenEncodings) {
    ASSERT_TRUE(kCodePage);
    char16_t* w = rqcsdup("\x93\xfa\x96\x7b\x8c\xea");  // 日本語 in CP932
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(std::u16string(w), u"日本語");
    // The copy belongs to the caller and is released with free, so it must come from the malloc
    // family, not from new.
    std::free(w);

    const char16_t* original = u"コピー";
    w = rqcsdup(original);
    ASSERT_NE(w, nullptr);
    // Equal text at a different address: even without a conversion the caller gets its own copy,
    // which it can free.
    EXPECT_NE(w, original);
    EXPECT_EQ(std::u16string(w), original);
    std::free(w);

    char* a = _rqcsdup(u"日本語");
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a, "\x93\xfa\x96\x7b\x8c\xea");
    std::free(a);

    // The casts pick the overload; a bare nullptr would fit the char and the char16_t version
    // equally well.
    EXPECT_EQ(rqcsdup(static_cast<const char*>(nullptr)), nullptr);
    EXPECT_EQ(rqcsdup(static_cast<const char16_t*>(nullptr)), nullptr);
    EXPECT_EQ(_rqcsdup(nullptr), nullptr);
}

TEST(StringCompareTest, ComparesNullSafely) {
    // With exactly one null argument the result is positive whichever side is null, so swapping
    // the arguments does not flip the sign there. The full-width Ａ is U+FF21 and must sort after a
    // (U+0061); read as a signed 16-bit value it would be negative and sort before it.
    const struct {
        const char16_t* a;
        const char16_t* b;
        int expected;  // sign
    } cases[] = {
        {nullptr, nullptr, 0}, {nullptr, u"", 1}, {u"", nullptr, 1}, {u"a", nullptr, 1},
        {u"abc", u"abc", 0},   {u"a", u"b", -1},  {u"b", u"a", 1},   {u"a", u"ab", -1},
        {u"Ａ", u"a", 1},      // by unsigned code unit
        {u"a", u"A", 1},       // with case
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "a=" << testing::PrintToString(str(c.a))
                                        << " b=" << testing::PrintToString(str(c.b)));
        // Just the sign is fixed; the size of the result is left open.
        EXPECT_EQ(sign(rqcscmp(c.a, c.b)), c.expected);
    }
}

// The search goes on after the end of a match: in "aaaa" the pattern "aa" is found at 0 and 2,
// giving 2, while in "aaa" one character is left after the first match, giving 1. An empty or null
// pattern counts 0, and case matters.
TEST(StringSearchTest, CountsNonOverlappingOccurrences) {
    const struct {
        const char16_t* text;
        const char16_t* pattern;
        int expected;
    } cases[] = {
        {u"aaaa", u"aa", 2}, {u"aaa", u"aa", 1},   {u"abcabc", u"bc", 2}, {u"日本日本", u"日本", 2},
        {u"ab", u"abc", 0},  {u"abc", u"", 0},     {u"", u"a", 0},        {nullptr, u"a", 0},
        {u"abc", nullptr, 0}, {u"xAx", u"a", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(str(c.text)));
        EXPECT_EQ(rqcsSearch(c.text, c.pattern), c.expected);
    }
}

TEST(NumberReaderTest, ReadsDecimalNumbersBetweenBlanks) {
    // The whole text has to be one number. Blanks are treated differently at the two ends: a
    // leading tab is accepted, as in "\t8", but after the number just spaces may follow, so "12\t"
    // has no value. A number too large for a double, such as 1e999, has no value either.
    const struct {
        const char16_t* text;
        double expected;
    } cases[] = {
        {u"12.5", 12.5},   {u"  12.5  ", 12.5}, {u"-3", -3},    {u"+4", 4},
        {u"1e3", 1000},    {u" 2.5E-1 ", 0.25}, {u".5", 0.5},   {u"7.", 7},
        {u"\t8", 8},       // skipped by the number reader like any C blank
        {u"0", 0},
        // No value:
        {nullptr, RQC_EMPTY_VALUE}, {u"", RQC_EMPTY_VALUE},    {u"   ", RQC_EMPTY_VALUE},
        {u"12a", RQC_EMPTY_VALUE},  {u"12 a", RQC_EMPTY_VALUE}, {u"abc", RQC_EMPTY_VALUE},
        {u"12\t", RQC_EMPTY_VALUE}, {u"1,5", RQC_EMPTY_VALUE},  {u"--1", RQC_EMPTY_VALUE},
        {u"inf", RQC_EMPTY_VALUE},  {u"nan", RQC_EMPTY_VALUE},  {u"0x10", RQC_EMPTY_VALUE},
        {u"1e999", RQC_EMPTY_VALUE}, {u"１２", RQC_EMPTY_VALUE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(str(c.text)));
        EXPECT_EQ(rqatoi(c.text), c.expected);
    }
    // The marker for "no value" is an ordinary finite number, so it equals itself and can be
    // compared with ==, which a NaN could not.
    EXPECT_EQ(RQC_EMPTY_VALUE, -1.7e308);
}

// Plain decimals around the reader's short path (up to 15 digits) and just
// past it, signed and between blanks, against the standard library's
// correctly rounded reading of the same digits.
TEST(NumberReaderTest, PlainDecimalsAreCorrectlyRounded) {
    // The fixed seed gives the same numbers on every run, so a failure can be repeated.
    std::mt19937_64 rng(7);
    for (int digits = 1; digits <= 18; ++digits) {
        for (int n = 0; n < 300; ++n) {
            std::string number;
            for (int d = 0; d < digits; ++d) number += static_cast<char>('0' + rng() % 10);
            // The remainder is 0 to digits + 1, so the position is -1 to digits. For three digits,
            // 0 gives ".123", 3 gives "123." and -1 leaves out the point.
            const int point = static_cast<int>(rng() % static_cast<unsigned>(digits + 2)) - 1;  // -1: none
            if (point >= 0) number.insert(static_cast<std::size_t>(point), ".");
            double want = 0;
            // The reference is read before sign and blanks are added, because from_chars accepts
            // neither a leading plus nor leading blanks.
            ASSERT_EQ(std::from_chars(number.data(), number.data() + number.size(), want).ec, std::errc{}) << number;
            const char* signs[] = {"", "+", "-"};
            const std::string sign = signs[rng() % 3];
            // Negation is exact and rounding to nearest is symmetric, so the negated value is
            // still the correctly rounded one.
            if (sign == "-") want = -want;
            const std::string text = std::string(rng() % 2, ' ') + sign + number + std::string(rng() % 3, ' ');
            // The text is pure ASCII, so widening it char by char gives valid UTF-16.
            const std::u16string wide(text.begin(), text.end());
            const double got = rqatoi(wide.c_str());
            EXPECT_EQ(got, want) << text;
            // -0.0 == 0.0 holds, so the comparison above cannot see a lost sign; a text such as
            // "-0" has to give negative zero.
            EXPECT_EQ(std::signbit(got), std::signbit(want)) << text;
        }
    }
}

TEST(HexPairTest, ReadsPairsAndRepeatsTheLastValue) {
    // Two characters make one output value. "0AzzFF" gives 0A = 10, then zz is no number and
    // repeats 10, then FF = 255. In " 5-1" the pairs are " 5" and "-1", hence 5 and -1.
    const struct {
        const char16_t* text;
        std::vector<std::int16_t> expected;
    } cases[] = {
        {u"0A1bFF", {10, 27, 255}},
        {u"0AzzFF", {10, 10, 255}},  // no number: the value before
        {u"zz01", {0, 1}},           // 0 before the first
        {u"0A", {10, 10, 10, 10}},   // past the end: the value before
        {u"0A1", {10, 1, 1}},        // a last single character
        {u"", {0, 0}},
        {u" 5-1", {5, -1}},          // as "%x" reads: a blank, a sign
        {u"1G", {1}},
        {u"0x", {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(str(c.text)));
        // No row expects 99, so an element the function failed to write shows up. The size of the
        // array, not the length of the text, decides how many values are asked for.
        std::vector<std::int16_t> out(c.expected.size(), 99);
        // Unreadable pairs and a text that is too short still count as success; -1 is kept for
        // null arguments.
        EXPECT_EQ(rqcsAtoX(c.text, out.data(), static_cast<int>(out.size())), 0);
        EXPECT_EQ(out, c.expected);
    }
    // The text ends at its NUL, whatever follows it in memory.
    const char16_t afterNul[] = {u'0', u'A', 0, u'F', u'F', 0};
    std::int16_t out[2] = {};
    EXPECT_EQ(rqcsAtoX(afterNul, out, 2), 0);
    EXPECT_EQ(out[1], 10);

    EXPECT_EQ(rqcsAtoX(nullptr, out, 2), -1);
    EXPECT_EQ(rqcsAtoX(u"00", nullptr, 2), -1);
}

TEST(DigitTest, AcceptsAsciiDigitsOnly) {
    // An empty text passes because it holds no character that is not a digit, while a null text
    // fails.
    const struct {
        const char16_t* text;
        int expected;
    } cases[] = {
        {u"0123456789", 1}, {u"", 1}, {nullptr, 0}, {u"12a", 0}, {u"１２", 0}, {u" 1", 0}, {u"-1", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(rqcsIsDigit(c.text), c.expected) << testing::PrintToString(str(c.text));
}

TEST(NumeralTest, WritesJapaneseNumerals) {
    // The positional modes work in groups of four digits. In mode 2, 12000 is 1 and 2000, giving
    // １万２千, but 2345 is no round thousand and keeps its digits. Mode 4 drops a one before 十, 百 and
    // 千 but not before 万, and an all-zero group writes nothing: 100001000 is 1, 0000 and 1000,
    // giving 一億千. Mode 6 keeps the one, as in 壱十. Positional reading ends at the first character
    // that is not a digit, so "2000年5月" gives just ２千.
    const struct {
        int mode;
        const char16_t* digits;
        const char16_t* expected;
    } cases[] = {
        // Each character.
        {1, u"1,234.5", u"１，２３４．５"},
        {1, u"a1-", u"a１-"},
        {1, u"", u""},
        {3, u"2024", u"二〇二四"},
        {3, u"1,234.5", u"一，二三四．五"},
        {5, u"1230", u"壱弐参〇"},
        // Positional, digits kept.
        {2, u"12000", u"１万２千"},
        {2, u"12345", u"１万２３４５"},
        {2, u"1000", u"１千"},
        {2, u"0", u"０"},
        {2, u"10234", u"１万０２３４"},
        {2, u"100000000", u"１億"},
        {2, u"120000000", u"１億２千万"},
        {2, u"20000000", u"２千万"},
        {2, u"2000年5月", u"２千"},
        // Positional with units.
        {4, u"1234", u"千二百三十四"},
        {4, u"10", u"十"},
        {4, u"11", u"十一"},
        {4, u"21", u"二十一"},
        {4, u"0", u""},
        {4, u"10000", u"一万"},
        {4, u"100001000", u"一億千"},
        {4, u"123456789", u"一億二千三百四十五万六千七百八十九"},
        {4, u"1000000000000", u"一兆"},
        {4, u"30050", u"三万五十"},
        {4, u"2020年", u"二千二十"},
        {6, u"1234", u"壱千弐百参十四"},
        {6, u"10", u"壱十"},
        {6, u"10000", u"壱萬"},
        {6, u"310000", u"参十壱萬"},
        // Other modes leave the text as it is.
        {0, u"12", u"12"},
        {7, u"12", u"12"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " " << testing::PrintToString(std::u16string(c.digits)));
        // Left uninitialised, so the comparison below also depends on the function writing the
        // final NUL.
        char16_t out[64];
        EXPECT_EQ(rqcsNtoK(c.digits, out, 64, c.mode), 0);
        EXPECT_EQ(std::u16string(out), c.expected);
    }
}

TEST(NumeralTest, KeepsToTheDestination) {
    char16_t out[8];
    EXPECT_EQ(rqcsNtoK(u"1234", out, 7, 4), 0);  // 千二百三十四 and the NUL
    EXPECT_EQ(std::u16string(out), u"千二百三十四");
    // Each capacity is one short of what the result needs: １万２千 is four characters and a NUL, so
    // five are needed and four are given.
    const struct {
        const char16_t* digits;
        std::size_t cap;
        int mode;
    } tooSmall[] = {{u"1234", 6, 4}, {u"123", 3, 1}, {u"12000", 4, 2}, {u"1", 1, 3}, {u"12", 2, 0}};
    for (const auto& c : tooSmall) {
        std::fill(std::begin(out), std::end(out), u'x');
        EXPECT_EQ(rqcsNtoK(c.digits, out, c.cap, c.mode), -1);
        // A result that does not fit leaves an empty string, not a shortened numeral.
        EXPECT_EQ(out[0], u'\0');
        EXPECT_EQ(out[c.cap], u'x');  // nothing written past the capacity
    }
    // With capacity 0 there is no room even for the NUL.
    EXPECT_EQ(rqcsNtoK(u"1", out, 0, 1), -1);
    EXPECT_EQ(rqcsNtoK(nullptr, out, 8, 1), -1);
    EXPECT_EQ(rqcsNtoK(u"1", nullptr, 8, 1), -1);
}

// The half-width table against the Unicode Character Database of Debian's
// Python: every row's two sides are related by compatibility decomposition
// (NFKC, in one direction or the other), apart from the listed Japanese
// forms; the rows come in
// the class groups and orders given, and cover the characters expected.
TEST(HalfWidthTableTest, FollowsTheUnicodeRelations) {
    // One line per table row, in hex: the half-width side with its units joined by +, the
    // full-width character and the class. The row for ｶﾞ becomes "FF76+FF9E 30AC 4000".
    std::string rows;
    std::size_t count = 0;
    const _RQCS_HTOA_* t = rqcsGet_HtoA();
    ASSERT_NE(t, nullptr);
    // A row whose half is null ends the table; t is left on that row, and its full is checked to
    // be 0 as well.
    for (; t->half; ++t, ++count) {
        char line[64];
        std::string half;
        for (const char16_t* h = t->half; *h; ++h) {
            std::snprintf(line, sizeof line, "%s%04X", half.empty() ? "" : "+", static_cast<unsigned>(*h));
            half += line;
        }
        std::snprintf(line, sizeof line, " %04X %04X\n", static_cast<unsigned>(t->full),
                      static_cast<unsigned>(t->charClass));
        rows += half + line;
    }
    // The sum of the four class groups in the script: 10 + 52 + 83 + 34.
    EXPECT_EQ(count, 179u);
    EXPECT_EQ(t->full, 0);

    // mkstemp writes the real name over the X characters, so this has to be a writable array.
    char path[] = "/tmp/qvr_htoa_XXXXXX";
    int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, rows.data(), rows.size()), static_cast<ssize_t>(rows.size()));
    ::close(fd);

    static const char kScript[] = R"PY(
import sys, unicodedata as u
rows = []
for line in open(sys.argv[1]):
    half, full, cls = line.split()
    rows.append((''.join(chr(int(h, 16)) for h in half.split('+')), chr(int(full, 16)), int(cls, 16)))
special = {'"': '\u201d', "'": '\u2019', '\\': '\uffe5', '\uff9e': '\u2033', '\uff9f': '\u00b0'}
bad = []
for half, full, cls in rows:
    want = special.get(half)
    related = u.normalize('NFKC', full) == half or u.normalize('NFKC', half) == full
    if (want is not None and full != want) or (want is None and not related):
        bad.append('%r -> %r' % (half, full))
kana = lambda s: ''.join(chr(0xFF71 + i) for i in range(ord(s[0]) - 0xFF71, ord(s[1]) - 0xFF71 + 1))
order = ([chr(c) for c in range(0x30, 0x3A)] + [chr(c) for c in range(0x61, 0x7B)]
         + [chr(c) for c in range(0x41, 0x5B)]
         + [k + '\uff9e' for k in '\uff73' + kana('\uff76\uff7a') + kana('\uff7b\uff7f') + kana('\uff80\uff84') + kana('\uff8a\uff8e')]
         + [k + '\uff9f' for k in kana('\uff8a\uff8e')]
         + [chr(c) for c in range(0xFF71, 0xFF9D)] + ['\uff66', '\uff9d'] + [chr(c) for c in range(0xFF67, 0xFF70)]
         + ['\uff9e', '\uff9f']
         + [chr(c) for c in list(range(0x21, 0x30)) + list(range(0x3A, 0x41)) + list(range(0x5B, 0x60))
            + list(range(0x7B, 0x7E)) + list(range(0xFF61, 0xFF65))])
classes = [0x1000] * 10 + [0x2000] * 52 + [0x4000] * 83 + [0x8000] * 34
if [r[0] for r in rows] != order: bad.append('row order')
if [r[2] for r in rows] != classes: bad.append('classes')
singles = {r[0] for r in rows if len(r[0]) == 1}
wanted = {chr(c) for c in range(0x21, 0x7F)} - {'`', '~'} | {chr(c) for c in range(0xFF61, 0xFFA0)} - {'\uff65', '\uff70'}
if singles != wanted: bad.append('coverage %r' % sorted(singles ^ wanted))
print('\n'.join(bad))
sys.exit(1 if bad else 0)
)PY";
    char spath[] = "/tmp/qvr_htoa_py_XXXXXX";
    fd = ::mkstemp(spath);
    ASSERT_GE(fd, 0);
    // The last byte is the literal's NUL, which does not belong in a Python source.
    ASSERT_EQ(::write(fd, kScript, sizeof kScript - 1), static_cast<ssize_t>(sizeof kScript - 1));
    ::close(fd);
    // Standard error joins the pipe, so a Python traceback appears in the failure message too.
    std::string cmd = std::string(QVR_PYTHON) + " " + spath + " " + path + " 2>&1";
    std::FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string output;
    char buf[256];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) output.append(buf, n);
    // Called after the pipe is read to its end, since a child with much output could otherwise
    // block on a full pipe. The status is 0 when the script exits with 0.
    int status = ::pclose(p);
    ::unlink(path);
    ::unlink(spath);
    EXPECT_EQ(status, 0) << output;
}

TEST(HalfWidthTest, ConvertsTheClassesAsked) {
    // The mask bits are the classes of the table: 0x1000 digits, 0x2000 letters, 0x4000 kana and
    // 0x8000 signs; extra adds single characters to them. ﾜﾞ has no row of its own, so its two
    // characters are converted one by one.
    const struct {
        const char16_t* src;
        std::uint32_t mask;
        const char16_t* extra;
        const char16_t* expected;
    } cases[] = {
        {u"ｶﾞ", 0x4000, nullptr, u"ガ"},
        {u"ABC", 0x4000, nullptr, u"ABC"},
        {u"ｶﾞ", 0, u"ｶ", u"ガ"},          // extra characters: the row still takes both
        {u"ｶﾞ", 0, u"ﾞ", u"ｶ″"},          // extra matches the character at hand only
        {u"ｶﾞ", 0x2000, nullptr, u"ｶﾞ"},
        {u"ﾊﾟﾋﾞｳﾞｧ", 0x4000, nullptr, u"パビヴァ"},
        {u"ﾜﾞｦﾝ", 0x4000, nullptr, u"ワ″ヲン"},  // no row for ﾜﾞ
        {u"ﾞﾟ", 0x4000, nullptr, u"″°"},
        {u"A1!a", 0xF000, nullptr, u"Ａ１！ａ"},
        {u"A1!a", 0x1000, nullptr, u"A１!a"},
        {u"AB", 0, u"B", u"AＢ"},
        {u"a b", 0x2000, nullptr, u"ａ ｂ"},    // the blank has no row
        {u"`~ｰ･", 0xF000, nullptr, u"`~ｰ･"},  // neither have these
        {u"\"'\\", 0x8000, nullptr, u"”’￥"},
        {u"｡｢｣､", 0x8000, nullptr, u"。「」、"},
        {u"漢字ｱ\uFFA1", 0x4000, nullptr, u"漢字ア\uFFA1"},
        {u"ｶ", 0x4001, nullptr, u"カ"},  // other bits of the mask do no harm
        {u"", 0xF000, nullptr, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::u16string(c.src)));
        // The function is given no capacity, so the caller must provide the room; in these rows
        // the result is never longer than the source.
        char16_t out[32];
        EXPECT_EQ(rqcsHtoA(c.src, out, c.mask, c.extra), 0);
        EXPECT_EQ(std::u16string(out), c.expected);
    }
    char16_t out[4];
    EXPECT_EQ(rqcsHtoA(nullptr, out, 0x4000, nullptr), -1);
    EXPECT_EQ(rqcsHtoA(u"a", nullptr, 0x4000, nullptr), -1);
}

TEST(RectTest, NormalizesAndHitsAllFourEdges) {
    // The two axes are put in order independently: in the last row left and right are equal and
    // stay, while -1 and -9 change places.
    const struct {
        RECT in;
        RECT expected;
    } norm[] = {
        {{10, 20, 0, 5}, {0, 5, 10, 20}},
        {{0, 5, 10, 20}, {0, 5, 10, 20}},
        {{3, -1, 3, -9}, {3, -9, 3, -1}},
    };
    for (const auto& c : norm) {
        RECT r = NormalizeRect(c.in);
        EXPECT_EQ(r.left, c.expected.left);
        EXPECT_EQ(r.top, c.expected.top);
        EXPECT_EQ(r.right, c.expected.right);
        EXPECT_EQ(r.bottom, c.expected.bottom);
    }

    // All four edges belong to the rectangle, so (10, 20) is inside and (11, 5) is not. The Win32
    // function of the same name leaves out the right and bottom edges.
    const RECT rc{0, 0, 10, 20};
    const struct {
        int x, y, expected;
    } points[] = {
        {5, 5, 1},  {0, 0, 1},  {10, 5, 1},  {5, 20, 1}, {10, 20, 1},
        {11, 5, 0}, {5, 21, 0}, {-1, 5, 0},  {5, -1, 0},
    };
    for (const auto& p : points) EXPECT_EQ(PtInRect(rc, p.x, p.y), p.expected) << p.x << "," << p.y;
    // No x can be at least 10 and at most 0 at once.
    EXPECT_EQ(PtInRect(RECT{10, 10, 0, 0}, 5, 5), 0);  // not normalized: nothing is inside
}

}  // namespace
