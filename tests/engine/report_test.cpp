// The report object: the default report, reading and writing the report
// text stream (layout tree and image block), and walks over the tree.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/attr.h"
#include "core/error_record.h"
#include "core/string_list.h"
#include "core/text_stream.h"
#include "engine/registry_settings.h"
#include "engine/report.h"
#include "engine/report_codes.h"
#include "platform/fs/framework_file.h"
#include "platform/text/codepage.h"
#include "platform/text/u16string.h"
#include "support/command_output.h"
#include "support/temp_dir.h"

namespace {

using Bytes = std::vector<unsigned char>;

std::string fixturePath(const std::string& name) { return std::string(QVR_TEST_FIXTURES) + "/" + name; }

// A missing fixture is a non-fatal failure: the name is reported and the text comes back empty, so
// the caller's own checks still run.
std::string textFixture(const std::string& name)
{
    // Binary mode keeps the line ends as they are in the file.
    std::ifstream in(fixturePath(name), std::ios::binary);
    EXPECT_TRUE(in) << name;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The bytes of a hex fixture: hex pairs separated by blanks, '#' comments.
Bytes hexFixture(const std::string& name)
{
    std::ifstream in(fixturePath(name));
    EXPECT_TRUE(in) << name;
    Bytes out;
    std::string line;
    while (std::getline(in, line)) {
        // A line without '#' gives npos, and substr then takes the whole line. A line that is only
        // a comment leaves no words and adds no bytes.
        std::istringstream words(line.substr(0, line.find('#')));
        std::string word;
        while (words >> word)
            out.push_back(static_cast<unsigned char>(std::stoul(word, nullptr, 16)));
    }
    return out;
}

// The block comes from malloc because the tests hand it to the image list's Add and do not free it
// themselves.
void* mallocCopy(const Bytes& b)
{
    void* p = std::malloc(b.size());
    std::memcpy(p, b.data(), b.size());
    return p;
}

// Low byte first, two bytes per unit: u"AE" gives 41 00 45 00. Offsets into a saved stream are
// therefore twice the number of characters.
Bytes utf16le(std::u16string_view s)
{
    Bytes b;
    for (char16_t c : s) {
        b.push_back(static_cast<unsigned char>(c & 0xFF));
        b.push_back(static_cast<unsigned char>(c >> 8));
    }
    return b;
}

// Gives the byte offset of the first match at or after from, or npos. The end test adds to i
// instead of subtracting the needle's size, so a needle longer than the bytes searched cannot wrap
// the unsigned size.
std::size_t find(const Bytes& hay, const Bytes& needle, std::size_t from = 0)
{
    for (std::size_t i = from; i + needle.size() <= hay.size(); ++i)
        if (std::memcmp(hay.data() + i, needle.data(), needle.size()) == 0)
            return i;
    return std::string::npos;
}

// Folders of this file's tests.
class TempDir : public qvr::testsupport::TempDir {
public:
    TempDir() : qvr::testsupport::TempDir("qvr_rpt_") {}
};

// The report text stream as a report file holds it.
Bytes save(CRQrcRPT& report)
{
    CMemFile file;
    CRQcFP fp;
    EXPECT_EQ(fp.AttachCFile(&file, CRQcFP::kWriteUtf16Le), 0);
    EXPECT_EQ(report.Save(&fp), 0);
    fp.Close();
    // The bytes are copied out while file still exists, since the pointers refer to its data.
    return Bytes(file.GetData(), file.GetData() + file.GetSize());
}

// Only the attaching is checked here. The result of Open goes back to the caller, because the
// tests of damaged streams expect it to be -1.
int open(CRQrcRPT& report, const Bytes& stream)
{
    CMemFile file(stream.data(), stream.size());
    CRQcFP fp;
    EXPECT_EQ(fp.AttachCFile(&file, CRQcFP::kReadUtf16Le), 0);
    return report.Open(&fp);
}

// The compact text form of a tree.
std::u16string treeText(CRQcATTR& tree)
{
    // Goes through the same Write that serves any attribute set, so a report and a plain CRQcATTR
    // with equal content give equal texts and can be compared.
    CRQcFP out;
    EXPECT_EQ(out.OpenWriteBuffer(), 0);
    EXPECT_EQ(tree.Write(&out, 0, 0), 0);
    const char16_t* text = out.GetBuffer();
    // A missing buffer counts as an empty text. The text is copied before out, which owns the
    // buffer, goes out of scope.
    return text ? std::u16string(text) : std::u16string();
}

// Reads an attribute text (UTF-8) into a tree (a report is emptied first).
void readTree(CRQcATTR& tree, const std::string& utf8)
{
    // Kept in a named variable so that the characters outlive the reader opened on them. In the
    // text, codes are hex digits without a prefix: "5,10002,other" sets the string that
    // GetS(0x10002) returns.
    const std::u16string text = qvr::utf8ToUtf16(utf8);
    CRQcFP in;
    ASSERT_EQ(in.OpenStringReadOnly(text.c_str()), 0);
    bool complete = false;
    // A failed ASSERT leaves only this helper, not the test that called it; the test goes on with
    // whatever was read.
    ASSERT_EQ(tree.Read(&in, 1, &complete), 0);
    ASSERT_TRUE(complete);
}

void readReport(CRQrcRPT& report, const std::string& utf8)
{
    report.Init();
    readTree(report, utf8);
}

// Gives entry i of the list stored under a code, or null when the node has no such list. Callers
// that go on to use the entry at once rely on the tree having it.
CRQcATTR* child(const CRQcATTR* node, int list, int i)
{
    CRQcATTRL* l = nullptr;
    if (node->GetCAL(list, &l) != 0 || l == nullptr)
        return nullptr;
    return l->Get(i);
}

// Returns -1 for a list that is absent and 0 for one that is present but empty, so a test for 0
// also proves that the list exists.
int countOf(const CRQcATTR* node, int list)
{
    CRQcATTRL* l = nullptr;
    return node->GetCAL(list, &l) == 0 && l != nullptr ? l->GetCount() : -1;
}

// Names of the items sGetItemAll lists.
std::vector<std::string> itemNames(const CRQcATTR* node, int kind)
{
    CRQcVAR items;
    // sGetItemAll stores node pointers, and refuses an output whose elements have another size, so
    // this must come before the call.
    items.SetElementSize(static_cast<int>(sizeof(CRQcATTR*)));
    EXPECT_EQ(CRQrcRPT::sGetItemAll(node, items, kind), 0);
    std::vector<std::string> names;
    for (int i = 0; i < items.GetCount(); ++i) {
        CRQcATTR* item = nullptr;
        // The slot holds the pointer itself, so its bytes are copied into a typed variable instead
        // of casting the storage.
        std::memcpy(&item, items.Get(i), sizeof item);
        const char16_t* name = nullptr;
        // An item without a name is listed as "?", which keeps the names in step with the items
        // and their order visible.
        names.push_back(item->GetS(RQRC_NAME, &name) == 0 && name ? qvr::utf16ToUtf8(name) : "?");
    }
    return names;
}

class ReportTest : public ::testing::Test {
protected:
    // Tests check the error code after a refusal, so each one starts with a clean record and
    // cannot pass on an error left by an earlier test.
    void SetUp() override { qvr::testing::resetErrorRecord(); }
};

// --- the default report -------------------------------------------------

// The default report, value by value.
void expectDefaultReport(CRQrcRPT& r, const char* when)
{
    SCOPED_TRACE(when);
    struct IntCode {
        int code;
        int value;
    };
    const IntCode root[] = {
        {0x10001, 1},   {0x10F01, 1}, {0x10F02, 0},   {0x10F10, 2}, {0x10F11, 0x808080}, {0x10F12, 1},
        {0x10F13, 100}, {0x10F14, 100}, {0x10F15, 1}, {0x10F16, 1}, {0x10F17, 1},        {0x10F18, 200},
        {0x10F20, 0},
    };
    for (const IntCode& c : root) {
        // The start value is in neither table, so a GetI that returns 0 without storing anything
        // is noticed.
        int v = -12345;
        EXPECT_EQ(r.GetI(c.code, &v), 0) << std::hex << c.code;
        EXPECT_EQ(v, c.value) << std::hex << c.code;
    }
    // A code the node does not hold gives 1, not 0 and not an error value of -1.
    int absent = 0;
    EXPECT_EQ(r.GetI(0x10F19, &absent), 1);
    EXPECT_EQ(r.GetI(0x10FF0, &absent), 1);
    const char16_t* s = nullptr;
    ASSERT_EQ(r.GetS(0x10002, &s), 0);
    EXPECT_EQ(std::u16string(s), u"オブジェクト");
    // The root holds one report under 0x10101. The list under 0x10105 has to exist although it is
    // empty.
    EXPECT_EQ(countOf(&r, 0x10101), 1);
    EXPECT_EQ(countOf(&r, 0x10105), 0);
    EXPECT_EQ(r.GetSaveInfo(), 0);

    const CRQcATTR* report = child(&r, 0x10101, 0);
    ASSERT_NE(report, nullptr);
    const IntCode ints[] = {
        {0x10001, 2},     {0x11001, 1},     {0x10009, 1},     {0x10007, 0},     {0x10008, 0},
        {0x10201, 9},     {0x10207, 21000}, {0x10208, 29700}, {0x10203, 1},     {0x10209, 1000},
        {0x1020A, 1000},  {0x1020B, 1000},  {0x1020C, 1000},  {0x1020D, 0},     {0x1020E, 0},
        {0x1020F, 0},     {0x10210, 0},
    };
    for (const IntCode& c : ints) {
        int v = -12345;
        EXPECT_EQ(report->GetI(c.code, &v), 0) << std::hex << c.code;
        EXPECT_EQ(v, c.value) << std::hex << c.code;
    }
    const struct {
        int code;
        const char16_t* value;
    } strings[] = {{0x10002, u"レポート1"}, {0x10005, u""}, {0x10206, u""}};
    for (const auto& c : strings) {
        // Cleared on every pass, so the pointer of the previous string cannot stand in for one
        // that was not delivered.
        s = nullptr;
        ASSERT_EQ(report->GetS(c.code, &s), 0) << std::hex << c.code;
        ASSERT_NE(s, nullptr) << std::hex << c.code;
        EXPECT_EQ(std::u16string(s), c.value) << std::hex << c.code;
    }
    CRQcSTR* keys = nullptr;
    ASSERT_EQ(report->GetCS(0x10010, &keys), 0);
    // The second entry is an empty string that still counts, so the list has two entries and not
    // one.
    ASSERT_EQ(keys->GetCount(), 2);
    EXPECT_EQ(std::u16string(keys->Get(0)), u"レポート");
    EXPECT_EQ(std::u16string(keys->Get(1)), u"");
    // These string lists must be present and empty; a missing list would fail the ASSERT.
    for (int code : {0x10011, 0x10012, 0x10013}) {
        CRQcSTR* list = nullptr;
        ASSERT_EQ(report->GetCS(code, &list), 0) << std::hex << code;
        EXPECT_EQ(list->GetCount(), 0) << std::hex << code;
    }
    for (int code : {0x10102, 0x10103, 0x10104})
        EXPECT_EQ(countOf(report, code), 0) << std::hex << code;
}

TEST_F(ReportTest, NewSaveOpenGivesTheDefaultReport)
{
    // Neither Init nor New is called: the constructor alone has to give the default report.
    CRQrcRPT fresh;
    expectDefaultReport(fresh, "constructed");
    EXPECT_EQ(fresh.GetDownloadMode(), 1);
    EXPECT_EQ(fresh.IsCreate(), 0);
    EXPECT_EQ(fresh.GetReg(), nullptr);
    EXPECT_EQ(fresh.GetRegInfo(5), nullptr);

    const Bytes stream = save(fresh);
    // UTF-16LE without a byte-order mark: the tree, then an empty block.
    const Bytes start = utf16le(u"AS\r\n");
    const Bytes end = utf16le(u"AE\r\nBS,0\r\nBE\r\n");
    // Strictly larger, so that the two ends cannot overlap, something lies between them, and the
    // iterator arithmetic below stays inside the stream.
    ASSERT_GT(stream.size(), start.size() + end.size());
    EXPECT_TRUE(std::equal(start.begin(), start.end(), stream.begin()));
    EXPECT_TRUE(std::equal(end.begin(), end.end(), stream.end() - static_cast<long>(end.size())));

    CRQrcRPT opened;
    // The target starts with a different tree, so anything Open failed to replace would show up in
    // the comparison.
    readReport(opened, "AS\n5,10002,other\nAE\n");
    ASSERT_EQ(open(opened, stream), 0);
    expectDefaultReport(opened, "opened");
    EXPECT_EQ(treeText(opened), treeText(fresh));
    EXPECT_EQ(opened.GetImageList().GetCount(), 0);

    // New on a report that holds another tree.
    readReport(opened, textFixture("report_all_kinds.txt"));
    ASSERT_EQ(opened.New(), 0);
    expectDefaultReport(opened, "after New");
}

// --- the whole tree and the images -----------------------------------------

TEST_F(ReportTest, EveryNodeAndItemKindRoundTrips)
{
    const std::string source = textFixture("report_all_kinds.txt");
    CRQrcRPT report;
    readReport(report, source);
    const Bytes bmp = hexFixture("odd.bmp.hex");
    const Bytes jpg = hexFixture("gray8.jpg.hex");
    ASSERT_EQ(report.GetImageList().Add(mallocCopy(bmp), static_cast<int>(bmp.size())), 0);
    ASSERT_EQ(report.GetImageList().Add(mallocCopy(jpg), static_cast<int>(jpg.size())), 1);

    // The tree as the fixture holds it, through a plain attribute set.
    CRQcATTR plain;
    // The reference tree is a plain attribute set, so whatever a report does on its own cannot
    // slip into the expected text unnoticed.
    readTree(plain, source);
    const std::u16string expected = treeText(plain);
    ASSERT_EQ(treeText(report), expected);

    const Bytes first = save(report);
    CRQrcRPT opened;
    ASSERT_EQ(open(opened, first), 0);
    EXPECT_EQ(treeText(opened), expected);
    EXPECT_EQ(opened.GetSaveInfo(), 3);
    CRQrcIMGL& images = opened.GetImageList();
    // Both images return only because items of kind 8 in the fixture name ids 0 and 1; an image
    // that no such item names does not survive saving and opening.
    ASSERT_EQ(images.GetCount(), 2);
    // 59 and 141 are the byte sizes of the two image fixtures.
    EXPECT_EQ(Bytes(images.Search(0)->data, images.Search(0)->data + 59), bmp);
    EXPECT_EQ(Bytes(images.Search(1)->data, images.Search(1)->data + 141), jpg);
    EXPECT_NE(opened.GetFixedImage(1), nullptr);
    // Saving the opened report again must give the same bytes, so nothing is lost, added or
    // reordered on the way.
    EXPECT_EQ(save(opened), first);

    // Every item kind, found where the fixture puts it.
    using V = std::vector<std::string>;
    // Kind 6 is listed with no names: a kind that no item has gives an empty result and not an
    // error.
    const struct {
        int kind;
        V names;
    } kinds[] = {
        {1, {"枠"}},
        {2, {"罫線", "区切り"}},
        {3, {"タイトル", "日付"}},
        {4, {"写真"}},
        {5, {"商品画像"}},
        {7, {"埋め込み"}},
        {8, {"社章", "担当者印"}},
        {9, {"グラフ"}},
        {10, {"ロゴ"}},
        {11, {"外部描画"}},
        {12, {"バーコード"}},
        {6, {}},
    };
    for (const auto& k : kinds)
        EXPECT_EQ(itemNames(&opened, k.kind), k.names) << k.kind;
    // 品名 and 備考 appear under none of the kinds above. They show that listing everything also takes
    // items that no single kind finds. The order is that of the walk, not of the kinds.
    const V all = {"タイトル", "枠", "罫線", "社章", "ロゴ", "グラフ", "バーコード", "外部描画", "埋め込み",
                   "日付", "担当者印", "区切り", "品名", "写真", "商品画像", "備考"};
    EXPECT_EQ(itemNames(&opened, 0), all);
    // -1 selects everything, just as 0 does.
    EXPECT_EQ(itemNames(&opened, -1), all);

    // Every node kind.
    const CRQcATTR* report0 = child(&opened, 0x10101, 0);
    ASSERT_NE(report0, nullptr);
    // 0x10001 tells what sort of node this is, from 1 for the root and 2 for a report down to 6
    // for an item.
    int kind = 0;
    EXPECT_EQ(opened.GetI(0x10001, &kind), 0);
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(report0->GetI(0x10001, &kind), 0);
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(child(report0, 0x10103, 1)->GetI(0x10001, &kind), 0);
    EXPECT_EQ(kind, 4);
    EXPECT_EQ(child(&opened, 0x10105, 6)->GetI(0x10001, &kind), 0);
    EXPECT_EQ(kind, 5);
    EXPECT_EQ(child(report0, 0x10104, 0)->GetI(0x10001, &kind), 0);
    EXPECT_EQ(kind, 6);
    EXPECT_EQ(countOf(child(report0, 0x10102, 0), 0x10103), 2);
}

TEST_F(ReportTest, ItemsAreListedOwnItemsFirstThenUnitsSectionsReports)
{
    // The text puts the lists in the reverse of the expected order, with the root's own items
    // last, so the result can only come from the order of the walk. Code 10105, a list in a real
    // report, is an integer here and must not disturb it.
    CRQcATTR tree;
    readTree(tree, R"(AS
9,10101
LS
AS
9,10104
LS
AS
5,10002,report item
AE
LE
AE
LE
9,10102
LS
AS
9,10103
LS
AS
9,10104
LS
AS
5,10002,section unit item
AE
LE
AE
LE
9,10104
LS
AS
5,10002,section item
AE
LE
AE
LE
9,10103
LS
AS
9,10104
LS
AS
5,10002,unit item
AE
LE
AE
LE
9,10104
LS
AS
5,10002,own item
1,15006,8
AE
LE
1,10105,7
AE
)");
    using V = std::vector<std::string>;
    EXPECT_EQ(itemNames(&tree, 0), V({"own item", "unit item", "section item", "section unit item", "report item"}));
    // The kind is compared with code 0x15006. Only the root's own item carries it, with the value
    // 8; the items without it are left out.
    EXPECT_EQ(itemNames(&tree, 8), V({"own item"}));

    // The output must hold pointers (8 bytes here, never a fixed 4).
    CRQcVAR fourBytes;
    // fourBytes keeps its initial element size, which does not match a pointer, so the call is
    // refused instead of storing cut-off addresses.
    EXPECT_EQ(CRQrcRPT::sGetItemAll(&tree, fourBytes, 0), -1);
    CRQcVAR pointers;
    pointers.SetElementSize(static_cast<int>(sizeof(void*)));
    // The output is valid this time, so the refusal is due to the null node.
    EXPECT_EQ(CRQrcRPT::sGetItemAll(nullptr, pointers, 0), -1);
}

TEST_F(ReportTest, GetUnitPassesOverUnitsWithoutKind)
{
    CRQcATTR part;
    readTree(part, R"(AS
9,10103
LS
AS
5,10002,no kind
AE
AS
5,10002,detail
1,13001,6
AE
AS
5,10002,second detail
1,13001,6
AE
AS
5,10002,key break
1,13001,9
AE
LE
AE
)");
    // Two units have kind 6 and the first one is returned. Kind 0 finds nothing although the first
    // unit has no 13001 at all: a missing kind is not taken as 0.
    const struct {
        int kind;
        const char16_t* name;
    } cases[] = {{6, u"detail"}, {9, u"key break"}, {1, nullptr}, {0, nullptr}};
    for (const auto& c : cases) {
        CRQcATTR* unit = CRQrcRPT::GetUnit(&part, c.kind);
        if (c.name == nullptr) {
            EXPECT_EQ(unit, nullptr) << c.kind;
            continue;
        }
        ASSERT_NE(unit, nullptr) << c.kind;
        const char16_t* name = nullptr;
        unit->GetS(0x10002, &name);
        EXPECT_EQ(std::u16string(name), c.name);
    }
    // A node without a unit list gives null, as does a null node.
    CRQcATTR empty;
    EXPECT_EQ(CRQrcRPT::GetUnit(&empty, 6), nullptr);
    EXPECT_EQ(CRQrcRPT::GetUnit(nullptr, 6), nullptr);
}

// Adds an item of kind 8 showing image id to the first report.
void addFixedImageItem(CRQrcRPT& report, int id)
{
    CRQcATTR* items = child(&report, 0x10101, 0);
    ASSERT_NE(items, nullptr);
    CRQcATTRL* list = nullptr;
    ASSERT_EQ(items->GetCAL(0x10104, &list), 0);
    CRQcATTR* item = list->Add();
    item->SetI(0x10001, 6);
    // The kind 8 together with the id in 0x15016 is what makes the item count as a user of the
    // image when the report is saved.
    item->SetI(0x15006, 8);
    item->SetI(0x15016, id);
}

// Builds a 24-bit BMP of one row. Rows are padded to a multiple of four bytes: for w = 1, (3 + 3)
// / 4 * 4 = 4, so the file has 54 + 4 = 58 bytes; for w = 9, 30 / 4 * 4 = 28, so 82 bytes.
Bytes makeBmp(int w, unsigned char value)
{
    const int stride = (3 * w + 3) / 4 * 4;
    // Everything is filled with value first and the 54 header bytes are then cleared, which leaves
    // value in the pixels and the row padding.
    Bytes b(54 + static_cast<std::size_t>(stride), value);
    std::memset(b.data(), 0, 54);
    b[0] = 'B';
    b[1] = 'M';
    // Only the lowest byte of the size field is written, so the file must stay below 256 bytes.
    // That holds up to w = 66, which gives 254.
    b[2] = static_cast<unsigned char>(b.size());
    b[10] = 54;
    // Size of the info header. Together with the 14 bytes of the file header it gives the pixel
    // offset 54 set above.
    b[14] = 40;
    b[18] = static_cast<unsigned char>(w);
    b[22] = 1;
    b[26] = 1;
    b[28] = 24;
    return b;
}

TEST_F(ReportTest, UnusedImagesAreDroppedAndIdsStayStable)
{
    CRQrcRPT report;
    for (int i = 0; i < 3; ++i) {
        // Widths 1 to 3 give files of 58, 62 and 66 bytes, so the three images differ.
        const Bytes b = makeBmp(i + 1, 0x11);
        ASSERT_EQ(report.GetImageList().Add(mallocCopy(b), static_cast<int>(b.size())), i);
    }
    // The items name the images in the order 2, 0, so neither the count nor the order of items
    // matches the ids.
    addFixedImageItem(report, 2);
    addFixedImageItem(report, 0);
    // An item of another kind naming image 1 does not keep it.
    {
        CRQcATTRL* list = nullptr;
        child(&report, 0x10101, 0)->GetCAL(0x10104, &list);
        CRQcATTR* item = list->Add();
        // Kind 10 instead of 8, with the same image code.
        item->SetI(0x15006, 10);
        item->SetI(0x15016, 1);
    }

    CRQrcRPT opened;
    ASSERT_EQ(open(opened, save(report)), 0);
    CRQrcIMGL& images = opened.GetImageList();
    // Ids 0 and 2 remain and keep their numbers: image 2 does not move up to 1, since the items
    // refer to images by id.
    ASSERT_EQ(images.GetCount(), 2);
    EXPECT_NE(images.Search(0), nullptr);
    EXPECT_EQ(images.Search(1), nullptr);
    EXPECT_NE(images.Search(2), nullptr);
    // The next id follows the highest id and not the count: two images, but 3 comes next.
    EXPECT_EQ(images.GetNextId(), 3);
    // A new image never takes the id of a dropped one.
    const Bytes b = makeBmp(9, 0x22);
    EXPECT_EQ(opened.GetImageList().Add(mallocCopy(b), static_cast<int>(b.size())), 3);
    addFixedImageItem(opened, 3);

    CRQrcRPT again;
    ASSERT_EQ(open(again, save(opened)), 0);
    ASSERT_EQ(again.GetImageList().GetCount(), 3);
    // GetInfo takes a position and Search takes an id. With ids 0, 2 and 3 in the list, position 2
    // holds id 3.
    EXPECT_EQ(again.GetImageList().GetInfo(2)->id, 3);
    EXPECT_EQ(again.GetImageList().GetNextId(), 4);
}

// --- damaged streams ---------------------------------------------------------

TEST_F(ReportTest, TruncatedStreamsAreRefused)
{
    CRQrcRPT report;
    const Bytes bmp = hexFixture("odd.bmp.hex");
    const Bytes jpg = hexFixture("gray8.jpg.hex");
    ASSERT_EQ(report.GetImageList().Add(mallocCopy(bmp), static_cast<int>(bmp.size())), 0);
    ASSERT_EQ(report.GetImageList().Add(mallocCopy(jpg), static_cast<int>(jpg.size())), 1);
    addFixedImageItem(report, 0);
    addFixedImageItem(report, 1);
    const Bytes stream = save(report);
    const std::u16string expected = treeText(report);

    // The root's end line directly followed by the block's start marks the border between tree and
    // images. The lengths added below are in bytes: "AE" is 2 characters or 4 bytes, and the whole
    // text is 10 characters or 20 bytes.
    const std::size_t blockStart = find(stream, utf16le(u"AE\r\nBS,2\r\n"));
    ASSERT_NE(blockStart, std::string::npos);
    const std::size_t treeEnd = blockStart + 4;          // after the root's "AE"
    const std::size_t startEnd = blockStart + 20;        // after "BS,2\r\n"
    const std::size_t endRecord = stream.size() - 8;     // "BE\r\n"
    // Confirms that the stream really ends with the end record before the limits are derived from
    // it.
    ASSERT_EQ(find(stream, utf16le(u"BE\r\n"), endRecord), endRecord);

    // Every length from 0 to the full stream is tried, including odd ones that split a UTF-16 unit
    // in half.
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        qvr::testing::resetErrorRecord();
        CRQrcRPT back;
        const int r = open(back, Bytes(stream.begin(), stream.begin() + static_cast<long>(cut)));
        // Refused are cuts inside the tree, and cuts from the first image record up to just before
        // the end of "BE". For cuts between the root's "AE" and the end of "BS,2" and its line
        // end, no result is asserted, only that Open returns.
        if (cut < treeEnd || (cut >= startEnd && cut < endRecord + 4)) {
            ASSERT_EQ(r, -1) << cut;
            ASSERT_LT(RQcGetErrorCode(), 0) << cut;
        } else if (cut >= endRecord + 4) {
            // From "BE" on, the stream is complete: the line end after it may be missing in part
            // or in whole.
            ASSERT_EQ(r, 0) << cut;
            ASSERT_EQ(back.GetImageList().GetCount(), 2) << cut;
            ASSERT_EQ(treeText(back), expected) << cut;
        }
    }
}

TEST_F(ReportTest, DamagedStreamsAreRefused)
{
    CRQrcRPT report;
    const Bytes tree = save(report);  // ends with BS,0 and BE
    // Removes the empty image block, 10 characters or 20 bytes, so that each case can put a block
    // of its own behind an intact tree.
    const Bytes treeOnly(tree.begin(), tree.end() - static_cast<long>(utf16le(u"BS,0\r\nBE\r\n").size()));
    // Joins the tree, the block's text, raw image bytes and closing text. The image bytes go in as
    // they are, not widened to UTF-16, just as a saved block holds them.
    auto with = [&](std::u16string_view block, const Bytes& raw = {}, std::u16string_view after = u"") {
        Bytes b = treeOnly;
        const Bytes t = utf16le(block), a = utf16le(after);
        b.insert(b.end(), t.begin(), t.end());
        b.insert(b.end(), raw.begin(), raw.end());
        b.insert(b.end(), a.begin(), a.end());
        return b;
    };
    // 58 bytes long, the size that the image records below state.
    const Bytes bmp = makeBmp(1, 0x33);
    struct Case {
        const char* what;
        Bytes stream;
    };
    // Most cases change one thing in a stream that would otherwise open: the stated size, the
    // digits of the size, or the closing "BE". Each must give -1 and also leave a negative error
    // code.
    const Case cases[] = {
        {"no bytes at all", {}},
        {"bytes that are no report", Bytes(300, 0xA5)},
        {"an image block without a tree", utf16le(u"BS,0\r\nBE\r\n")},
        {"a tree without its end line", Bytes(tree.begin(), tree.begin() + static_cast<long>(tree.size() / 2))},
        {"an image larger than the stream", with(u"BS,1\r\n0,100000\r\n", bmp, u"BE\r\n")},
        {"an image size that is no number", with(u"BS,1\r\n0,58x\r\n", bmp, u"BE\r\n")},
        {"an image block without its end", with(u"BS,1\r\n0,58\r\n", bmp)},
    };
    for (const Case& c : cases) {
        qvr::testing::resetErrorRecord();
        CRQrcRPT back;
        EXPECT_EQ(open(back, c.stream), -1) << c.what;
        EXPECT_LT(RQcGetErrorCode(), 0) << c.what;
    }
    // The same block whole opens.
    CRQrcRPT back;
    // The counterpart of the cases above: with the right size and the end record the block is
    // accepted, so those were refused for their damage and not for the way they were built.
    EXPECT_EQ(open(back, with(u"BS,1\r\n0,58\r\n", bmp, u"BE\r\n")), 0);
    EXPECT_EQ(back.GetImageList().GetCount(), 1);

    CRQrcRPT none;
    EXPECT_EQ(none.Open(nullptr), -1);
}

TEST_F(ReportTest, SaveReportsWriteFailures)
{
    CRQrcRPT report;
    // Needed only for its length, from which the limits are taken.
    const Bytes stream = save(report);
    // The limits fail at the first byte, inside the first line ("AS" and its line end take 8
    // bytes), halfway, and at the last character alone. A failure that late must still reach the
    // result of Save.
    for (std::size_t limit : {std::size_t(0), std::size_t(7), stream.size() / 2, stream.size() - 2}) {
        CMemFile file;
        file.SetSizeLimit(limit);
        CRQcFP fp;
        ASSERT_EQ(fp.AttachCFile(&file, CRQcFP::kWriteUtf16Le), 0);
        EXPECT_EQ(report.Save(&fp), -1) << limit;
    }
    EXPECT_EQ(report.Save(nullptr), -1);
}

// --- modification and the container document --------------------------------

class FakeDoc : public RQrcContainerDoc {
public:
    // The parameter hides the member of the same name, so this-> is needed to store the value.
    void SetModifiedFlag(bool modified) override { this->modified = modified; }
    bool modified = false;
};

TEST_F(ReportTest, ModifyTellsTheContainerAndDropsTheCreateFlags)
{
    CRQrcRPT report;
    report.SetCreateFlags(1);
    // Without a container document Modify returns -1, yet it still clears the create flags.
    EXPECT_EQ(report.Modify(), -1);
    EXPECT_EQ(report.IsCreate(), 0);

    FakeDoc doc;
    report.SetContainerDoc(&doc);
    report.SetCreateFlags(1);
    EXPECT_EQ(report.Modify(7), 0);
    // The flag in the fake document is the only sign that the report passed the change on.
    EXPECT_TRUE(doc.modified);
    EXPECT_EQ(report.IsCreate(), 0);
}

TEST_F(ReportTest, SettingsAreBorrowed)
{
    CRQrcRPT report;
    EXPECT_EQ(report.GetRegInfo(5), nullptr);
    CRQrcREG settings;
    ASSERT_EQ(settings.Set(5, "images"), 0);
    EXPECT_EQ(report.InitFirst(&settings), 0);
    ASSERT_NE(report.GetRegInfo(5), nullptr);
    // The value was set without a trailing backslash and comes back with one.
    EXPECT_EQ(std::string(report.GetRegInfo(5)), "images\\");
    // An index for which nothing was set gives null, as does a negative one.
    EXPECT_EQ(report.GetRegInfo(10), nullptr);
    EXPECT_EQ(report.GetRegInfo(-1), nullptr);
    // settings is declared after report and so is destroyed first. Taking the pointer back here
    // leaves the report none to a dead object.
    report.SetReg(nullptr);
    EXPECT_EQ(report.GetRegInfo(5), nullptr);
}

TEST_F(ReportTest, InitEmptiesTheReport)
{
    CRQrcRPT report;
    readReport(report, textFixture("report_all_kinds.txt"));
    const Bytes bmp = hexFixture("odd.bmp.hex");
    report.GetImageList().Add(mallocCopy(bmp), static_cast<int>(bmp.size()));
    report.SetCreateFlags(1);
    // GetSortListFile returns a reference, so the name can be set through it.
    report.GetSortListFile() = "sort.csv";
    report.Init();
    // Init leaves a single code, 0x10F02 with the value 0. It does not build the default report;
    // that is what New and the constructor do.
    EXPECT_EQ(report.GetCount(), 1);
    int show = -1;
    EXPECT_EQ(report.GetI(0x10F02, &show), 0);
    EXPECT_EQ(show, 0);
    EXPECT_EQ(report.GetImageList().GetCount(), 0);
    // The id counter starts again at 0 too, whereas dropping unused images leaves it past the
    // highest id.
    EXPECT_EQ(report.GetImageList().GetNextId(), 0);
    EXPECT_EQ(report.IsCreate(), 0);
    EXPECT_TRUE(report.GetSortListFile().empty());
}

// --- the probe ----------------------------------------------------------------

std::string run(const std::string& command)
{
    // A command that fails is reported together with its text, and its output is still returned
    // for the checks that follow.
    int status = 0;
    std::string out = qvr::testsupport::commandOutput(command, &status);
    EXPECT_EQ(status, 0) << command;
    return out;
}

// A file that cannot be opened gives no bytes, which the comparison with a saved report then shows
// as a difference.
Bytes readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(ReportTest, ProbeWritesAndDumpsReports)
{
    TempDir dir;
    const std::string probe = std::string(QVR_TOOLS_DIR) + "/qvrprobe report ";
    const std::string bmp = dir.file("odd.bmp", hexFixture("odd.bmp.hex"));
    const std::string jpg = dir.file("gray8.jpg", hexFixture("gray8.jpg.hex"));
    const std::string out = dir.path() + "/all.rpt";
    // The BMP is passed a second time at the end. The file must still equal a report with two
    // images, and the dump must show 2 as the next id. The quotes keep each path one argument for
    // the shell.
    run(probe + "new '" + out + "' '" + fixturePath("report_all_kinds.txt") + "' '" + bmp + "' '" + jpg + "' '" +
        bmp + "'");

    // The same report written here.
    CRQrcRPT report;
    readReport(report, textFixture("report_all_kinds.txt"));
    // ReadFixedImage returns the id given to the image, here 0 and then 1, matching the order of
    // the arguments above.
    ASSERT_EQ(report.ReadFixedImage(bmp.c_str()), 0);
    ASSERT_EQ(report.ReadFixedImage(jpg.c_str()), 1);
    EXPECT_EQ(readBytes(out), save(report));

    const std::string dump = run(probe + "dump '" + out + "'");
    EXPECT_NE(dump.find("ATTR_START"), std::string::npos);
    EXPECT_NE(dump.find("売上明細"), std::string::npos);
    const std::string images = "images: next id 2\n  id 0: 59 bytes, BMP, 1 x 1\n  id 1: 141 bytes, JPEG, 8 x 8\n";
    // Guards the unsigned subtraction below, which would wrap if the dump were shorter than the
    // expected ending.
    ASSERT_GE(dump.size(), images.size());
    // The image list has to be the very end of the dump, so only the tail is compared.
    EXPECT_EQ(dump.substr(dump.size() - images.size()), images);

    const std::string plain = dir.path() + "/default.rpt";
    // Without a tree file or images, the probe writes the same bytes as a freshly constructed
    // report.
    run(probe + "new '" + plain + "'");
    CRQrcRPT fresh;
    EXPECT_EQ(readBytes(plain), save(fresh));
    const std::string defaultDump = run(probe + "dump '" + plain + "'");
    EXPECT_NE(defaultDump.find("レポート1"), std::string::npos);
    EXPECT_NE(defaultDump.find("images: next id 0\n"), std::string::npos);
}

}  // namespace
