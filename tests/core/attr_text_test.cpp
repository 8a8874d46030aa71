// Attribute text form: the compact and indented writers, the reader (also
// on hostile input), the binary V2 writer and the qvrprobe "attr" command.
//
// Trees are compared through a dump that does not use the text form.
#include "core/attr.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "core/error_record.h"
#include "core/text_stream.h"
#include "platform/text/codepage.h"
#include "platform/text/numbers.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::string;

// ---------------------------------------------------------------------------
// Helpers

std::string Utf8(const char16_t* s)
{
    return qvr::utf16ToUtf8(s);
}

// DumpSet and DumpList call each other, since a set can hold lists and a list holds sets, so one
// of them has to be declared first.
std::string DumpSet(const CRQcATTR& a);

// Prints a null slot as <null> and an empty set as {}, so a comparison tells the two apart.
std::string DumpList(const CRQcATTRL& l)
{
    std::string out = "[";
    for (int i = 0; i < l.GetCount(); ++i) {
        if (i > 0)
            out += ",";
        out += l.Get(i) ? DumpSet(*l.Get(i)) : std::string("<null>");
    }
    return out + "]";
}

// The quotes keep an empty string ('') distinct from a null pointer (<null>). Quotes inside the
// string are not escaped, because the dump is only compared and never parsed.
std::string DumpString(const char16_t* s)
{
    if (!s)
        return "<null>";
    std::string out(1, '\'');
    out += Utf8(s);
    out += '\'';
    return out;
}

// "code=TYPEvalue" for every entry in order, nested trees in brackets.
std::string DumpSet(const CRQcATTR& a)
{
    std::ostringstream out;
    out << "{";
    for (int i = 0; i < a.GetCount(); ++i) {
        const _RQcATTR_INFO_& e = *a.GetEntry(i);
        if (i > 0)
            out << " ";
        // Codes come out as signed decimals, while the text form has them in hexadecimal: a record
        // with code 10002 shows up here as 65538, and ffffffff as -1.
        out << e.code << "=";
        switch (e.type) {
        case RQC_ATTR_I: out << "I" << e.value.i; break;
        case RQC_ATTR_P: out << "P(" << e.value.p.x << "," << e.value.p.y << ")"; break;
        case RQC_ATTR_R:
            out << "R(" << e.value.r.left << "," << e.value.r.top << "," << e.value.r.right << "," << e.value.r.bottom
                << ")";
            break;
        // This can print more digits than the six decimals of the text form, so rounding by the
        // writer is visible: 1.23456789 comes back as D1.234568. The sign of negative zero shows
        // as well, as D-0.
        case RQC_ATTR_D: out << "D" << qvr::formatDouble(e.value.d); break;
        case RQC_ATTR_S: out << "S" << DumpString(e.value.s); break;
        // Only the presence of a value array is shown, so two sets whose arrays differ in content
        // dump alike.
        case RQC_ATTR_CV: out << "CV"; break;
        case RQC_ATTR_CS:
            out << "CS";
            // A null string list prints CS<null> and an empty one CS[]; the writer skips the first
            // and writes a record for the second.
            if (!e.value.cs) {
                out << "<null>";
                break;
            }
            out << "[";
            for (int k = 0; k < e.value.cs->GetCount(); ++k)
                out << (k ? "," : "") << DumpString(e.value.cs->Get(k));
            out << "]";
            break;
        case RQC_ATTR_CA: out << "CA" << (e.value.ca ? DumpSet(*e.value.ca) : "<null>"); break;
        case RQC_ATTR_CAL: out << "CAL" << (e.value.cal ? DumpList(*e.value.cal) : "<null>"); break;
        // Only the size is printed, so this dump cannot show a difference in the bytes of two
        // blocks.
        case RQC_ATTR_M: out << "M" << e.value.m.size; break;
        default: out << "?" << int(e.type); break;
        }
    }
    out << "}";
    return out.str();
}

// Writes into a fresh write buffer; *result gets Write's result.
std::u16string WriteText(CRQcATTR& a, int depth = 0, int indented = 0, int* result = nullptr)
{
    CRQcFP fp;
    // The ASSERT macros return without a value and so work only in void functions. This helper
    // returns the text, so it uses EXPECT and carries on after a failure.
    EXPECT_EQ(fp.OpenWriteBuffer(), 0);
    const int r = a.Write(&fp, depth, indented);
    // A caller that passes no result pointer expects success, and a failing write is reported
    // here. A caller that tests for failure passes the pointer and checks the value itself.
    if (result)
        *result = r;
    else
        EXPECT_EQ(r, 0);
    const char16_t* text = fp.GetBuffer();
    // The text is copied out because the buffer belongs to the local stream. A null buffer counts
    // as empty text, which is what the tests of failing writers compare with.
    return text ? std::u16string(text) : std::u16string();
}

std::u16string WriteListText(CRQcATTRL& l, int depth = 0, int indented = 0, int* result = nullptr)
{
    CRQcFP fp;
    EXPECT_EQ(fp.OpenWriteBuffer(), 0);
    const int r = l.Write(&fp, depth, indented);
    if (result)
        *result = r;
    else
        EXPECT_EQ(r, 0);
    const char16_t* text = fp.GetBuffer();
    return text ? std::u16string(text) : std::u16string();
}

// Reads into the set as it stands, without clearing it first. With skip 1 the reader looks for the
// start line; with 0 it takes the start line as already read.
int ReadText(CRQcATTR& a, const std::u16string& text, int skip = 1, bool* complete = nullptr)
{
    CRQcFP fp;
    EXPECT_EQ(fp.OpenStringReadOnly(text.c_str()), 0);
    return a.Read(&fp, skip, complete);
}

int ReadListText(CRQcATTRL& l, const std::u16string& text, bool* complete = nullptr)
{
    CRQcFP fp;
    EXPECT_EQ(fp.OpenStringReadOnly(text.c_str()), 0);
    return l.Read(&fp, complete);
}

std::u16string Repeat(const std::u16string& s, int n)
{
    std::u16string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// A chain of levels sets, each nested in the one before under code 1; the
// innermost holds I 2 = 7.
void MakeChain(CRQcATTR& top, int levels)
{
    // Makes levels - 1 nested sets below top, so the innermost one sits at depth levels - 1: with
    // levels 33 that is depth 32, and with levels 1 only top itself is filled. A failed ASSERT
    // leaves just this helper, not the calling test.
    CRQcATTR* cur = &top;
    for (int i = 1; i < levels; ++i) {
        ASSERT_EQ(cur->SetCA(1, new CRQcATTR), 1);
        // The chain goes on from the pointer that GetCA hands back, so the next level is added to
        // the set the tree really holds. Setters report success as 1, getters as 0.
        ASSERT_EQ(cur->GetCA(1, &cur), 0);
    }
    cur->SetI(2, 7);
}

// Sets and lists taking turns: set, list holding one set, set, ... with
// sets sets in all; the innermost set holds I 2 = 7.
void MakeListChain(CRQcATTR& top, int sets)
{
    // Each turn of the loop adds two levels, a list and the set inside it, so the innermost set
    // sits at depth 2 * (sets - 1): 17 sets reach depth 32, and 18 sets reach 34 with their last
    // list at 33.
    CRQcATTR* cur = &top;
    for (int i = 1; i < sets; ++i) {
        ASSERT_EQ(cur->SetCAL(1, new CRQcATTRL), 1);
        CRQcATTRL* list = nullptr;
        ASSERT_EQ(cur->GetCAL(1, &list), 0);
        cur = list->Add();
        ASSERT_NE(cur, nullptr);
    }
    cur->SetI(2, 7);
}

// A fresh directory that lives as long as the object and is removed with everything in it.
class TempDir {
public:
    TempDir()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/qvr_attr_text_XXXXXX";
        // mkdtemp writes the final name over the X characters in place, so it needs a writable
        // buffer with a terminating zero.
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data()))
            path = buf.data();
    }
    ~TempDir()
    {
        // The overload that takes an error code does not throw for file system errors, which would
        // end the program if it happened in a destructor.
        std::error_code ec;
        if (!path.empty())
            fs::remove_all(path, ec);
    }
    // Stays empty when the directory could not be made; users check this before they build file
    // names from it.
    fs::path path;
};

