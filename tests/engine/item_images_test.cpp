// Image items: a JPEG from a binary field drawn onto an image and compared
// with djpeg's decoding; the image cache (hits, capacity, printers bypass
// it); images named by a field and image files beside the report; fixed
// images of the image store, one whose header claims more bytes than the
// store holds refused; charts with the part's calculator.
#include <QImage>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/report.h"
#include "engine/report_codes.h"
#include "item_fixture.h"
#include "platform/gdi/null_device.h"
#include "platform/gdi/qpainter_device.h"
#include "render/chart/graph.h"
#include "render/dc.h"
#include "support/command_output.h"

namespace {

using qvr::testsupport::commandOutput;
using qvr::testsupport::ItemReport;
using qvr::testsupport::RecordedDc;
using Bytes = std::string;

Bytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const Bytes& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// A 16 x 16 picture of colour blocks as a binary PPM.
Bytes patternPpm()
{
    Bytes ppm = "P6\n16 16\n255\n";
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            ppm += static_cast<char>(x < 8 ? 220 : 30);
            ppm += static_cast<char>(y < 8 ? 200 : 40);
            ppm += static_cast<char>((x + y) % 16 < 8 ? 90 : 160);
        }
    return ppm;
}

Bytes solidPpm(int r, int g, int b)
{
    Bytes ppm = "P6\n16 16\n255\n";
    for (int i = 0; i < 256; ++i) {
        ppm += static_cast<char>(r);
        ppm += static_cast<char>(g);
        ppm += static_cast<char>(b);
    }
    return ppm;
}

// cjpeg's JPEG of a PPM.
Bytes jpegOf(const std::string& dir, const std::string& name, const Bytes& ppm)
{
    writeFile(dir + "/" + name + ".ppm", ppm);
    int status = 0;
    commandOutput("cjpeg -quality 95 -sample 1x1 '" + dir + "/" + name + ".ppm' > '" + dir + "/" + name + ".jpg'", &status);
    EXPECT_EQ(status, 0) << "cjpeg failed";
    return readFile(dir + "/" + name + ".jpg");
}

// A side file holding one block at offset 0: its length, then its bytes.
void writeSide(const std::string& path, const Bytes& bytes)
{
    const auto n = static_cast<std::uint32_t>(bytes.size());
    Bytes block;
    for (int i = 0; i < 4; ++i)
        block += static_cast<char>((n >> (8 * i)) & 0xFF);
    writeFile(path, block + bytes);
}

// A drawing context at 254 dpi on a 64 x 64 white image.
struct ImageDc {
    QImage image{64, 64, QImage::Format_RGB32};
    std::unique_ptr<CDC> device;
    CRQcDC dc;
    ImageDc()
    {
        image.fill(Qt::white);
        device = qvr::gdi::CreateImageDevice(&image);
        dc.SpecifyDC(device.get(), 1, 1);
        dc.SetDeviceInfoMM(254, 254);
    }
    QRgb at(int x, int y) const { return image.pixel(x, y); }
};

bool near(QRgb got, int r, int g, int b, int tolerance)
{
    return std::abs(qRed(got) - r) <= tolerance && std::abs(qGreen(got) - g) <= tolerance &&
           std::abs(qBlue(got) - b) <= tolerance;
}

// A report whose main data has three records whose image cells all point
// at the block at offset 0 of the side file, and file names.
struct ImageReport : ItemReport {
    CRQcATTR* item = nullptr;
    ImageReport()
        : ItemReport("pic,file\n#QvrBiNaRy_OfFsEt=0,pattern.jpg\n#QvrBiNaRy_OfFsEt=0,none.jpg\n"
                     "#QvrBiNaRy_OfFsEt=0,\n",
                     "item\nx\n")
    {
        item = addItem(part, RQRC_ITEM_KIND_BINARY_IMAGE, 0, 0, 160, 160);
        item->SetS(RQRC_ITEM_LINK_FIELD, u"pic");
        item->SetI(RQCDC_IMAGE_FIT, 2);
    }
    // The side file of data definition data (the main data unless told)
    // becomes path.
    void side(const std::string& path, int data = 0)
    {
        _RQRCRPT_DBINFO_* info = report.GetDbInfo(data);
        if (info->side != nullptr)
            std::fclose(info->side);
        info->side = std::fopen(path.c_str(), "rb");
        ASSERT_NE(info->side, nullptr);
    }
    int shownReport = 0;  // the report whose part the item is drawn for
    int draw(CRQcDC& dc, int record)
    {
        states[0].record = record;
        RECT rect{0, 0, 160, 160};
        return report.DrawItem(&dc, &rect, item, shownReport, 0, states, nullptr, 0);
    }
    // Side files of a red and of a blue image.
    std::string red, blue;
    void makeColours()
    {
        red = dir.path() + "/red.bin";
        blue = dir.path() + "/blue.bin";
        writeSide(red, jpegOf(dir.path(), "red", solidPpm(230, 20, 20)));
        writeSide(blue, jpegOf(dir.path(), "blue", solidPpm(20, 20, 230)));
    }
    // The colour a record's image is drawn in: 'R', 'B' or '?'.
    char colourOf(int record);
};

