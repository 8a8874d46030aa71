// The drawing context's image operations: mapping, the attribute codes
// they take, and the one-shot forms forgetting their image.
#include <gtest/gtest.h>

#include <QImage>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/qpainter_device.h"
#include "render/bitmap.h"
#include "render/dc.h"

namespace {

using Bytes = std::vector<unsigned char>;

void put32(Bytes& b, std::size_t at, unsigned v)
{
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

// A 2 x 2 24-bit bottom-up BMP, every pixel the given colour (0xRRGGBB).
Bytes solidBmp(unsigned rgb)
{
    const int stride = 8;  // 2 * 3 bytes padded to 4
    Bytes b(54 + stride * 2, 0);
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 2, static_cast<unsigned>(b.size()));
    put32(b, 10, 54);
    put32(b, 14, 40);
    put32(b, 18, 2);
    put32(b, 22, 2);
    b[26] = 1;
    b[28] = 24;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) {
            unsigned char* p = &b[54 + y * stride + x * 3];
            p[0] = rgb & 0xFF;
            p[1] = (rgb >> 8) & 0xFF;
            p[2] = (rgb >> 16) & 0xFF;
        }
    return b;
}

// The bytes written to a temporary file named by prefix; empty when it
// cannot be written.
std::filesystem::path bmpFile(const std::string& prefix, const Bytes& bytes)
{
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / (prefix + std::to_string(::getpid()) + ".bmp");
    std::FILE* f = std::fopen(file.c_str(), "wb");
    if (f == nullptr)
        return {};
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && written ? file : std::filesystem::path();
}

// A 96 dpi image: 1000 (10 mm) maps to 38 pixels.
QImage canvas()
{
    QImage img(40, 40, QImage::Format_RGB32);
    img.fill(Qt::white);
    img.setDotsPerMeterX(3780);
    img.setDotsPerMeterY(3780);
    return img;
}

TEST(DcBitmap, BytesFormMapsDrawsAndWritesTheDeviceRectangleBack)
{
    QImage img = canvas();
    auto device = qvr::gdi::CreateImageDevice(&img);
    {
        CRQcDC dc;
        ASSERT_EQ(dc.SpecifyDC(device.get(), 1, 1), 0);
        ASSERT_GE(dc.SetI(RQCDC_IMAGE_FIT, 2), 0);  // stretched
        const Bytes red = solidBmp(0xFF0000);
        RECT r{0, 0, 1000, 1000};
        EXPECT_EQ(dc.DrawBitmap(&r, red.data(), static_cast<int>(red.size())), 0);
        EXPECT_EQ(r.right, 38);
        EXPECT_EQ(r.bottom, 38);
    }
    device.reset();
    EXPECT_EQ(img.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(img.pixel(37, 37), qRgb(255, 0, 0));
    EXPECT_EQ(img.pixel(38, 38), qRgb(255, 255, 255));
}

TEST(DcBitmap, FileAndObjectFormsLeaveTheRectangleAndForgetTheImage)
{
    const std::filesystem::path file = bmpFile("qvr_dc_bitmap_", solidBmp(0x0000FF));
    ASSERT_FALSE(file.empty());
    QImage img = canvas();
    auto device = qvr::gdi::CreateImageDevice(&img);
    auto dc = std::make_unique<CRQcDC>();
    ASSERT_EQ(dc->SpecifyDC(device.get(), 1, 1), 0);
    dc->SetI(RQCDC_IMAGE_FIT, 2);
    RECT r{0, 0, 500, 500};
    // Drawn twice: the second call must not take the forgotten image for
    // the loaded one.
    EXPECT_EQ(dc->DrawBitmap(&r, file.c_str()), 0);
    EXPECT_EQ(dc->DrawBitmap(&r, file.c_str()), 0);
    EXPECT_EQ(r.right, 500) << "the file form leaves the rectangle as it was";
    EXPECT_EQ(dc->DrawBitmap(&r, "/nonexistent/qvr.bmp"), -1);

    CRQcBMP own;
    const Bytes green = solidBmp(0x00FF00);
    ASSERT_EQ(own.LoadBinary(green.data(), static_cast<int>(green.size()), 1), 0);
    RECT lower{0, 500, 500, 1000};
    EXPECT_EQ(dc->DrawBitmap(&lower, &own), 0);
    EXPECT_EQ(own.IsLoaded(), 1) << "the caller's image stays loaded";
    EXPECT_EQ(dc->DrawBitmap(&lower, static_cast<CRQcBMP*>(nullptr)), -1);
    dc.reset();
    device.reset();
    EXPECT_EQ(img.pixel(5, 5), qRgb(0, 0, 255));
    EXPECT_EQ(img.pixel(5, 25), qRgb(0, 255, 0));
    std::filesystem::remove(file);
}

TEST(DcBitmap, FourIntegerFormsDrawLikeTheRectangleForms)
{
    const std::filesystem::path file = bmpFile("qvr_dc_bitmap4_", solidBmp(0x0000FF));
    ASSERT_FALSE(file.empty());
    const Bytes red = solidBmp(0xFF0000), green = solidBmp(0x00FF00);
    QImage img = canvas();
    auto device = qvr::gdi::CreateImageDevice(&img);
    {
        CRQcDC dc;
        ASSERT_EQ(dc.SpecifyDC(device.get(), 1, 1), 0);
        dc.SetI(RQCDC_IMAGE_FIT, 2);
        CRQcBMP own;
        ASSERT_EQ(own.LoadBinary(green.data(), static_cast<int>(green.size()), 1), 0);
        // Left half red from bytes, top right blue from the file, bottom
        // right green from the caller's image.
        EXPECT_EQ(dc.DrawBitmap(0, 0, 500, 1000, red.data(), static_cast<int>(red.size())), 0);
        EXPECT_EQ(dc.DrawBitmap(500, 0, 1000, 500, file.c_str()), 0);
        EXPECT_EQ(dc.DrawBitmap(500, 500, 1000, 1000, &own), 0);
        EXPECT_EQ(dc.DrawBitmap(0, 0, 10, 10, "/nonexistent/qvr.bmp"), -1);
        EXPECT_EQ(dc.DrawBitmap(0, 0, 10, 10, red.data(), 0), -1);
        EXPECT_EQ(dc.DrawBitmap(0, 0, 10, 10, static_cast<CRQcBMP*>(nullptr)), -1);
    }
    device.reset();
    EXPECT_EQ(img.pixel(5, 30), qRgb(255, 0, 0));
    EXPECT_EQ(img.pixel(30, 5), qRgb(0, 0, 255));
    EXPECT_EQ(img.pixel(30, 30), qRgb(0, 255, 0));
    CRQcDC none;
    EXPECT_EQ(none.DrawBitmap(0, 0, 10, 10, red.data(), static_cast<int>(red.size())), -1);
    std::filesystem::remove(file);
}

}  // namespace