// A file that cannot be opened gives empty bytes instead of an error, so a test that expects
// content fails in its comparison.
Bytes ReadFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& p, const Bytes& bytes)
{
    std::ofstream out(p, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Puts the low byte of each unit first, whatever the byte order of the machine: U+65E5 becomes E5
// 65. With mark set, the byte order mark FF FE goes in front.
Bytes Utf16Le(const std::u16string& text, bool mark)
{
    Bytes out = mark ? Bytes("\xFF\xFE") : Bytes();
    for (char16_t c : text) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
    return out;
}

// The test framework makes a new fixture object for each test, so each has its own directory and
// file names can be reused between tests. The error record is outside the fixture and is therefore
// reset both before and after.
class AttrTextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on a
        // usable directory.
        ASSERT_FALSE(dir_.path.empty());
        qvr::testing::resetErrorRecord();
    }
    void TearDown() override { qvr::testing::resetErrorRecord(); }
    std::string Path(const char* leaf) const { return (dir_.path / leaf).string(); }

    TempDir dir_;
};

// ---------------------------------------------------------------------------
// Writing

TEST_F(AttrTextTest, SmallSetHasExactBytesInUtf16Le)
{
    CRQcATTR a;
    a.SetI(0x10002, 5);
    CRQcFP fp;
    ASSERT_EQ(fp.OpenFile(Path("small.txt").c_str(), CRQcFP::kWriteUtf16Le), 0);
    ASSERT_EQ(a.Write(&fp), 0);
    // Closing comes before reading the file back, because output still held in a buffer would be
    // missing from the bytes compared.
    ASSERT_EQ(fp.Close(), 0);
    EXPECT_EQ(ReadFile(Path("small.txt")), Utf16Le(u"AS\r\n1,10002,5\r\nAE\r\n", true));
}

TEST_F(AttrTextTest, RecordsOfEveryType)
{
    // A record is type, code and values, with the code in hexadecimal without leading zeros and
    // the values in decimal. A negative code appears as its 32-bit pattern, so -1 is ffffffff and
    // INT_MIN is 80000000.
    struct Case {
        const char* what;
        std::function<void(CRQcATTR&)> fill;
        const char16_t* records;  // between AS and AE
    } cases[] = {
        {"integer", [](CRQcATTR& a) { a.SetI(7, -42); }, u"1,7,-42\r\n"},
        {"negative code", [](CRQcATTR& a) { a.SetI(-1, 5); }, u"1,ffffffff,5\r\n"},
        {"extreme values", [](CRQcATTR& a) { a.SetI(INT_MIN, INT_MAX); }, u"1,80000000,2147483647\r\n"},
        {"point", [](CRQcATTR& a) { a.SetP(0x1f, POINT{1, -2}); }, u"2,1f,1,-2\r\n"},
        {"rectangle", [](CRQcATTR& a) { a.SetR(0xabc, RECT{1, 2, -3, 4}); }, u"3,abc,1,2,-3,4\r\n"},
        {"double, six decimals", [](CRQcATTR& a) { a.SetD(4, 1.23456789); }, u"4,4,1.234568\r\n"},
        {"double without exponent", [](CRQcATTR& a) { a.SetD(4, -1e20); }, u"4,4,-100000000000000000000.000000\r\n"},
        {"string", [](CRQcATTR& a) { a.SetS(5, u"plain"); }, u"5,5,plain\r\n"},
        {"string with blank", [](CRQcATTR& a) { a.SetS(5, u"a b"); }, u"5,5,\"a b\"\r\n"},
        {"string with comma and quote", [](CRQcATTR& a) { a.SetS(5, u"x,\"y\""); }, u"5,5,\"x,\"\"y\"\"\"\r\n"},
        {"empty string", [](CRQcATTR& a) { a.SetS(5, u""); }, u"5,5,\r\n"},
        {"NULL string", [](CRQcATTR& a) { a.SetS(5, nullptr); }, u"5,5,\r\n"},
        {"string list",
         [](CRQcATTR& a) {
             // Four strings give four fields after the code. The null second string and the empty
             // last one both become empty fields, which is why the record ends in a comma; the
             // text cannot tell the two apart.
             CRQcSTR s;
             s.Add(u"a");
             s.Add(nullptr);
             s.Add(u"b c");
             s.Add(u"");
             a.SetCS(7, s);
         },
         u"7,7,a,,\"b c\",\r\n"},
        {"empty string list", [](CRQcATTR& a) { a.SetCS(7, new CRQcSTR); }, u"7,7\r\n"},
        {"NULL string list", [](CRQcATTR& a) { a.SetCS(7, static_cast<CRQcSTR*>(nullptr)); }, u""},
        {"nested set",
         [](CRQcATTR& a) {
             // The record 8,8 carries no value itself. The nested set follows as a block of its
             // own, and the outer set's next record comes after that block's AE.
             CRQcATTR n;
             n.SetI(1, 2);
             a.SetCA(8, n);
             a.SetI(9, 3);
         },
         u"8,8\r\nAS\r\n1,1,2\r\nAE\r\n1,9,3\r\n"},
        {"NULL nested set", [](CRQcATTR& a) { a.SetCA(8, static_cast<CRQcATTR*>(nullptr)); }, u""},
        {"list of sets",
         [](CRQcATTR& a) {
             CRQcATTRL l;
             l.Add();
             l.Add()->SetI(1, 1);
             a.SetCAL(9, l);
         },
         u"9,9\r\nLS\r\nAS\r\nAE\r\nAS\r\n1,1,1\r\nAE\r\nLE\r\n"},
        {"empty list", [](CRQcATTR& a) { a.SetCAL(9, new CRQcATTRL); }, u"9,9\r\nLS\r\nLE\r\n"},
        {"NULL list", [](CRQcATTR& a) { a.SetCAL(9, static_cast<CRQcATTRL*>(nullptr)); }, u""},
        {"value array is never written",
         [](CRQcATTR& a) {
             // The value array sits between two integers to show that only its own record drops
             // out. Leaving it out is not an error, unlike a memory block, which makes the whole
             // write fail.
             a.SetI(1, 1);
             a.SetCV(6, new CRQcVAR);
             a.SetI(2, 2);
         },
         u"1,1,1\r\n1,2,2\r\n"},
        {"entries marked not to be written",
         [](CRQcATTR& a) {
             a.SetI(1, 1);
             a.SetI(2, 2);
             // SetInfo addresses the entry by its code, so the mark lands on code 1 and only code
             // 2 is written.
             a.SetInfo(1, RQC_ATTR_INFO_NOWRITE);
         },
         u"1,2,2\r\n"},
    };
    for (const Case& c : cases) {
        CRQcATTR a;
        c.fill(a);
        // WriteText is called without a result pointer, so each of these cases must also report
        // success, including those whose entries are skipped. Both sides are turned into UTF-8 to
        // give readable output on a mismatch.
        EXPECT_EQ(Utf8(WriteText(a).c_str()), Utf8((u"AS\r\n" + std::u16string(c.records) + u"AE\r\n").c_str()))
            << c.what;
    }
}