char ImageReport::colourOf(int record)
{
    ImageDc d;
    EXPECT_EQ(draw(d.dc, record), 0);
    const QRgb p = d.at(8, 8);
    return near(p, 230, 20, 20, 12) ? 'R' : near(p, 20, 20, 230, 12) ? 'B' : '?';
}

TEST(ItemImages, JpegFieldMatchesDjpeg)
{
    ImageReport r;
    const Bytes jpeg = jpegOf(r.dir.path(), "pattern", patternPpm());
    writeSide(r.dir.path() + "/a.bin", jpeg);
    r.build();
    r.side(r.dir.path() + "/a.bin");

    ImageDc d;
    ASSERT_EQ(r.draw(d.dc, 0), 0);
    int status = 0;
    const Bytes ppm = commandOutput("djpeg -pnm -nosmooth '" + r.dir.path() + "/pattern.jpg'", &status);
    ASSERT_EQ(status, 0);
    const std::size_t header = std::string("P6\n16 16\n255\n").size();
    ASSERT_EQ(ppm.substr(0, header), "P6\n16 16\n255\n");
    int worst = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const auto* p = reinterpret_cast<const unsigned char*>(ppm.data() + header + 3 * (16 * y + x));
            const QRgb got = d.at(x, y);
            worst = std::max({worst, std::abs(qRed(got) - p[0]), std::abs(qGreen(got) - p[1]),
                              std::abs(qBlue(got) - p[2])});
        }
    EXPECT_LE(worst, 6) << "largest channel difference from djpeg (the decoder's own bound)";
    EXPECT_TRUE(near(d.at(20, 20), 255, 255, 255, 0)) << "nothing outside the item";

    // The same image named by a field, beside the report file.
    r.report.SetDocFile((r.dir.path() + "/report.qvd").c_str());
    r.item->SetI(RQRC_ITEM_KIND, RQRC_ITEM_KIND_FIELD_IMAGE);
    r.item->SetS(RQRC_ITEM_LINK_FIELD, u"file");
    ImageDc byName;
    ASSERT_EQ(r.draw(byName.dc, 0), 0);
    EXPECT_EQ(byName.image.copy(0, 0, 16, 16), d.image.copy(0, 0, 16, 16));
    // A file that does not exist, and an empty name, draw nothing.
    for (int record : {1, 2}) {
        ImageDc none;
        EXPECT_EQ(r.draw(none.dc, record), 0);
        EXPECT_TRUE(near(none.at(5, 5), 255, 255, 255, 0)) << record;
    }
}

TEST(ItemImages, CacheHitsCapacityAndPrinters)
{
    ImageReport r;
    r.makeColours();
    r.build();

    r.side(r.red);
    EXPECT_EQ(r.colourOf(0), 'R');
    r.side(r.blue);
    EXPECT_EQ(r.colourOf(0), 'R') << "a hit draws the cached image";
    EXPECT_EQ(r.colourOf(1), 'B');

    // A printer draws the image directly and keeps nothing.
    qvr::gdi::DeviceMetrics metrics;
    metrics.technology = DT_RASPRINTER;
    qvr::gdi::RecordingDevice printer(qvr::gdi::CreateNullDevice(metrics));
    CRQcDC printerDc;
    printerDc.SpecifyDC(&printer, 1, 1);
    r.states[0].record = 2;
    RECT rect{0, 0, 160, 160};
    ASSERT_EQ(r.report.DrawItem(&printerDc, &rect, r.item, 0, 0, r.states, nullptr, 0), 0);
    EXPECT_GE(printer.count("StretchDIBits") + printer.count("StretchBlt"), 1) << printer.text();
    r.side(r.red);
    EXPECT_EQ(r.colourOf(2), 'R') << "the printer's image was not cached";
}

