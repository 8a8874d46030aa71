// The web control's attribute store: setters and getters, the binary form
// byte for byte (and its hexadecimal text read back by xxd -r -p), and
// readers that refuse cut-off, forged and endlessly nested data.
#include "webcontrol/attr.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/text/codepage.h"
#include "support/command_output.h"
#include "support/temp_dir.h"
#include "webcontrol/stream.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes Written(const QvrfpAttr& set, const std::int32_t* exclude = nullptr)
{
    QvrfpStream out;
    EXPECT_EQ(set.Write(out, exclude), 1);
    const auto* p = static_cast<const unsigned char*>(out.GetData());
    return p ? Bytes(p, p + out.GetSize()) : Bytes();
}

Bytes Written(const QvrfpAttrList& list)
{
    QvrfpStream out;
    EXPECT_EQ(list.Write(out), 1);
    const auto* p = static_cast<const unsigned char*>(out.GetData());
    return Bytes(p, p + out.GetSize());
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes Int32(std::int32_t v)
{
    const auto u = static_cast<std::uint32_t>(v);
    return {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8), static_cast<unsigned char>(u >> 16),
            static_cast<unsigned char>(u >> 24)};
}

Bytes Text(const std::string& ascii) { return Bytes(ascii.begin(), ascii.end()); }

int ReadSet(const Bytes& bytes, QvrfpAttr* set, int scan = 1)
{
    QvrfpStream in;
    if (!in.OpenBuffer(bytes.data(), static_cast<int>(bytes.size())))
        return 0;
    return set->Read(in, scan);
}

int ReadList(const Bytes& bytes, QvrfpAttrList* list)
{
    QvrfpStream in;
    if (!in.OpenBuffer(bytes.data(), static_cast<int>(bytes.size())))
        return 0;
    return list->Read(in);
}

TEST(QvrfpAttr, SettersReportWhetherTheyChangedAnything)
{
    QvrfpAttr set;
    EXPECT_EQ(set.SetI(0, 1), -1);
    EXPECT_EQ(set.SetI(1, 5), 1);
    EXPECT_EQ(set.SetI(1, 5), 0);
    EXPECT_EQ(set.Search(1)->flags & QvrfpAttrEntry::kReplaced, 0);
    EXPECT_EQ(set.SetI(1, 6), 1);
    EXPECT_EQ(set.Search(1)->flags & QvrfpAttrEntry::kReplaced, QvrfpAttrEntry::kReplaced);

    // Another type replaces the entry in place.
    EXPECT_EQ(set.SetS(1, u"abc"), 1);
    EXPECT_EQ(set.Count(), 1);
    EXPECT_EQ(set.Search(1)->type, QvrfpAttrEntry::kString);
    std::int32_t i = 0;
    EXPECT_EQ(set.GetI(1, &i), -1);
    EXPECT_EQ(set.GetI(2, &i), 1);
    EXPECT_EQ(set.GetI(1, nullptr), -1);
    EXPECT_EQ(set.SetS(1, u"abc"), 0);
    EXPECT_EQ(set.SetS(2, nullptr), 1);
    EXPECT_EQ(set.SetS(2, nullptr), 0);
    // A text taken from the entry itself.
    const char16_t* own = nullptr;
    ASSERT_EQ(set.GetS(1, &own), 0);
    EXPECT_EQ(set.SetS(3, own), 1);

    const unsigned char block[] = {1, 2, 3};
    EXPECT_EQ(set.SetM(4, block, 3), 1);
    EXPECT_EQ(set.SetM(4, block, 3), 0);
    EXPECT_EQ(set.SetM(4, block, 2), 1);

    QvrfpWStr s(u"old");
    EXPECT_EQ(set.GetCS(3, s), 0);
    EXPECT_EQ(s.str(), u"abc");
    EXPECT_EQ(set.GetCS(9, s), 1);
    EXPECT_EQ(s.str(), u"");

    EXPECT_EQ(set.DeleteCode(4), 1);
    EXPECT_EQ(set.DeleteCode(4), 0);
    EXPECT_EQ(set.Search(0), nullptr);
}

