// Realised fonts: LOGFONT -> font file -> metrics and glyphs.
#include "platform/gdi/font_engine.h"

#include <QByteArray>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "platform/gdi/gdi_constants.h"

namespace qvr::gdi {
namespace {

// Turns a LOGFONTW into a FontInstance that gives metrics, glyph numbers and advances. realiseFont
// cleans the description, looks it up in its cache and, on a miss, resolves the face, computes the
// metrics and takes a sized copy of the font that baseFont shares per file. Glyphs are made one by
// one as glyph() misses, and the embeddable font is looked for on first request. The static caches
// and the mutable members change without a lock, so they rely on one thread at a time; another
// thread makes its own font from a FontRecipe with MakeFont.
constexpr std::size_t kMaxInstances = 512;
constexpr std::size_t kMaxGlyphsPerInstance = 8192;

int roundInt(double v)
{
    // Halves go upward for negative values too: -2.5 gives -2.
    return static_cast<int>(std::floor(v + 0.5));
}

// Half-width characters keep lying along the line in vertical writing;
// every other character is turned upright.
bool isHalfWidth(char32_t c)
{
    return c < 0x80 || (c >= 0xFF60 && c <= 0xFFBF);
}

QRawFont loadFont(const QString& file)
{
    // 16 is only the size at loading; realiseFont and MakeFont set the wanted size on their own
    // font.
    return QRawFont(file, 16, QFont::PreferNoHinting);
}

// One loaded font file per path, shared by every size made from it.
const QRawFont& baseFont(const std::string& file)
{
    // Never destroyed, like the instances below: Qt is gone at exit.
    static auto* fonts = new std::map<std::string, QRawFont>;
    auto it = fonts->find(file);
    // A font that failed to load is stored as well, so the file is not tried again.
    if (it == fonts->end())
        it = fonts->emplace(file, loadFont(QString::fromStdString(file))).first;
    return it->second;
}

// Qt answers with its nearest match, which can be another face, so databaseFont compares the
// result with the file before it keeps the names. Merging is off to keep glyphs of other fonts
// out.
QRawFont fromDatabase(const QString& family, const QString& style)
{
    QFont font(family);
    if (!style.isEmpty())
        font.setStyleName(style);
    font.setPixelSize(16);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::NoFontMerging);
    return QRawFont::fromFont(font);
}

// An invalid raw with empty names records that the search for a file failed.
struct DatabaseFace {
    QRawFont raw;
    QString family, style;  // as it was asked for
};

// Whether two fonts are the same face of the same file: the tables that
// name it, date it and count its glyphs are alike.
bool sameFace(const QRawFont& a, const QRawFont& b)
{
    if (!a.isValid() || !b.isValid())
        return false;
    // A table that is missing or empty in the first font counts as a difference, so a match rests
    // on real data in all three.
    for (const char* tag : {"head", "name", "maxp"}) {
        const QByteArray ta = a.fontTable(tag);
        if (ta.isEmpty() || ta != b.fontTable(tag))
            return false;
    }
    return true;
}

// The face of a file as Qt's font database gives it, at 16 pixels: by the
// family and style fontconfig named, else by the families Qt finds in the
// file once it is added as an application font. Invalid when none of them
// is that very face. Looked for once per file.
const DatabaseFace& databaseFont(const ResolvedFace& face, const QRawFont& base)
{
    static auto* fonts = new std::map<std::string, DatabaseFace>;
    auto it = fonts->find(face.file);
    if (it != fonts->end())
        return it->second;
    auto lookUp = [&](const QString& family, const QString& style) {
        QRawFont raw = fromDatabase(family, style);
        return sameFace(raw, base) ? DatabaseFace{raw, family, style} : DatabaseFace{};
    };
    const QString style = QString::fromStdString(face.style);
    DatabaseFace found = lookUp(QString::fromStdString(face.family), style);
    if (!found.raw.isValid()) {
        // Adding the file registers it for the whole process, so it is done only after the plain
        // lookup failed. A negative id leaves the loop without families.
        const int id = QFontDatabase::addApplicationFont(QString::fromStdString(face.file));
        for (const QString& family : id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList()) {
            found = lookUp(family, style);
            if (!found.raw.isValid())
                found = lookUp(family, QString());
            if (found.raw.isValid())
                break;
        }
    }
    // Failures are kept too, which stops the file from being added again on the next request.
    return fonts->emplace(face.file, found).first->second;
}

// The vertical forms of a font file, read once.
std::shared_ptr<const std::unordered_map<std::uint32_t, std::uint32_t>> verticalForms(const std::string& file,
                                                                                      int index)
{
    using Map = std::unordered_map<std::uint32_t, std::uint32_t>;
    static auto* forms = new std::map<std::string, std::shared_ptr<const Map>>;
    auto it = forms->find(file);
    if (it == forms->end())
        it = forms->emplace(file, std::make_shared<const Map>(ReadVerticalSubstitutions(file, index))).first;
    return it->second;
}

std::string keyOf(const LOGFONTW& lf)
{
    // The bytes themselves are the key, so realiseFont must clear what follows the name's NUL
    // first; otherwise equal descriptions could miss each other.
    return std::string(reinterpret_cast<const char*>(&lf), sizeof lf);
}

}  // namespace

