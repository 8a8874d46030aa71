// The print-image package container.
//
// Written packages are read back by an independent Python reader made from
// the layout (fpi_reader.py), which also expands QZ1 entries with the
// independent QZ1 decoder; a JPEG entry is decoded by djpeg. Hostile
// headers and entry tables are a table of byte patches on a good package.
#include "core/fpi.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "core/byte_stream.h"
#include "core/data_source.h"
#include "core/lzss.h"
#include "platform/text/codepage.h"
#include "support/command_output.h"
#include "support/temp_dir.h"

namespace {

using qvr::testsupport::commandOutput;
using qvr::testsupport::TempDir;
using Bytes = std::string;

constexpr const char* kSig = "QVR_IMG ";
const std::string kReader = QVR_TEST_FIXTURES "/../fpi_reader.py";

const bool kCodePage = (setenv("QVR_CODEPAGE", "CP932", 1), true);

std::u16string u16(const std::string& path) { return qvr::utf8ToUtf16(path); }

Bytes readFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

Bytes utf16le(const std::u16string& text)
{
    Bytes out = "\xFF\xFE";
    for (char16_t c : text) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
    return out;
}

Bytes qz1(const Bytes& in)
{
    CRQcFPB src, dst;
    src.AttachMemory(in.data(), static_cast<int>(in.size()));
    CRQcLZSS coder;
    EXPECT_EQ(coder.Encode(&src, &dst), 1);
    return Bytes(reinterpret_cast<const char*>(dst.GetBuffer()), static_cast<std::size_t>(dst.GetBufferSize()));
}

Bytes bufferOf(CRQcFPB& s)
{
    const unsigned char* p = s.GetBuffer();
    return p ? Bytes(reinterpret_cast<const char*>(p), static_cast<std::size_t>(s.GetBufferSize())) : Bytes();
}

std::int32_t le32(const Bytes& b, std::size_t at)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return static_cast<std::int32_t>(v);
}

void putLe32(Bytes& b, std::size_t at, std::int32_t value)
{
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<char>(static_cast<std::uint32_t>(value) >> (8 * i));
}

// A 24-bit BMP file of w x h pixels in horizontal stripes.
Bytes makeBmp(int w, int h)
{
    const int row = (w * 3 + 3) / 4 * 4;
    Bytes b(54, '\0');
    b[0] = 'B';
    b[1] = 'M';
    putLe32(b, 2, 54 + row * h);
    putLe32(b, 10, 54);
    putLe32(b, 14, 40);
    putLe32(b, 18, w);
    putLe32(b, 22, h);
    b[26] = 1;
    b[28] = 24;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < row; ++x)
            b += static_cast<char>(x < w * 3 ? (y * 16) & 0xFF : 0);
    return b;
}

// A JPEG file made by cjpeg from a 16 x 8 gradient.
Bytes makeJpeg(const TempDir& dir)
{
    Bytes ppm = "P6\n16 8\n255\n";
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            ppm += Bytes{static_cast<char>(x * 16), static_cast<char>(y * 32), static_cast<char>(128)};
    const std::string in = dir.file("g.ppm", ppm);
    const std::string out = dir.path() + "/g.jpg";
    EXPECT_EQ(std::system(("cjpeg -quality 90 -outfile " + out + " " + in).c_str()), 0);
    return readFile(out);
}

Bytes csvText()
{
    return utf16le(u"name,qty,memo\r\n\"a,b\",1,\"say \"\"hi\"\"\"\r\n売上,2,伝票\r\n請求書,3,\r\n");
}

struct Entries {
    std::vector<Bytes> stored;    // entry bytes as the reader found them
    std::vector<std::string> kinds;
    std::string summary;
};

// Runs the independent reader; fails the test when it refuses the package.
Entries pythonRead(const TempDir& dir, const std::string& package)
{
    const std::string out = dir.path() + "/py";
    std::system(("rm -rf " + out + " && mkdir " + out).c_str());
    int status = 0;
    const std::string text =
        commandOutput(std::string(QVR_PYTHON) + " " + kReader + " " + package + " " + out + " 2>&1", &status);
    EXPECT_EQ(status, 0) << text;
    Entries e;
    std::istringstream lines(text);
    std::getline(lines, e.summary);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream f(line);
        int i = 0, offset = 0, length = 0;
        std::string kind;
        f >> i >> offset >> length >> kind;
        e.kinds.push_back(kind);
        e.stored.push_back(readFile(out + "/" + std::to_string(i) + (kind == "qz1" ? ".dec" : ".raw")));
    }
    return e;
}

