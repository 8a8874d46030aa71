// The image store: adding and sharing images, decoding, the "BS" ... "BE"
// block of the report text stream, and the report's export of data and
// data images into a print-image package.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/attr.h"
#include "core/byte_stream.h"
#include "core/data_source.h"
#include "core/error_record.h"
#include "core/fpi.h"
#include "core/string_list.h"
#include "core/text_stream.h"
#include "engine/image_store.h"
#include "engine/registry_settings.h"
#include "engine/report.h"
#include "platform/fs/framework_file.h"
#include "platform/text/codepage.h"
#include "support/temp_dir.h"

namespace {

using Bytes = std::vector<unsigned char>;

// --- fixtures and helpers ---------------------------------------------------

std::string fixturePath(const std::string& name) { return std::string(QVR_TEST_FIXTURES) + "/" + name; }

// The bytes of a hex fixture: hex pairs separated by blanks, '#' comments.
Bytes hexFixture(const std::string& name)
{
    std::ifstream in(fixturePath(name));
    EXPECT_TRUE(in) << name;
    Bytes out;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line.substr(0, line.find('#')));
        std::string word;
        while (words >> word)
            out.push_back(static_cast<unsigned char>(std::stoul(word, nullptr, 16)));
    }
    return out;
}

std::string textFixture(const std::string& name)
{
    std::ifstream in(fixturePath(name), std::ios::binary);
    EXPECT_TRUE(in) << name;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void* mallocCopy(const Bytes& b)
{
    void* p = std::malloc(b.size());
    std::memcpy(p, b.data(), b.size());
    return p;
}

void put32(Bytes& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

std::uint32_t get32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// A 24-bit BMP file of w x h pixels, every byte of the pixels set to value.
Bytes makeBmp(int w, int h, unsigned char value)
{
    const int stride = (3 * w + 3) / 4 * 4;
    Bytes b(54 + static_cast<std::size_t>(stride) * h, value);
    std::memset(b.data(), 0, 54);
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 2, static_cast<std::uint32_t>(b.size()));
    put32(b, 10, 54);
    put32(b, 14, 40);
    put32(b, 18, static_cast<std::uint32_t>(w));
    put32(b, 22, static_cast<std::uint32_t>(h));
    b[26] = 1;
    b[28] = 24;
    return b;
}

// UTF-16LE text and raw bytes, put together into a stream's content.
struct StreamBytes {
    Bytes b;
    StreamBytes& text(std::u16string_view s)
    {
        for (char16_t c : s) {
            b.push_back(static_cast<unsigned char>(c & 0xFF));
            b.push_back(static_cast<unsigned char>(c >> 8));
        }
        return *this;
    }
    StreamBytes& raw(const Bytes& r)
    {
        b.insert(b.end(), r.begin(), r.end());
        return *this;
    }
};

// Writes the store through a text stream over a memory file (UTF-16LE,
// no byte-order mark, as in a report file).
int writeStore(CRQrcIMGL& store, Bytes& out)
{
    CMemFile file;
    CRQcFP fp;
    EXPECT_EQ(fp.AttachCFile(&file, CRQcFP::kWriteUtf16Le), 0);
    const int r = store.Write(&fp);
    fp.Close();
    out.assign(file.GetData(), file.GetData() + file.GetSize());
    return r;
}

int readStore(CRQrcIMGL& store, const Bytes& in)
{
    CMemFile file(in.data(), in.size());
    CRQcFP fp;
    EXPECT_EQ(fp.AttachCFile(&file, CRQcFP::kReadUtf16Le), 0);
    return store.Read(&fp);
}

// Folders of this file's tests.
class TempDir : public qvr::testsupport::TempDir {
public:
    TempDir() : qvr::testsupport::TempDir("qvr_imgl_") {}
};

// Runs Debian's Python with a script and arguments; its standard output.
std::string runPython(const std::string& script, const std::vector<std::string>& args)
{
    TempDir dir;
    const std::string path = dir.file("oracle.py", script);
    std::string command = std::string(QVR_PYTHON) + " '" + path + "'";
    for (const std::string& a : args)
        command += " '" + a + "'";
    std::FILE* p = popen(command.c_str(), "r");
    EXPECT_NE(p, nullptr);
    std::string out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    EXPECT_EQ(pclose(p), 0) << out;
    return out;
}

class ImageStoreTest : public ::testing::Test {
protected:
    void SetUp() override { qvr::testing::resetErrorRecord(); }
};

// --- adding and sharing -----------------------------------------------------

TEST_F(ImageStoreTest, AddSharesOnlyIdenticalImages)
{
    const Bytes first = makeBmp(10, 10, 0x40);  // 374 bytes
    struct Case {
        const char* what;
        Bytes second;
        bool shared;
    };
    Bytes late = first;
    late[300] ^= 1;  // beyond the compared prefix
    Bytes early = first;
    early[60] ^= 1;  // inside the prefix
    Bytes longer = makeBmp(10, 11, 0x40);
    const Case cases[] = {
        {"the same bytes", first, true},
        {"a difference after the first 100 bytes", late, false},
        {"a difference inside the first 100 bytes", early, false},
        {"another size", longer, false},
    };
    for (const Case& c : cases) {
        CRQrcIMGL store;
        ASSERT_EQ(store.Add(mallocCopy(first), static_cast<int>(first.size())), 0) << c.what;
        const int id = store.Add(mallocCopy(c.second), static_cast<int>(c.second.size()));
        EXPECT_EQ(id, c.shared ? 0 : 1) << c.what;
        EXPECT_EQ(store.GetCount(), c.shared ? 1 : 2) << c.what;
        EXPECT_EQ(store.GetNextId(), c.shared ? 1 : 2) << c.what;
    }
}

TEST_F(ImageStoreTest, AddRefusesWhatIsNoImage)
{
    CRQrcIMGL store;
    const Bytes text = {'h', 'e', 'l', 'l', 'o'};
    EXPECT_EQ(store.Add(mallocCopy(text), static_cast<int>(text.size())), -1);
    EXPECT_EQ(store.Add(nullptr, 10), -1);
    EXPECT_EQ(store.Add(std::malloc(4), 0), -1);  // freed all the same
    EXPECT_EQ(store.GetCount(), 0);
    EXPECT_EQ(store.GetNextId(), 0);
}

TEST_F(ImageStoreTest, AddFile)
{
    TempDir dir;
    const std::string bmp = dir.file("a.bmp", hexFixture("odd.bmp.hex"));
    const std::string jpg = dir.file("b.jpg", hexFixture("gray8.jpg.hex"));
    const std::string empty = dir.file("empty.bmp", Bytes());
    CRQrcIMGL store;
    // An empty name is refused rather than answered with the first id.
    EXPECT_EQ(store.AddFile(""), -1);
    EXPECT_EQ(store.AddFile(nullptr), -1);
    EXPECT_EQ(store.AddFile((dir.path() + "/missing.bmp").c_str()), -1);
    EXPECT_EQ(store.AddFile(empty.c_str()), -1);
    EXPECT_EQ(store.AddFile(bmp.c_str()), 0);
    EXPECT_EQ(store.AddFile(jpg.c_str()), 1);
    EXPECT_EQ(store.AddFile(bmp.c_str()), 0);
    EXPECT_EQ(store.GetCount(), 2);
}

// --- decoding -------------------------------------------------------------

TEST_F(ImageStoreTest, DecodeKeepsBmpAndTurnsJpegIntoBmp)
{
    Bytes bmp = hexFixture("odd.bmp.hex");
    int length = 0;
    EXPECT_EQ(CRQrcIMGL::Decode(bmp.data(), static_cast<int>(bmp.size()), &length), bmp.data());
    EXPECT_EQ(length, 59);

    // The fixture is an 8 x 8 grey JPEG whose coefficients are all 0:
    // every pixel is level 128 (djpeg agrees).
    Bytes jpg = hexFixture("gray8.jpg.hex");
    ASSERT_EQ(jpg.size(), 141u);
    unsigned char* decoded = CRQrcIMGL::Decode(jpg.data(), static_cast<int>(jpg.size()), &length);
    ASSERT_NE(decoded, nullptr);
    ASSERT_EQ(length, 54 + 8 * 24);
    EXPECT_EQ(decoded[0], 'B');
    EXPECT_EQ(decoded[1], 'M');
    EXPECT_EQ(get32(decoded + 18), 8u);
    EXPECT_EQ(get32(decoded + 22), 8u);
    EXPECT_EQ(decoded[28], 24);
    for (int i = 54; i < length; ++i)
        ASSERT_EQ(decoded[i], 128) << i;
    std::free(decoded);

    Bytes garbage = {0x00, 0x01, 0x02, 0x03};
    EXPECT_EQ(CRQrcIMGL::Decode(garbage.data(), 4), nullptr);
    Bytes brokenJpeg(jpg.begin(), jpg.begin() + 100);
    EXPECT_EQ(CRQrcIMGL::Decode(brokenJpeg.data(), 100), nullptr);
    EXPECT_EQ(CRQrcIMGL::Decode(nullptr, 4), nullptr);
    EXPECT_EQ(CRQrcIMGL::Decode(bmp.data(), 0), nullptr);
}

// --- the block ---------------------------------------------------------------

// Reads the block as this system's report files lay it out, independently
// of the engine: UTF-16LE lines, the raw image bytes right after the line
// of their record.
const char kBlockOracle[] = R"(
import sys
data = open(sys.argv[1], 'rb').read()
pos = 0
def line():
    global pos
    units = bytearray()
    while True:
        if pos + 2 > len(data):
            sys.exit('the data ends inside a line')
        u = data[pos:pos + 2]
        pos += 2
        if u == b'\n\x00':
            break
        if u != b'\r\x00':
            units += u
    return units.decode('utf-16-le').split(',')
first = line()
assert first[0] == 'BS', first
print('next', first[1])
while True:
    start = pos
    fields = line()
    if fields[0] == 'BE':
        break
    size = int(fields[1])
    print('image', fields[0], size, start, data[pos:pos + size].hex())
    pos += size
print('end', pos, len(data))
)";