void ensureGui()
{
    if (QCoreApplication::instance() != nullptr)
        return;
    InitFontConfig();
    if (std::getenv("QT_QPA_PLATFORM") == nullptr && std::getenv("DISPLAY") == nullptr &&
        std::getenv("WAYLAND_DISPLAY") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // QGuiApplication keeps references to argc and argv, so they have to live as long as it does.
    static int argc = 1;
    static char name[] = "quorvel-report";
    static char* argv[] = {name, nullptr};
    // Lives for the rest of the process: fonts and images made with it are
    // kept in caches until exit.
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    (void)app;
}

const QRawFont& FontInstance::embeddable() const
{
    if (!m_embeddableLooked) {
        // Set before the search, so that a failed one is not repeated; m_embeddable then stays
        // invalid.
        m_embeddableLooked = true;
        if (raw.isValid() && !face.file.empty()) {
            const DatabaseFace& known = databaseFont(face, baseFont(face.file));
            if (known.raw.isValid()) {
                m_embeddable = known.raw;
                // The size is set on this instance's copy; the font in the shared cache keeps its
                // 16 pixels.
                m_embeddable.setPixelSize(ppem);
                m_embeddableFamily = known.family;
                m_embeddableStyle = known.style;
            }
        }
    }
    return m_embeddable;
}

FontRecipe FontInstance::embeddableRecipe() const
{
    // Fills in the family and style read on the next line.
    embeddable();
    return FontRecipe{m_embeddableFamily, m_embeddableStyle, QString(), ppem};
}

FontRecipe FontInstance::rawRecipe() const
{
    if (m_file.isEmpty())
        m_file = QString::fromStdString(face.file);
    return FontRecipe{QString(), QString(), m_file, ppem};
}

QRawFont MakeFont(const FontRecipe& recipe)
{
    QRawFont font = recipe.family.isEmpty() ? loadFont(recipe.file) : fromDatabase(recipe.family, recipe.style);
    if (font.isValid())
        font.setPixelSize(recipe.ppem);
    return font;
}

const FontInstance::Glyph& FontInstance::findGlyph(char32_t c) const
{
    if (c < 0x10000) {
        // U+3042 goes to page 0x30, slot 0x42. Once kMaxPages pages exist, characters of further
        // pages fall through to the map.
        std::unique_ptr<QuickPage>& page = m_pages[c >> 8];
        if (page == nullptr && m_pageCount < kMaxPages) {
            page = std::make_unique<QuickPage>();
            ++m_pageCount;
        }
        if (page != nullptr) {
            page->glyphs[c & 0xFF] = makeGlyph(c);
            page->known[c & 0xFF] = true;
            return page->glyphs[c & 0xFF];
        }
    }
    auto it = m_glyphs.find(c);
    if (it != m_glyphs.end())
        return it->second;
    // Emptying the map here ends the life of references handed out earlier.
    if (m_glyphs.size() >= kMaxGlyphsPerInstance)
        m_glyphs.clear();
    return m_glyphs.emplace(c, makeGlyph(c)).first->second;
}

FontInstance::Glyph FontInstance::makeGlyph(char32_t c) const
{
    Glyph g;
    if (raw.isValid()) {
        QChar chars[2];
        int n = 1;
        if (c > 0xFFFF) {
            // Characters above the basic plane go to Qt as a surrogate pair: 0x20BB7 becomes
            // 0xD842, 0xDFB7.
            chars[0] = QChar(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            chars[1] = QChar(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
            n = 2;
        } else {
            chars[0] = QChar(static_cast<char16_t>(c));
        }
        quint32 indexes[2] = {0, 0};
        int count = 2;
        if (raw.glyphIndexesForChars(chars, n, indexes, &count) && count > 0)
            g.index = indexes[0];
        QPointF advance;
        // The advance is taken before the vertical form replaces the index below, so it is that of
        // the ordinary glyph, stretched by scaleX and rounded per glyph.
        if (raw.advancesForGlyphIndexes(&g.index, &advance, 1, QRawFont::UseDesignMetrics))
            g.advance = roundInt(advance.x() * scaleX);
    } else {
        g.advance = roundInt(ppem * 0.5 * scaleX);
    }
    g.upright = vertical && !isHalfWidth(c);
    // A character without a vertical form keeps its glyph and is still drawn upright.
    if (g.upright && verticalGlyphs) {
        const auto v = verticalGlyphs->find(g.index);
        if (v != verticalGlyphs->end())
            g.index = v->second;
    }
    return g;
}

std::shared_ptr<const FontInstance> realiseFont(const LOGFONTW& font)
{
    // The face name is compared up to its NUL only.
    LOGFONTW lf = font;
    // Makes sure the loop below meets a NUL inside the array.
    lf.lfFaceName[LF_FACESIZE - 1] = 0;
    std::size_t faceLength = 0;
    while (lf.lfFaceName[faceLength] != 0)
        ++faceLength;
    std::fill(lf.lfFaceName + faceLength, lf.lfFaceName + LF_FACESIZE, u'\0');

    static auto* cache = new std::map<std::string, std::shared_ptr<const FontInstance>>;
    const std::string key = keyOf(lf);
    auto it = cache->find(key);
    if (it != cache->end())
        return it->second;
    // A full cache is emptied whole; instances still held elsewhere live on through their
    // shared_ptr.
    if (cache->size() >= kMaxInstances)
        cache->clear();

    ensureGui();
    auto inst = std::make_shared<FontInstance>();
    inst->request = lf;
    const std::u16string_view face(lf.lfFaceName, faceLength);
    // An unresolved face gets an em of 1000 units with 800 above and 200 below the baseline, so
    // lfHeight -20 gives an ascent of 16 and a descent of 4. Its file stays empty, which leaves
    // raw invalid and makes makeGlyph use half an em.
    if (!ResolveFace(face, lf.lfWeight, lf.lfItalic != 0, &inst->face)) {
        inst->face = ResolvedFace{};
        inst->face.vertical = !face.empty() && face.front() == u'@';
        FaceMetrics& m = inst->face.metrics;
        m.unitsPerEm = 1000;
        m.ascender = m.winAscent = m.typoAscender = 800;
        m.descender = m.typoDescender = -200;
        m.winDescent = 200;
        m.avgCharWidth = 500;
        m.advanceWidthMax = 1000;
        m.underlinePosition = -100;
        m.underlineThickness = 50;
        m.strikeoutPosition = 250;
        m.strikeoutSize = 50;
    }
    ComputeTextMetrics(lf, inst->face, &inst->metrics, &inst->ppem, &inst->scaleX);
    const FaceMetrics& m = inst->face.metrics;
    const double perUnit = inst->ppem / static_cast<double>(m.unitsPerEm);
    inst->vertical = inst->face.vertical;
    inst->bold = lf.lfWeight >= 600 && inst->face.syntheticBold;
    // One pixel below 48 pixels per em, two from there up to 71.
    inst->boldOffset = inst->bold ? std::max(1, inst->ppem / 24) : 0;
    inst->italic = lf.lfItalic != 0 && inst->face.syntheticItalic;
    inst->underlineThickness = std::max(1, roundInt(m.underlineThickness * perUnit));
    // Font units count upward and these positions downward, hence the changed sign: -100 of 1000
    // units at 20 pixels gives 2 below the baseline. Thickness and underline distance are held to
    // at least 1 so that small sizes keep a visible line.
    inst->underlinePosition = std::max(1, roundInt(-m.underlinePosition * perUnit));
    inst->strikeoutThickness = std::max(1, roundInt(m.strikeoutSize * perUnit));
    inst->strikeoutPosition = -roundInt(m.strikeoutPosition * perUnit);
    inst->emCentre = (m.typoAscender + m.typoDescender) * 0.5 * perUnit;
    if (!inst->face.file.empty()) {
        const QRawFont& base = baseFont(inst->face.file);
        if (base.isValid()) {
            inst->raw = base;
            inst->raw.setPixelSize(inst->ppem);
        }
        if (inst->vertical)
            inst->verticalGlyphs = verticalForms(inst->face.file, inst->face.index);
    }
    std::shared_ptr<const FontInstance> result = inst;
    cache->emplace(key, result);
    return result;
}

}  // namespace qvr::gdi