TEST_F(AttrTextTest, IndentedForm)
{
    CRQcATTR a;
    a.SetI(0x10002, 5);
    CRQcATTR n;
    n.SetS(3, u"x y");
    a.SetCA(0x20, n);
    CRQcATTRL l;
    l.Add()->SetD(1, 0.5);
    l.Add();
    a.SetCAL(0x30, l);
    a.SetCAL(0x31, new CRQcATTRL);
    a.SetI(-2, 1);
    // Depth 1 puts one tab before the outer lines and two before the records. Types are padded to
    // four digits and codes to eight. A list with two sets has three dashed lines, one before each
    // set and one after the last, while an empty list has none.
    EXPECT_EQ(Utf8(WriteText(a, 1, 1).c_str()),
              "\tATTR_START\r\n"
              "\t\t0001,00010002,5\r\n"
              "\t\t0008,00000020\r\n"
              "\t\tATTR_START\r\n"
              "\t\t\t0005,00000003,\"x y\"\r\n"
              "\t\tATTR_END\r\n"
              "\t\t0009,00000030\r\n"
              "\t\tATTRLIST_START\r\n"
              "\t\t\t----------\r\n"
              "\t\t\tATTR_START\r\n"
              "\t\t\t\t0004,00000001,0.500000\r\n"
              "\t\t\tATTR_END\r\n"
              "\t\t\t----------\r\n"
              "\t\t\tATTR_START\r\n"
              "\t\t\tATTR_END\r\n"
              "\t\t\t----------\r\n"
              "\t\tATTRLIST_END\r\n"
              "\t\t0009,00000031\r\n"
              "\t\tATTRLIST_START\r\n"
              "\t\tATTRLIST_END\r\n"
              "\t\t0001,fffffffe,1\r\n"
              "\tATTR_END\r\n");
    // Any indented value other than 1 is the compact form.
    EXPECT_EQ(WriteText(n, 0, 2), u"AS\r\n5,3,\"x y\"\r\nAE\r\n");
}

// The stream's CSV settings apply to every record.
TEST_F(AttrTextTest, OtherCsvSettings)
{
    CRQcATTR a;
    a.SetI(7, 5);
    a.SetS(8, u"a;b");
    a.SetS(9, u"x,y");
    a.SetD(10, 0.5);
    CRQcFP out;
    ASSERT_EQ(out.OpenWriteBuffer(), 0);
    // With these settings a;b contains the separator and must be quoted, while x,y no longer needs
    // quotes.
    out.GetCsvInfo()->separator = u';';
    out.GetCsvInfo()->quote = u'\'';
    ASSERT_EQ(a.Write(&out), 0);
    const std::u16string text = out.GetBuffer();
    EXPECT_EQ(text, u"AS\r\n1;7;5\r\n5;8;'a;b'\r\n5;9;x,y\r\n4;a;0.500000\r\nAE\r\n");
    CRQcFP in;
    ASSERT_EQ(in.OpenStringReadOnly(text.c_str()), 0);
    // The settings belong to one stream and are not part of the text, so the reading stream needs
    // the same ones before Read. With the comma as separator, 1;7;5 would be a single field and
    // the record would be ignored.
    in.GetCsvInfo()->separator = u';';
    in.GetCsvInfo()->quote = u'\'';
    CRQcATTR b;
    EXPECT_EQ(b.Read(&in, 1), 0);
    EXPECT_EQ(DumpSet(b), DumpSet(a));
}

TEST_F(AttrTextTest, ListWriterWritesItsSetsOneLevelDeeper)
{
    CRQcATTRL l;
    l.Add()->SetI(1, 1);
    EXPECT_EQ(WriteListText(l), u"LS\r\nAS\r\n1,1,1\r\nAE\r\nLE\r\n");
    EXPECT_EQ(Utf8(WriteListText(l, 0, 1).c_str()),
              "ATTRLIST_START\r\n\t----------\r\n\tATTR_START\r\n\t\t0001,00000001,1\r\n\tATTR_END\r\n"
              "\t----------\r\nATTRLIST_END\r\n");
    int r = 0;
    // The list itself would be at depth 32, which is allowed, but its set would be at 33. The
    // write is refused before even LS goes out.
    EXPECT_EQ(WriteListText(l, CRQcATTR::kMaxTextDepth, 0, &r), u"");
    EXPECT_EQ(r, -1);
    CRQcATTRL empty;
    // Without a set there is nothing below depth 32, so the same starting depth works for an empty
    // list.
    EXPECT_EQ(WriteListText(empty, CRQcATTR::kMaxTextDepth), u"LS\r\nLE\r\n");
}

// A writer that fails checks the whole tree first and writes nothing.
TEST_F(AttrTextTest, UnwritableTreesWriteNothing)
{
    // The text form has no record for a memory block, so adding one makes any tree unwritable.
    auto withBlock = [](CRQcATTR& a) { a.SetM(3, "abc", 3); };
    struct Case {
        const char* what;
        std::function<void(CRQcATTR&)> fill;
        int depth;
    } cases[] = {
        {"memory block",
         [&](CRQcATTR& a) {
             // A valid entry comes before the bad one on purpose: a writer that checked entries
             // only as it reached them would already have put out AS and this record.
             a.SetI(1, 1);
             withBlock(a);
         },
         0},
        {"memory block in a nested set",
         [&](CRQcATTR& a) {
             a.SetI(1, 1);
             CRQcATTR n;
             n.SetI(1, 1);
             withBlock(n);
             a.SetCA(2, n);
         },
         0},
        {"memory block in a set of a list",
         [&](CRQcATTR& a) {
             CRQcATTRL l;
             withBlock(*l.Add());
             a.SetI(1, 1);
             a.SetCAL(2, l);
         },
         0},
        {"code 0",
         [](CRQcATTR& a) {
             a.SetI(1, 1);
             a.SetI(2, 2);
             // GetEntry takes a position, not a code, so 1 is the second entry, the one set with
             // code 2. The field is changed directly in the entry, without going through a setter.
             a.GetEntry(1)->code = 0;
         },
         0},
        {"unknown type",
         [](CRQcATTR& a) {
             a.SetI(1, 1);
             a.SetI(2, 2);
             a.GetEntry(1)->type = 11;
         },
         0},
        {"depth 33", [](CRQcATTR& a) { a.SetI(1, 1); }, 33},
        {"negative depth", [](CRQcATTR& a) { a.SetI(1, 1); }, -1},
        {"34 nested sets", [](CRQcATTR& a) { MakeChain(a, 34); }, 0},
        {"33 nested sets from depth 1", [](CRQcATTR& a) { MakeChain(a, 33); }, 1},
        {"sets and lists 33 levels deep", [](CRQcATTR& a) { MakeListChain(a, 18); }, 0},
    };
    // Each tree is tried in both forms, since the check must come before the first line in either
    // of them.
    for (const Case& c : cases) {
        CRQcATTR a;
        c.fill(a);
        int r = 0;
        EXPECT_EQ(WriteText(a, c.depth, 0, &r), u"") << c.what;
        EXPECT_EQ(r, -1) << c.what;
        EXPECT_EQ(WriteText(a, c.depth, 1, &r), u"") << c.what;
        EXPECT_EQ(r, -1) << c.what;
    }

    CRQcFP fp;
    CRQcATTR a;
    EXPECT_EQ(a.Write(nullptr), -1);
    EXPECT_EQ(a.Write(&fp), -1);  // not open
}

