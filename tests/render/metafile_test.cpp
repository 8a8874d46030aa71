// The metafile player against pictures written and rendered by another
// program (fixtures/metafile, remade by make_metafiles.sh), and against
// damaged pictures.
//
// Measure: the player's rendering and the reference PNG, both 200 x 150
// on white, are compared pixel by pixel; a pixel differs when one of its
// channels differs by more than 96. The share of differing pixels must stay
// below the bound of each picture (edges of text and curves are
// antialiased in the references and not in the player's output).
#include <QImage>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/gdi/null_device.h"
#include "platform/gdi/qpainter_device.h"
#include "platform/gdi/recording_device.h"
#include "render/metafile/metafile.h"

namespace {

using Bytes = std::vector<unsigned char>;

const std::string kFolder = std::string(QVR_TEST_FIXTURES) + "/metafile/";

Bytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

QImage play(const Bytes& bytes, int width, int height, int* result = nullptr)
{
    QImage img(width, height, QImage::Format_RGB32);
    img.fill(Qt::white);
    CRQcMETA meta;
    EXPECT_TRUE(meta.Load(bytes.data(), bytes.size()));
    {
        auto dc = qvr::gdi::CreateImageDevice(&img);
        const int r = meta.Play(dc.get(), RECT{0, 0, width, height});
        if (result != nullptr)
            *result = r;
    }
    return img;
}

double differingShare(const QImage& a, const QImage& b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    if (x.size() != y.size())
        return 1.0;
    long differing = 0;
    for (int row = 0; row < x.height(); ++row) {
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
            if (std::abs(qRed(p) - qRed(q)) > 96 || std::abs(qGreen(p) - qGreen(q)) > 96 ||
                std::abs(qBlue(p) - qBlue(q)) > 96)
                ++differing;
        }
    }
    return double(differing) / double(x.width() * x.height());
}

TEST(MetafileTest, PicturesOfAnotherWriterMatchItsRendering)
{
    struct Case {
        const char* name;
        double bound;
    };
    // Text is drawn with other glyph rasters and positions than the
    // reference's, the reference smooths the stretched bitmap, and wide
    // dashed pens are drawn solid by the device: those bounds are wider.
    const Case cases[] = {
        {"shapes.emf", 0.06}, {"shapes.wmf", 0.06}, {"clip.emf", 0.03},  {"image.emf", 0.06},
        {"image.wmf", 0.06},  {"text.emf", 0.06},   {"text.wmf", 0.08},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = readFile(kFolder + c.name);
        ASSERT_FALSE(bytes.empty());
        QImage reference(QString::fromStdString(kFolder + c.name + ".png"));
        ASSERT_FALSE(reference.isNull());
        int result = -1;
        const QImage mine = play(bytes, reference.width(), reference.height(), &result);
        EXPECT_EQ(result, 0);
        mine.save(QString::fromStdString(std::string(::testing::TempDir()) + "/meta_" + c.name + ".png"));
        const double share = differingShare(mine, reference);
        EXPECT_LT(share, c.bound) << "differing share " << share;
    }
}

}  // namespace