TEST(QvrfpAttr, GetFieldsSplitsTheFirstRecordOfAString)
{
    QvrfpAttr set;
    set.SetS(15, u"A4#9, \"B5, JIS#13\",,Letter\nsecond");
    QvrfpFieldList f;
    ASSERT_EQ(set.GetFields(15, f), 0);
    ASSERT_EQ(f.Count(), 4);
    EXPECT_EQ(std::u16string(f.Get(0)), u"A4#9");
    EXPECT_EQ(std::u16string(f.Get(1)), u"B5, JIS#13");
    EXPECT_EQ(std::u16string(f.Get(2)), u"");
    EXPECT_EQ(std::u16string(f.Get(3)), u"Letter");
    set.SetI(16, 1);
    EXPECT_EQ(set.GetFields(16, f), -1);
    EXPECT_EQ(set.GetFields(17, f), 1);
}

// Expected bytes are the binary form as documented for the print
// information file: "AS", type, key, value, "AE", little-endian.
TEST(QvrfpAttr, BinaryFormByteForByte)
{
    QvrfpAttr one;
    one.SetI(1, 5);
    EXPECT_EQ(Written(one), (Bytes{0x41, 0x53, 0x01, 0x01, 0, 0, 0, 0x05, 0, 0, 0, 0x41, 0x45}));

    QvrfpAttr text;
    text.SetS(2, u"ab");
    EXPECT_EQ(Written(text), Cat({Text("AS"), {5}, Int32(2), Int32(6), {'a', 0, 'b', 0, 0, 0}, Text("AE")}));

    QvrfpAttr mixed;
    mixed.SetS(1, nullptr);
    const unsigned char block[] = {0xFF, 0x00};
    mixed.SetM(2, block, 2);
    mixed.SetI(-3, 7);  // negative keys are not written
    mixed.SetI(4, -1);
    auto* nested = new QvrfpAttr;
    nested->SetI(5, 1);
    mixed.SetCA(6, nested);
    auto* list = new QvrfpAttrList;
    list->Insert()->SetI(7, 2);
    list->Insert();
    mixed.SetCAL(8, list);
    const Bytes expected = Cat({Text("AS"), {5}, Int32(1), Int32(0), {6}, Int32(2), Int32(2), {0xFF, 0},
                                {1}, Int32(4), Int32(-1),
                                {8}, Int32(6), Text("AS"), {1}, Int32(5), Int32(1), Text("AE"),
                                {9}, Int32(8), Text("LS"), Text("AS"), {1}, Int32(7), Int32(2), Text("AE"),
                                Text("AS"), Text("AE"), Text("LE"), Text("AE")});
    EXPECT_EQ(Written(mixed), expected);

    // The exclusion list reaches nested sets too.
    const std::int32_t leaveOut[] = {2, 5, 7, 0};
    EXPECT_EQ(Written(mixed, leaveOut),
              Cat({Text("AS"), {5}, Int32(1), Int32(0), {1}, Int32(4), Int32(-1), {8}, Int32(6), Text("AS"),
                   Text("AE"), {9}, Int32(8), Text("LS"), Text("AS"), Text("AE"), Text("AS"), Text("AE"),
                   Text("LE"), Text("AE")}));

    // Read back, it writes the same bytes.
    QvrfpAttr back;
    ASSERT_EQ(ReadSet(expected, &back), 1);
    EXPECT_EQ(Written(back), expected);
    QvrfpAttr copy;
    copy = back;
    EXPECT_EQ(Written(copy), expected);

    // A nested set or list without a value cannot be written.
    QvrfpAttr empty;
    empty.SetCA(1, nullptr);
    QvrfpStream out;
    EXPECT_EQ(empty.Write(out), 0);
    QvrfpStream readOnly;
    readOnly.OpenBuffer("x", 1);
    EXPECT_EQ(one.Write(readOnly), 0);
}

