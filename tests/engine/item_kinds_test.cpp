// Barcode items read back by zbarimg; collected cells merged over equal
// values (and kept apart where text and key only look alike joined);
// OLE items; drawing-library items: the built-in decorative characters,
// a library built here in the program's folder, and every name a report
// could use to reach another library refused without loading anything.
#include <QImage>

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/report.h"
#include "engine/report_codes.h"
#include "item_fixture.h"
#include "platform/gdi/qpainter_device.h"
#include "platform/lib/library.h"
#include "render/dc.h"
#include "support/command_output.h"

namespace {

using qvr::testsupport::commandOutput;
using qvr::testsupport::ItemReport;
using qvr::testsupport::RecordedDc;
using Strings = std::vector<std::string>;

// ---------------------------------------------------------------------
// Barcodes

struct BarcodeCase {
    int symbology;
    const char16_t* fixed;  // null: the item text from field "code"
    const char* expected;   // zbarimg's line; "" for nothing drawn
};

TEST(ItemBarcode, DrawnSymbolsReadBackByZbarimg)
{
    ItemReport r("code\nABC-123\n", "b\n1\n");
    r.build();
    // Verified with zbarimg: the symbology name and the data it reads.
    const BarcodeCase cases[] = {
            {1, u"4901234567894", "EAN-13:4901234567894"},
            {4, nullptr, "CODE-128:ABC-123"},
            // The check character is on by default; zbarimg reads it as data
            // (modulo 43 of Q26 V31 R27 4 2 = 90: '4').
            {5, u"QVR42", "CODE-39:QVR424"},
            {2, u"49123456", "EAN-8:49123456"},
    };
    for (const BarcodeCase& c : cases) {
        SCOPED_TRACE(c.expected);
        CRQcATTR* item = ItemReport::addItem(r.part, RQRC_ITEM_KIND_BARCODE, 0, 0, 0, 0);
        item->SetI(RQCDC_IMAGE_FIT, 1);
        item->SetI(RQRC_BARCODE_SYMBOLOGY, c.symbology);
        if (c.fixed != nullptr) {
            item->SetS(RQRC_ITEM_VALUE, c.fixed);
        } else {
            item->SetI(RQRC_ITEM_OLE_VALUE, 2);
            item->SetI(RQRC_ITEM_TEXT_SOURCE, 2);
            item->SetS(RQRC_ITEM_LINK_FIELD, u"code");
        }
        QImage image(800, 400, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            std::unique_ptr<CDC> device = qvr::gdi::CreateImageDevice(&image);
            CRQcDC dc;
            dc.SpecifyDC(device.get(), 1, 1);
            dc.SetDeviceInfoMM(254, 254);
            RECT rect{1000, 500, 7000, 3500};  // 100, 50 .. 700, 350 px
            ASSERT_EQ(r.report.DrawItem(&dc, &rect, item, 0, 0, r.states, nullptr, 0), 0);
        }
        const std::string png = r.dir.path() + "/bar.png";
        ASSERT_TRUE(image.save(QString::fromStdString(png)));
        int status = 0;
        const std::string out = commandOutput("zbarimg --quiet '" + png + "'", &status);
        EXPECT_EQ(out, std::string(c.expected) + "\n");
        // The white quiet zone outside the item stays.
        EXPECT_EQ(image.pixel(50, 200), qRgb(255, 255, 255));
    }
    // Without the fit code nothing is drawn.
    CRQcATTR* item = ItemReport::addItem(r.part, RQRC_ITEM_KIND_BARCODE, 0, 0, 0, 0);
    item->SetS(RQRC_ITEM_VALUE, u"4901234567894");
    RecordedDc d;
    RECT rect{0, 0, 6000, 3000};
    EXPECT_EQ(r.report.DrawItem(&d.dc, &rect, item, 0, 0, r.states, nullptr, 0), -1);
    EXPECT_EQ(d.rec.count("FillRect"), 0);
}

// ---------------------------------------------------------------------
// Collected cells

struct Collect {
    ItemReport r;
    CRQcATTR* unit = nullptr;
    CRQcATTR* item = nullptr;
    explicit Collect(const std::string& lines) : r("a\n1\n", lines)
    {
        CRQcATTRL* units = nullptr;
        r.section->GetCAL(RQRC_LIST_UNITS, &units);
        unit = units->Add();
        unit->SetI(RQRC_NODE_KIND, RQRC_KIND_UNIT);
        unit->SetI(RQRC_UNIT_KIND, RQRC_UNIT_DETAIL);
        unit->SetI(RQRC_UNIT_EXTENT, 1000);
        item = ItemReport::addItem(unit, RQRC_ITEM_KIND_FIGURE, 100, 0, 1000, 500);
        item->SetI(RQRC_ITEM_FIGURE_TYPE, 1);
        item->SetS(RQCDC_FILL_STYLE, u"NULL");
        item->SetI(RQRC_ITEM_COLLECT, 1);
        item->SetI(RQRC_ITEM_TEXT_SOURCE, 2);
        item->SetS(RQRC_ITEM_LINK_FIELD, u"v");
        item->SetS(RQRC_ITEM_VALUE, u"");
    }
    // Draws the unit for each record one below the other, then flushes.
    Strings run(int records, RecordedDc& d)
    {
        r.report.ResetCollect();
        for (int i = 0; i < records; ++i) {
            r.states[1].record = i;
            EXPECT_EQ(r.report.DrawCollect(&d.dc, 0, 1000 * i, unit, 0, 1, r.states, 1, 1.0, i == records - 1 ? 1 : 0),
                      0);
        }
        return d.calls("Rectangle");
    }
};

TEST(ItemCollect, EqualValuesMergeIntoOneCell)
{
    Collect c("v\nA\nA\nA\nA\nA\nB\nB\nC\n");
    c.r.build();
    RecordedDc d;
    // Five records of "A": one cell 5000 high; "B" two; "C" closed by the
    // flush. Logical units are tenths of a pixel here.
    EXPECT_EQ(c.run(8, d), (Strings{"Rectangle(10, 0, 110, 500)", "Rectangle(10, 500, 110, 700)",
                                    "Rectangle(10, 700, 110, 800)"}));
    Strings texts;
    for (const std::string& t : d.texts())
        texts.push_back(t.substr(t.find(' ') + 1));
    EXPECT_EQ(texts, (Strings{"A", "B", "C"}));
}

TEST(ItemCollect, TextAndGroupKeyStayApart)
{
    Collect c("v,g\nAB,C\nA,BC\nA,BC\n");
    auto* keys = new CRQcSTR;
    keys->Add(u"grp");
    keys->Add(u"g");
    c.r.section->SetCS(RQRC_KEYS, keys);
    c.item->SetS(RQRC_ITEM_COLLECT_GROUP, u"grp");
    c.r.build();
    RecordedDc d;
    EXPECT_EQ(c.run(3, d), (Strings{"Rectangle(10, 0, 110, 100)", "Rectangle(10, 100, 110, 300)"}));
}

TEST(ItemCollect, LinkedItemsByName)
{
    Collect c("v\nA\n");
    c.item->SetS(RQRC_NAME, u"cell");
    CRQcATTRL* units = nullptr;
    c.r.section->GetCAL(RQRC_LIST_UNITS, &units);
    CRQcATTR* other = units->Add();
    other->SetI(RQRC_NODE_KIND, RQRC_KIND_UNIT);
    other->SetI(RQRC_UNIT_KIND, RQRC_UNIT_AFTER_DETAIL);
    other->SetI(RQRC_UNIT_EXTENT, 500);
    auto* names = new CRQcSTR;
    names->Add(u"cell");
    names->Add(u"nosuch");
    other->SetCS(RQRC_UNIT_COLLECT_ITEMS, names);
    c.r.build();
    CRQcVAR out;
    ASSERT_EQ(c.r.report.GetLinkItems(c.r.report.GetSub(0, 1), other, out), 0);
    ASSERT_EQ(out.GetCount(), 1);
    EXPECT_EQ(*static_cast<CRQcATTR**>(out.Get(0)), c.item);
    // The detail opens the cell, the unit after it continues it.
    RecordedDc d;
    c.r.report.ResetCollect();
    EXPECT_EQ(c.r.report.DrawCollect(&d.dc, 0, 0, c.unit, 0, 1, c.r.states, 1, 1.0, 0), 0);
    EXPECT_EQ(c.r.report.DrawCollect(&d.dc, 0, 1000, other, 0, 1, c.r.states, 1, 1.0, 1), 0);
    EXPECT_EQ(d.calls("Rectangle"), Strings{"Rectangle(10, 0, 110, 150)"});
    // A unit without its size fails.
    other->DeleteCode(RQRC_UNIT_EXTENT);
    EXPECT_EQ(c.r.report.DrawCollect(&d.dc, 0, 0, other, 0, 1, c.r.states, 1, 1.0, 1), -1);
}

// ---------------------------------------------------------------------
// OLE items

TEST(ItemOle, WithoutItsEmbeddedObjectNothingIsDrawn)
{
    ItemReport r("a\n1\n", "b\n1\n");
    CRQcATTR* item = ItemReport::addItem(r.part, RQRC_ITEM_KIND_OLE, 0, 0, 100, 100);
    r.build();
    RecordedDc d;
    RECT rect{0, 0, 100, 100};
    EXPECT_EQ(r.report.DrawItem(&d.dc, &rect, item, 0, 0, r.states, nullptr, 0), -1);  // no object id
    item->SetI(RQRC_ITEM_OLE_ID, 1);
    // No document holds an object with that id: nothing drawn, no failure.
    EXPECT_EQ(r.report.DrawItem(&d.dc, &rect, item, 0, 0, r.states, nullptr, 0), 0);
    EXPECT_EQ(d.rec.count("StretchDIBits"), 0);
    EXPECT_EQ(r.report.DrawItems(&d.dc, 0, 0, r.part, 0, 0, r.states, 1.0), 0);
}

// ---------------------------------------------------------------------
// Drawing libraries

// A library whose function keeps the arguments of its last call.
const char* kLibrarySource = R"(
extern "C" {
int qvr_test_calls = 0;
int qvr_test_args[9];
char16_t qvr_test_text[64];
int Draw_Test(void*, int spare, int l, int t, int r, int b, int along, int across, int value,
              const char16_t* valueText, const char16_t* text)
{
    ++qvr_test_calls;
    int a[9] = {spare, l, t, r, b, along, across, value, valueText != nullptr ? valueText[0] : 0};
    for (int i = 0; i < 9; ++i) qvr_test_args[i] = a[i];
    int n = 0;
    for (; text != nullptr && text[n] != 0 && n < 63; ++n) qvr_test_text[n] = text[n];
    qvr_test_text[n] = 0;
    return 1;
}
}
)";

