// Print-image packages: a report set saved as a package and opened again,
// the script lines as Python's csv module reads them, the script reader's
// keywords and failures, and the image auto-save names.
//
// The package bytes are checked by the independent reader written from
// the layout (tests/core/fpi_reader.py), which also expands the QZ1
// entries with the independent QZ1 decoder.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/byte_stream.h"
#include "core/convert.h"
#include "core/error_list.h"
#include "core/fpi.h"
#include "engine/command.h"
#include "engine/package_writer.h"
#include "engine/registry_settings.h"
#include "engine/report.h"
#include "engine/report_codes.h"
#include "engine/report_doc.h"
#include "engine/report_set.h"
#include "platform/gdi/recording_device.h"
#include "platform/text/codepage.h"
#include "render/dc.h"
#include "render/dc_out.h"
#include "support/bmp_file.h"
#include "support/command_output.h"
#include "support/temp_dir.h"

// A stand-in for close(2) in this program: while a name is armed, closing
// the descriptor of the empty file under that name replaces the name with
// a symbolic link, as another local user could between a program's
// reserving a file name and its opening the name again.
std::string g_plantAt, g_plantTarget;

extern "C" int close(int fd)
{
    static const auto next = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "close"));
    struct stat open {}, named {};
    const bool plant = !g_plantAt.empty() && ::fstat(fd, &open) == 0 && S_ISREG(open.st_mode) && open.st_size == 0 &&
                       ::lstat(g_plantAt.c_str(), &named) == 0 && named.st_ino == open.st_ino &&
                       named.st_dev == open.st_dev;
    const int result = next(fd);
    if (plant) {
        ::unlink(g_plantAt.c_str());
        if (::symlink(g_plantTarget.c_str(), g_plantAt.c_str()) != 0)
            std::abort();
        g_plantAt.clear();
    }
    return result;
}

namespace {

namespace fs = std::filesystem;
using qvr::testsupport::commandOutput;
using qvr::testsupport::makeBmpFile;
using Bytes = std::string;

const bool kCodePage = (setenv("QVR_CODEPAGE", "CP932", 1), true);
const std::string kReader = QVR_TEST_FIXTURES "/../../core/fpi_reader.py";

class TempDir : public qvr::testsupport::TempDir {
public:
    TempDir() : qvr::testsupport::TempDir("qvr_pkg_") {}
};

std::string ansi(const std::string& utf8) { return qvr::systemCodePage().encode(qvr::utf8ToUtf16(utf8)); }
std::string utf8(const char16_t* s) { return s != nullptr ? qvr::utf16ToUtf8(s) : std::string("(null)"); }

std::string firstMessage(const CRQcERR& errors)
{
    const char16_t* m = errors.GetErrorMessage(0);
    return m != nullptr ? qvr::utf16ToUtf8(m) : std::string();
}

Bytes readFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

std::string utf16le(const std::u16string& text, bool mark = true)
{
    std::string out = mark ? std::string("\xFF\xFE") : std::string();
    for (char16_t c : text) {
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>(c >> 8));
    }
    return out;
}