std::string hexOf(const Bytes& b)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (unsigned char c : b) {
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s;
}

TEST_F(ImageStoreTest, BlockWithOddSizedImageRoundTrips)
{
    const Bytes bmp = hexFixture("odd.bmp.hex");
    const Bytes jpg = hexFixture("gray8.jpg.hex");
    CRQrcIMGL store;
    ASSERT_EQ(store.Add(mallocCopy(bmp), static_cast<int>(bmp.size())), 0);
    ASSERT_EQ(store.Add(mallocCopy(jpg), static_cast<int>(jpg.size())), 1);
    store.SetUsed(0);
    store.SetUsed(1);
    Bytes written;
    ASSERT_EQ(writeStore(store, written), 0);

    TempDir dir;
    const std::string parsed = runPython(kBlockOracle, {dir.file("block", written)});
    // "BS,2\r\n" is 12 bytes, "0,59\r\n" 12 more; the JPEG's record starts
    // right after the 59 image bytes, at the odd offset 83.
    const std::string expected = "next 2\nimage 0 59 12 " + hexOf(bmp) + "\nimage 1 141 83 " + hexOf(jpg) +
                                 "\nend " + std::to_string(written.size()) + " " +
                                 std::to_string(written.size()) + "\n";
    EXPECT_EQ(parsed, expected);

    // The three kinds of text stream a report is read through.
    const std::string path = dir.file("block_bom", StreamBytes().raw({0xFF, 0xFE}).raw(written).b);
    for (int kind = 0; kind < 3; ++kind) {
        CRQrcIMGL back;
        CMemFile file(written.data(), written.size());
        CRQcFPB fpb;
        CRQcFP fp;
        if (kind == 0) {
            ASSERT_EQ(fp.AttachCFile(&file, CRQcFP::kReadUtf16Le), 0);
        } else if (kind == 1) {
            const Bytes withMark = StreamBytes().raw({0xFF, 0xFE}).raw(written).b;
            ASSERT_EQ(fpb.Write(withMark.data(), static_cast<int>(withMark.size())), 1);
            ASSERT_EQ(fp.AttachFpb(&fpb, CRQcFP::kReadUtf16Le), 0);
        } else {
            ASSERT_EQ(fp.OpenFile(path.c_str(), CRQcFP::kReadUtf16Le), 0);
        }
        ASSERT_EQ(back.Read(&fp), 0) << kind;
        ASSERT_EQ(back.GetCount(), 2) << kind;
        EXPECT_EQ(back.GetNextId(), 2) << kind;
        const _RQRCIMGL_INFO_* a = back.Search(0);
        const _RQRCIMGL_INFO_* b = back.Search(1);
        ASSERT_TRUE(a && b) << kind;
        EXPECT_EQ(Bytes(a->data, a->data + a->size), bmp) << kind;
        EXPECT_EQ(Bytes(b->data, b->data + b->size), jpg) << kind;
        // The JPEG draws as a BMP and is written back as the JPEG bytes.
        int length = 0;
        const unsigned char* image = back.Get(1, &length);
        ASSERT_NE(image, nullptr) << kind;
        EXPECT_EQ(image[0], 'B') << kind;
        EXPECT_EQ(length, 246) << kind;
        back.SetUsed(0);
        back.SetUsed(1);
        Bytes again;
        ASSERT_EQ(writeStore(back, again), 0) << kind;
        EXPECT_EQ(again, written) << kind;
    }
}