// Builds the library into folder/file; true when it was built.
bool buildLibrary(const std::string& folder, const std::string& file)
{
    const std::string src = folder + "/" + file + ".cpp";
    std::ofstream(src) << kLibrarySource;
    int status = 0;
    commandOutput("c++ -shared -fPIC -o '" + folder + "/" + file + "' '" + src + "' 2>&1", &status);
    std::remove(src.c_str());
    return status == 0;
}

bool loaded(const std::string& path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD) != nullptr; }

std::vector<std::string> g_hookNames;
void* recordingLoader(const char* name, unsigned long parameter)
{
    g_hookNames.push_back(name + std::string(" ") + std::to_string(parameter));
    return qvr::lib::LoadProgramLibrary(name);
}

struct Library : ::testing::Test {
    ItemReport r{"a\nhello\n", "b\n1\n"};
    CRQcATTR* item = nullptr;
    std::string stem = "qvr_item_lib_" + std::to_string(getpid());
    std::string inProgram;  // the allowed library
    std::string elsewhere;  // the same library outside the program folder
    void SetUp() override
    {
        inProgram = qvr::lib::ProgramFolder() + stem + ".so";
        elsewhere = r.dir.path() + "/" + stem + "_out.so";
        ASSERT_TRUE(buildLibrary(qvr::lib::ProgramFolder(), stem + ".so"));
        ASSERT_TRUE(buildLibrary(r.dir.path(), stem + "_out.so"));
        std::filesystem::create_directories(r.dir.path() + "/sub");
        std::filesystem::copy_file(elsewhere, r.dir.path() + "/sub/" + stem + "_sub.so");
        item = ItemReport::addItem(r.part, RQRC_ITEM_KIND_DLL, 1000, 2000, 3000, 1000);
        item->SetI(RQRC_ITEM_TEXT_SOURCE, 2);
        item->SetS(RQRC_ITEM_LINK_FIELD, u"a");
        item->SetI(RQRC_ITEM_DLL_INT, 7);
        item->SetS(RQRC_ITEM_DLL_TEXT, u"Z");
        item->SetI(RQCDC_HALIGN, 2);
        item->SetS(RQRC_ITEM_DLL_FUNCTION, u"Draw_Test");
        r.build();
    }
    void TearDown() override { std::remove(inProgram.c_str()); }
    int draw(const std::u16string& library, RecordedDc& d)
    {
        item->SetS(RQRC_ITEM_DLL_LIBRARY, library.c_str());
        RECT rect{1000, 2000, 4000, 3000};
        return r.report.DrawItem(&d.dc, &rect, item, 0, 0, r.states, nullptr, 0);
    }
};