// A package of the given entries, each added compressed and de-duplicated.
std::string writePackage(const TempDir& dir, const std::string& name, const std::vector<Bytes>& entries)
{
    const std::string path = dir.path() + "/" + name;
    CRQcFPI fpi;
    EXPECT_EQ(fpi.Create(kSig, u16(path).c_str(), 0), 1);
    for (const Bytes& e : entries)
        EXPECT_GE(fpi.AddEntryData(e.data(), static_cast<int>(e.size()), 1, 1), 0);
    EXPECT_EQ(fpi.CloseWrite(0), 1);
    return path;
}

TEST(Fpi, WrittenPackageMatchesTheIndependentReader)
{
    TempDir dir("qvr_fpi_");
    const Bytes csv = csvText();
    const Bytes jpeg = makeJpeg(dir);
    const Bytes bmp = makeBmp(20, 10);
    const Bytes plain = "plain bytes, stored as they are";
    const Bytes packed = qz1(Bytes(3000, 'x') + "tail");
    const std::string bmpFile = dir.file("a.bmp", bmp);
    ASSERT_EQ(jpeg.substr(0, 2), "\xFF\xD8");

    const std::string path = dir.path() + "/p.qvd";
    CRQcFPI fpi;
    ASSERT_EQ(fpi.Create(kSig, u16(path).c_str(), 0), 1);
    EXPECT_EQ(fpi.GetState(), CRQcFPI::kWriting);
    EXPECT_EQ(fpi.AddEntryData(csv.data(), static_cast<int>(csv.size()), 1, 1), 0);
    EXPECT_EQ(fpi.AddEntryData(jpeg.data(), static_cast<int>(jpeg.size()), 1, 1), 1);  // JPEG: stored raw
    EXPECT_EQ(fpi.AddEntryFile(u16(bmpFile).c_str(), 1, 1), 2);
    EXPECT_EQ(fpi.AddEntryData(bmp.data(), static_cast<int>(bmp.size()), 1, 1), 2);  // the same bytes: shared
    EXPECT_EQ(fpi.AddEntryData(csv.data(), static_cast<int>(csv.size()), 1, 0), 3);  // no de-duplication
    EXPECT_EQ(fpi.AddEntryData(plain.data(), static_cast<int>(plain.size()), 0, 1), 4);
    EXPECT_EQ(fpi.AddEntryData(packed.data(), static_cast<int>(packed.size()), 1, 1), 5);  // already QZ1
    EXPECT_EQ(fpi.AddEntryData(plain.data(), 0, 1, 1), -1);  // nothing to store
    ASSERT_EQ(fpi.CloseWrite(0), 1);
    EXPECT_EQ(fpi.GetState(), CRQcFPI::kClosed);

    // Header bytes 12 to 27: size, table offset, count and N.
    const Bytes file = readFile(path);
    EXPECT_EQ(le32(file, 12), static_cast<std::int32_t>(file.size()));
    EXPECT_EQ(le32(file, 16), static_cast<std::int32_t>(file.size()) - 8 * 6);
    EXPECT_EQ(le32(file, 20), 6);
    EXPECT_EQ(le32(file, 24), 0);
    EXPECT_EQ(CRQcFPI::GetFileType(u16(path).c_str(), kSig), CRQcFPI::kKindSignature);

    const Entries py = pythonRead(dir, path);
    ASSERT_EQ(py.kinds, (std::vector<std::string>{"qz1", "raw", "qz1", "qz1", "raw", "qz1"})) << py.summary;
    const std::vector<Bytes> expanded = {csv, jpeg, bmp, csv, plain, Bytes(3000, 'x') + "tail"};
    for (std::size_t i = 0; i < expanded.size(); ++i)
        EXPECT_EQ(py.stored[i], expanded[i]) << "entry " << i;
    // The stored JPEG entry is a whole JPEG file.
    const std::string jpegOut = dir.file("entry1.jpg", py.stored[1]);
    const Bytes decoded = commandOutput("djpeg -pnm " + jpegOut);
    EXPECT_EQ(decoded.substr(0, 11), "P6\n16 8\n255") << decoded.substr(0, 20);
    EXPECT_EQ(decoded.size(), 11 + 1 + 16 * 8 * 3u);

    // Our own reader gives the same, and the stored form without decompressing.
    ASSERT_EQ(fpi.Open(kSig, u16(path).c_str()), 1);
    EXPECT_EQ(fpi.GetState(), CRQcFPI::kReading);
    EXPECT_EQ(fpi.GetVersion(), 1);
    ASSERT_EQ(fpi.GetCount(), 6);
    for (int i = 0; i < 6; ++i) {
        CRQcFPB out;
        ASSERT_EQ(fpi.ReadEntry(i, &out, 1), 1) << i;
        EXPECT_EQ(bufferOf(out), expanded[static_cast<std::size_t>(i)]) << i;
    }
    CRQcFPB stored;
    ASSERT_EQ(fpi.ReadEntry(5, &stored, 0), 1);
    EXPECT_EQ(bufferOf(stored), packed);
    EXPECT_EQ(fpi.GetEntryType(1), CRQcFPI::kKindJpeg);
    EXPECT_EQ(fpi.GetEntryType(4), CRQcFPI::kKindOther);
    CRQcFPB none;
    EXPECT_EQ(fpi.ReadEntry(6, &none, 1), 0);
    EXPECT_EQ(fpi.ReadEntry(-1, &none, 1), 0);
}