TEST_F(ImageStoreTest, ReadBlockVariants)
{
    const Bytes bmp = makeBmp(2, 2, 0x10);  // 70 bytes
    const std::u16string size = u"," + qvr::utf8ToUtf16(std::to_string(bmp.size())) + u"\r\n";
    struct Case {
        const char* what;
        Bytes stream;
        std::vector<int> ids;
        int next;
    };
    const Case cases[] = {
        {"no block: a report without images", StreamBytes().text(u"AE\r\n").b, {}, 0},
        {"records before the start are passed over",
         StreamBytes().text(u"x,y\r\nBS\r\nBS,4\r\n3" + size).raw(bmp).text(u"BE\r\n").b, {3}, 4},
        {"a record of one field inside the block is passed over",
         StreamBytes().text(u"BS,2\r\n7\r\n\r\n1" + size).raw(bmp).text(u"BE\r\n").b, {1}, 2},
        {"the next id moves above every id read",
         StreamBytes().text(u"BS,0\r\n5" + size).raw(bmp).text(u"2" + size).raw(bmp).text(u"BE\r\n").b, {5, 2}, 6},
        {"an image of size 0 has no data",
         StreamBytes().text(u"BS,1\r\n0,0\r\nBE\r\n").b, {0}, 1},
    };
    for (const Case& c : cases) {
        CRQrcIMGL store;
        ASSERT_EQ(readStore(store, c.stream), 0) << c.what;
        ASSERT_EQ(store.GetCount(), static_cast<int>(c.ids.size())) << c.what;
        for (std::size_t i = 0; i < c.ids.size(); ++i)
            EXPECT_EQ(store.GetInfo(static_cast<int>(i))->id, c.ids[i]) << c.what;
        EXPECT_EQ(store.GetNextId(), c.next) << c.what;
    }

    // Ids handed out after reading never meet an id that was read.
    CRQrcIMGL store;
    ASSERT_EQ(readStore(store, cases[3].stream), 0);
    const Bytes other = makeBmp(3, 3, 0x20);
    EXPECT_EQ(store.Add(mallocCopy(other), static_cast<int>(other.size())), 6);
}