// The deepest trees the writer takes are read back whole.
TEST_F(AttrTextTest, DeepestTreesRoundTrip)
{
    // The first pass nests sets directly, 33 of them at depths 0 to 32; the second alternates 17
    // sets with 16 lists and ends at the same depth. One level more is refused, as the unwritable
    // cases show.
    for (int lists = 0; lists < 2; ++lists) {
        CRQcATTR a;
        if (lists)
            MakeListChain(a, 17);  // the innermost set at depth 32
        else
            MakeChain(a, 33);
        const std::u16string text = WriteText(a);
        ASSERT_FALSE(text.empty());
        CRQcATTR b;
        bool complete = false;
        EXPECT_EQ(ReadText(b, text, 1, &complete), 0);
        EXPECT_TRUE(complete);
        EXPECT_EQ(DumpSet(b), DumpSet(a));
        // The returned text is not looked at; WriteText itself fails the test if the write does
        // not succeed.
        WriteText(a, 0, 1);  // the indented form has the same limit
    }
}

// Locale with a decimal comma, from the system or built with localedef.
class CommaLocale {
public:
    CommaLocale()
    {
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "de_DE.ISO-8859-1"}) {
            // setlocale can succeed with a locale whose decimal point is a dot, so the separator
            // is checked as well before the search stops.
            if (std::setlocale(LC_ALL, name) && isComma())
                return;
        }
        // Without a temporary directory there is nowhere to build the locale. The constructor
        // reports no failure; users ask isComma afterwards whether a decimal comma is in force.
        if (dir_.path.empty())
            return;
        std::string cmd =
            "localedef -i de_DE -f ISO-8859-1 '" + (dir_.path / "de_DE.ISO-8859-1").string() + "' >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0)
            return;
        // LOCPATH tells the C library where to look for compiled locales, so it must be set before
        // setlocale is asked for the one just built.
        setenv("LOCPATH", dir_.path.c_str(), 1);
        std::setlocale(LC_ALL, "de_DE.ISO-8859-1");
    }
    // The locale and the variable affect the whole process, so both are put back for the tests
    // that follow. The directory member is destroyed after this body runs, so the locale is no
    // longer in use when its files are deleted.
    ~CommaLocale()
    {
        std::setlocale(LC_ALL, "C");
        unsetenv("LOCPATH");
    }
    static bool isComma() { return std::localeconv()->decimal_point[0] == ','; }

private:
    TempDir dir_;
};

TEST_F(AttrTextTest, DoublesIgnoreTheProcessLocale)
{
    CommaLocale locale;
    if (!CommaLocale::isComma())
        GTEST_SKIP() << "no locale with a decimal comma can be made here";
    CRQcATTR a;
    a.SetD(1, 2.5);
    EXPECT_EQ(WriteText(a), u"AS\r\n4,1,2.500000\r\nAE\r\n");
    CRQcATTR b;
    // Reading is checked apart from writing: a conversion that followed the locale would stop at
    // the dot and give 1 instead of 1.25.
    EXPECT_EQ(ReadText(b, u"AS\r\n4,1,1.250000\r\nAE\r\n"), 0);
    EXPECT_EQ(DumpSet(b), "{1=D1.25}");
}

// ---------------------------------------------------------------------------
// Round trips

void FillEveryType(CRQcATTR& a)
{
    // Fills a set with values that are hard to carry through text. Any change here also needs a
    // change in kEveryTypeRead, which is compared with the result of every round trip that uses
    // this function.
    a.SetI(1, INT_MIN);
    a.SetI(-1, INT_MAX);
    a.SetP(2, POINT{-7, 8});
    a.SetR(3, RECT{1, -2, 3, -4});
    a.SetD(4, 1.23456789);
    // Negative zero must keep its sign in text. DBL_MAX written without an exponent has 309 digits
    // before the point and must still read back exactly, while 1e-7 is too small for six decimals
    // and comes back as 0.
    a.SetD(0x44, -0.0);
    a.SetD(0x45, DBL_MAX);
    a.SetD(0x46, 1e-7);
    a.SetS(5, u"a b, \"c\"");
    a.SetS(0x51, u" lead and trail ");
    // These characters must also survive the kWriteAnsi run of the round trip, so any added here
    // has to be representable in that encoding.
    a.SetS(0x52, u"日本語①ｶﾅ\ttab");
    // The line break lies inside a quoted field, so this one record covers two lines of text and
    // the reader must not end the record at the first of them.
    a.SetS(0x53, u"line\r\nbreak");
    a.SetS(0x54, u"");
    a.SetS(0x55, nullptr);
    // The value equals the end line of a block. It must not close the set, because on its line it
    // follows a type and a code.
    a.SetS(0x56, u"AE");
    a.SetCV(6, new CRQcVAR);
    CRQcSTR s;
    s.Add(u"x");
    s.Add(nullptr);
    s.Add(u"y z");
    s.Add(u"");
    a.SetCS(7, s);
    a.SetCS(0x71, new CRQcSTR);
    a.SetCS(0x72, static_cast<CRQcSTR*>(nullptr));
    CRQcATTR n;
    n.SetI(1, 1);
    CRQcATTR inner;
    inner.SetS(2, u"deep");
    n.SetCA(2, inner);
    a.SetCA(8, n);
    a.SetCA(0x81, new CRQcATTR);
    a.SetCA(0x82, static_cast<CRQcATTR*>(nullptr));
    CRQcATTRL l;
    l.Add()->SetI(1, 10);
    l.Add();
    l.Add()->SetCAL(3, l);  // a copy of the list (its last set still empty)
    a.SetCAL(9, l);
    a.SetCAL(0x91, static_cast<CRQcATTRL*>(nullptr));
    a.SetI(0x7fffffff, 1);
    // Set and then marked as not to be written, so code 0x99, which is 153, has no place in the
    // expected dump.
    a.SetI(0x99, 9);
    a.SetInfo(0x99, RQC_ATTR_INFO_NOWRITE);
}

// What the reader gives back for FillEveryType: doubles with six decimals,
// NULL strings as empty ones, and no entry for what is never written.
const char kEveryTypeRead[] =
    "{1=I-2147483648 -1=I2147483647 2=P(-7,8) 3=R(1,-2,3,-4) 4=D1.234568 68=D-0 "
    "69=D1.7976931348623157e+308 70=D0 5=S'a b, \"c\"' 81=S' lead and trail ' "
    "82=S'日本語①ｶﾅ\ttab' 83=S'line\r\nbreak' 84=S'' 85=S'' 86=S'AE' "
    "7=CS['x','','y z',''] 113=CS[] 8=CA{1=I1 2=CA{2=S'deep'}} 129=CA{} "
    "9=CAL[{1=I10},{},{3=CAL[{1=I10},{},{}]}] 2147483647=I1}";

class AttrTextEncodings : public AttrTextTest, public ::testing::WithParamInterface<int> {};