std::string runPython(const TempDir& dir, const std::string& script, const std::string& args)
{
    const std::string path = dir.file("oracle.py", script);
    int status = 0;
    std::string out = commandOutput(std::string(QVR_PYTHON) + " '" + path + "' " + args + " 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    return out;
}

CRQcATTRL* listOf(CRQcATTR* node, int code)
{
    CRQcATTRL* list = nullptr;
    if (node->GetCAL(code, &list) != 0 || list == nullptr) {
        node->SetCAL(code, new CRQcATTRL);
        node->GetCAL(code, &list);
    }
    return list;
}

CRQcATTR* addItem(CRQcATTR* owner, int kind, int x, int y)
{
    CRQcATTR* item = listOf(owner, RQRC_LIST_ITEMS)->Add();
    item->SetI(RQRC_NODE_KIND, RQRC_KIND_ITEM);
    item->SetI(RQRC_ITEM_KIND, kind);
    item->SetI(RQRC_ITEM_X, x);
    item->SetI(RQRC_ITEM_Y, y);
    item->SetI(RQRC_ITEM_WIDTH, 4000);
    item->SetI(RQRC_ITEM_HEIGHT, 300);
    return item;
}

// A report file over the CSV data named dataName (fields k, id, pic): a
// detail line per record with the id and the image file pic names, 26
// lines to a page.
std::string writeReport(const TempDir& dir, const std::string& name, const char16_t* dataName, int records)
{
    std::string csv = "k,id,pic\n";
    for (int i = 0; i < records; ++i)
        csv += "x,r" + std::to_string(i) + "," + (i % 3 == 0 ? "a.bmp" : i % 3 == 1 ? "b.bmp" : "") + "\n";
    const std::string csvPath = dir.file(name + ".csv", csv);
    dir.file("a.bmp", makeBmpFile(4, 3, 0x40));
    dir.file("b.bmp", makeBmpFile(2, 5, 0xC0));

    CRQrcDOC doc(nullptr, nullptr);
    CRQrcRPT& report = doc.GetReport();
    CRQcATTR* root = &report;
    root->SetI(RQRC_NODE_KIND, RQRC_KIND_ROOT);
    CRQcATTR* part = listOf(root, RQRC_LIST_REPORTS)->Add();
    part->SetI(RQRC_NODE_KIND, RQRC_KIND_REPORT);
    part->SetS(RQRC_NAME, u"R");
    part->SetS(RQRC_DATA_NAME, u"");
    part->SetI(RQRC_DIRECTION, 1);
    part->SetI(RQRC_PAPER_KIND, 9);
    part->SetI(RQRC_PAPER_WIDTH, 21000);
    part->SetI(RQRC_PAPER_HEIGHT, 29700);
    part->SetI(RQRC_ORIENTATION, 1);
    for (int code : {RQRC_MARGIN_LEFT, RQRC_MARGIN_TOP, RQRC_MARGIN_RIGHT, RQRC_MARGIN_BOTTOM})
        part->SetI(code, 1000);
    CRQcATTR* section = listOf(part, RQRC_LIST_SECTIONS)->Add();
    section->SetS(RQRC_DATA_NAME, dataName);
    section->SetI(RQRC_DIRECTION, 1);
    section->SetI(RQRC_SECTION_PLACEMENT, 1);
    section->SetI(RQRC_SECTION_NEW_PAGE, 0);
    auto* keys = new CRQcSTR;
    for (const char16_t* key : {u"all", u"k", u"grp", u"k"})
        keys->Add(key);
    section->SetCS(RQRC_KEYS, keys);
    CRQcATTR* unit = listOf(section, RQRC_LIST_UNITS)->Add();
    unit->SetI(RQRC_NODE_KIND, RQRC_KIND_UNIT);
    unit->SetI(RQRC_UNIT_KIND, RQRC_UNIT_DETAIL);
    unit->SetI(RQRC_UNIT_EXTENT, 1000);
    CRQcATTR* text = addItem(unit, 3, 0, 0);
    text->SetI(RQRC_ITEM_TEXT_SOURCE, 2);
    text->SetS(RQRC_ITEM_LINK_FIELD, u"id");
    text->SetS(RQRC_ITEM_VALUE, u"");
    text->SetS(1, u"ＭＳ ゴシック");
    text->SetI(2, 200);
    CRQcATTR* image = addItem(unit, RQRC_ITEM_KIND_FIELD_IMAGE, 5000, 0);
    image->SetI(RQRC_ITEM_FIELD_OWNER, 1);
    image->SetS(RQRC_ITEM_LINK_FIELD, u"pic");

    CRQcATTR* data = listOf(root, RQRC_LIST_DATA)->Add();
    data->SetI(RQRC_NODE_KIND, RQRC_KIND_DATA);
    data->SetS(RQRC_NAME, dataName);
    data->SetI(RQRC_DATA_KIND, RQRC_DATA_KIND_CSV);
    data->SetI(RQRC_DATA_FIELD_FLAG, 1);
    data->SetI(RQRC_DATA_DIRECT, 1);
    data->SetS(RQRC_DATA_FILE, qvr::systemCodePage().decode(ansi(csvPath)).c_str());
    data->SetS(RQRC_DATA_DELIMITER, u",");
    data->SetS(RQRC_DATA_QUOTE, u"\"");
    const std::string path = dir.path() + "/" + name + ".qvd";
    EXPECT_EQ(doc.Save(ansi(path).c_str()), 1);
    return path;
}

// Every page of the set drawn on a recording device at 254 dpi, and the
// text-position dump of them all.
struct Drawn {
    std::string calls;
    Bytes dump;
};

Drawn drawAll(CRQrcDOCL& set, const TempDir& dir)
{
    Drawn out;
    const std::string path = dir.path() + "/dump.txt";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    EXPECT_NE(file, nullptr);
    CRQcDC_OUT dump;
    dump.SetFile(file);
    dump.SetFilter(0xFF);
    for (int p = 0; p < set.GetPageCount(); ++p) {
        qvr::gdi::RecordingDevice rec;
        CRQcDC dc;
        dc.SpecifyDC(&rec, 1, 1);
        dc.SetDeviceInfoMM(254, 254);
        dc.SetDcOut(&dump);
        rec.clear();
        EXPECT_EQ(set.DrawPage(&dc, p, nullptr), 0) << p;
        for (const auto& c : rec.calls())
            // Object handles come from a process-wide counter, and an
            // image from the image cache asks whether the device is a
            // printer first: the drawing calls are what a page is.
            if (c.name.rfind("Create", 0) != 0 && c.name != "SelectObject" && c.name != "DeleteObject" &&
                c.toString().rfind("GetDeviceCaps(2)", 0) != 0)
                out.calls += c.toString() + "\n";
    }
    std::fclose(file);
    out.dump = readFile(path);
    return out;
}

// The first line where two drawings differ, or "" when they are equal.
std::string firstDifference(const std::string& a, const std::string& b)
{
    std::istringstream x(a), y(b);
    std::string l, r;
    for (int line = 1;; ++line) {
        const bool more = static_cast<bool>(std::getline(x, l)), moreToo = static_cast<bool>(std::getline(y, r));
        if (!more && !moreToo)
            return std::string();
        if (more != moreToo || l != r)
            return "line " + std::to_string(line) + ": " + (more ? l : "(end)") + " / " + (moreToo ? r : "(end)");
    }
}

// A set with the run settings, opened on path and created.
struct OpenSet {
    CRQrcCMD settings;
    CRQrcDOCL set;
    explicit OpenSet(CRQrcREG* reg = nullptr) { set.SetCmdReg(&settings, reg), set.New(); }
    int open(const std::string& path, CRQcERR* errors)
    {
        if (set.Open(ansi(path).c_str(), errors) != 1)
            return 0;
        return set.IsCreate() == 1 ? 1 : set.Create(errors);
    }
};

// Reads a package with the independent reader; the expanded script (the
// last entry) printed as CSV rows joined by '|', after the line "mark"
// when it starts with the byte-order mark.
const char kScriptOracle[] = R"(
import csv, io, os, subprocess, sys
out = sys.argv[3]
listing = subprocess.run([sys.executable, sys.argv[1], sys.argv[2], out], check=True, capture_output=True, text=True).stdout
count = int(listing.split()[1])
script = open(os.path.join(out, '%d.dec' % (count - 1)), 'rb').read()
if script[:2] == b'\xff\xfe':
    print('mark')
text = script[2:].decode('utf-16-le')
for row in csv.reader(io.StringIO(text, newline='')):
    print('|'.join(row))
print('raw ' + text.splitlines()[-2])
)";