TEST_F(ImageStoreTest, ReadRefusesDamagedBlocks)
{
    const Bytes bmp = makeBmp(2, 2, 0x10);  // 70 bytes
    struct Case {
        const char* what;
        Bytes stream;
        int kept;  // images read before the damage
    };
    const Case cases[] = {
        {"the end record is missing", StreamBytes().text(u"BS,1\r\n0,70\r\n").raw(bmp).b, 1},
        {"the image is cut short", StreamBytes().text(u"BS,1\r\n0,70\r\n").raw(Bytes(bmp.begin(), bmp.begin() + 69)).b, 0},
        {"a size far beyond the data", StreamBytes().text(u"BS,1\r\n0,2147483647\r\n").raw(bmp).text(u"BE\r\n").b, 0},
        {"a size beyond the int range", StreamBytes().text(u"BS,1\r\n0,4294967366\r\n").raw(bmp).text(u"BE\r\n").b, 0},
        {"a negative size", StreamBytes().text(u"BS,1\r\n0,-70\r\n").raw(bmp).text(u"BE\r\n").b, 0},
        {"a size that is no number", StreamBytes().text(u"BS,1\r\n0,7x\r\n").raw(bmp).text(u"BE\r\n").b, 0},
        {"an id that is no number",
         StreamBytes().text(u"BS,2\r\n0,70\r\n").raw(bmp).text(u"one,70\r\n").raw(bmp).text(u"BE\r\n").b, 1},
        {"a next id that is no number", StreamBytes().text(u"BS,\r\nBE\r\n").b, 0},
    };
    for (const Case& c : cases) {
        qvr::testing::resetErrorRecord();
        CRQrcIMGL store;
        EXPECT_EQ(readStore(store, c.stream), -1) << c.what;
        EXPECT_LT(RQcGetErrorCode(), 0) << c.what;
        EXPECT_EQ(store.GetCount(), c.kept) << c.what;
    }
}

TEST_F(ImageStoreTest, UndecodableImageIsKeptAndSavedAgain)
{
    const Bytes junk = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
    const Bytes stream = StreamBytes().text(u"BS,1\r\n0,12\r\n").raw(junk).text(u"BE\r\n").b;
    CRQrcIMGL store;
    ASSERT_EQ(readStore(store, stream), 0);
    ASSERT_EQ(store.GetCount(), 1);
    EXPECT_EQ(store.Get(0), nullptr);
    EXPECT_EQ(store.Get(0), nullptr);
    ASSERT_NE(store.GetInfo(0)->data, nullptr);
    store.SetUsed(0);
    Bytes written;
    ASSERT_EQ(writeStore(store, written), 0);
    EXPECT_EQ(written, stream);
}