// 0: write buffer read back as a string; else a file with that mode.
TEST_P(AttrTextEncodings, EveryTypeRoundTrips)
{
    const int mode = GetParam();
    CRQcATTR a;
    FillEveryType(a);
    CRQcATTR b;
    bool complete = false;
    if (mode == 0) {
        const std::u16string text = WriteText(a);
        // Skip 0 is used although the text still begins with AS. That line is then read as a
        // record with a single field and ignored, so the result is the same as with skip 1.
        EXPECT_EQ(ReadText(b, text, 0, &complete), 0);
    } else {
        CRQcFP out;
        ASSERT_EQ(out.OpenFile(Path("every.txt").c_str(), mode), 0);
        ASSERT_EQ(a.Write(&out), 0);
        ASSERT_EQ(out.Close(), 0);
        CRQcFP in;
        // The same read mode opens the files of all three write modes, so the stream has to
        // recognise the UTF-16 ones by itself.
        ASSERT_EQ(in.OpenFile(Path("every.txt").c_str(), CRQcFP::kReadAnsi), 0);
        EXPECT_EQ(b.Read(&in, 1, &complete), 0);
    }
    EXPECT_TRUE(complete);
    EXPECT_EQ(DumpSet(b), kEveryTypeRead);
}

// The value 0 selects the path through memory, so this works only as long as no write mode has
// that value.
INSTANTIATE_TEST_SUITE_P(Targets, AttrTextEncodings,
                         ::testing::Values(0, CRQcFP::kWriteAnsi, CRQcFP::kWriteUtf16Le, CRQcFP::kWriteUtf16Be));

TEST_F(AttrTextTest, LongFieldsAreKeptWhole)
{
    // The leading blank forces quoting, and the quote in the middle has to be doubled, so the
    // escaping is exercised thousands of characters into the field.
    std::u16string big(10000, u'x');
    big[0] = u' ';  // quoted
    big[5000] = u'"';
    CRQcATTR a;
    a.SetS(1, big.c_str());
    CRQcSTR s;
    s.Add(std::u16string(4500, u'y').c_str());
    // A short string after the long one shows that the reader finds the next field correctly once
    // a long field has ended.
    s.Add(u"z");
    a.SetCS(2, s);
    CRQcATTR b;
    EXPECT_EQ(ReadText(b, WriteText(a)), 0);
    EXPECT_EQ(DumpSet(b), DumpSet(a));
}

TEST_F(AttrTextTest, ListsRoundTrip)
{
    CRQcATTRL l;
    l.Add()->SetS(1, u"one");
    l.Add();
    FillEveryType(*l.Add());
    CRQcATTRL back;
    bool complete = false;
    EXPECT_EQ(ReadListText(back, WriteListText(l), &complete), 0);
    EXPECT_TRUE(complete);
    ASSERT_EQ(back.GetCount(), 3);
    EXPECT_EQ(DumpSet(*back.Get(0)), "{1=S'one'}");
    EXPECT_EQ(DumpSet(*back.Get(1)), "{}");
    EXPECT_EQ(DumpSet(*back.Get(2)), kEveryTypeRead);
}

// ---------------------------------------------------------------------------
// Reading

TEST_F(AttrTextTest, ReaderCases)
{
    struct Case {
        const char* what;
        const char16_t* text;
        // With 1, lines are passed over until a start line appears. With 0, records are taken from
        // the first line on and reading stops at the first AE, so in that case the record 1,3,3
        // behind it is not read.
        int skip;
        // A missing or cut-off block still gives 0. In this table -1 comes only from code 0, and
        // the entries read before it are kept.
        int result;
        // Tells a block that reached its end line from one where the text ran out, which the
        // result alone does not show.
        bool complete;
        // Malformed values do not fail the read: 12ab gives 12, x gives 0, 99999999999 is held at
        // 2147483647, and 1e999 and inf both give 0. Missing numbers count as 0, while a missing
        // string becomes a null one.
        const char* dump;
    } cases[] = {
        {"plain block", u"AS\r\n1,10002,5\r\nAE\r\n", 1, 0, true, "{65538=I5}"},
        {"start line already read", u"1,2,5\r\nAE\r\n1,3,3\r\n", 0, 0, true, "{2=I5}"},
        {"lines before the block are passed over", u"junk\r\n1,4,4\r\n\r\nAS\r\n1,1,1\r\nAE\r\n", 1, 0, true,
         "{1=I1}"},
        {"indented start line", u"ATTR_START\r\n\t0001,00000002,3\r\nATTR_END\r\n", 1, 0, true, "{2=I3}"},
        {"start line with a TAB is not one", u"\tAS\r\n1,1,1\r\nAE\r\n", 1, 0, false, "{}"},
        {"no block at all", u"1,1,1\r\n", 1, 0, false, "{}"},
        {"empty text", u"", 1, 0, false, "{}"},
        {"end line missing", u"AS\r\n1,1,1\r\n1,2,2", 1, 0, false, "{1=I1 2=I2}"},
        {"nested end line missing", u"AS\r\n1,1,1\r\n8,2\r\nAS\r\n1,3,3\r\n", 1, 0, false, "{1=I1 2=CA{3=I3}}"},
        {"LF alone and stray CRs", u"AS\n1,1,\r5\r\r\nAE\n", 1, 0, true, "{1=I5}"},
        {"empty lines, single fields, unknown types are ignored",
         u"AS\r\n\r\n1\r\nzz\r\n6,1,1\r\na,1,1\r\nb,1\r\n0,1,1\r\n1,2,2\r\nAE\r\n", 1, 0, true, "{2=I2}"},
        {"a field that is not hexadecimal keeps the value before", u"AS\r\n4,1,1.5\r\nq,2,2.5\r\nAE\r\n", 1, 0,
         true, "{1=D1.5 2=D2.5}"},
        {"hexadecimal as %x reads it", u"AS\r\n\t1, 0x1F,1\r\n1,-1,2\r\n01,+a,3\r\nAE\r\n", 1, 0, true,
         "{31=I1 -1=I2 10=I3}"},
        {"missing values", u"AS\r\n1,1\r\n2,2,5\r\n3,3,1,2\r\n4,4\r\n5,5\r\n7,7\r\nAE\r\n", 1, 0, true,
         "{1=I0 2=P(5,0) 3=R(1,2,0,0) 4=D0 5=S<null> 7=CS[]}"},
        {"malformed numbers", u"AS\r\n1,1,12ab\r\n1,2,x\r\n1,3,99999999999\r\n4,4,1e999\r\n4,5,inf\r\nAE\r\n", 1, 0,
         true, "{1=I12 2=I0 3=I2147483647 4=D0 5=D0}"},
        {"empty third field is an empty string", u"AS\r\n5,5,\r\nAE\r\n", 1, 0, true, "{5=S''}"},
        {"a later record replaces the entry", u"AS\r\n1,1,1\r\n1,2,2\r\n5,1,x\r\nAE\r\n", 1, 0, true,
         "{1=S'x' 2=I2}"},
        {"nested set passes over lines up to its start",
         u"AS\r\n8,1\r\njunk\r\n1,9,9\r\nAS\r\n1,2,2\r\nAE\r\n1,3,3\r\nAE\r\n", 1, 0, true, "{1=CA{2=I2} 3=I3}"},
        {"list block ignores lines between sets",
         u"AS\r\n9,1\r\nLS\r\nx\r\nAS\r\n1,1,1\r\nAE\r\n1,5,5\r\nAS\r\nAE\r\nLE\r\nAE\r\n", 1, 0, true,
         "{1=CAL[{1=I1},{}]}"},
        {"code 0 fails and keeps what was read", u"AS\r\n1,1,1\r\n1,0,5\r\n1,2,2\r\nAE\r\n", 1, -1, false,
         "{1=I1}"},
        {"code 0 in a nested set", u"AS\r\n1,1,1\r\n8,2\r\nAS\r\n1,0,5\r\nAE\r\nAE\r\n", 1, -1, false, "{1=I1}"},
    };
    for (const Case& c : cases) {
        CRQcATTR a;
        // Starts as the opposite of the expected value, so the check fails if Read leaves the flag
        // untouched.
        bool complete = !c.complete;
        EXPECT_EQ(ReadText(a, c.text, c.skip, &complete), c.result) << c.what;
        EXPECT_EQ(complete, c.complete) << c.what;
        EXPECT_EQ(DumpSet(a), c.dump) << c.what;
    }
}