TEST(Fpi, IndexTableAndEmptyPackage)
{
    TempDir dir("qvr_fpi_");
    const std::string path = dir.path() + "/n.qvd";
    CRQcFPI fpi;
    ASSERT_EQ(fpi.Create(kSig, u16(path).c_str(), 3), 1);
    EXPECT_EQ(fpi.AddEntryData("abc", 3, 0, 0), 0);
    ASSERT_EQ(fpi.CloseWrite(0), 1);
    const Entries py = pythonRead(dir, path);
    EXPECT_EQ(py.summary, "entries 1 index 3 table 43");
    ASSERT_EQ(fpi.Open(kSig, u16(path).c_str()), 1);
    EXPECT_EQ(fpi.GetIndexCount(), 3);
    EXPECT_EQ(fpi.GetEntry(0)->offset, 40);

    const std::string empty = writePackage(dir, "e.qvd", {});
    EXPECT_EQ(pythonRead(dir, empty).summary, "entries 0 index 0 table 28");
    ASSERT_EQ(fpi.Open(kSig, u16(empty).c_str()), 1);
    EXPECT_EQ(fpi.GetCount(), 0);
}

TEST(Fpi, DiscardedPackagesLeaveNoFile)
{
    TempDir dir("qvr_fpi_");
    const std::string path = dir.path() + "/d.qvd";
    CRQcFPI fpi;
    EXPECT_EQ(fpi.Create("QVR_IMG", u16(path).c_str(), 0), 0);  // seven characters
    EXPECT_FALSE(exists(path));
    ASSERT_EQ(fpi.Create(kSig, u16(path).c_str(), 0), 1);
    fpi.AddEntryData("abc", 3, 1, 1);
    fpi.Close();
    EXPECT_FALSE(exists(path));
    ASSERT_EQ(fpi.Create(kSig, u16(path).c_str(), 0), 1);
    EXPECT_EQ(fpi.CloseWrite(1), 0);
    EXPECT_FALSE(exists(path));
    {
        CRQcFPI dropped;
        ASSERT_EQ(dropped.Create(kSig, u16(path).c_str(), 0), 1);
    }
    EXPECT_FALSE(exists(path));
}