TEST_F(Library, NamesThatLeaveTheProgramFolderAreRefused)
{
    const std::u16string stem16(stem.begin(), stem.end());
    const std::u16string dir16 = qvr::systemCodePage().decode(r.dir.path());
    const std::u16string refused[] = {
            dir16 + u"/" + stem16 + u"_out.so",                // an absolute path
            u"../" + stem16 + u"_out.so",                       // climbing out
            u".." + stem16 + u".so",                            // any ".."
            u"sub/" + stem16 + u"_sub.so",                      // a folder
            u"sub\\" + stem16 + u"_sub.so",                     // a Windows folder
            stem16 + u"_out.so",                                // not in the program folder
            u"libm.so.6",                                       // on the library search path only
            u"",                                                // nothing to load
    };
    for (const std::u16string& name : refused) {
        RecordedDc d;
        EXPECT_EQ(draw(name, d), 0) << qvr::utf16ToUtf8(name);
    }
    EXPECT_FALSE(loaded(elsewhere));
    EXPECT_FALSE(loaded(r.dir.path() + "/sub/" + stem + "_sub.so"));
    EXPECT_FALSE(loaded(inProgram));
    EXPECT_FALSE(qvr::lib::IsBareLibraryName("a/b.so"));
    EXPECT_FALSE(qvr::lib::IsBareLibraryName(".."));
    EXPECT_FALSE(qvr::lib::IsBareLibraryName("a b.so"));
    EXPECT_TRUE(qvr::lib::IsBareLibraryName("qvr-draw_2.dll"));
    EXPECT_EQ(qvr::lib::LibraryFileName("Draw.DLL"), "Draw.so");
    EXPECT_EQ(qvr::lib::LibraryFileName("draw.so"), "draw.so");
}