TEST_F(ImageStoreTest, OnlyUsedImagesAreWritten)
{
    CRQrcIMGL store;
    for (int i = 0; i < 3; ++i) {
        const Bytes b = makeBmp(1 + i, 1, 0x30);
        ASSERT_EQ(store.Add(mallocCopy(b), static_cast<int>(b.size())), i);
    }
    // Items of kind 8 naming images 2 and 0, and one naming none.
    CRQcATTR a, b, c;
    a.SetI(0x15016, 2);
    b.SetI(0x15016, 0);
    CRQcVAR items;
    items.SetElementSize(static_cast<int>(sizeof(CRQcATTR*)));
    for (CRQcATTR* item : {&a, &b, &c}) {
        void* slot = items.Add();
        std::memcpy(slot, &item, sizeof item);
    }
    store.SetUsed(1);  // cleared by MarkUsed
    ASSERT_EQ(store.MarkUsed(items), 0);
    EXPECT_EQ(store.GetInfo(0)->used, 1);
    EXPECT_EQ(store.GetInfo(1)->used, 0);
    EXPECT_EQ(store.GetInfo(2)->used, 1);

    Bytes written;
    ASSERT_EQ(writeStore(store, written), 0);
    CRQrcIMGL back;
    ASSERT_EQ(readStore(back, written), 0);
    ASSERT_EQ(back.GetCount(), 2);
    EXPECT_EQ(back.GetInfo(0)->id, 0);
    EXPECT_EQ(back.GetInfo(1)->id, 2);
    EXPECT_EQ(back.GetNextId(), 3);

    CRQcVAR wrong;  // 4-byte elements: not a list of pointers
    EXPECT_EQ(store.MarkUsed(wrong), -1);
}

TEST_F(ImageStoreTest, WriteFailureIsReported)
{
    CRQrcIMGL store;
    const Bytes b = makeBmp(8, 8, 0x30);
    ASSERT_EQ(store.Add(mallocCopy(b), static_cast<int>(b.size())), 0);
    store.SetUsed(0);
    for (std::size_t limit : {std::size_t(0), std::size_t(20), std::size_t(100), b.size() + 20}) {
        CMemFile file;
        file.SetSizeLimit(limit);
        CRQcFP fp;
        ASSERT_EQ(fp.AttachCFile(&file, CRQcFP::kWriteUtf16Le), 0);
        EXPECT_EQ(store.Write(&fp), -1) << limit;
    }
}

// --- data images for a print-image package -----------------------------------

// A package writer that keeps what it is given.
class FakePackage : public RQrcPackageSink {
public:
    int AddEntry(CRQcFPB& bytes) override
    {
        entries.push_back(contents(bytes));
        return static_cast<int>(entries.size()) - 1;
    }
    int SetData(const char16_t* name, CRQcFPB& csv) override
    {
        if (refuseData)
            return 0;
        data[qvr::utf16ToUtf8(name)] = contents(csv);
        return 1;
    }
    int ProtectLevel(int level) override
    {
        protect = level;
        return 1;
    }

    std::vector<Bytes> entries;
    std::map<std::string, Bytes> data;
    int protect = -1;
    bool refuseData = false;

private:
    static Bytes contents(CRQcFPB& s)
    {
        Bytes b(static_cast<std::size_t>(s.GetLength()));
        s.Seek(0);
        if (!b.empty()) {
            EXPECT_EQ(s.Read(b.data(), static_cast<int>(b.size())), 1);
        }
        return b;
    }
};

// Reads an attribute text (UTF-8) into the report's tree.
void readTree(CRQrcRPT& report, const std::string& utf8)
{
    const std::u16string text = qvr::utf8ToUtf16(utf8);
    CRQcFP in;
    ASSERT_EQ(in.OpenStringReadOnly(text.c_str()), 0);
    report.Init();
    bool complete = false;
    ASSERT_EQ(report.CRQcATTR::Read(&in, 1, &complete), 0);
    ASSERT_TRUE(complete);
}

std::vector<std::string> columnsOf(CRQrcRPT& report, const char16_t* name, int* result = nullptr)
{
    CRQcSTR out;
    const int r = report.SearchImageFields(name, out);
    if (result)
        *result = r;
    std::vector<std::string> v;
    for (int i = 0; i < out.GetCount(); ++i)
        v.push_back(qvr::utf16ToUtf8(out.Get(i)));
    return v;
}

