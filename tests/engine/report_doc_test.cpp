// The report document: report files opened and saved as copies (read back
// by python3-olefile), open failures, creating the report, and the item
// property changes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "core/attr.h"
#include "core/error_list.h"
#include "core/text_stream.h"
#include "engine/command.h"
#include "engine/report.h"
#include "engine/report_codes.h"
#include "engine/report_doc.h"
#include "engine/tree_access.h"
#include "platform/compound/compound_file.h"
#include "platform/fs/framework_file.h"
#include "platform/text/codepage.h"
#include "render/dc.h"
#include "support/command_output.h"
#include "report_fixtures.h"
#include "support/compound_oracle.h"
#include "support/temp_dir.h"

namespace {

using qvr::compound::ClassId;
using qvr::compound::CompoundFile;
using qvr::compound::Entry;
using Bytes = std::vector<unsigned char>;

class TempDir : public qvr::testsupport::TempDir {
public:
    TempDir() : qvr::testsupport::TempDir("qvr_doc_") {}
};

std::string fixturePath(const std::string& name) { return std::string(QVR_TEST_FIXTURES) + "/" + name; }

std::string textFixture(const std::string& name)
{
    std::ifstream in(fixturePath(name), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

const auto& reportStream = qvr::testsupport::reportTextStream;

const auto& stream = qvr::testsupport::compoundStream;
const auto& storage = qvr::testsupport::compoundStorage;

constexpr ClassId kRootId = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                             0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x01};
constexpr ClassId kItemId = {0x06, 0x09, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                             0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

// A report file as the report editor leaves one with two embedded
// objects: the item archive and a storage per object, one of them nested.
CompoundFile withItems(std::vector<Entry> reportStreams)
{
    CompoundFile f;
    f.classId = kRootId;
    f.entries = std::move(reportStreams);
    f.entries.push_back(stream(u"Contents", bytesOf(std::string("\x02\x00\x00\x00item archive\x01\x00\x00\x00", 20))));
    f.entries.push_back(storage(u"Embedding 1", kItemId,
                                {stream(u"\x01Ole", Bytes(20, 0x01)), stream(u"\x01" u"CompObj", Bytes(90, 0x5A)),
                                 stream(u"CONTENTS", Bytes(6000, 0xA5))}));
    f.entries.push_back(storage(u"Embedding 2", ClassId{},
                                {storage(u"Inner", kRootId, {stream(u"Data", bytesOf("nested"))})}));
    return f;
}

std::string write(const TempDir& dir, const std::string& name, const CompoundFile& f)
{
    const std::string path = dir.path() + "/" + name;
    std::string error;
    EXPECT_TRUE(f.writeFile(path.c_str(), &error)) << error;
    return path;
}

std::string firstMessage(const CRQcERR& errors)
{
    const char16_t* m = errors.GetErrorMessage(0);
    return m ? qvr::utf16ToUtf8(m) : std::string();
}

TEST(ReportDocTest, SavedCopyHasTheNewStreamNameAndEveryItemByteForByte)
{
    if (!qvr::testsupport::haveOlefile())
        GTEST_SKIP() << "python3-olefile is not installed";
    TempDir dir;
    const Bytes text = reportStream(textFixture("report_all_kinds.txt"));
    const Bytes other = reportStream("AS\n5,10002,other\nAE\n");
    struct Case {
        const char* what;
        std::vector<Entry> streams;
    };
    const Case cases[] = {
        {"the old name only", {stream(u"Qv Report Object", text)}},
        {"the new name in other case beside the old name",
         {stream(u"qv report PREVIEW", text), stream(u"Qv Report Object", other)}},
    };
    for (const Case& c : cases) {
        const std::string source = write(dir, "source.qvd", withItems(c.streams));
        CRQrcDOC document(nullptr, nullptr);
        CRQcERR errors;
        ASSERT_EQ(document.Open(source.c_str(), "shown.qvd", &errors), 1) << c.what << firstMessage(errors);
        EXPECT_EQ(document.GetReport().GetDocFile(), "shown.qvd");
        const std::string copy = dir.path() + "/copy.qvd";
        ASSERT_EQ(document.Save(copy.c_str()), 1) << c.what;

        // The copy holds the report under the new name only, the text
        // exactly as the source's, and every other entry as it was.
        const CompoundFile sourceOnly = withItems({stream(u"Qv Report Preview", text)});
        const std::string expected = write(dir, "expected.qvd", sourceOnly);
        const std::string listing = qvr::testsupport::compoundListing(copy, "--report");
        EXPECT_EQ(listing, qvr::testsupport::compoundListing(expected, "--report")) << c.what;
        EXPECT_NE(listing.find("\nreport Qv Report Preview\nbom no\nfirst AS\n"), std::string::npos) << listing;
        EXPECT_EQ(listing.find("Qv Report Object"), std::string::npos) << listing;
        EXPECT_NE(listing.find("storage Embedding 1 00020906-0000-0000-C000-000000000046\n"), std::string::npos)
            << listing;
        EXPECT_NE(listing.find("root 44332211-6655-8877-99AA-BBCCDDEEFF01\n"), std::string::npos) << listing;

        // Saving did not rebind the document: it opens its copy again.
        CRQrcDOC again(nullptr, nullptr);
        EXPECT_EQ(again.Open(copy.c_str(), "copy", &errors), 1);
        EXPECT_EQ(again.GetItems(), document.GetItems());
    }
}

TEST(ReportDocTest, FilesWithoutAReportGive11012WithTheNameTheUserGave)
{
    TempDir dir;
    const Bytes good = reportStream(textFixture("report_all_kinds.txt"));
    std::string truncated(reinterpret_cast<const char*>(good.data()), good.size() / 2);
    const struct {
        const char* what;
        std::string path;
    } cases[] = {
        {"no such file", dir.path() + "/missing.qvd"},
        {"a text file", dir.file("text.qvd", std::string("AS\r\nAE\r\n"))},
        {"an empty file", dir.file("empty.qvd", std::string())},
        {"a compound file without either stream", write(dir, "none.qvd", withItems({}))},
        {"the report name on a storage", write(dir, "storage.qvd", withItems({storage(u"Qv Report Preview", {}, {})}))},
        {"a stream that is no report",
         write(dir, "garbage.qvd", withItems({stream(u"Qv Report Preview", Bytes(64, 'x'))}))},
        {"a report text cut in half",
         write(dir, "cut.qvd", withItems({stream(u"Qv Report Preview", bytesOf(truncated))}))},
    };
    const std::string goodPath = write(dir, "good.qvd", withItems({stream(u"Qv Report Preview", good)}));
    for (const auto& c : cases) {
        CRQrcDOC document(nullptr, nullptr);
        CRQcERR errors;
        ASSERT_EQ(document.Open(goodPath.c_str(), "first", &errors), 1);
        // Names are code-page text.
        EXPECT_EQ(document.Open(c.path.c_str(), qvr::utf8ToAnsi("帳票.qvd").c_str(), &errors), 0) << c.what;
        EXPECT_EQ(errors.GetErrorCode(0), 11012) << c.what;
        const std::string message = firstMessage(errors);
        EXPECT_NE(message.find("<帳票.qvd>"), std::string::npos) << c.what << ": " << message;
        EXPECT_EQ(message.find(dir.path()), std::string::npos) << c.what << ": " << message;
        // Nothing of the earlier or the failed file stays.
        EXPECT_EQ(rqrc::listOf(&document.GetReport(), RQRC_LIST_REPORTS), nullptr) << c.what;
        EXPECT_TRUE(document.GetItems().empty()) << c.what;
        // The same object opens a good file afterwards.
        ASSERT_EQ(document.Open(goodPath.c_str(), "good", &errors), 1) << c.what;
        const CRQcATTRL* reports = rqrc::listOf(&document.GetReport(), RQRC_LIST_REPORTS);
        ASSERT_NE(reports, nullptr);
        EXPECT_EQ(qvr::utf16ToUtf8(rqrc::textOf(reports->Get(0), RQRC_NAME)), "売上明細");
        EXPECT_EQ(document.GetItems().size(), 3u);
    }
}

TEST(ReportDocTest, CreateReport)
{
    // One report flowing down A4 with 10 mm margins: enough for the page flow.
    const Bytes text = reportStream(
        "AS\n5,10002,root\n9,10101\nLS\nAS\n5,10002,R\n1,10009,1\n1,10201,9\n1,10207,21000\n1,10208,29700\n"
        "1,10203,1\n1,10209,1000\n1,1020a,1000\n1,1020b,1000\n1,1020c,1000\nAE\nLE\nAE\n");
    CompoundFile file = withItems({stream(u"Qv Report Preview", text)});
    Bytes bytes;
    ASSERT_TRUE(file.writeBytes(bytes));

    // From a package with an item value in the run settings: refused, the
    // report as it was.
    CRQrcCMD settings;
    ASSERT_EQ(settings.SetItemValue(u"R.item", u"v"), 0);
    CRQrcDOC packaged(&settings, nullptr);
    CRQcERR errors;
    ASSERT_EQ(packaged.Open(bytes.data(), bytes.size(), "p", &errors), 1);
    packaged.SetFromPackage(1);
    EXPECT_EQ(packaged.CreateReport(&errors), 0);
    EXPECT_EQ(errors.GetErrorCode(0), 11023);
    EXPECT_EQ(packaged.GetReport().IsCreate(), 0);

    // Without data settings a package's report needs nothing more.
    CRQrcCMD plain;
    CRQrcDOC clean(&plain, nullptr);
    ASSERT_EQ(clean.Open(bytes.data(), bytes.size(), "p", &errors), 1);
    clean.SetFromPackage(1);
    CRQcERR none;
    EXPECT_EQ(clean.CreateReport(&none), 1);
    EXPECT_EQ(none.GetCount(), 0);
    EXPECT_EQ(clean.GetReport().IsCreate(), 0);

    // A report file's report is built.
    clean.SetFromPackage(0);
    EXPECT_EQ(clean.CreateReport(&none), 1);
    EXPECT_EQ(none.GetCount(), 0);

    // A run setting for data the report does not have fails with the
    // settings' own message.
    CRQrcCMD wrongData;
    ASSERT_EQ(wrongData.SetFileCsv(u"nothing", u"a.csv", u",", u"\"", 1), 0);
    CRQrcDOC data(&wrongData, nullptr);
    ASSERT_EQ(data.Open(bytes.data(), bytes.size(), "p", &errors), 1);
    CRQcERR dataErrors;
    EXPECT_EQ(data.CreateReport(&dataErrors), 0);
    EXPECT_EQ(dataErrors.GetErrorCode(0), 11013);

    // A tree without reports cannot be paginated.
    const Bytes empty = reportStream("AS\n5,10002,root\nAE\n");
    CompoundFile emptyFile = withItems({stream(u"Qv Report Preview", empty)});
    ASSERT_TRUE(emptyFile.writeBytes(bytes));
    CRQrcDOC bare(nullptr, nullptr);
    ASSERT_EQ(bare.Open(bytes.data(), bytes.size(), "p", &errors), 1);
    CRQcERR bareErrors;
    EXPECT_EQ(bare.CreateReport(&bareErrors), 0);
    EXPECT_EQ(bareErrors.GetErrorCode(0), 11024);
    EXPECT_NE(firstMessage(bareErrors).find("(107)"), std::string::npos) << firstMessage(bareErrors);
}

TEST(ReportDocTest, ProbeWritesReportFiles)
{
    if (!qvr::testsupport::haveOlefile())
        GTEST_SKIP() << "python3-olefile is not installed";
    TempDir dir;
    const std::string out = dir.path() + "/probe.qvd";
    int status = 0;
    qvr::testsupport::commandOutput(std::string(QVR_TOOLS_DIR) + "/qvrprobe report new '" + out + "' '" +
                                        fixturePath("report_all_kinds.txt") + "'",
                                    &status);
    ASSERT_EQ(status, 0);
    const Bytes text = reportStream(textFixture("report_all_kinds.txt"));
    std::string hex;
    for (unsigned char b : text) {
        char buf[3];
        std::snprintf(buf, sizeof buf, "%02x", b);
        hex += buf;
    }
    const std::string listing = qvr::testsupport::compoundListing(out, "--data --report");
    EXPECT_EQ(listing, "root -\nstream Qv Report Preview " + std::to_string(text.size()) + " " + hex +
                           "\nreport Qv Report Preview\nbom no\nfirst AS\n");
    const std::string dump =
        qvr::testsupport::commandOutput(std::string(QVR_TOOLS_DIR) + "/qvrprobe report dump '" + out + "'", &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(dump.find("売上明細"), std::string::npos);
}

TEST(ReportDocTest, ProbeNamesAMissingOutputFolder)
{
    TempDir dir;
    for (const char* name : {"/no/such/folder/out.qvd", "/no/such/folder/out.txt"}) {
        const std::string out = dir.path() + name;
        int status = 0;
        const std::string said = qvr::testsupport::commandOutput(
            std::string(QVR_TOOLS_DIR) + "/qvrprobe report new '" + out + "' 2>&1", &status);
        EXPECT_NE(status, 0) << name;
        EXPECT_NE(said.find("the folder " + dir.path() + "/no/such/folder does not exist"), std::string::npos)
            << said;
        EXPECT_FALSE(std::filesystem::exists(out)) << name;
    }
}

// --- item properties -----------------------------------------------------------

CRQcATTR* addNode(CRQcATTR* parent, int list, const char16_t* name)
{
    CRQcATTRL* l = rqrc::listOf(parent, list);
    if (l == nullptr) {
        parent->SetCAL(list, new CRQcATTRL);
        l = rqrc::listOf(parent, list);
    }
    CRQcATTR* node = l->Add();
    if (name != nullptr)
        node->SetS(RQRC_NAME, name);
    return node;
}

void addItem(CRQcATTR* node, const char16_t* name, const char16_t* face, const char16_t* value)
{
    CRQcATTR* item = addNode(node, RQRC_LIST_ITEMS, name);
    item->SetS(RQCDC_FACE, face);
    item->SetI(RQCDC_TEXT_COLOR, 0);
    if (value != nullptr)
        item->SetS(RQRC_ITEM_VALUE, value);
}

// Two reports named R1 (only the first is ever looked in) and R2. R1 has
// an unnamed item, an item without a fixed text, a unit, a section S1
// with a unit, a section S2 without an item list and a second S1.
void buildTree(CRQrcRPT& report)
{
    report.Init();
    CRQcATTR* r1 = addNode(&report, RQRC_LIST_REPORTS, u"R1");
    addItem(r1, nullptr, u"F1", u"noname");
    addItem(r1, u"A", u"F1", u"r1a");
    addItem(r1, u"B", u"F2", u"r1b");
    addItem(r1, u"C", u"F1", nullptr);
    addItem(addNode(r1, RQRC_LIST_UNITS, u"U1"), u"A", u"F1", u"u1a");
    CRQcATTR* s1 = addNode(r1, RQRC_LIST_SECTIONS, u"S1");
    addItem(s1, u"A", u"F1", u"s1a");
    addItem(addNode(s1, RQRC_LIST_UNITS, u"U2"), u"A", u"F1", u"s1u2a");
    CRQcATTR* s2 = addNode(r1, RQRC_LIST_SECTIONS, u"S2");
    addItem(addNode(s2, RQRC_LIST_UNITS, u"U3"), u"A", u"F2", u"s2u3a");
    addItem(addNode(r1, RQRC_LIST_SECTIONS, u"S1"), u"A", u"F1", u"s1dup");
    addItem(addNode(&report, RQRC_LIST_REPORTS, u"R2"), u"A", u"F1", u"r2a");
    addItem(addNode(&report, RQRC_LIST_REPORTS, u"R1"), u"A", u"F1", u"r1dup");
}

// Every item's text, face and colour in tree order (own items, units,
// sections with their own items and units).
void describeNode(const CRQcATTR* node, std::string& out)
{
    if (const CRQcATTRL* items = rqrc::listOf(node, RQRC_LIST_ITEMS)) {
        for (int i = 0; i < items->GetCount(); ++i) {
            const CRQcATTR* item = items->Get(i);
            const char16_t* value = rqrc::textOf(item, RQRC_ITEM_VALUE);
            int colour = -1;
            item->GetI(RQCDC_TEXT_COLOR, &colour);
            char c[16];
            std::snprintf(c, sizeof c, "%X", colour);
            out += (value ? qvr::utf16ToUtf8(value) : std::string("-")) + "/" +
                   qvr::utf16ToUtf8(rqrc::textOf(item, RQCDC_FACE)) + (colour ? std::string("/") + c : "") + " ";
        }
    }
    for (int list : {RQRC_LIST_UNITS, RQRC_LIST_SECTIONS}) {
        const CRQcATTRL* children = rqrc::listOf(node, list);
        for (int i = 0; children != nullptr && i < children->GetCount(); ++i)
            describeNode(children->Get(i), out);
    }
}

std::string describe(CRQrcRPT& report)
{
    std::string out;
    const CRQcATTRL* reports = rqrc::listOf(&report, RQRC_LIST_REPORTS);
    for (int i = 0; i < reports->GetCount(); ++i) {
        out += "| ";
        describeNode(reports->Get(i), out);
    }
    return out;
}

TEST(ReportDocTest, SetItemProperty)
{
    const std::string before =
        "| noname/F1 r1a/F1 r1b/F2 -/F1 u1a/F1 s1a/F1 s1u2a/F1 s2u3a/F2 s1dup/F1 | r2a/F1 | r1dup/F1 ";
    const struct {
        const char16_t* path;
        const char16_t* property;
        const char16_t* value;
        int result;
        const char* after;  // NULL: unchanged
    } cases[] = {
        // Two fields: the report's own items, its units and every section
        // with its units; the unnamed item comes first and is passed over.
        {u"R1.A", u"Value", u"X", 1,
         "| noname/F1 X/F1 r1b/F2 -/F1 X/F1 X/F1 X/F1 X/F2 X/F1 | r2a/F1 | r1dup/F1 "},
        {u"R2.A", u"Value", u"X", 1, "| noname/F1 r1a/F1 r1b/F2 -/F1 u1a/F1 s1a/F1 s1u2a/F1 s2u3a/F2 s1dup/F1 | X/F1 | r1dup/F1 "},
        // Three fields: the first section of the name with its units, or a
        // unit of the report.
        {u"R1.S1.A", u"Value", u"X", 1,
         "| noname/F1 r1a/F1 r1b/F2 -/F1 u1a/F1 X/F1 X/F1 s2u3a/F2 s1dup/F1 | r2a/F1 | r1dup/F1 "},
        {u"R1.U1.A", u"Value", u"X", 1,
         "| noname/F1 r1a/F1 r1b/F2 -/F1 X/F1 s1a/F1 s1u2a/F1 s2u3a/F2 s1dup/F1 | r2a/F1 | r1dup/F1 "},
        // Four fields: only the item of the unit of the section.
        {u"R1.S1.U2.A", u"Value", u"X", 1,
         "| noname/F1 r1a/F1 r1b/F2 -/F1 u1a/F1 s1a/F1 X/F1 s2u3a/F2 s1dup/F1 | r2a/F1 | r1dup/F1 "},
        {u"R1.S2.U3.A", u"Value", u"X", 1,
         "| noname/F1 r1a/F1 r1b/F2 -/F1 u1a/F1 s1a/F1 s1u2a/F1 X/F2 s1dup/F1 | r2a/F1 | r1dup/F1 "},
        // Every item that has a text, everywhere; S2 without items is no
        // reason to stop.
        {u"", u"Value", u"X", 1, "| X/F1 X/F1 X/F2 -/F1 X/F1 X/F1 X/F1 X/F2 X/F1 | X/F1 | X/F1 "},
        {nullptr, u"Value", nullptr, 1, "| /F1 /F1 /F2 -/F1 /F1 /F1 /F1 /F2 /F1 | /F1 | /F1 "},
        {u"a.b.c.d.e", u"Value", u"X", 1, "| X/F1 X/F1 X/F2 -/F1 X/F1 X/F1 X/F1 X/F2 X/F1 | X/F1 | X/F1 "},
        {u"R1.AllItems", u"FontName", u"G", 1,
         "| noname/G r1a/G r1b/G -/G u1a/G s1a/G s1u2a/G s2u3a/G s1dup/G | r2a/F1 | r1dup/F1 "},
        // The face only where it is the old face.
        {u"", u"FontName=F2", u"G", 1,
         "| noname/F1 r1a/F1 r1b/G -/F1 u1a/F1 s1a/F1 s1u2a/F1 s2u3a/G s1dup/F1 | r2a/F1 | r1dup/F1 "},
        {u"R1.B", u"FontName=F1", u"G", 1, nullptr},
        // Red ends in the low byte.
        {u"R2.A", u"FontColor", u"0x123456", 1,
         "| noname/F1 r1a/F1 r1b/F2 -/F1 u1a/F1 s1a/F1 s1u2a/F1 s2u3a/F2 s1dup/F1 | r2a/F1/563412 | r1dup/F1 "},
        {u"R2.A", u"FontColor", u"0XfFfFfF", 1,
         "| noname/F1 r1a/F1 r1b/F2 -/F1 u1a/F1 s1a/F1 s1u2a/F1 s2u3a/F2 s1dup/F1 | r2a/F1/FFFFFF | r1dup/F1 "},
        {u"R2.A", u"FontColor", u"0x0000ff", 1,
         "| noname/F1 r1a/F1 r1b/F2 -/F1 u1a/F1 s1a/F1 s1u2a/F1 s2u3a/F2 s1dup/F1 | r2a/F1/FF0000 | r1dup/F1 "},
        // Colours that are no hex up to 0xFFFFFF fail and change nothing.
        {u"R2.A", u"FontColor", u"0x1000000", 0, nullptr},
        {u"R2.A", u"FontColor", u"123456", 0, nullptr},
        {u"R2.A", u"FontColor", u"0x", 0, nullptr},
        {u"R2.A", u"FontColor", u"0x12G", 0, nullptr},
        {u"R2.A", u"FontColor", u"0x12 ", 0, nullptr},
        {u"R2.A", u"FontColor", u"-0x1", 0, nullptr},
        {u"R2.A", u"FontColor", nullptr, 0, nullptr},
        // Nothing matches: success, nothing changed.
        {u"R9.A", u"Value", u"X", 1, nullptr},
        {u"R1.S9.A", u"Value", u"X", 1, nullptr},
        {u"R1.Z", u"Value", u"X", 1, nullptr},
        // Property names compare with case.
        {u"R1.A", u"value", u"X", 0, nullptr},
        {u"R1.A", u"Fontname", u"X", 0, nullptr},
        {u"R1.A", nullptr, u"X", 0, nullptr},
    };
    for (const auto& c : cases) {
        CRQrcDOC document(nullptr, nullptr);
        buildTree(document.GetReport());
        ASSERT_EQ(describe(document.GetReport()), before);
        const std::string label = (c.path ? qvr::utf16ToUtf8(c.path) : "(null)") + " " +
                                  (c.property ? qvr::utf16ToUtf8(c.property) : "(null)") + " " +
                                  (c.value ? qvr::utf16ToUtf8(c.value) : "(null)");
        EXPECT_EQ(document.SetItemProperty(c.path, c.property, c.value), c.result) << label;
        EXPECT_EQ(describe(document.GetReport()), c.after ? c.after : before) << label;
    }
}

}  // namespace