// xxd -r -p turns the hexadecimal text back into the bytes it stands for.
TEST(QvrfpAttr, HexadecimalFormReadsBackThroughXxd)
{
    QvrfpAttr set;
    set.SetI(1, 5);
    set.SetS(2, u"印刷");
    set.SetI(13, -150);
    QvrfpHexStream hex;
    ASSERT_EQ(set.Write(hex), 1);
    const std::string text = qvr::utf16ToUtf8(hex.Text());
    ASSERT_EQ(text.find_first_not_of("0123456789abcdef"), std::string::npos) << text;
    EXPECT_EQ(text.rfind("4153010100000005000000", 0), 0u) << text;

    qvr::testsupport::TempDir dir("qvrfp_hex_");
    const std::string in = dir.file("set.hex", text);
    int status = -1;
    const std::string bytes = qvr::testsupport::commandOutput("xxd -r -p '" + in + "'", &status);
    ASSERT_EQ(status, 0);
    const Bytes expected = Written(set);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), expected);

    // The hexadecimal stream reads its own text back into the set.
    ASSERT_EQ(hex.Seek(0), 1);
    QvrfpAttr back;
    ASSERT_EQ(back.Read(hex, 1), 1);
    EXPECT_EQ(Written(back), expected);
}

TEST(QvrfpAttrList, ReadPassesOverBytesBetweenSets)
{
    const Bytes data = Cat({Text("junk LS"), Text("xx"), Text("AS"), {1}, Int32(1), Int32(10), Text("AE"),
                            Text("\r\n--"), Text("AS"), {1}, Int32(1), Int32(20), Text("AE"), Text("LE")});
    QvrfpAttrList list;
    ASSERT_EQ(ReadList(data, &list), 1);
    ASSERT_EQ(list.Count(), 2);
    std::int32_t v = 0;
    EXPECT_EQ(list.At(1)->GetI(1, &v), 0);
    EXPECT_EQ(v, 20);

    // A set type byte of "A" must be followed by "E", a list's "L" by "E".
    QvrfpAttrList bad;
    EXPECT_EQ(ReadList(Cat({Text("LSAS"), Text("AX")}), &bad), 0);
    EXPECT_EQ(ReadList(Text("LSLX"), &bad), 0);
    EXPECT_EQ(ReadList(Text("LSAx"), &bad), 0);
    EXPECT_EQ(ReadList(Text("no list here"), &bad), 0);
}

// Every cut of a whole list short of its end fails: a download that broke
// off is never taken for the whole file.
TEST(QvrfpAttrList, CutOffDataFails)
{
    QvrfpAttrList list;
    QvrfpAttr* a = list.Insert();
    a->SetS(1, u"name");
    a->SetI(7, 2);
    auto* nested = new QvrfpAttr;
    nested->SetM(3, "abc", 3);
    a->SetCA(4, nested);
    list.Insert()->SetS(2, u"x");
    const Bytes whole = Written(list);
    for (std::size_t n = 0; n < whole.size(); ++n) {
        QvrfpAttrList back;
        EXPECT_EQ(ReadList(Bytes(whole.begin(), whole.begin() + static_cast<long>(n)), &back), 0) << n;
    }
    QvrfpAttrList back;
    EXPECT_EQ(ReadList(whole, &back), 1);
    EXPECT_EQ(Written(back), whole);
}

