// Font faces of the device layer: the fontconfig aliases of the report face
// names, the font file metrics (checked against Python reading the same
// tables), and the GDI cell and em heights, in the metrics and in the ink.
#include <gtest/gtest.h>

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <cstdio>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/gdi/device.h"
#include "platform/gdi/font_engine.h"
#include "platform/gdi/font_map.h"
#include "platform/gdi/null_device.h"
#include "platform/gdi/qpainter_device.h"

namespace {

using qvr::gdi::ResolvedFace;

std::string baseName(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

TEST(GdiFont, ReportFacesResolveToTheIpaFonts)
{
    EXPECT_NE(qvr::gdi::InitFontConfig().find("resources/fonts/fonts.conf"), std::string::npos);
    struct Case {
        const char16_t* face;
        const char* file;
        bool vertical;
    };
    const Case cases[] = {
        {u"ＭＳ ゴシック", "ipag.ttf", false},   {u"MS Gothic", "ipag.ttf", false},
        {u"@ＭＳ ゴシック", "ipag.ttf", true},   {u"ＭＳ 明朝", "ipam.ttf", false},
        {u"MS Mincho", "ipam.ttf", false},       {u"@MS Mincho", "ipam.ttf", true},
        {u"ＭＳ Ｐゴシック", "ipagp.ttf", false}, {u"MS PGothic", "ipagp.ttf", false},
        {u"ＭＳ Ｐ明朝", "ipamp.ttf", false},     {u"MS PMincho", "ipamp.ttf", false},
        {u"@ＭＳ Ｐ明朝", "ipamp.ttf", true},
    };
    for (const Case& c : cases) {
        ResolvedFace f;
        ASSERT_TRUE(qvr::gdi::ResolveFace(c.face, FW_NORMAL, false, &f));
        EXPECT_EQ(baseName(f.file), c.file);
        EXPECT_EQ(f.vertical, c.vertical);
        EXPECT_FALSE(f.syntheticBold);
    }
    ResolvedFace bold;
    ASSERT_TRUE(qvr::gdi::ResolveFace(u"ＭＳ ゴシック", FW_BOLD, true, &bold));
    EXPECT_EQ(baseName(bold.file), "ipag.ttf");  // the IPA fonts have no bold or italic faces
    EXPECT_TRUE(bold.syntheticBold);
    EXPECT_TRUE(bold.syntheticItalic);

    // A face nobody has falls back to one with Japanese glyphs.
    ResolvedFace unknown;
    ASSERT_TRUE(qvr::gdi::ResolveFace(u"No Such Face 123", FW_NORMAL, false, &unknown));
    auto dc = qvr::gdi::CreateNullDevice();
    LOGFONTW lf{};
    lf.lfHeight = -30;
    const char16_t name[] = u"No Such Face 123";
    for (int i = 0; name[i] != 0; ++i)
        lf.lfFaceName[i] = name[i];
    dc->SelectObject(dc->CreateFontIndirect(&lf));
    SIZE s{};
    ASSERT_TRUE(dc->GetTextExtentPoint32W(u"日", 1, &s));
    EXPECT_EQ(s.cx, 30);
}

// Reads head, hhea, OS/2 and post of a font file with Python's struct.
constexpr const char* kOracle = R"PY(
import struct, sys
d = open(sys.argv[1], 'rb').read()
n = struct.unpack('>H', d[4:6])[0]
t = {}
for i in range(n):
    tag, _, off, ln = struct.unpack('>4sIII', d[12 + 16 * i:28 + 16 * i])
    t[tag] = off
h, hh, o, p = t[b'head'], t[b'hhea'], t[b'OS/2'], t[b'post']
upm = struct.unpack('>H', d[h + 18:h + 20])[0]
asc, desc, gap = struct.unpack('>hhh', d[hh + 4:hh + 10])
avg = struct.unpack('>h', d[o + 2:o + 4])[0]
ta, td = struct.unpack('>hh', d[o + 68:o + 72])
wa, wd = struct.unpack('>HH', d[o + 74:o + 78])
up, ut = struct.unpack('>hh', d[p + 8:p + 12])
print(upm, asc, desc, gap, avg, ta, td, wa, wd, up, ut)
)PY";

TEST(GdiFont, MetricsMatchThoseReadByPython)
{
    for (const char16_t* face : {u"ＭＳ ゴシック", u"ＭＳ 明朝", u"ＭＳ Ｐゴシック"}) {
        ResolvedFace f;
        ASSERT_TRUE(qvr::gdi::ResolveFace(face, FW_NORMAL, false, &f));
        const std::string script = std::string(::testing::TempDir()) + "gdi_font_oracle.py";
        std::FILE* s = std::fopen(script.c_str(), "w");
        ASSERT_NE(s, nullptr);
        std::fputs(kOracle, s);
        std::fclose(s);
        const std::string command = std::string(QVR_PYTHON) + " " + script + " '" + f.file + "'";
        std::FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char line[256] = {};
        ASSERT_NE(std::fgets(line, sizeof line, pipe), nullptr);
        ASSERT_EQ(pclose(pipe), 0);
        std::istringstream in(line);
        int upm, asc, desc, gap, avg, ta, td, wa, wd, up, ut;
        in >> upm >> asc >> desc >> gap >> avg >> ta >> td >> wa >> wd >> up >> ut;
        const qvr::gdi::FaceMetrics& m = f.metrics;
        EXPECT_EQ(m.unitsPerEm, upm);
        EXPECT_EQ(m.ascender, asc);
        EXPECT_EQ(m.descender, desc);
        EXPECT_EQ(m.lineGap, gap);
        EXPECT_EQ(m.avgCharWidth, avg);
        EXPECT_EQ(m.typoAscender, ta);
        EXPECT_EQ(m.typoDescender, td);
        EXPECT_EQ(m.winAscent, wa);
        EXPECT_EQ(m.winDescent, wd);
        EXPECT_EQ(m.underlinePosition, up);
        EXPECT_EQ(m.underlineThickness, ut);

        // A positive height is the cell (Windows ascent plus descent), a
        // negative one the em.
        const int cell = wa + wd;
        for (int height : {100, 37, 12, -100, -37, -12}) {
            LOGFONTW lf{};
            lf.lfHeight = height;
            TEXTMETRICW tm{};
            int ppem = 0;
            double scaleX = 0;
            qvr::gdi::ComputeTextMetrics(lf, f, &tm, &ppem, &scaleX);
            if (height > 0) {
                EXPECT_EQ(ppem, static_cast<int>(std::floor(height * double(upm) / cell + 0.5))) << height;
                EXPECT_EQ(tm.tmHeight, height);
                EXPECT_EQ(tm.tmAscent, static_cast<int>(std::floor(height * double(wa) / cell + 0.5)));
            } else {
                EXPECT_EQ(ppem, -height);
                EXPECT_EQ(tm.tmAscent, static_cast<int>(std::floor(-height * double(wa) / upm + 0.5)));
                EXPECT_EQ(tm.tmDescent, static_cast<int>(std::floor(-height * double(wd) / upm + 0.5)));
            }
            EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
            EXPECT_EQ(tm.tmInternalLeading, tm.tmHeight - ppem);
            EXPECT_DOUBLE_EQ(scaleX, 1.0);
        }
        std::remove(script.c_str());
    }
}

TEST(GdiFont, WidthNarrowsTheCharacters)
{
    auto dc = qvr::gdi::CreateNullDevice();
    LOGFONTW lf{};
    lf.lfHeight = -40;
    const char16_t name[] = u"ＭＳ ゴシック";
    for (int i = 0; name[i] != 0; ++i)
        lf.lfFaceName[i] = name[i];
    SIZE normal{}, narrow{};
    HFONT f = dc->CreateFontIndirect(&lf);
    HGDIOBJ old = dc->SelectObject(f);
    dc->GetTextExtentPoint32W(u"日本", 2, &normal);
    lf.lfWidth = 10;  // half the natural average of 20
    dc->SelectObject(dc->CreateFontIndirect(&lf));
    dc->GetTextExtentPoint32W(u"日本", 2, &narrow);
    TEXTMETRICW tm{};
    dc->GetTextMetricsW(&tm);
    EXPECT_EQ(normal.cx, 80);
    EXPECT_EQ(narrow.cx, 40);
    EXPECT_EQ(tm.tmAveCharWidth, 10);
    EXPECT_EQ(narrow.cy, normal.cy);
    dc->SelectObject(old);
    EXPECT_TRUE(dc->DeleteObject(f));
}

TEST(GdiFont, FarStretchedGlyphsAreHeldToTheirLimit)
{
    // A font one or two pixels high and hundreds wide, turned or not: drawn
    // without failing, each glyph at most 64 natural widths wide.
    QImage img(64, 24, QImage::Format_RGB32);
    img.fill(Qt::white);
    auto dc = qvr::gdi::CreateImageDevice(&img);
    for (const auto& [height, width, escapement] : {std::tuple{-1, 425, 3599}, {-2, 425, 0}, {-2, 800, 0}}) {
        LOGFONTW lf{};
        lf.lfHeight = height;
        lf.lfWidth = width;
        lf.lfEscapement = escapement;
        const char16_t name[] = u"IPAGothic";
        std::copy(std::begin(name), std::end(name), lf.lfFaceName);
        const HFONT f = dc->CreateFontIndirect(&lf);
        const HGDIOBJ old = dc->SelectObject(f);
        EXPECT_TRUE(dc->TextOutW(3, 2, u"本A", 2));
        SIZE size{};
        dc->GetTextExtentPoint32W(u"A", 1, &size);
        EXPECT_LE(size.cx, 64 * -height);
        dc->SelectObject(old);
        dc->DeleteObject(f);
    }
}

// Where the ink of drawn text lies follows the two heights: a positive
// height is the cell, so the glyphs have the em that fits ascent plus
// descent into it and stand on a baseline the ascent below the top; a
// negative height is the em. Qt drawing the same text with a font of that
// em on that baseline is the oracle; the ink boxes agree within a pixel.
TEST(GdiFont, DrawnTextStandsInTheCellOrTheEm)
{
    const char16_t face[] = u"ＭＳ ゴシック";
    ResolvedFace f;
    ASSERT_TRUE(qvr::gdi::ResolveFace(face, FW_NORMAL, false, &f));
    const double upm = f.metrics.unitsPerEm, cell = f.metrics.winAscent + f.metrics.winDescent;
    ASSERT_GT(cell, upm);  // otherwise the two heights would not differ
    auto inkBox = [](const QImage& img) {
        QRect box;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (img.pixel(x, y) != qRgb(255, 255, 255))
                    box |= QRect(x, y, 1, 1);
        return box;
    };
    const QString text = QStringLiteral("帳票 Hg");
    for (int height : {40, -40, 17, -17, 100}) {
        SCOPED_TRACE(height);
        QImage ours(400, 200, QImage::Format_RGB32);
        ours.fill(Qt::white);
        {
            std::unique_ptr<CDC> dc = qvr::gdi::CreateImageDevice(&ours);
            LOGFONTW lf{};
            lf.lfHeight = height;
            std::copy(std::begin(face), std::end(face), lf.lfFaceName);
            HFONT font = dc->CreateFontIndirect(&lf);
            HGDIOBJ old = dc->SelectObject(font);
            dc->SetBkMode(TRANSPARENT);
            ASSERT_TRUE(dc->TextOutW(10, 20, reinterpret_cast<const char16_t*>(text.utf16()), int(text.size())));
            dc->SelectObject(old);
            dc->DeleteObject(font);
        }
        const int em = height > 0 ? int(std::floor(height * upm / cell + 0.5)) : -height;
        const int ascent = int(std::floor(std::abs(height) * f.metrics.winAscent / (height > 0 ? cell : upm) + 0.5));
        QImage oracle(ours.size(), QImage::Format_RGB32);
        oracle.fill(Qt::white);
        {
            QPainter painter(&oracle);
            QFont qt(QString::fromStdString(f.family));
            qt.setPixelSize(em);
            qt.setHintingPreference(QFont::PreferNoHinting);
            painter.setFont(qt);
            painter.setPen(Qt::black);
            painter.drawText(10, 20 + ascent, text);
        }
        const QRect a = inkBox(ours), b = inkBox(oracle);
        ASSERT_FALSE(a.isEmpty());
        EXPECT_LE(std::abs(a.left() - b.left()), 1);
        EXPECT_LE(std::abs(a.right() - b.right()), 1);
        EXPECT_LE(std::abs(a.top() - b.top()), 1);
        EXPECT_LE(std::abs(a.bottom() - b.bottom()), 1);
    }
}

TEST(GdiFont, ProbeDumpsTheFaceFile)
{
    const std::string command = std::string(QVR_TOOLS_DIR) + "/qvrprobe dump-font '@MS PGothic' -50";
    std::FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, pipe) != nullptr)
        out += buf;
    ASSERT_EQ(pclose(pipe), 0) << out;
    EXPECT_NE(out.find("file: /usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf\n"), std::string::npos) << out;
    EXPECT_NE(out.find("vertical: yes\n"), std::string::npos);
    EXPECT_NE(out.find("pixels per em: 50\n"), std::string::npos);
    EXPECT_NE(out.find("units per em: 2048\n"), std::string::npos);
}