TEST_F(AttrTextTest, ReadMergesIntoTheSet)
{
    CRQcATTR a;
    a.SetI(1, 1);
    a.SetS(2, u"old");
    // Code 2 changes its value but keeps its position, code 3 is added at the end, and code 1,
    // which the text does not mention, stays.
    EXPECT_EQ(ReadText(a, u"AS\r\n5,2,new\r\n1,3,3\r\nAE\r\n"), 0);
    EXPECT_EQ(DumpSet(a), "{1=I1 2=S'new' 3=I3}");
}

TEST_F(AttrTextTest, ListReader)
{
    CRQcATTRL l;
    // Reading adds to the list instead of replacing it, so this set is still first afterwards.
    l.Add()->SetI(9, 9);
    bool complete = false;
    // The second set opens with ATTR_START and closes with AE: the reader accepts the markers of
    // the compact and the indented form side by side.
    EXPECT_EQ(ReadListText(l, u"x\r\nLS\r\nAS\r\n1,1,1\r\nAE\r\nstray\r\n\r\nATTR_START\r\n1,2,2\r\nAE\r\nLE\r\n",
                           &complete),
              0);
    EXPECT_TRUE(complete);
    EXPECT_EQ(DumpList(l), "[{9=I9},{1=I1},{2=I2}]");

    CRQcATTRL cut;
    EXPECT_EQ(ReadListText(cut, u"LS\r\nAS\r\n1,1,1\r\nAE\r\n", &complete), 0);
    EXPECT_FALSE(complete);
    EXPECT_EQ(DumpList(cut), "[{1=I1}]");
    CRQcATTRL none;
    // A set block is not taken for a list. No LS is found, so nothing is added and the flag is
    // false, although the result is still 0.
    EXPECT_EQ(ReadListText(none, u"AS\r\nAE\r\n", &complete), 0);
    EXPECT_FALSE(complete);
    EXPECT_EQ(none.GetCount(), 0);
}

// A subclass that takes codes below 100 only, like the drawing context.
class Filtered : public CRQcATTR {
public:
    int OnCheckCode(int code) override { return code < 100; }
};

TEST_F(AttrTextTest, CodesTheSubclassRefusesAreDropped)
{
    Filtered a;
    // Codes in the text are hexadecimal, so 100 to 103 mean 256 to 259 and are all refused. The
    // blocks behind 8,101 and 9,102 must still be read to their ends; otherwise 1,3,3 would land
    // in the outer set, or an inner AE would close it too early.
    EXPECT_EQ(ReadText(a, u"AS\r\n1,1,1\r\n1,100,2\r\n8,101\r\nAS\r\n1,3,3\r\nAE\r\n9,102\r\nLS\r\nAS\r\nAE\r\nLE\r\n"
                          u"7,103,a\r\n1,2,2\r\nAE\r\n"),
              0);
    EXPECT_EQ(DumpSet(a), "{1=I1 2=I2}");
}

// A subclass with hooks of both kinds: codes from 1100 on are refused, and
// setting code 10 also sets code 900.
class Echoing : public CRQcATTR {
public:
    int OnCheckCode(int code) override { return code < 1100; }
    int OnSetData(_RQcATTR_INFO_* entry) override
    {
        // Only code 10 sets another code, so if the hook is entered again for 900 it does nothing
        // and the recursion ends.
        if (entry->code == 10)
            SetI(900, 9);
        return 0;
    }
};

// Large sets, read into sets that hold entries already: whatever the reader
// does to keep that linear, the result is the setters applied record by
// record (repeated codes, changed types, refused codes, a hook that sets
// another code).
TEST_F(AttrTextTest, LargeSetsReadAsTheirSettersApplyThem)
{
    // The fixed seed gives the same records on every run, so a failure can be repeated.
    std::mt19937 rng(5);
    for (int round = 0; round < 2; ++round) {
        // One set is filled by the setters and the other by the reader, both of the same class.
        // Round 0 uses the plain class and round 1 the one with hooks.
        std::unique_ptr<CRQcATTR> expected(round == 0 ? new CRQcATTR : new Echoing);
        std::unique_ptr<CRQcATTR> got(round == 0 ? new CRQcATTR : new Echoing);
        // Codes 3 and 901 are never drawn below, so their entries must survive the read, while 70
        // and 500 can be replaced.
        for (int c : {3, 70, 500, 901}) {
            expected->SetI(c, -c);
            got->SetI(c, -c);
        }
        std::u16string text = u"AS\r\n";
        char line[64];
        // With 4000 records over 1089 possible codes, each code comes up nearly four times on
        // average, so replacing earlier entries is the common case.
        for (int k = 0; k < 4000; ++k) {
            // 11 .. 899 and the refused 1100 .. 1299.
            int code = 11 + static_cast<int>(rng() % 1089);
            // Draws of 900 to 1099 move up to 1100 to 1299, so 950 becomes 1150. This keeps 900
            // free for the hook and supplies codes that Echoing refuses.
            if (code >= 900)
                code += 200;
            const int value = static_cast<int>(rng() % 1000);
            // About a third of the records are strings, so a repeated code often changes its type
            // as well as its value.
            if (rng() % 3 != 0) {
                std::snprintf(line, sizeof line, "1,%x,%d\r\n", code, value);
                expected->SetI(code, value);
            } else {
                std::snprintf(line, sizeof line, "5,%x,s%d\r\n", code, value);
                const std::string digits = std::to_string(value);
                const std::u16string s = u"s" + std::u16string(digits.begin(), digits.end());
                expected->SetS(code, s.c_str());
            }
            text.append(line, line + std::strlen(line));
        }
        // Code 10 (whose hook sets 900) first set late, then 900 read.
        text += u"1,a,1\r\n1,384,2\r\nAE\r\n";
        // The order matches the two lines in the text, where a is 10 and 384 is 900. In round 1
        // the hook first sets 900 to 9 and the next record replaces that with 2; the other way
        // round, 9 would remain.
        expected->SetI(10, 1);
        expected->SetI(900, 2);
        ASSERT_EQ(ReadText(*got, text), 0);
        // Makes sure a large set was really built, so that two nearly empty sets cannot pass as
        // equal.
        EXPECT_GT(got->GetCount(), 500);
        EXPECT_EQ(DumpSet(*got), DumpSet(*expected)) << "round " << round;
    }
}