std::string scriptRows(const TempDir& dir, const std::string& package)
{
    const std::string out = dir.path() + "/entries";
    fs::create_directories(out);
    return runPython(dir, kScriptOracle, "'" + kReader + "' '" + package + "' '" + out + "'");
}

// The line "SetDateTime|<now>" the writer starts with, made comparable.
std::string withoutNow(std::string rows)
{
    const std::size_t at = rows.find("SetDateTime|");
    if (at != std::string::npos) {
        const std::size_t end = rows.find('\n', at);
        rows.replace(at, end - at, "SetDateTime|NOW");
    }
    return rows;
}

// ---------------------------------------------------------------------------

TEST(PackageSave, ScriptLinesReadBackWithPythonsCsv)
{
    TempDir dir;
    const std::string report = writeReport(dir, "list", u"売上, \"月\"", 20);
    CRQrcREG reg;
    reg.ImageAutoSaveOption() = 0x3F0F;
    OpenSet s(&reg);
    CRQcERR errors;
    ASSERT_EQ(s.open(report, &errors), 1) << firstMessage(errors);
    ASSERT_EQ(s.set.GetPageCount(), 2);
    s.set.SetTitle(ansi("Sales \"Q1\", east").c_str());
    s.set.SetComment(u"注意");
    CRQrcCMD& cmd = s.settings;
    cmd.SetS(RQRC_CMD_PAPER, u"A4 wide");
    cmd.SetI(RQRC_CMD_ORIENTATION, 2);
    cmd.SetS(RQRC_CMD_TRAY, u"Tray 1");
    cmd.SetI(RQRC_CMD_ENLARGE, 1);
    cmd.SetI(RQRC_CMD_REDUCE, 0);
    cmd.SetI(RQRC_CMD_FIRST_PAGE, 1);
    cmd.SetI(RQRC_CMD_LAST_PAGE, 2);
    cmd.SetI(RQRC_CMD_DEVICE_COPIES, 3);
    cmd.SetI(RQRC_CMD_DEVICE_COLLATE, 1);
    cmd.SetI(RQRC_CMD_OFFSET_X, 10);
    cmd.SetI(RQRC_CMD_OFFSET_Y, -20);
    cmd.SetI(RQRC_CMD_DIVISION, 1);
    const std::string package = dir.path() + "/out.qvd";
    ASSERT_EQ(s.set.SaveImage(ansi(package).c_str(), u"2001/2/3 4:05:06", u"PDF printer"), 1);

    // Expected rows: the lines in the writer's order, as csv splits them
    // (the blank after "ProtectLevel," stays: csv keeps leading blanks).
    EXPECT_EQ(withoutNow(scriptRows(dir, package)),
              "mark\n"
              "ERROR_COMMENT|注意\n"
              "SetDateTime|NOW\n"
              "ProtectLevel| 1\n"
              "SetTitle|Sales \"Q1\", east\n"
              "SetDateTime|2001/2/3 4:05:06\n"
              "SetDefaultPrinter|PDF printer\n"
              "SetPrintPaper|A4 wide\n"
              "SetPrintPaperOrientation| 2\n"
              "SetPrintTray|Tray 1\n"
              "SetPrintZoomB| TRUE\n"
              "SetPrintZoomS| FALSE\n"
              "SetPrintRange|1|2\n"
              "SetPrintCopys|3\n"
              "SetPrintCollate|1\n"
              "SetPrintOffset|10|-20\n"
              "SetPrintDivision|1\n"
              "SetData|売上, \"月\"|#2|,|\"|2\n"
              "SetReport|#3\n"
              "raw SetData,\"売上, \"\"月\"\"\",#2,\",\",\"\"\"\",2\n");

    // The two images are entries 0 and 1, shared by the records naming
    // them; the data, the report file and the script follow.
    CRQcFPI fpi;
    ASSERT_EQ(fpi.Open("QVR_IMG ", qvr::utf8ToUtf16(package).c_str()), 1);
    EXPECT_EQ(fpi.GetCount(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(fpi.GetEntryType(i), CRQcFPI::kKindQz1) << i;
}

TEST(PackageSave, ReopenedPackageDrawsTheSamePages)
{
    TempDir dir;
    const std::string report = writeReport(dir, "list", u"d", 60);
    OpenSet original;
    CRQcERR errors;
    ASSERT_EQ(original.open(report, &errors), 1) << firstMessage(errors);
    ASSERT_EQ(original.set.GetPageCount(), 4);
    original.set.SetComment(u"再印刷");
    const Drawn want = drawAll(original.set, dir);
    ASSERT_NE(want.calls.find("\"r59\""), std::string::npos);
    ASSERT_NE(want.calls.find("StretchDIBits"), std::string::npos);

    // Protected (the data read from the package entry) as SaveImage
    // writes it, and unprotected (the data extracted into a file) as a
    // data block over the size limit is written.
    const std::string saved = dir.path() + "/saved.qvd";
    ASSERT_EQ(original.set.SaveImage(ansi(saved).c_str(), nullptr, nullptr), 1);
    const std::string unprotected = dir.path() + "/unprotected.qvd";
    {
        CRQrcDOCI writer;
        ASSERT_EQ(writer.Create(qvr::utf8ToUtf16(unprotected).c_str(), u"再印刷"), 1);
        ASSERT_EQ(writer.ProtectLevel(0), 1);
        ASSERT_EQ(original.set.GetDoc(0)->GetReport().SaveImageInfo(&writer), 0);
        const std::string copy = dir.path() + "/copy.qvd";
        ASSERT_EQ(original.set.GetDoc(0)->Save(ansi(copy).c_str()), 1);
        ASSERT_EQ(writer.SetReport(qvr::utf8ToUtf16(copy).c_str()), 1);
        ASSERT_EQ(writer.Close(), 1);
    }
    // The images are gone from the folder: only the package has them.
    fs::remove(dir.path() + "/a.bmp");
    fs::remove(dir.path() + "/b.bmp");
    fs::remove(dir.path() + "/list.csv");

    for (const std::string& package : {saved, unprotected}) {
        OpenSet again;
        CRQcERR openErrors;
        ASSERT_EQ(again.open(package, &openErrors), 1) << package << firstMessage(openErrors);
        EXPECT_EQ(again.set.GetPackageCount(), 1);
        EXPECT_EQ(utf8(again.set.GetComment()), "再印刷");
        EXPECT_EQ(again.set.GetDocFile(0), ansi(package));
        ASSERT_EQ(again.set.GetPageCount(), 4) << package;
        const Drawn got = drawAll(again.set, dir);
        EXPECT_TRUE(got.dump == want.dump) << package;
        EXPECT_EQ(firstDifference(got.calls, want.calls), "") << package;

        // Saved again, the package keeps its comment and its pages.
        const std::string resaved = dir.path() + "/resaved.qvd";
        ASSERT_EQ(again.set.SaveImage(ansi(resaved).c_str(), nullptr, nullptr), 1);
        OpenSet third;
        ASSERT_EQ(third.open(resaved, &openErrors), 1) << firstMessage(openErrors);
        EXPECT_EQ(utf8(third.set.GetComment()), "再印刷");
        EXPECT_TRUE(drawAll(third.set, dir).dump == want.dump) << package;
    }
}

// Two reports with a report without pages between them: the package
// holds the two with pages, which open into two documents again.
TEST(PackageSave, SeveralReportsOfASet)
{
    TempDir dir;
    const std::string one = writeReport(dir, "one", u"d", 30);
    const std::string two = writeReport(dir, "two", u"e", 3);
    OpenSet original;
    CRQcERR errors;
    ASSERT_EQ(original.open(one, &errors), 1) << firstMessage(errors);
    ASSERT_EQ(original.set.AddReport(1), 1);  // stays without pages
    ASSERT_EQ(original.set.AddReport(1), 1);
    ASSERT_EQ(original.open(two, &errors), 1) << firstMessage(errors);
    ASSERT_EQ(original.set.GetLastIndex(), 2);
    const int pages = original.set.GetPageCount();
    ASSERT_EQ(pages, 5);
    const Drawn want = drawAll(original.set, dir);

    const std::string package = dir.path() + "/set.qvd";
    ASSERT_EQ(original.set.SaveImage(ansi(package).c_str(), nullptr, nullptr), 1);
    // Both reports name the same two images: entries 0 and 1 serve both.
    const std::string rows = scriptRows(dir, package);
    EXPECT_NE(rows.find("SetReport|#3\nAddReport\nSetData|e|#4|,|\"|2\nSetReport|#5\n"), std::string::npos) << rows;

    OpenSet again;
    ASSERT_EQ(again.open(package, &errors), 1) << firstMessage(errors);
    EXPECT_EQ(again.set.GetLastIndex(), 1);
    EXPECT_EQ(again.set.GetPageCount(), pages);
    EXPECT_EQ(firstDifference(drawAll(again.set, dir).calls, want.calls), "");
}

TEST(PackageSave, ASetWithoutPagesLeavesNoFile)
{
    TempDir dir;
    OpenSet s;
    const std::string package = dir.path() + "/empty.qvd";
    EXPECT_EQ(s.set.SaveImage(ansi(package).c_str(), nullptr, nullptr), 0);
    EXPECT_FALSE(fs::exists(package));
    // A date-time text that is none fails as well.
    const std::string report = writeReport(dir, "list", u"d", 3);
    CRQcERR errors;
    ASSERT_EQ(s.open(report, &errors), 1) << firstMessage(errors);
    EXPECT_EQ(s.set.SaveImage(ansi(package).c_str(), u"not a time", nullptr), 0);
    EXPECT_FALSE(fs::exists(package));
}

TEST(PackageWriter, ReportFilesAndTheOrderOfLines)
{
    TempDir dir;
    const std::string report = writeReport(dir, "w", u"d", 3);
    const std::string packed = dir.path() + "/w.qz1";
    int status = 0;
    commandOutput(std::string(QVR_TOOLS_DIR) + "/qvrprobe qz1 encode '" + report + "' '" + packed + "'", &status);
    ASSERT_EQ(status, 0);
    const std::string text = dir.file("notes.qvd", std::string("QZ1 but no compound file behind it"));
    const std::string path = dir.path() + "/package.qvd";
    const std::u16string wide = qvr::utf8ToUtf16(path);

    CRQrcDOCI writer;
    EXPECT_EQ(writer.Create(u"", nullptr), 0);
    EXPECT_EQ(writer.SetTitle(u"x"), 0);  // nothing being written
    ASSERT_EQ(writer.Create(wide.c_str(), nullptr), 1);
    EXPECT_EQ(writer.AddReport(), 0);  // no report yet
    EXPECT_EQ(writer.SetReport(qvr::utf8ToUtf16(text).c_str()), 0);
    EXPECT_EQ(writer.SetDateTime(nullptr), 0);
    EXPECT_EQ(writer.SetDateTime(u"2001/02/30 1:2:3"), 0);
    EXPECT_EQ(writer.AddLine(nullptr), 0);
    // A QZ1-compressed report file is stored as it is.
    ASSERT_EQ(writer.SetReport(qvr::utf8ToUtf16(packed).c_str()), 1);
    EXPECT_EQ(writer.SetReport(qvr::utf8ToUtf16(report).c_str()), 0);  // one report per AddReport
    CRQcFPB csv;
    EXPECT_EQ(writer.SetData(u"d", csv), 0);  // data goes before its report
    ASSERT_EQ(writer.AddReport(), 1);
    ASSERT_EQ(writer.SetReport(qvr::utf8ToUtf16(report).c_str()), 1);
    const std::string script = qvr::utf16ToUtf8(writer.GetScript());
    // The plain report compresses to the very bytes of the packed one: the
    // second report shares its entry.
    EXPECT_EQ(script.substr(script.find("ProtectLevel")), "ProtectLevel, 1\r\nSetReport,#0\r\nAddReport\r\nSetReport,#0\r\n");
    ASSERT_EQ(writer.Close(), 1);

    CRQcFPI fpi;
    ASSERT_EQ(fpi.Open("QVR_IMG ", wide.c_str()), 1);
    ASSERT_EQ(fpi.GetCount(), 2);
    CRQcFPB stored;
    ASSERT_EQ(fpi.ReadEntry(0, &stored, 0), 1);
    EXPECT_TRUE(Bytes(reinterpret_cast<const char*>(stored.GetBuffer()), stored.GetBufferSize()) == readFile(packed));
    // Header bytes 12 .. 27: size, table offset (size - 8k), count, N.
    EXPECT_EQ(fpi.GetSize(), static_cast<int>(fs::file_size(path)));
    EXPECT_EQ(fpi.GetTableOffset(), fpi.GetSize() - 8 * 2);
    EXPECT_EQ(fpi.GetIndexCount(), 0);

    // Without a registered report Close discards the package.
    ASSERT_EQ(writer.Create(wide.c_str(), u"c"), 1);
    EXPECT_EQ(writer.Close(), 0);
    EXPECT_FALSE(fs::exists(path));
}

// The probe saves a report as a package and lists it.
TEST(PackageWriter, ProbeSavesAndLists)
{
    TempDir dir;
    const std::string report = writeReport(dir, "p", u"d", 3);
    const std::string commands = dir.file("run.txt", std::string("Title,Probe run\r\n"));
    const std::string package = dir.path() + "/p.qvd";
    const std::string probe = std::string(QVR_TOOLS_DIR) + "/qvrprobe package ";
    int status = 0;
    EXPECT_EQ(commandOutput(probe + "save '" + report + "' '" + package + "' --cmd '" + commands + "'", &status),
              "pages 2\n");
    ASSERT_EQ(status, 0);
    const std::string listing = commandOutput(probe + "list '" + package + "'", &status);
    ASSERT_EQ(status, 0) << listing;
    EXPECT_NE(listing.find("entries 5\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find("SetReport,#3"), std::string::npos) << listing;
}

// ---------------------------------------------------------------------------
// The script reader over packages made by hand.

struct HandPackage {
    std::string path;
};

// A package whose entries are the report file, its CSV data and a BMP
// image, and then the script.
std::string handPackage(const TempDir& dir, const std::string& name, const std::u16string& script,
                        bool scriptOnly = false)
{
    const std::string report = writeReport(dir, "hand", u"d", 3);
    const std::string path = dir.path() + "/" + name;
    CRQcFPI fpi;
    EXPECT_EQ(fpi.Create("QVR_IMG ", qvr::utf8ToUtf16(path).c_str(), 0), 1);
    if (!scriptOnly) {
        EXPECT_EQ(fpi.AddEntryFile(qvr::utf8ToUtf16(report).c_str(), 1, 1), 0);
        const std::string csv = utf16le(u"k,id,pic,!qvi!pic\r\nx,r0,a.bmp,#2\r\nx,r1,,\r\n");
        EXPECT_EQ(fpi.AddEntryData(csv.data(), static_cast<int>(csv.size()), 1, 1), 1);
        const Bytes bmp = makeBmpFile(4, 3, 0x40);
        EXPECT_EQ(fpi.AddEntryData(bmp.data(), static_cast<int>(bmp.size()), 1, 1), 2);
    }
    const std::string text = utf16le(script);
    EXPECT_GE(fpi.AddEntryData(text.data(), static_cast<int>(text.size()), 1, 0), 0);
    EXPECT_EQ(fpi.CloseWrite(0), 1);
    return path;
}

TEST(PackageOpen, KeywordsInAnyCaseAndTheRunSettingsTheySet)
{
    TempDir dir;
    const std::string package = handPackage(dir, "keys.qvd",
                                            u"protectlevel, 1\r\n"
                                            u",ignored\r\n"
                                            u"NoSuchKeyword,1\r\n"
                                            u"settitle, 売上 一覧\r\n"
                                            u"SETDATETIME,2001/2/3 4:5:6\r\n"
                                            u"SetPrintPaper, A4\r\nSetPrintPaperOrientation, 2\r\nSetPrintTray, 上段\r\n"
                                            u"SetPrintZoomB, true\r\nSetPrintZoomS, FALSE\r\nSetPrintRange,2,3\r\n"
                                            u"SetPrintCopys,4\r\nSetPrintCollate,1\r\nSetPrintOffset,-5,6\r\n"
                                            u"SetPrintDivision,1\r\n"
                                            // Five fields: header type 0, the first record is data.
                                            u"SetData,d,#1,\",\",\"\"\"\"\r\n"
                                            u"SetReport,#0\r\n");
    OpenSet s;
    CRQcERR errors;
    ASSERT_EQ(s.open(package, &errors), 1) << firstMessage(errors);
    const struct {
        int code;
        int value;
    } ints[] = {
        {RQRC_CMD_ORIENTATION, 2}, {RQRC_CMD_ENLARGE, 1},      {RQRC_CMD_REDUCE, 0},   {RQRC_CMD_FIRST_PAGE, 2},
        {RQRC_CMD_LAST_PAGE, 3},   {RQRC_CMD_DEVICE_COPIES, 4}, {RQRC_CMD_DEVICE_COLLATE, 1},
        {RQRC_CMD_OFFSET_X, -5},   {RQRC_CMD_OFFSET_Y, 6},     {RQRC_CMD_DIVISION, 1},
    };
    for (const auto& c : ints) {
        int value = -99;
        EXPECT_EQ(s.settings.GetI(c.code, &value), 0) << std::hex << c.code;
        EXPECT_EQ(value, c.value) << std::hex << c.code;
    }
    const char16_t* text = nullptr;
    ASSERT_EQ(s.settings.GetS(RQRC_CMD_PAPER, &text), 0);
    EXPECT_EQ(utf8(text), "A4");
    ASSERT_EQ(s.settings.GetS(RQRC_CMD_TRAY, &text), 0);
    EXPECT_EQ(utf8(text), "上段");
    ASSERT_EQ(s.settings.GetS(RQRC_CMD_TITLE, &text), 0);
    EXPECT_EQ(utf8(text), "売上 一覧");
    // The data went with the report; the header record is a record.
    EXPECT_EQ(s.settings.Search(RQRC_LIST_DATA), nullptr);
    CRQrcRPT& report = s.set.GetDoc(0)->GetReport();
    EXPECT_EQ(utf8(report.GetDateTime().GetS()), "2001/2/3 4:5:6");
    EXPECT_EQ(report.GetImageFpi(), s.set.GetPackage(0));
    EXPECT_EQ(s.set.GetDoc(0)->IsFromPackage(), 1);
    TempDir draw;
    const Drawn pages = drawAll(s.set, draw);
    for (const char* id : {"\"r0\"", "\"r1\""})
        EXPECT_NE(pages.calls.find(id), std::string::npos) << id;
    EXPECT_NE(pages.calls.find("StretchDIBits"), std::string::npos);
}

TEST(PackageOpen, FailuresNameTheirStepAndRollBack)
{
    TempDir dir;
    const struct {
        const char16_t* script;
        int step;  // of message 11024; 0: message 11012
        bool scriptOnly;
    } cases[] = {
        {u"SetReport,#0\r\n", 0, true},  // the script is the only entry
        {u"SetReport\r\n", 977, false},
        {u"SetReport,#\r\n", 977, false},
        {u"SetReport,12\r\n", 982, false},
        {u"SetReport,#a\r\n", 987, false},
        {u"SetReport,#99999999999\r\n", 987, false},
        {u"SetReport,#42\r\n", 998, false},
        {u"SetData,d,#1,x\r\n", 1022, false},
        {u"SetData,d,1,x,y\r\n", 1027, false},
        {u"SetData,d,x1,x,y\r\n", 1032, false},
        {u"SetData,d,#1x,x,y\r\n", 1037, false},
        {u"ProtectLevel,0\r\nSetData,d,#42,x,y\r\n", 1049, false},
        {u"SetItemValue,R.item\r\n", 1068, false},
        {u"SetDefaultPrinter\r\n", 1079, false},
        {u"SetPrintPaper\r\n", 1090, false},
        {u"SetPrintPaperOrientation\r\n", 1102, false},
        {u"SetPrintTray\r\n", 1114, false},
        {u"SetPrintZoomB\r\n", 1126, false},
        {u"SetPrintZoomS\r\n", 1147, false},
        {u"SetPrintRange,1\r\n", 1170, false},
        {u"SetPrintCopys\r\n", 1184, false},
        {u"SetPrintCollate\r\n", 1194, false},
        {u"SetPrintOffset,1\r\n", 1204, false},
        {u"SetPrintDivision\r\n", 1218, false},
        {u"SetDateTime\r\n", 1228, false},
        // Data and item values given before the failure are removed with it.
        {u"SetData,d,#1,\",\",\"\"\"\",2\r\nSetItemValue,R.item,v\r\nSetReport,#x\r\n", 987, false},
    };
    OpenSet s;
    ASSERT_EQ(s.set.AddReport(1), 1);  // slot 0 stays, the mark on slot 1
    CRQrcDOC* first = s.set.GetDoc(0);
    int n = 0;
    for (const auto& c : cases) {
        const std::string package = handPackage(dir, "bad" + std::to_string(n++) + ".qvd", c.script, c.scriptOnly);
        CRQcERR errors;
        EXPECT_EQ(s.set.Open(ansi(package).c_str(), &errors), 0) << utf8(c.script);
        if (c.step == 0) {
            EXPECT_EQ(errors.GetErrorCode(0), 11012) << utf8(c.script);
        } else {
            EXPECT_EQ(errors.GetErrorCode(0), 11024) << utf8(c.script);
            EXPECT_NE(firstMessage(errors).find("(" + std::to_string(c.step) + ")"), std::string::npos)
                << utf8(c.script) << " " << firstMessage(errors);
        }
        EXPECT_EQ(s.set.GetDoc(0), first);
        EXPECT_EQ(s.set.GetLastIndex(), 1);
        EXPECT_EQ(s.set.GetPackageCount(), 0);
        EXPECT_EQ(s.set.GetTempFiles().GetCount(), 0);
        EXPECT_FALSE(CRQrcDOC::HoldsReportData(&s.settings)) << utf8(c.script);
    }
    // The next package opens as if nothing had failed.
    const std::string good = handPackage(dir, "good.qvd", u"SetData,d,#1,\",\",\"\"\"\",2\r\nSetReport,#0\r\n");
    CRQcERR errors;
    EXPECT_EQ(s.set.Open(ansi(good).c_str(), &errors), 1) << firstMessage(errors);
}

// ---------------------------------------------------------------------------
// Image auto-save.

class AutoSave : public ::testing::Test {
protected:
    void SetUp() override
    {
        CRQrcDOCL::sSetAutoSaveSources({[this] { return computer; }, [this] { return user; },
                                        [] { return std::u16string(u"2002/3/4 5:6:7"); }});
        reg.ImageAutoSave() = 1;
        ASSERT_EQ(reg.Set(9, ansi(folder.path()).c_str()), 0);
        report = writeReport(dir, "list", u"d", 11 * 27);  // 12 pages
    }
    void TearDown() override { CRQrcDOCL::sSetAutoSaveSources({}); }

    std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder.path()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir dir, folder;
    CRQrcREG reg;
    std::string report;
    std::string computer = "PC1", user = "alice";
};

TEST_F(AutoSave, NamesFromTitlePagesTimeComputerUserAndKeywords)
{
    OpenSet s(&reg);
    CRQcERR errors;
    ASSERT_EQ(s.open(report, &errors), 1) << firstMessage(errors);
    ASSERT_EQ(s.set.GetPageCount(), 12);
    s.set.SetTitle("Sales");
    s.set.GetAutoSaveKeywords().Add(u"A");
    s.set.GetAutoSaveKeywords().Add(u"B");
    EXPECT_EQ(s.set.IsImageAutoSave(), 1);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(s.set.ImageAutoSave(u"2001/02/03 04:05:06", nullptr), 1) << i;
    EXPECT_EQ(files(), (std::vector<std::string>{"Sales_12_20010203040506001_PC1_alice_A_B.qvd",
                                                  "Sales_12_20010203040506002_PC1_alice_A_B.qvd",
                                                  "Sales_12_20010203040506_PC1_alice_A_B.qvd"}));
    OpenSet again;
    ASSERT_EQ(again.open(folder.path() + "/Sales_12_20010203040506_PC1_alice_A_B.qvd", &errors), 1)
        << firstMessage(errors);
    EXPECT_EQ(again.set.GetPageCount(), 12);
    EXPECT_EQ(utf8(again.set.GetDoc(0)->GetReport().GetDateTime().GetS()), "2001/02/03 04:05:06");
}

// The package goes into the file that reserved the name, whatever stands
// under the name by then.
TEST_F(AutoSave, WritesThroughTheFileThatReservedTheName)
{
    OpenSet s(&reg);
    CRQcERR errors;
    ASSERT_EQ(s.open(report, &errors), 1) << firstMessage(errors);
    s.set.SetTitle("Sales");
    const std::string victim = dir.file("victim.txt", std::string("victim"));
    const std::string name = folder.path() + "/Sales_12_20010203040506_PC1_alice.qvd";
    g_plantTarget = victim;
    g_plantAt = name;
    const int saved = s.set.ImageAutoSave(u"2001/02/03 04:05:06", nullptr);
    g_plantAt.clear();
    EXPECT_EQ(saved, 1);
    std::ifstream in(victim, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "victim");
    std::ifstream package(name, std::ios::binary);
    char magic[8] = {};
    package.read(magic, sizeof magic);
    EXPECT_EQ(std::string(magic, sizeof magic), "QVR_IMG ");
}

TEST_F(AutoSave, NamesStayInTheFolder)
{
    const struct {
        const char* title;
        const char16_t* keyword;
        const char* time;  // NULL: none given
        std::string computer, user;
        const char* name;
    } cases[] = {
        // Separators, reserved characters and ".." do not survive.
        {"../up", u"a/b", "2001/2/3 4:5:6", "PC1", "alice", ".__up_12_20010203040506_PC1_alice_a_b.qvd"},
        {"x\\y:z*?", u"<|>", "2001/2/3 4:5:6", "PC1", "alice", "x_y_z___12_20010203040506_PC1_alice____.qvd"},
        // A time that cannot be read and no time are both now; no computer
        // or user name is "null".
        {"T", u"k", "yesterday", "", "", "T_12_20020304050607_null_null_k.qvd"},
        {"T", u"k", nullptr, "host", "bob", "T_12_20020304050607_host_bob_k.qvd"},
    };
    for (const auto& c : cases) {
        for (const auto& e : fs::directory_iterator(folder.path()))
            fs::remove(e.path());
        computer = c.computer;
        user = c.user;
        OpenSet s(&reg);
        CRQcERR errors;
        ASSERT_EQ(s.open(report, &errors), 1) << firstMessage(errors);
        s.set.SetTitle(c.title);
        s.set.GetAutoSaveKeywords().Add(c.keyword);
        const std::u16string time = c.time != nullptr ? qvr::utf8ToUtf16(c.time) : std::u16string();
        ASSERT_EQ(s.set.ImageAutoSave(c.time != nullptr ? time.c_str() : nullptr, nullptr), 1) << c.title;
        EXPECT_EQ(files(), std::vector<std::string>{c.name}) << c.title;
    }
}

TEST_F(AutoSave, WhenItIsOffOrFails)
{
    {
        OpenSet s(&reg);
        CRQcERR errors;
        ASSERT_EQ(s.open(report, &errors), 1) << firstMessage(errors);
        EXPECT_EQ(s.set.IsImageAutoSave(), 1);
        // The first report opts out.
        CRQcATTRL* reports = nullptr;
        ASSERT_EQ(s.set.GetDoc(0)->GetReport().GetCAL(RQRC_LIST_REPORTS, &reports), 0);
        reports->Get(0)->SetI(RQRC_REPORT_OPTIONS, 0);
        EXPECT_EQ(s.set.IsImageAutoSave(), 0);
        reports->Get(0)->SetI(RQRC_REPORT_OPTIONS, 3);
        EXPECT_EQ(s.set.IsImageAutoSave(), 1);
        reg.ImageAutoSave() = 0;
        EXPECT_EQ(s.set.IsImageAutoSave(), 0);
    }
    // No settings store, or no folder: nothing is written.
    OpenSet bare;
    EXPECT_EQ(bare.set.IsImageAutoSave(), 0);
    EXPECT_EQ(bare.set.ImageAutoSave(nullptr, nullptr), 0);
    CRQrcREG noFolder;
    noFolder.ImageAutoSave() = 1;
    OpenSet unset(&noFolder);
    CRQcERR errors;
    ASSERT_EQ(unset.open(report, &errors), 1);
    EXPECT_EQ(unset.set.ImageAutoSave(nullptr, nullptr), 0);
    // A set without pages: the reserved name is given up again.
    OpenSet empty(&reg);
    EXPECT_EQ(empty.set.ImageAutoSave(nullptr, nullptr), 0);
    EXPECT_TRUE(files().empty());
}

}  // namespace