TEST(GdiFont, MalformedFilesAreRefused)
{
    qvr::gdi::FaceMetrics m;
    EXPECT_FALSE(qvr::gdi::ReadFaceMetrics("/nonexistent/font.ttf", 0, &m));
    const std::string path = std::string(::testing::TempDir()) + "gdi_font_bad.ttf";
    // A table directory that points past the end of the file.
    const unsigned char bytes[] = {0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 'h', 'e', 'a', 'd',
                                   0, 0, 0, 0, 0x7F, 0xFF, 0xFF, 0xFF, 0, 0, 0, 54};
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes, 1, sizeof bytes, f);
    std::fclose(f);
    EXPECT_FALSE(qvr::gdi::ReadFaceMetrics(path, 0, &m));
    EXPECT_FALSE(qvr::gdi::ReadFaceMetrics(path, 1, &m));
    // Cut in the middle of the directory.
    f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes, 1, 20, f);
    std::fclose(f);
    EXPECT_FALSE(qvr::gdi::ReadFaceMetrics(path, 0, &m));
    std::remove(path.c_str());
}

}  // namespace

// The glyph cache of a font against the font itself, for code points of
// every page of the basic plane (more pages than are kept in the quick
// table) and beyond it, each asked for twice.
TEST(GdiFont, GlyphsOfEveryPageAreTheFontsOwn)
{
    LOGFONTW lf{};
    lf.lfHeight = -40;
    lf.lfCharSet = SHIFTJIS_CHARSET;
    const std::u16string face = u"MS Gothic";
    face.copy(lf.lfFaceName, face.size());
    const auto font = qvr::gdi::realiseFont(lf);
    ASSERT_TRUE(font->raw.isValid());
    std::vector<char32_t> codes;
    for (char32_t c = 0x21; c < 0x10000; c += 0xFD)
        if (c < 0xD800 || c > 0xDFFF)
            codes.push_back(c);
    codes.insert(codes.end(), {U'帳', U'ｱ', U'A', U'\U00020B9F', U'\U0001F600'});
    for (int round = 0; round < 2; ++round) {
        for (const char32_t c : codes) {
            SCOPED_TRACE(static_cast<unsigned>(c));
            const QString s = QString::fromUcs4(&c, 1);
            const QList<quint32> want = font->raw.glyphIndexesForString(s);
            ASSERT_EQ(want.size(), 1);
            const qvr::gdi::FontInstance::Glyph& g = font->glyph(c);
            EXPECT_EQ(g.index, want[0]);
            const QList<QPointF> advance = font->raw.advancesForGlyphIndexes(want, QRawFont::UseDesignMetrics);
            EXPECT_EQ(g.advance, static_cast<int>(std::lround(advance[0].x())));
        }
    }
}