TEST(ItemImages, CacheCapacityFromTheRoot)
{
    // Capacity 1 keeps only the newest entry; 0 or less counts as the
    // default of 64 (a capacity of 0 would keep nothing).
    for (int capacity : {1, 0, -5}) {
        SCOPED_TRACE(capacity);
        ImageReport r;
        r.makeColours();
        r.report.SetI(RQRC_IMAGE_CACHE_SIZE, capacity);
        r.build();
        r.side(r.red);
        EXPECT_EQ(r.colourOf(0), 'R');
        EXPECT_EQ(r.colourOf(1), 'R');
        r.side(r.blue);
        EXPECT_EQ(r.colourOf(1), 'R');
        EXPECT_EQ(r.colourOf(0), capacity == 1 ? 'B' : 'R');
    }
}

TEST(ItemImages, CacheKeepsTheImagesOfEachReportApart)
{
    // A second report of the same file reads data of its own whose image
    // stands at the same part, field and record.
    ImageReport r;
    r.makeColours();
    CRQcATTRL* reports = nullptr;
    r.report.GetCAL(RQRC_LIST_REPORTS, &reports);
    CRQcATTR* second = reports->Add();
    second->SetS(RQRC_DATA_NAME, u"other");
    second->SetI(RQRC_DIRECTION, 1);
    r.addData(u"other", "other.csv", "pic\n#QvrBiNaRy_OfFsEt=0\n");
    r.build();
    ASSERT_EQ(r.report.AddCtrlInfo(1), 0);
    ASSERT_NE(r.report.GetSub(1, 0), nullptr);
    r.side(r.red);
    r.side(r.blue, 2);
    EXPECT_EQ(r.colourOf(0), 'R');
    r.shownReport = 1;
    EXPECT_EQ(r.colourOf(0), 'B');
    r.shownReport = 0;
    EXPECT_EQ(r.colourOf(0), 'R') << "each report's image stays cached";
}

TEST(ItemImages, CacheIsBoundedByDecodedBytes)
{
    // A 16 x 16 image decodes to a BMP file image of 54 + 16 * 48 bytes.
    constexpr int kOneImage = 54 + 16 * 48;
    EXPECT_EQ(CRQrcRPT::kImageCacheBytes, 256LL * 1024 * 1024);
    const struct {
        std::int64_t limit;
        char first;  // record 0 after records 0 and 1 were drawn red and the images turned blue
        char second;
    } cases[] = {
        {2 * kOneImage, 'R', 'R'},  // both kept
        {kOneImage + 100, 'B', 'R'},  // the older one made room
        {kOneImage - 1, 'B', 'B'},  // none fits: drawn, never kept
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        ImageReport r;
        r.makeColours();
        r.build();
        r.report.SetImageCacheLimit(c.limit);
        r.side(r.red);
        EXPECT_EQ(r.colourOf(0), 'R');
        EXPECT_EQ(r.colourOf(1), 'R');
        r.side(r.blue);
        EXPECT_EQ(r.colourOf(1), c.second);
        EXPECT_EQ(r.colourOf(0), c.first);
    }
}