TEST_F(ImageStoreTest, SearchImageFields)
{
    CRQrcRPT report;
    readTree(report, textFixture("report_all_kinds.txt"));
    using V = std::vector<std::string>;
    // The report reads 売上: the section's units give only the items that
    // read the main record (owner 2); the section itself reads 明細: its
    // units give the items of owner 1.
    EXPECT_EQ(columnsOf(report, u"売上"), V({"!qvi!写真"}));
    EXPECT_EQ(columnsOf(report, u"明細"), V({"!qvi!画像ファイル"}));
    EXPECT_EQ(columnsOf(report, u"在庫"), V());

    // Items of the report node and of its units are taken whatever their
    // owner, but only with an owner code; each column once.
    readTree(report, R"(AS
9,10101
LS
AS
5,10005,D
9,10104
LS
AS
1,15006,5
1,1500a,1
5,1500b,a
AE
AS
1,15006,4
1,1500a,7
5,1500b,b
AE
AS
1,15006,5
5,1500b,c
AE
AS
1,15006,4
1,1500a,2
5,1500b,a
AE
AS
1,15006,3
1,1500a,2
5,1500b,d
AE
LE
9,10103
LS
AS
9,10104
LS
AS
1,15006,5
1,1500a,1
5,1500b,e
AE
LE
AE
LE
9,10102
LS
LE
AE
LE
AE
)");
    EXPECT_EQ(columnsOf(report, u"D"), V({"!qvi!a", "!qvi!b", "!qvi!e"}));

    // A report without a section list.
    readTree(report, "AS\n9,10101\nLS\nAS\n5,10005,D\nAE\nLE\nAE\n");
    int result = 0;
    columnsOf(report, u"D", &result);
    EXPECT_EQ(result, -1);
}

// The CSV data the package receives, parsed by Python's csv module.
const char kCsvOracle[] = R"(
import csv, io, sys
text = open(sys.argv[1], 'rb').read()
assert text[:2] == b'\xff\xfe', 'no byte-order mark'
for row in csv.reader(io.StringIO(text[2:].decode('utf-16-le'), newline='')):
    print('|'.join(row))
)";

class PackageExportTest : public ImageStoreTest {
protected:
    void SetUp() override
    {
        ImageStoreTest::SetUp();
        bmp = hexFixture("odd.bmp.hex");
        jpg = hexFixture("gray8.jpg.hex");
        dir.file("odd.bmp", bmp);
        dir.file("gray8.jpg", jpg);
        dir.file("notes.txt", std::string("BM is not enough for a text file"));
        dir.file("notes2.txt", std::string("plain text"));
        readTree(report, R"(AS
9,10101
LS
AS
5,10005,売上
9,10103
LS
AS
9,10104
LS
AS
1,15006,4
1,1500a,2
5,1500b,写真
AE
LE
AE
LE
9,10102
LS
AS
5,10005,明細
9,10103
LS
AS
9,10104
LS
AS
1,15006,5
1,1500a,1
5,1500b,画像ファイル
AE
LE
AE
LE
AE
LE
AE
LE
9,10105
LS
AS
1,10001,5
5,10002,売上
AE
AS
1,10001,5
5,10002,明細
AE
LE
AE
)");
        report.SetDocFile((dir.path() + "/report.qvd").c_str());
    }

    // Adds a data source over CSV text for definition i of list 0x10105.
    _RQRCRPT_DBINFO_* addSource(int i, const std::string& csv)
    {
        auto* info = static_cast<_RQRCRPT_DBINFO_*>(report.GetDbInfo().Add());
        info->source = new CRQcDB;
        // UTF-16LE with a byte-order mark, as the work files are.
        Bytes bytes = {0xFF, 0xFE};
        for (char16_t c : qvr::utf8ToUtf16(csv)) {
            bytes.push_back(static_cast<unsigned char>(c & 0xFF));
            bytes.push_back(static_cast<unsigned char>(c >> 8));
        }
        const std::string path = dir.file("data" + std::to_string(i) + ".csv", bytes);
        EXPECT_EQ(info->source->OpenCsv(path.c_str()), 0);
        CRQcATTRL* defs = nullptr;
        EXPECT_EQ(report.GetCAL(0x10105, &defs), 0);
        info->definition = defs->Get(i);
        for (auto& slot : info->cache)
            slot.record = -1;
        return info;
    }

    std::string csvOf(const std::string& name)
    {
        return runPython(kCsvOracle, {dir.file("out.csv", package.data.at(name))});
    }

    TempDir dir;
    Bytes bmp, jpg;
    CRQrcRPT report;
    FakePackage package;
};