TEST_F(AttrTextTest, NestingDeeperThanTheWriterIsRefused)
{
    const std::u16string kOpen = u"8,1\r\nAS\r\n";
    // 33 sets: depths 0 to 32.
    CRQcATTR ok;
    EXPECT_EQ(ReadText(ok, u"AS\r\n" + Repeat(kOpen, 32) + u"1,2,7\r\n" + Repeat(u"AE\r\n", 33)), 0);
    CRQcATTR chain;
    MakeChain(chain, 33);
    EXPECT_EQ(DumpSet(ok), DumpSet(chain));

    // 34 sets is the first depth refused. 100000 shows that the reader stops at the limit, since
    // going down one call per level for the whole input could exhaust the stack.
    for (int sets : {34, 100000}) {
        qvr::testing::resetErrorRecord();
        CRQcATTR a;
        a.SetI(5, 5);
        bool complete = true;
        EXPECT_EQ(ReadText(a, u"AS\r\n1,1,1\r\n" + Repeat(kOpen, sets - 1) + Repeat(u"AE\r\n", sets), 1, &complete),
                  -1)
            << sets;
        EXPECT_FALSE(complete);
        // The nested set that is refused has code 1 too, yet the integer stored under that code
        // before it is not replaced or removed.
        EXPECT_EQ(DumpSet(a), "{5=I5 1=I1}") << "the entries read before stay";
        EXPECT_EQ(RQcGetErrorCode(), RQC_ERR_GENERAL);
        EXPECT_NE(Utf8(RQcGetErrorMessage()).find("nested deeper than 32"), std::string::npos);
    }

    // Lists count as levels too: 17 sets and 16 lists reach depth 32.
    const std::u16string kList = u"9,1\r\nLS\r\nAS\r\n";
    CRQcATTR lists;
    EXPECT_EQ(ReadText(lists, u"AS\r\n" + Repeat(kList, 16) + u"1,2,7\r\n" + Repeat(u"AE\r\nLE\r\n", 16) + u"AE\r\n"),
              0);
    CRQcATTR listChain;
    MakeListChain(listChain, 17);
    EXPECT_EQ(DumpSet(lists), DumpSet(listChain));
    CRQcATTR deeper;
    // The innermost set is at depth 32, so the list it announces would be at 33. It is refused
    // even though it is empty, as the list itself counts as a level.
    EXPECT_EQ(ReadText(deeper, u"AS\r\n" + Repeat(kList, 16) + u"9,1\r\nLS\r\nLE\r\nAE\r\n"), -1);
    CRQcATTRL topList;
    // Here the outermost list takes depth 0 and its set depth 1. Sixteen more pairs bring the last
    // set to depth 33, one more than the same pairs reach below a top set.
    EXPECT_EQ(ReadListText(topList, u"LS\r\nAS\r\n" + Repeat(kList, 16) + u"1,2,7\r\n"), -1);
}

TEST_F(AttrTextTest, UnreadableStreamFails)
{
    CRQcATTR a;
    CRQcATTRL l;
    CRQcFP fp;
    EXPECT_EQ(a.Read(nullptr), -1);
    EXPECT_EQ(a.Read(&fp), -1);  // closed
    ASSERT_EQ(fp.OpenWriteBuffer(), 0);
    bool complete = true;
    // A stream opened for writing is refused just like a closed one. The flag starts as true, so
    // the next check shows that a failed read clears it.
    EXPECT_EQ(a.Read(&fp, 1, &complete), -1);
    EXPECT_FALSE(complete);
    EXPECT_EQ(l.Read(&fp), -1);
}

// ---------------------------------------------------------------------------
// Binary form V2

struct ByteBuilder {
    // Collects the expected bytes. Each method returns the builder, so that a record can be
    // written as one chain of calls.
    Bytes b;
    ByteBuilder& ascii(const char* s)
    {
        b += s;
        return *this;
    }
    ByteBuilder& u8(unsigned v)
    {
        b += static_cast<char>(v);
        return *this;
    }
    ByteBuilder& u32(std::uint32_t v)
    {
        // Lowest byte first, whatever the machine: 5 becomes 05 00 00 00, and -7, passed as
        // unsigned, becomes F9 FF FF FF.
        for (int i = 0; i < 4; ++i)
            b += static_cast<char>((v >> (8 * i)) & 0xFF);
        return *this;
    }
    // Each entry starts with one byte for the type and four for the code; what follows depends on
    // the type.
    ByteBuilder& entry(unsigned type, std::int32_t code) { return u8(type).u32(static_cast<std::uint32_t>(code)); }
};

// Runs the writer on a temporary file and returns what it wrote. If no such file can be made, the
// writer is not called and *result keeps the caller's value.
Bytes WriteV2(const std::function<int(std::FILE*)>& write, int* result)
{
    std::FILE* f = std::tmpfile();
    EXPECT_NE(f, nullptr);
    if (!f)
        return Bytes();
    *result = write(f);
    std::fflush(f);
    // Going back to the start is needed to find the data, and C also requires a flush or a
    // repositioning between writing to a stream and reading from it.
    std::rewind(f);
    Bytes out;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
        out.append(buf, n);
    std::fclose(f);
    return out;
}

TEST_F(AttrTextTest, BinaryFormHasExactBytes)
{
    CRQcATTR a;
    a.SetI(1, 5);
    a.SetS(2, u"aé");
    a.SetS(3, nullptr);
    a.SetI(-4, 1);              // negative codes are left out,
    a.SetP(-5, POINT{1, 1});    // whatever their type
    CRQcATTR n;
    n.SetI(1, -7);
    a.SetCA(5, n);
    CRQcATTRL l;
    l.Add();
    l.Add()->SetI(2, 3);
    a.SetCAL(6, l);
    a.SetM(7, "\x01\x02\x03", 3);
    a.SetM(8, nullptr, 0);

    ByteBuilder expect;
    // AS is followed by four zero bytes here, and the nested sets and those in lists start the
    // same way.
    expect.ascii("AS").u32(0);
    expect.entry(1, 1).u32(5);
    // The length counts bytes and includes the terminator: two characters and a zero, at two bytes
    // each, give 6. The null string below has length 0 and no bytes after it, not even a
    // terminator.
    expect.entry(5, 2).u32(6).ascii("a").u8(0).u8(0xE9).u8(0).u8(0).u8(0);
    expect.entry(5, 3).u32(0);
    expect.entry(8, 5).ascii("AS").u32(0).entry(1, 1).u32(static_cast<std::uint32_t>(-7)).ascii("AE");
    // A list has no count; LS and LE mark its start and end, and its sets follow each other
    // directly.
    expect.entry(9, 6).ascii("LS").ascii("AS").u32(0).ascii("AE");
    expect.ascii("AS").u32(0).entry(1, 2).u32(3).ascii("AE").ascii("LE");
    expect.entry(6, 7).u32(3).u8(1).u8(2).u8(3);
    expect.entry(6, 8).u32(0);
    expect.ascii("AE");

    int r = 0;
    EXPECT_EQ(WriteV2([&](std::FILE* f) { return a.WriteV2(f); }, &r), expect.b);
    // Success is 1 here and failure 0, while the text writer returns 0 for success and -1 for
    // failure.
    EXPECT_EQ(r, 1);

    ByteBuilder list;
    list.ascii("LS").ascii("AS").u32(0).ascii("AE").ascii("AS").u32(0).entry(1, 2).u32(3).ascii("AE").ascii("LE");
    EXPECT_EQ(WriteV2([&](std::FILE* f) { return l.WriteV2(f); }, &r), list.b);
    EXPECT_EQ(r, 1);
}