TEST_F(Library, ABareNameLoadsFromTheProgramFolder)
{
    // "x.dll" is looked for as "x.so"; the call gets the device rectangle,
    // the alignments, the integer and text arguments and the item text.
    RecordedDc d;
    const std::u16string name = std::u16string(stem.begin(), stem.end()) + u".dll";
    ASSERT_EQ(draw(name, d), 0);
    ASSERT_TRUE(loaded(inProgram));
    void* lib = dlopen(inProgram.c_str(), RTLD_NOW | RTLD_NOLOAD);
    const int* calls = static_cast<int*>(dlsym(lib, "qvr_test_calls"));
    const int* args = static_cast<int*>(dlsym(lib, "qvr_test_args"));
    const auto* text = static_cast<char16_t*>(dlsym(lib, "qvr_test_text"));
    ASSERT_NE(calls, nullptr);
    EXPECT_EQ(*calls, 1);
    EXPECT_EQ(std::vector<int>(args, args + 9), (std::vector<int>{1, 100, 200, 400, 300, 2, 4, 7, u'Z'}));
    EXPECT_EQ(std::u16string(text), u"hello");
    // A function the library does not have draws nothing.
    item->SetS(RQRC_ITEM_DLL_FUNCTION, u"Missing");
    EXPECT_EQ(draw(name, d), 0);
    EXPECT_EQ(*calls, 1);

    // The loader hook gets the checked bare names only.
    item->SetS(RQRC_ITEM_DLL_FUNCTION, u"Draw_Test");
    CRQrcRPT::sSetLoadLibery(recordingLoader, 42);
    g_hookNames.clear();
    EXPECT_EQ(draw(name, d), 0);
    EXPECT_EQ(draw(u"../" + name, d), 0);
    CRQrcRPT::sSetLoadLibery(nullptr, 0);
    EXPECT_EQ(g_hookNames, (Strings{stem + ".dll 42"}));
    EXPECT_EQ(*calls, 2);
    dlclose(lib);  // only the NOLOAD reference; the library stays
}

TEST_F(Library, BuiltInAndOutsideLibraries)
{
    // The decorative characters draw without loading anything.
    item->SetS(RQRC_ITEM_DLL_FUNCTION, u"Draw_VivuruzaItemH");
    item->SetI(RQRC_ITEM_DLL_INT, 12);
    RecordedDc d;
    EXPECT_EQ(draw(u"QVR31304.DLL", d), 0);
    EXPECT_GT(d.rec.count("TextOutW"), 0);
    // The graph library is not part of this system: nothing is drawn.
    item->SetS(RQRC_ITEM_DLL_FUNCTION, u"Draw_GraphItem");
    RecordedDc g;
    EXPECT_EQ(draw(u"qvr02312.dll", g), 0);
    EXPECT_EQ(g.rec.count("TextOutW"), 0);
    // Without a library or function name nothing happens.
    item->DeleteCode(RQRC_ITEM_DLL_FUNCTION);
    EXPECT_EQ(draw(u"qvr31304.dll", g), 0);
    EXPECT_EQ(g.rec.count("TextOutW"), 0);
}

}  // namespace