TEST_F(PackageExportTest, FileCellsBecomeSharedEntries)
{
    addSource(0, "伝票,写真\n1,\n");
    addSource(1, "品名,画像ファイル\nA,odd.bmp\nB,gray8.jpg\nC,odd.bmp\nD,notes.txt\nE,\nF,missing.bmp\n"
                 "G,notes2.txt\nH,logo.bmp\n");
    // Names are found in the image folder of the settings too.
    ASSERT_EQ(mkdir((dir.path() + "/images").c_str(), 0700), 0);
    const Bytes logo = makeBmp(3, 2, 0x7F);
    dir.file("images/logo.bmp", logo);
    CRQrcREG settings;
    ASSERT_EQ(settings.Set(5, (dir.path() + "/images").c_str()), 0);
    report.SetReg(&settings);
    ASSERT_EQ(report.SaveImageInfo(&package), 0);

    // odd.bmp is copied once; a file that is no BMP or JPEG is not copied.
    ASSERT_EQ(package.entries.size(), 3u);
    EXPECT_EQ(package.entries[0], bmp);
    EXPECT_EQ(package.entries[1], jpg);
    EXPECT_EQ(package.entries[2], logo);
    EXPECT_EQ(csvOf("明細"),
              "品名|画像ファイル|!qvi!画像ファイル\nA|odd.bmp|#0\nB|gray8.jpg|#1\nC|odd.bmp|#0\nD|notes.txt|\n"
              "E||\nF|missing.bmp|\nG|notes2.txt|\nH|logo.bmp|#2\n");
    EXPECT_EQ(csvOf("売上"), "伝票|写真|!qvi!写真\n1||\n");
    EXPECT_EQ(package.protect, -1);
}

// A cell naming a FIFO (which would wait for a writer for ever) or a
// folder reads nothing and adds no entry.
TEST_F(PackageExportTest, FileCellsNameRegularFilesOnly)
{
    addSource(0, "伝票,写真\n1,\n");
    ASSERT_EQ(mkfifo((dir.path() + "/pipe.bmp").c_str(), 0600), 0);
    ASSERT_EQ(mkdir((dir.path() + "/folder.jpg").c_str(), 0700), 0);
    addSource(1, "品名,画像ファイル\nA,pipe.bmp\nB,folder.jpg\nC,odd.bmp\n");
    ASSERT_EQ(report.SaveImageInfo(&package), 0);
    ASSERT_EQ(package.entries.size(), 1u);
    EXPECT_EQ(package.entries[0], bmp);
    EXPECT_EQ(csvOf("明細"), "品名|画像ファイル|!qvi!画像ファイル\nA|pipe.bmp|\nB|folder.jpg|\nC|odd.bmp|#0\n");
}

TEST_F(PackageExportTest, SideFileCellsAreCopied)
{
    // The work-file pair of a database snapshot: cells point into the side
    // file, where each value is a 4-byte length and the bytes.
    Bytes side(4);
    put32(side, 0, static_cast<std::uint32_t>(jpg.size()));
    side.insert(side.end(), jpg.begin(), jpg.end());
    const std::size_t second = side.size();
    side.resize(second + 4);
    put32(side, second, static_cast<std::uint32_t>(bmp.size()));
    side.insert(side.end(), bmp.begin(), bmp.end());
    const std::string sidePath = dir.file("side.bin", side);

    _RQRCRPT_DBINFO_* info = addSource(0, "伝票,写真\n1,#QvrBiNaRy_OfFsEt=0\n2,#QvrBiNaRy_OfFsEt=" +
                                              std::to_string(second) + "\n3,#QvrBiNaRy_OfFsEt=0\n" +
                                              "4,#QvrBiNaRy_OfFsEt=99999\n");
    info->side = std::fopen(sidePath.c_str(), "rb");
    ASSERT_NE(info->side, nullptr);
    addSource(1, "品名,画像ファイル\n");
    ASSERT_EQ(report.SaveImageInfo(&package), 0);
    ASSERT_EQ(package.entries.size(), 2u);
    EXPECT_EQ(package.entries[0], jpg);
    EXPECT_EQ(package.entries[1], bmp);
    EXPECT_EQ(csvOf("売上"), "伝票|写真|!qvi!写真\n1|#QvrBiNaRy_OfFsEt=0|#0\n2|#QvrBiNaRy_OfFsEt=" +
                                std::to_string(second) + "|#1\n3|#QvrBiNaRy_OfFsEt=0|#0\n4|#QvrBiNaRy_OfFsEt=99999|\n");
    EXPECT_EQ(csvOf("明細"), "品名|画像ファイル|!qvi!画像ファイル\n");
}

// The package writer's sink over a real package container: entries and
// data are added compressed and shared when equal.
class ContainerPackage : public RQrcPackageSink {
public:
    int AddEntry(CRQcFPB& bytes) override { return fpi.AddEntry(&bytes, 1, 1); }
    int SetData(const char16_t* name, CRQcFPB& csv) override
    {
        const int n = fpi.AddEntry(&csv, 1, 1);
        data[qvr::utf16ToUtf8(name)] = n;
        return n < 0 ? 0 : 1;
    }
    int ProtectLevel(int) override { return 1; }

    CRQcFPI fpi;
    std::map<std::string, int> data;
};

Bytes entryOf(CRQcFPI& fpi, int i)
{
    CRQcFPB out;
    EXPECT_EQ(fpi.ReadEntry(i, &out, 1), 1) << i;
    const unsigned char* p = out.GetBuffer();
    return p ? Bytes(p, p + out.GetBufferSize()) : Bytes();
}