// A 24-bit BMP file image of w x h pixels of one colour.
Bytes bmpOf(int w, int h, unsigned char r, unsigned char g, unsigned char b)
{
    const int stride = (w * 3 + 3) / 4 * 4;
    const std::uint32_t size = 54 + static_cast<std::uint32_t>(stride * h);
    Bytes out(size, '\0');
    auto put32 = [&out](int at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out[static_cast<std::size_t>(at + i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    out[0] = 'B';
    out[1] = 'M';
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(w));
    put32(22, static_cast<std::uint32_t>(h));
    out[26] = 1;
    out[28] = 24;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::size_t at = 54 + static_cast<std::size_t>(y * stride + x * 3);
            out[at] = static_cast<char>(b);
            out[at + 1] = static_cast<char>(g);
            out[at + 2] = static_cast<char>(r);
        }
    return out;
}

int storeImage(CRQrcRPT& report, const Bytes& bytes)
{
    void* copy = std::malloc(bytes.size());
    std::memcpy(copy, bytes.data(), bytes.size());
    return report.GetImageList().Add(copy, static_cast<int>(bytes.size()));
}

TEST(ItemImages, FixedImagesAndImageFiles)
{
    ItemReport r("a\n1\n", "b\n1\n");
    const int green = storeImage(r.report, bmpOf(4, 4, 0, 200, 0));
    ASSERT_GE(green, 0);
    // A header claiming more bytes than the store holds.
    Bytes lying = bmpOf(4, 4, 200, 0, 0);
    lying[2] = static_cast<char>(0xFF);
    lying[3] = static_cast<char>(0x7F);
    const int claims = storeImage(r.report, lying);
    ASSERT_GE(claims, 0) << "the store keeps what it is given";
    CRQcATTR* fixed = ItemReport::addItem(r.part, RQRC_ITEM_KIND_FIXED_IMAGE, 0, 0, 160, 160);
    fixed->SetI(RQRC_ITEM_IMAGE_ID, green);
    fixed->SetI(RQCDC_IMAGE_FIT, 2);
    CRQcATTR* file = ItemReport::addItem(r.part, RQRC_ITEM_KIND_IMAGE_FILE, 200, 0, 160, 160);
    file->SetS(RQRC_ITEM_IMAGE_FILE, u"pics\\Blue.BMP");  // found without regard to case
    file->SetI(RQCDC_IMAGE_FIT, 2);
    std::filesystem::create_directories(r.dir.path() + "/pics");
    writeFile(r.dir.path() + "/pics/blue.bmp", bmpOf(2, 2, 0, 0, 220));
    r.report.SetDocFile((r.dir.path() + "/report.qvd").c_str());
    r.build();

    ImageDc d;
    ASSERT_EQ(r.report.DrawItems(&d.dc, 0, 0, r.part, 0, 0, r.states, 1.0), 0);
    EXPECT_TRUE(near(d.at(8, 8), 0, 200, 0, 0));
    EXPECT_TRUE(near(d.at(28, 8), 0, 0, 220, 0));
    EXPECT_TRUE(near(d.at(40, 8), 255, 255, 255, 0));

    // Refused, missing and unknown images draw nothing; no id fails.
    for (int id : {claims, 999}) {
        fixed->SetI(RQRC_ITEM_IMAGE_ID, id);
        ImageDc none;
        RECT rect{0, 0, 160, 160};
        EXPECT_EQ(r.report.DrawItem(&none.dc, &rect, fixed, 0, 0, r.states, nullptr, 0), 0);
        EXPECT_TRUE(near(none.at(8, 8), 255, 255, 255, 0)) << id;
    }
    fixed->DeleteCode(RQRC_ITEM_IMAGE_ID);
    RECT rect{0, 0, 160, 160};
    EXPECT_EQ(r.report.DrawItem(&d.dc, &rect, fixed, 0, 0, r.states, nullptr, 0), -1);
    file->SetS(RQRC_ITEM_IMAGE_FILE, u"pics/none.bmp");
    ImageDc none;
    EXPECT_EQ(r.report.DrawItem(&none.dc, &rect, file, 0, 0, r.states, nullptr, 0), 0);
    EXPECT_TRUE(near(none.at(8, 8), 255, 255, 255, 0));
}

TEST(ItemImages, ChartsGetThePartsCalculator)
{
    ItemReport r("name\nAlpha\n", "b\n1\n");
    CRQcATTR* chart = ItemReport::addItem(r.part, RQRC_ITEM_KIND_CHART, 100, 200, 4000, 3000);
    chart->SetR(RQCGRAPH_RECT, RECT{0, 0, 400, 300});
    auto* elements = new CRQcATTRL;
    CRQcATTR* frame = elements->Add();
    frame->SetI(RQCGRAPH_KIND, 5);
    frame->SetR(RQCGRAPH_RECT, RECT{0, 0, 400, 300});
    frame->SetS(RQCDC_FILL_STYLE, u"NULL");
    CRQcATTR* label = elements->Add();
    label->SetI(RQCGRAPH_KIND, 8);
    label->SetR(RQCGRAPH_RECT, RECT{0, 0, 400, 100});
    label->SetS(RQCGRAPH_EXPRESSION, u"[DS:name]");
    label->SetS(RQCGRAPH_TEXT, u"fixed");
    chart->SetCAL(RQCGRAPH_ELEMENTS, elements);
    chart->SetCAL(RQCGRAPH_SERIES, new CRQcATTRL);
    chart->SetCAL(RQCGRAPH_CATEGORIES, new CRQcATTRL);
    r.build();

    RecordedDc d;
    ASSERT_EQ(r.report.DrawItems(&d.dc, 0, 0, r.part, 0, 0, r.states, 1.0), 0);
    // The item (100, 200) .. (4100, 3200) is 10, 20 .. 410, 320 on the device.
    EXPECT_EQ(d.calls("Rectangle"), std::vector<std::string>{"Rectangle(10, 20, 410, 320)"});
    std::string drawn;
    for (const std::string& t : d.texts())
        drawn += t.substr(t.find(' ') + 1);
    EXPECT_EQ(drawn, "Alpha");
    // Without page states there is no calculator: the fixed text.
    RecordedDc sample;
    ASSERT_EQ(r.report.DrawItems(&sample.dc, 0, 0, r.part, 0, 0, nullptr, 1.0), 0);
    drawn.clear();
    for (const std::string& t : sample.texts())
        drawn += t.substr(t.find(' ') + 1);
    EXPECT_EQ(drawn, "fixed");
}

}  // namespace