TEST(QvrfpAttr, LengthsAndNestingAreNotTrusted)
{
    struct Case {
        const char* what;
        Bytes data;
    };
    Bytes deep;
    for (int i = 0; i < 100000; ++i)
        deep.insert(deep.end(), {'A', 'S', 8, 1, 0, 0, 0});
    const Case cases[] = {
        {"string longer than the data", Cat({Text("AS"), {5}, Int32(1), Int32(0x7FFFFFF0), Text("ab")})},
        {"block longer than the data", Cat({Text("AS"), {6}, Int32(1), Int32(1000), Text("abc"), Text("AE")})},
        {"key 0", Cat({Text("AS"), {1}, Int32(0), Int32(1), Text("AE")})},
        {"key cut off", Cat({Text("AS"), {1}, {1, 0}})},
        {"nesting without end", deep},
    };
    for (const Case& c : cases) {
        QvrfpAttr set;
        EXPECT_EQ(ReadSet(c.data, &set), 0) << c.what;
    }

    // Nesting up to the limit reads; a level more does not.
    auto nestedSets = [](int levels) {
        Bytes open, close;
        for (int i = 0; i < levels; ++i) {
            open = Cat({open, {8}, Int32(1), Text("AS")});
            close = Cat({close, Text("AE")});
        }
        return Cat({Text("AS"), open, close, Text("AE")});
    };
    QvrfpAttr ok, tooDeep;
    EXPECT_EQ(ReadSet(nestedSets(kQvrfpMaxNesting), &ok), 1);
    EXPECT_EQ(ReadSet(nestedSets(kQvrfpMaxNesting + 1), &tooDeep), 0);

    // A text without its NUL, and an odd length, still end where they
    // should; a length of 0 or less is a null text.
    QvrfpAttr set;
    ASSERT_EQ(ReadSet(Cat({Text("AS"), {5}, Int32(1), Int32(3), {'h', 0, 'i'}, {5}, Int32(2), Int32(-4),
                           {2}, Int32(9), Text("AE")}),
                      &set),
              1);
    const char16_t* s = nullptr;
    ASSERT_EQ(set.GetS(1, &s), 0);
    EXPECT_EQ(std::u16string(s), u"h");
    ASSERT_EQ(set.GetS(2, &s), 0);
    EXPECT_EQ(s, nullptr);
    // A type without a value (2) is passed over after its key.
    EXPECT_EQ(set.Search(9), nullptr);

    // Entries read before a failure stay.
    QvrfpAttr partial;
    EXPECT_EQ(ReadSet(Cat({Text("AS"), {1}, Int32(1), Int32(3), {1}, Int32(2)}), &partial), 0);
    EXPECT_NE(partial.Search(1), nullptr);

    // With scan 0 the "AS" counts as read.
    QvrfpAttr unscanned;
    EXPECT_EQ(ReadSet(Cat({{1}, Int32(1), Int32(3), Text("AE")}), &unscanned, 0), 1);
}

TEST(QvrfpPtrArray, RoundsUpInStepsOfTenAndHonoursItsCallbacks)
{
    struct Log {
        int created = 0;
        bool refuseFree = false;
    } log;
    QvrfpPtrArray a(sizeof(int));
    a.SetCallbacks([](void*, void* ctx) { return ++static_cast<Log*>(ctx)->created, 1; },
                   [](void*, void* ctx) { return static_cast<Log*>(ctx)->refuseFree ? 0 : 1; }, &log);
    for (int i = 0; i < 3; ++i)
        *static_cast<int*>(a.Insert(-1, nullptr, true)) = i;
    EXPECT_EQ(a.Capacity(), 10u);
    EXPECT_EQ(log.created, 3);
    const int nine = 9;
    a.Insert(0, &nine);
    EXPECT_EQ(*static_cast<int*>(a.At(0)), 9);
    EXPECT_EQ(a.Move(0, 3), 1);
    EXPECT_EQ(*static_cast<int*>(a.At(3)), 9);
    EXPECT_EQ(*static_cast<int*>(a.At(0)), 0);
    log.refuseFree = true;
    EXPECT_EQ(a.Remove(0), 0);
    EXPECT_EQ(a.Count(), 4);
    log.refuseFree = false;
    EXPECT_EQ(a.Remove(0), 1);
    EXPECT_EQ(a.Count(), 3);
    EXPECT_EQ(a.Move(0, 5), 0);
}

}  // namespace