TEST_F(AttrTextTest, BinaryFormRefusesWhatItCannotHoldBeforeWriting)
{
    // These are refused, not skipped, so the binary form is stricter than the text form, which
    // leaves out null sets, null lists and value arrays and still succeeds.
    struct Case {
        const char* what;
        std::function<void(CRQcATTR&)> fill;
    } cases[] = {
        {"point", [](CRQcATTR& a) { a.SetP(2, POINT{1, 2}); }},
        {"rectangle", [](CRQcATTR& a) { a.SetR(2, RECT{1, 2, 3, 4}); }},
        {"double", [](CRQcATTR& a) { a.SetD(2, 1.0); }},
        {"value array", [](CRQcATTR& a) { a.SetCV(2, new CRQcVAR); }},
        {"string list", [](CRQcATTR& a) { a.SetCS(2, new CRQcSTR); }},
        {"NULL nested set", [](CRQcATTR& a) { a.SetCA(2, static_cast<CRQcATTR*>(nullptr)); }},
        {"NULL list", [](CRQcATTR& a) { a.SetCAL(2, static_cast<CRQcATTRL*>(nullptr)); }},
        {"code 0",
         [](CRQcATTR& a) {
             a.SetI(2, 2);
             // The loop below sets code 1 before it calls fill, so position 1 is the entry just
             // added with code 2.
             a.GetEntry(1)->code = 0;
         }},
        {"double in a nested set",
         [](CRQcATTR& a) {
             CRQcATTR n;
             n.SetD(1, 1.0);
             a.SetCA(2, n);
         }},
        {"point in a set of a list",
         [](CRQcATTR& a) {
             CRQcATTRL l;
             l.Add()->SetP(1, POINT{0, 0});
             a.SetCAL(2, l);
         }},
    };
    for (const Case& c : cases) {
        CRQcATTR a;
        a.SetI(1, 1);
        c.fill(a);
        // Starts at -1, a value the checks do not accept, so the 0 must come from the writer.
        int r = -1;
        EXPECT_EQ(WriteV2([&](std::FILE* f) { return a.WriteV2(f); }, &r), "") << c.what;
        EXPECT_EQ(r, 0) << c.what;
    }
    CRQcATTR a;
    CRQcATTRL l;
    EXPECT_EQ(a.WriteV2(nullptr), 0);
    EXPECT_EQ(l.WriteV2(nullptr), 0);
}

TEST_F(AttrTextTest, BinaryFormReportsAFailedWrite)
{
    // The file has to exist first, since mode rb does not create it. Writing to a stream opened
    // only for reading then fails, which brings about a write error without a full disk.
    WriteFile(Path("ro.bin"), "x");
    std::FILE* f = std::fopen(Path("ro.bin").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    CRQcATTR a;
    a.SetI(1, 1);
    EXPECT_EQ(a.WriteV2(f), 0);
    std::fclose(f);
    EXPECT_EQ(RQcGetErrorCode(), RQC_ERR_WRITE);
}

// ---------------------------------------------------------------------------
// qvrprobe attr

struct ProbeRun {
    // The exit code, or -1 if the process did not end by exiting, for example because of a signal.
    int status;
    Bytes out;
    Bytes err;
};

class ProbeTest : public AttrTextTest {
protected:
    // The arguments go to the shell as they are, so callers put file names in single quotes. Every
    // run writes to the same two files and reads them back before it returns.
    ProbeRun Run(const std::string& args)
    {
        const std::string probe = std::string(QVR_TOOLS_DIR) + "/qvrprobe";
        EXPECT_TRUE(fs::exists(probe)) << probe << " is not built";
        const std::string out = Path("probe.out");
        const std::string err = Path("probe.err");
        const std::string cmd = "'" + probe + "' " + args + " >'" + out + "' 2>'" + err + "'";
        const int status = std::system(cmd.c_str());
        ProbeRun run;
        // std::system returns a wait status here, not the exit code, so the code has to be taken
        // out with the macros.
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.out = ReadFile(out);
        run.err = ReadFile(err);
        return run;
    }
};

TEST_F(ProbeTest, PrintsASetInTheIndentedFormInUtf8)
{
    WriteFile(Path("set.txt"),
              Utf16Le(u"AS\r\n1,10002,5\r\n5,3,\"日本 語\"\r\n8,4\r\nAS\r\n4,1,0.250000\r\nAE\r\n7,5,a,,b\r\nAE\r\n", true));
    ProbeRun run = Run("attr '" + Path("set.txt") + "'");
    EXPECT_EQ(run.status, 0) << run.err;
    // From C++20 on, u8 literals consist of char8_t, which does not convert to char; the cast lets
    // the comparison compile under either standard.
    EXPECT_EQ(run.out, reinterpret_cast<const char*>(u8"ATTR_START\r\n"
                                                     u8"\t0001,00010002,5\r\n"
                                                     u8"\t0005,00000003,\"日本 語\"\r\n"
                                                     u8"\t0008,00000004\r\n"
                                                     u8"\tATTR_START\r\n"
                                                     u8"\t\t0004,00000001,0.250000\r\n"
                                                     u8"\tATTR_END\r\n"
                                                     u8"\t0007,00000005,a,,b\r\n"
                                                     u8"ATTR_END\r\n"));
    EXPECT_EQ(run.err, "");
}

TEST_F(ProbeTest, PrintsAListWhenTheFileStartsWithLS)
{
    // Plain ASCII without a byte order mark. The command has to look at the start line to choose
    // between reading a set and reading a list.
    WriteFile(Path("list.txt"), "LS\r\nAS\r\n1,1,1\r\nAE\r\nAS\r\nAE\r\nLE\r\n");
    ProbeRun run = Run("attr '" + Path("list.txt") + "'");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "ATTRLIST_START\r\n\t----------\r\n\tATTR_START\r\n\t\t0001,00000001,1\r\n\tATTR_END\r\n"
              "\t----------\r\n\tATTR_START\r\n\tATTR_END\r\n\t----------\r\nATTRLIST_END\r\n");
}

TEST_F(ProbeTest, RefusesBadInputWithAMessage)
{
    // For the first three cases the reader itself returns success, so the command must also look
    // at the flag for completeness to refuse them.
    struct Case {
        const char* what;
        Bytes file;
        const char* message;
    } cases[] = {
        {"truncated", "AS\r\n1,1,1\r\n8,2\r\nAS\r\n1,", "incomplete"},
        {"truncated list", "LS\r\nAS\r\nAE\r\n", "incomplete"},
        {"no block", "1,1,1\r\n", "incomplete"},
        {"too deep", "AS\r\n" + Utf8(Repeat(u"8,1\r\nAS\r\n", 40).c_str()), "nested deeper than 32"},
        {"code 0", "AS\r\n1,0,1\r\nAE\r\n", "cannot be read"},
    };
    for (const Case& c : cases) {
        WriteFile(Path("bad.txt"), c.file);
        ProbeRun run = Run("attr '" + Path("bad.txt") + "'");
        EXPECT_EQ(run.status, 1) << c.what;
        // Nothing may reach standard output even when some records were valid, so the input has to
        // be read to its end before printing starts.
        EXPECT_EQ(run.out, "") << c.what;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.what << ": " << run.err;
    }
    ProbeRun missing = Run("attr '" + Path("missing.txt") + "'");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("cannot open"), std::string::npos) << missing.err;
    // A wrong command line gives 2, whereas a file that is missing or cannot be read gives 1.
    EXPECT_EQ(Run("attr").status, 2);
    EXPECT_EQ(Run("attr a b").status, 2);
    EXPECT_EQ(Run("nosuchcommand").status, 2);
}

}  // namespace