TEST(Fpi, LargeInputIsCompressedThroughAWorkFile)
{
    TempDir dir("qvr_fpi_");
    const std::string work = dir.path() + "/tmp";
    ::mkdir(work.c_str(), 0700);
    const char* oldTmp = std::getenv("TMPDIR");
    const std::string saved = oldTmp ? oldTmp : "";
    setenv("TMPDIR", work.c_str(), 1);

    Bytes big;
    for (int i = 0; big.size() <= static_cast<std::size_t>(CRQcFPI::kMemoryScratchLimit); ++i)
        big += "record " + std::to_string(i % 977) + ",売上,伝票\r\n";
    const std::string path = writePackage(dir, "big.qvd", {big, big});
    CRQcFPI fpi;
    ASSERT_EQ(fpi.Open(kSig, u16(path).c_str()), 1);
    EXPECT_EQ(fpi.GetCount(), 1);  // the second copy is the first entry again
    CRQcFPB out;
    ASSERT_EQ(fpi.ReadEntry(0, &out, 1), 1);
    EXPECT_TRUE(bufferOf(out) == big);
    EXPECT_LT(fpi.GetEntry(0)->length, static_cast<int>(big.size()) / 4);
    // The work file is gone.
    EXPECT_EQ(commandOutput("ls -A " + work), "");
    if (oldTmp)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

// A good package of two entries and patches that each break one promise
// of the header or the entry table.
TEST(Fpi, HostileHeadersAndTablesAreRefused)
{
    TempDir dir("qvr_fpi_");
    const std::string good = writePackage(dir, "good.qvd", {Bytes(100, 'a'), "second entry"});
    const Bytes base = readFile(good);
    const std::int32_t table = le32(base, 16);
    const std::size_t e0 = static_cast<std::size_t>(table), e1 = e0 + 8;
    const std::int32_t intoTable = table - le32(base, e1) + 1;
    struct Case {
        const char* what;
        std::vector<std::pair<std::size_t, std::int32_t>> patches;
        std::size_t cut;  // bytes removed from the end
        int opens;
    };
    const Case cases[] = {
        {"unchanged", {}, 0, 1},
        {"size field and version are not checked", {{8, 2}, {12, 5}}, 0, 1},
        {"signature", {{4, 0x5F474D49}}, 0, 0},
        {"shorter than the header", {}, base.size() - 27, 0},
        {"negative N", {{24, -1}}, 0, 0},
        {"N runs into the table", {{24, (table - 28) / 4 + 1}}, 0, 0},
        {"huge N", {{24, 0x7FFFFFFF}}, 0, 0},
        {"negative table offset", {{16, -8}}, 0, 0},
        {"table past the end", {{16, table + 1}}, 0, 0},
        {"table inside the header", {{16, 20}, {20, 0}}, 0, 0},
        {"negative count", {{20, -1}}, 0, 0},
        {"count past the end", {{20, 3}}, 0, 0},
        {"huge count", {{20, 0x7FFFFFFF}}, 0, 0},
        {"entry table cut short", {}, 4, 0},
        {"entry inside the header", {{e0, 27}}, 0, 0},
        {"entry runs into the table", {{e1 + 4, intoTable}}, 0, 0},
        {"negative length", {{e1 + 4, -1}}, 0, 0},
        {"offset past the table", {{e1, table}, {e1 + 4, 1}}, 0, 0},
        {"offset and length overflow", {{e1, 0x7FFFFFF0}, {e1 + 4, 0x7FFFFFF0}}, 0, 0},
    };
    for (const Case& c : cases) {
        Bytes b = base;
        for (auto [at, value] : c.patches)
            putLe32(b, at, value);
        b.resize(b.size() - c.cut);
        const std::string path = dir.file("hostile.qvd", b);
        CRQcFPI fpi;
        EXPECT_EQ(fpi.Open(kSig, u16(path).c_str()), c.opens) << c.what;
        if (c.opens == 0) {
            EXPECT_EQ(fpi.GetState(), CRQcFPI::kClosed) << c.what;
            EXPECT_EQ(fpi.GetCount(), 0) << c.what;
        }
    }
    CRQcFPI fpi;
    EXPECT_EQ(fpi.Open(kSig, u16(dir.path() + "/missing.qvd").c_str()), 0);
}

// An entry in the QZ1 form that cannot be expanded whole fails; its stored
// bytes are never appended to what was expanded.
TEST(Fpi, BrokenQz1EntryFailsWithoutItsStoredBytes)
{
    TempDir dir("qvr_fpi_");
    Bytes text;
    for (int i = 0; i < 400; ++i)
        text += "line " + std::to_string(i) + " of the data\n";
    const Bytes whole = qz1(text);
    Bytes forged = whole;
    putLe32(forged, 3, -1);  // declares 4 GB
    Bytes ahead = whole;
    ahead[7] = static_cast<char>(ahead[7] & 0x7F);  // the first code becomes a match with nothing before it
    struct Case {
        const char* what;
        Bytes entry;
        int shortenBy;  // bytes taken off the entry's length in the table
    };
    const Case cases[] = {
        {"stream cut in the middle", whole.substr(0, whole.size() / 2), 0},
        {"declared length beyond what the bits can give", forged, 0},
        {"reference ahead of the data", ahead, 0},
        {"stream runs past its entry", whole, 1},
    };
    for (const Case& c : cases) {
        const std::string path = dir.path() + "/broken.qvd";
        {
            CRQcFPI fpi;
            ASSERT_EQ(fpi.Create(kSig, u16(path).c_str(), 0), 1);
            ASSERT_EQ(fpi.AddEntryData(c.entry.data(), static_cast<int>(c.entry.size()), 0, 0), 0);
            ASSERT_EQ(fpi.AddEntryData(whole.data(), static_cast<int>(whole.size()), 0, 0), 1);
            ASSERT_EQ(fpi.CloseWrite(0), 1);
        }
        Bytes b = readFile(path);
        const std::size_t at = static_cast<std::size_t>(le32(b, 16)) + 4;
        putLe32(b, at, le32(b, at) - c.shortenBy);
        dir.file("broken.qvd", b);

        CRQcFPI fpi;
        ASSERT_EQ(fpi.Open(kSig, u16(path).c_str()), 1) << c.what;
        CRQcFPB out;
        EXPECT_EQ(fpi.ReadEntry(0, &out, 1), 0) << c.what;
        const Bytes got = bufferOf(out);
        EXPECT_LE(got.size(), text.size()) << c.what;
        EXPECT_EQ(got.find("QZ1"), Bytes::npos) << c.what;
        EXPECT_EQ(text.compare(0, got.size(), got), 0) << c.what << ": not a prefix";
        // Without decompressing the stored bytes come back as they are.
        CRQcFPB raw;
        EXPECT_EQ(fpi.ReadEntry(0, &raw, 0), 1) << c.what;
        EXPECT_EQ(bufferOf(raw), c.entry.substr(0, c.entry.size() - static_cast<std::size_t>(c.shortenBy)));
        // Into a file: the file goes again.
        const std::string target = dir.path() + "/entry.bin";
        EXPECT_EQ(fpi.ReadEntryFile(0, u16(target).c_str(), 1), 0) << c.what;
        EXPECT_FALSE(exists(target)) << c.what;
        // The next entry is unharmed.
        EXPECT_EQ(fpi.ReadEntryFile(1, u16(target).c_str(), 1), 1) << c.what;
        EXPECT_EQ(readFile(target), text) << c.what;
    }
}

TEST(Fpi, FileTypes)
{
    TempDir dir("qvr_fpi_");
    struct Case {
        const char* what;
        Bytes head;
        int kind;
    };
    const Case cases[] = {
        {"JPEG", Bytes("\xFF\xD8\xFF\xE0") + Bytes(8, 'x'), CRQcFPI::kKindJpeg},
        {"BMP", "BM" + Bytes(10, '\0'), CRQcFPI::kKindBmp},
        {"QZ1", "QZ1" + Bytes(9, '\0'), CRQcFPI::kKindQz1},
        {"package", Bytes(kSig) + Bytes(4, '\0'), CRQcFPI::kKindSignature},
        {"package signature cut", "QVR_IMG_" + Bytes(4, '\0'), CRQcFPI::kKindOther},
        {"other", Bytes(12, 'z'), CRQcFPI::kKindOther},
        {"shorter than 12 bytes", "BM" + Bytes(9, '\0'), CRQcFPI::kKindOther},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file("t.bin", c.head);
        EXPECT_EQ(CRQcFPI::GetFileType(u16(path).c_str(), kSig), c.kind) << c.what;
        CRQcFPB s;
        s.Write("ab", 2);
        s.Write(c.head.data(), static_cast<int>(c.head.size()));
        s.Seek(2);
        EXPECT_EQ(CRQcFPI::GetStreamType(&s, kSig), c.kind) << c.what;
        EXPECT_EQ(s.Tell(), 2) << c.what;
    }
    EXPECT_EQ(CRQcFPI::GetFileType(u16(dir.path() + "/none").c_str(), kSig), CRQcFPI::kKindOther);
    // A FIFO nobody writes to and a folder: kind 0 at once.
    const std::string fifo = dir.path() + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(CRQcFPI::GetFileType(u16(fifo).c_str(), kSig), CRQcFPI::kKindOther);
    EXPECT_EQ(CRQcFPI::GetFileType(u16(dir.path()).c_str(), kSig), CRQcFPI::kKindOther);
}

TEST(Fpi, CsvSourceReadsItsDataFromAnEntry)
{
    TempDir dir("qvr_fpi_");
    const std::string path = writePackage(dir, "csv.qvd", {csvText(), Bytes("QZ1\x50\0\0\0\x80\0\0\0\0", 12)});
    CRQcFPI fpi;
    ASSERT_EQ(fpi.Open(kSig, u16(path).c_str()), 1);
    CRQcDB db;
    ASSERT_EQ(db.OpenCsvFpi(fpi, 0), 0);
    ASSERT_EQ(db.GetRecordCount(), 3);
    EXPECT_EQ(std::u16string(db.GetFieldName(2)), u"memo");
    const std::vector<std::vector<std::u16string>> want = {
        {u"a,b", u"1", u"say \"hi\""}, {u"売上", u"2", u"伝票"}, {u"請求書", u"3", u""}};
    for (int r = 0; r < 3; ++r) {
        ASSERT_EQ(db.Move(r), 0);
        for (int f = 0; f < 3; ++f)
            EXPECT_EQ(std::u16string(db.GetValueText(f)), want[r][f]) << r << "," << f;
    }
    EXPECT_EQ(db.OpenCsvFpi(fpi, 2), -1);
    EXPECT_EQ(db.IsOpen(), 0);
    EXPECT_EQ(db.OpenCsvFpi(fpi, 1), -1);  // a QZ1 entry that does not expand
    EXPECT_EQ(db.IsOpen(), 0);
}

TEST(Fpi, ProbeListsEntriesAndTheScript)
{
    TempDir dir("qvr_fpi_");
    const Bytes script = utf16le(u"SetDateTime,2001/02/03 04:05:06\r\nSetTitle,\"売上 一覧\"\r\n");
    const Bytes jpeg = makeJpeg(dir);
    const std::string path = writePackage(dir, "s.qvd", {jpeg, Bytes(500, 'q'), script});
    const std::string probe = std::string(QVR_TOOLS_DIR) + "/qvrprobe package list ";
    int status = 0;
    const std::string out = commandOutput(probe + path, &status);
    EXPECT_EQ(status, 0) << out;
    const Bytes file = readFile(path);
    const std::string table = std::to_string(le32(file, 16));
    const std::string jpegLength = std::to_string(jpeg.size());
    const std::string want = "signature \"QVR_IMG \"\nversion 1\nsize " + std::to_string(file.size()) +
                             "\ntable " + table + "\nentries 3\nindex 0\nentry 0 offset 28 length " + jpegLength +
                             " kind jpeg\nentry 1 offset " + std::to_string(28 + jpeg.size());
    EXPECT_EQ(out.substr(0, want.size()), want) << out;
    EXPECT_NE(out.find("kind qz1 original 500\n"), std::string::npos) << out;
    EXPECT_NE(out.find("script\nSetDateTime,2001/02/03 04:05:06\r\nSetTitle,\"売上 一覧\"\r\n"), std::string::npos)
        << out;
    commandOutput(probe + dir.file("x.bin", Bytes(40, 'x')) + " 2>/dev/null", &status);
    EXPECT_NE(status, 0);
}

}  // namespace