// Two sources naming the same image file: one entry of the package, named
// by both data entries.
TEST_F(PackageExportTest, ImageSharedByTwoSourcesIsOneEntry)
{
    addSource(0, "伝票,写真\n1,gray8.jpg\n2,odd.bmp\n");
    addSource(1, "品名,画像ファイル\nA,odd.bmp\nB,gray8.jpg\n");
    ContainerPackage sink;
    const std::string path = dir.path() + "/shared.qvd";
    ASSERT_EQ(sink.fpi.Create("QVR_IMG ", qvr::utf8ToUtf16(path).c_str(), 0), 1);
    ASSERT_EQ(report.SaveImageInfo(&sink), 0);
    ASSERT_EQ(sink.fpi.CloseWrite(0), 1);

    CRQcFPI fpi;
    ASSERT_EQ(fpi.Open("QVR_IMG ", qvr::utf8ToUtf16(path).c_str()), 1);
    ASSERT_EQ(fpi.GetCount(), 4);  // the JPEG, the BMP and two data entries
    EXPECT_EQ(fpi.GetEntryType(0), CRQcFPI::kKindJpeg);  // stored raw
    EXPECT_EQ(fpi.GetEntryType(1), CRQcFPI::kKindQz1);   // BMP compressed
    EXPECT_EQ(entryOf(fpi, 0), jpg);
    EXPECT_EQ(entryOf(fpi, 1), bmp);
    EXPECT_EQ(runPython(kCsvOracle, {dir.file("a.csv", entryOf(fpi, sink.data.at("売上")))}),
              "伝票|写真|!qvi!写真\n1|gray8.jpg|#0\n2|odd.bmp|#1\n");
    EXPECT_EQ(runPython(kCsvOracle, {dir.file("b.csv", entryOf(fpi, sink.data.at("明細")))}),
              "品名|画像ファイル|!qvi!画像ファイル\nA|odd.bmp|#1\nB|gray8.jpg|#0\n");
}

// With a package attached, "#" and a number name an entry of that package,
// which is copied into the new one; a name or a number it does not hold
// gives an empty cell.
TEST_F(PackageExportTest, CellsNameEntriesOfTheAttachedPackage)
{
    const std::string attached = dir.path() + "/attached.qvd";
    {
        CRQcFPI fpi;
        ASSERT_EQ(fpi.Create("QVR_IMG ", qvr::utf8ToUtf16(attached).c_str(), 0), 1);
        ASSERT_EQ(fpi.AddEntryData(bmp.data(), static_cast<int>(bmp.size()), 1, 1), 0);
        ASSERT_EQ(fpi.AddEntryData(jpg.data(), static_cast<int>(jpg.size()), 1, 1), 1);
        ASSERT_EQ(fpi.CloseWrite(0), 1);
    }
    CRQcFPI fpi;
    ASSERT_EQ(fpi.Open("QVR_IMG ", qvr::utf8ToUtf16(attached).c_str()), 1);
    report.SetImageFpi(&fpi);
    addSource(0, "伝票,写真\n1,#1\n2,#0\n3,#1\n4,#7\n5,odd.bmp\n6,#x\n");
    addSource(1, "品名,画像ファイル\n");
    ASSERT_EQ(report.SaveImageInfo(&package), 0);
    report.SetImageFpi(nullptr);
    ASSERT_EQ(package.entries.size(), 2u);
    EXPECT_EQ(package.entries[0], jpg);
    EXPECT_EQ(package.entries[1], bmp);  // expanded again
    EXPECT_EQ(csvOf("売上"), "伝票|写真|!qvi!写真\n1|#1|#0\n2|#0|#1\n3|#1|#0\n4|#7|\n5|odd.bmp|\n6|#x|\n");
}

TEST_F(PackageExportTest, Failures)
{
    {
        addSource(0, "a\n1\n");
        auto* closed = static_cast<_RQRCRPT_DBINFO_*>(report.GetDbInfo().Add());
        closed->definition = nullptr;
        EXPECT_EQ(report.SaveImageInfo(&package), -1);
    }
    report.GetDbInfo().Init(0);
    {
        _RQRCRPT_DBINFO_* info = addSource(0, "a\n1\n");
        CRQcATTR nameless;
        info->definition = &nameless;
        EXPECT_EQ(report.SaveImageInfo(&package), -1);
        info->definition = nullptr;
    }
    report.GetDbInfo().Init(0);
    addSource(0, "a\n1\n");
    package.refuseData = true;
    EXPECT_EQ(report.SaveImageInfo(&package), -1);
    EXPECT_EQ(report.SaveImageInfo(nullptr), -1);
}

}  // namespace
