// Face name resolution through fontconfig, and the font file metrics.
#include "platform/gdi/font_map.h"

#include <dlfcn.h>
#include <fontconfig/fontconfig.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/gdi/gdi_constants.h"
#include "platform/text/codepage.h"

#ifndef QVR_RESOURCES_DIR
// Finds the font file for a face name through fontconfig, reads metrics and vertical glyph forms
// from the file's own tables, and works out GDI text metrics from them. ResolveFace first runs
// InitFontConfig, which loads the configuration once, then keeps its answers, failures included,
// by name, boldness and slant. The file readers share FontFile for checked reads from disk, while
// the substitution tables are read whole and walked through Bytes. ComputeTextMetrics uses no
// shared state and needs only a resolved face and the LOGFONTW.
#define QVR_RESOURCES_DIR ""
#endif

namespace qvr::gdi {
namespace {

// ---- resources folder

std::string folderOf(const std::string& file)
{
    const std::size_t slash = file.rfind('/');
    // A name without a slash gives an empty folder, for which findFontsConf leaves out the paths
    // built on it.
    return slash == std::string::npos ? std::string() : file.substr(0, slash);
}

// The file of the module that holds this code: the program, or the shared
// library it was linked into.
std::string moduleFile()
{
    // The address of a function in this module leads the loader to the file it came from. A name
    // that is not absolute would depend on the current folder, so the link of the running program
    // is read in that case.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&folderOf), &info) != 0 && info.dli_fname != nullptr &&
        info.dli_fname[0] == '/')
        return info.dli_fname;
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return {};
    // readlink writes no NUL, so the length has to be passed on.
    return std::string(buf, static_cast<std::size_t>(n));
}

bool isFile(const std::string& path)
{
    return !path.empty() && access(path.c_str(), R_OK) == 0;
}

std::string findFontsConf()
{
    const std::string dir = folderOf(moduleFile());
    // The first readable candidate wins: the installed layout beside the module's folder, then a
    // resources folder next to the module, then the folder set at build time.
    const std::string candidates[] = {
        dir.empty() ? std::string() : dir + "/../share/quorvel-report/resources/fonts/fonts.conf",
        dir.empty() ? std::string() : dir + "/resources/fonts/fonts.conf",
        std::string(QVR_RESOURCES_DIR) + "/fonts/fonts.conf",
    };
    for (const std::string& c : candidates) {
        if (isFile(c))
            return c;
    }
    return {};
}

// ---- font file tables

class FontFile {
public:
    explicit FontFile(const std::string& path) : m_file(std::fopen(path.c_str(), "rb"))
    {
        // If the size cannot be found it stays 0, and ok() then reports the file as unusable
        // although it is open.
        if (m_file != nullptr && std::fseek(m_file, 0, SEEK_END) == 0) {
            const long size = std::ftell(m_file);
            m_size = size > 0 ? static_cast<std::uint64_t>(size) : 0;
        }
    }
    ~FontFile()
    {
        if (m_file != nullptr)
            std::fclose(m_file);
    }
    // The object owns the open file; a copy would close it a second time.
    FontFile(const FontFile&) = delete;
    FontFile& operator=(const FontFile&) = delete;

    bool ok() const { return m_file != nullptr && m_size > 0; }

    // Reads n bytes at offset; false when they are not all in the file.
    bool read(std::uint64_t offset, void* out, std::size_t n)
    {
        // The offset is tested first so that m_size - offset cannot wrap round. The last test is
        // there because fseek takes a long.
        if (offset > m_size || n > m_size - offset || offset > static_cast<std::uint64_t>(LONG_MAX))
            return false;
        if (std::fseek(m_file, static_cast<long>(offset), SEEK_SET) != 0)
            return false;
        return std::fread(out, 1, n, m_file) == n;
    }

private:
    std::FILE* m_file;
    std::uint64_t m_size = 0;
};

// Font files store numbers with the high byte first: 0x01 0xF4 is 500. Read through s16, 0xFF 0x38
// is -200.
std::uint16_t u16(const unsigned char* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
std::int16_t s16(const unsigned char* p) { return static_cast<std::int16_t>(u16(p)); }
std::uint32_t u32(const unsigned char* p)
{
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}

struct Table {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    bool found = false;
};

// Reads the first n bytes of a table when it holds at least n.
bool readTable(FontFile& file, const Table& t, unsigned char* out, std::size_t n)
{
    // A table shorter than n counts as absent, so the caller falls back on its substitute values
    // instead of using half-read ones.
    return t.found && t.length >= n && file.read(t.offset, out, n);
}

int roundToInt(double v)
{
    // Only NaN differs from itself. It is caught here, and the range is held below, because
    // converting such values to int is undefined.
    if (!(v == v))
        return 0;
    v = std::floor(v + 0.5);
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return static_cast<int>(v);
}

// The start of face index in a font file (collections hold several).
bool faceOffset(FontFile& file, int index, std::uint64_t* base, int* numTables)
{
    unsigned char head[12];
    if (!file.read(0, head, sizeof head))
        return false;
    *base = 0;
    if (std::memcmp(head, "ttcf", 4) == 0) {
        const std::uint32_t count = u32(head + 8);
        if (static_cast<std::uint32_t>(index) >= count)
            return false;
        unsigned char off[4];
        // The offsets of the faces follow a 12-byte header, so that of face 2 is at byte 20.
        if (!file.read(12 + 4 * static_cast<std::uint64_t>(index), off, 4))
            return false;
        *base = u32(off);
        // The header is read again at the face's own start, because the version and table count
        // below belong to the face and not to the collection.
        if (!file.read(*base, head, sizeof head))
            return false;
    } else if (index != 0) {
        return false;
    }
    const std::uint32_t version = u32(head);
    if (version != 0x00010000u && version != 0x4F54544Fu /* OTTO */ && version != 0x74727565u /* true */)
        return false;
    *numTables = u16(head + 4);
    return true;
}

bool findTable(FontFile& file, std::uint64_t base, int numTables, const char* tag, Table* out)
{
    for (int i = 0; i < numTables; ++i) {
        unsigned char rec[16];
        if (!file.read(base + 12 + 16 * static_cast<std::uint64_t>(i), rec, sizeof rec))
            return false;
        // The table offset in a record counts from the start of the file, in a collection too, so
        // base is not added to it.
        if (std::memcmp(rec, tag, 4) == 0) {
            *out = Table{u32(rec + 8), u32(rec + 12), true};
            return true;
        }
    }
    return false;
}

// Bounds-checked reads of a table held in memory.
class Bytes {
public:
    explicit Bytes(std::vector<unsigned char> data) : m_data(std::move(data)) {}
    // Written as a subtraction after the first test, so that a large at or n cannot overflow the
    // sum.
    bool has(std::size_t at, std::size_t n) const { return at <= m_data.size() && n <= m_data.size() - at; }
    // A failed read gives 0 and clears ok, which no read sets back to true. A chain of reads can
    // therefore be checked once at its end.
    std::uint16_t get16(std::size_t at, bool* ok) const
    {
        if (!has(at, 2)) {
            *ok = false;
            return 0;
        }
        return u16(m_data.data() + at);
    }
    std::uint32_t get32(std::size_t at, bool* ok) const
    {
        if (!has(at, 4)) {
            *ok = false;
            return 0;
        }
        return u32(m_data.data() + at);
    }
    // Has no check of its own: call has() for the range first.
    const unsigned char* at(std::size_t i) const { return m_data.data() + i; }

private:
    std::vector<unsigned char> m_data;
};

// The glyphs of a coverage table in coverage order; empty on a bad table.
std::vector<std::uint16_t> coverage(const Bytes& b, std::size_t at)
{
    constexpr std::size_t kMaxGlyphs = 65536;
    std::vector<std::uint16_t> glyphs;
    bool ok = true;
    const int format = b.get16(at, &ok);
    if (format == 1) {
        const std::size_t n = b.get16(at + 2, &ok);
        for (std::size_t i = 0; ok && i < n; ++i)
            glyphs.push_back(b.get16(at + 4 + 2 * i, &ok));
    } else if (format == 2) {
        const std::size_t n = b.get16(at + 2, &ok);
        for (std::size_t i = 0; ok && i < n; ++i) {
            const std::size_t r = at + 4 + 6 * i;
            const std::uint16_t first = b.get16(r, &ok), last = b.get16(r + 2, &ok);
            // The counter is wider than a glyph number so that the loop ends when last is 0xFFFF.
            // The size limit holds back tables whose ranges overlap again and again.
            for (std::uint32_t g = first; ok && g <= last && glyphs.size() < kMaxGlyphs; ++g)
                glyphs.push_back(static_cast<std::uint16_t>(g));
        }
    }
    if (!ok)
        glyphs.clear();
    return glyphs;
}

// A single-substitution subtable (lookup type 1) into out.
void singleSubstitution(const Bytes& b, std::size_t at, std::unordered_map<std::uint32_t, std::uint32_t>* out)
{
    bool ok = true;
    const int format = b.get16(at, &ok);
    // The coverage table is found by an offset from the start of this subtable.
    const std::vector<std::uint16_t> glyphs = coverage(b, at + b.get16(at + 2, &ok));
    if (!ok)
        return;
    if (format == 1) {
        const std::int16_t delta = static_cast<std::int16_t>(b.get16(at + 4, &ok));
        // The sum wraps at 16 bits: glyph 65530 with a delta of 10 gives 4. emplace keeps the
        // first substitute when a glyph turns up in several subtables.
        for (std::uint16_t g : glyphs)
            out->emplace(g, static_cast<std::uint16_t>(g + delta));
    } else if (format == 2) {
        const std::size_t n = b.get16(at + 4, &ok);
        // The glyph at position i of the coverage goes to entry i of the list; where the lengths
        // differ, the shorter one decides.
        for (std::size_t i = 0; ok && i < glyphs.size() && i < n; ++i) {
            const std::uint16_t to = b.get16(at + 6 + 2 * i, &ok);
            if (ok)
                out->emplace(glyphs[i], to);
        }
    }
}

// ---- resolution cache

using FaceKey = std::tuple<std::u16string, bool, bool>;

// A null pointer in the map marks a face that was looked for and could not be resolved.
std::map<FaceKey, std::unique_ptr<ResolvedFace>>& faceCache()
{
    static std::map<FaceKey, std::unique_ptr<ResolvedFace>> cache;
    return cache;
}

std::string fcString(FcPattern* p, const char* object)
{
    FcChar8* s = nullptr;
    // The string belongs to the pattern, so it is copied before ResolveFace destroys the match.
    if (FcPatternGetString(p, object, 0, &s) == FcResultMatch && s != nullptr)
        return reinterpret_cast<const char*>(s);
    return {};
}

}  // namespace

const std::string& InitFontConfig()
{
    static const std::string loaded = [] {
        // fontconfig's own state is released at exit, after everything that
        // was set up later (the toolkit's font database) is gone.
        FcInit();
        std::atexit([] { FcFini(); });
        // An empty result only says that no extra file was loaded; fontconfig goes on with the
        // configuration FcInit gave it. When a file is found, it is added to that configuration
        // and does not replace it.
        std::string path = findFontsConf();
        if (path.empty())
            return std::string();
        FcConfig* config = FcConfigGetCurrent();
        if (config == nullptr ||
            !FcConfigParseAndLoad(config, reinterpret_cast<const FcChar8*>(path.c_str()), FcTrue))
            return std::string();
        return path;
    }();
    return loaded;
}

std::unordered_map<std::uint32_t, std::uint32_t> ReadVerticalSubstitutions(const std::string& path, int index)
{
    std::unordered_map<std::uint32_t, std::uint32_t> map;
    FontFile file(path);
    std::uint64_t base = 0;
    int numTables = 0;
    Table gsub;
    // The length comes from the file, so it is held to 16 MiB before memory of that size is taken.
    if (index < 0 || !file.ok() || !faceOffset(file, index, &base, &numTables) ||
        !findTable(file, base, numTables, "GSUB", &gsub) || gsub.length > (std::uint32_t(1) << 24))
        return map;
    std::vector<unsigned char> data(gsub.length);
    if (!file.read(gsub.offset, data.data(), data.size()))
        return map;
    const Bytes b(std::move(data));
    bool ok = true;
    // The feature and lookup lists are given as offsets from the start of the table, which is
    // where b begins.
    const std::size_t features = b.get16(6, &ok);
    const std::size_t lookups = b.get16(8, &ok);
    if (!ok)
        return map;
    // The second tag is tried only when the first gave no substitutions.
    for (const char* tag : {"vert", "vrt2"}) {
        const std::size_t featureCount = b.get16(features, &ok);
        for (std::size_t f = 0; ok && f < featureCount; ++f) {
            const std::size_t rec = features + 2 + 6 * f;
            // A tag can occur in several records, one for each script or language that uses it.
            // Their lookups are gathered into the same map, whatever the script.
            if (!b.has(rec, 6) || std::memcmp(b.at(rec), tag, 4) != 0)
                continue;
            const std::size_t feature = features + b.get16(rec + 4, &ok);
            const std::size_t indexCount = b.get16(feature + 2, &ok);
            for (std::size_t i = 0; ok && i < indexCount; ++i) {
                const std::size_t lookupIndex = b.get16(feature + 4 + 2 * i, &ok);
                if (lookupIndex >= b.get16(lookups, &ok))
                    continue;
                // Offsets count from the structure that holds them: a lookup from the lookup list,
                // a feature from the feature list, a subtable from its lookup.
                const std::size_t lookup = lookups + b.get16(lookups + 2 + 2 * lookupIndex, &ok);
                int type = b.get16(lookup, &ok);
                const std::size_t subCount = b.get16(lookup + 4, &ok);
                for (std::size_t s = 0; ok && s < subCount; ++s) {
                    std::size_t sub = lookup + b.get16(lookup + 6 + 2 * s, &ok);
                    int subType = type;
                    // An extension holds the true type and a 32-bit offset counted from itself,
                    // which reaches subtables too far away for 16 bits.
                    if (type == 7) {  // extension: the real subtable further on
                        subType = b.get16(sub + 2, &ok);
                        sub += b.get32(sub + 4, &ok);
                    }
                    // Lookups of other types are passed over, since the map can only hold one
                    // glyph for one glyph.
                    if (ok && subType == 1)
                        singleSubstitution(b, sub, &map);
                }
            }
        }
        if (!map.empty())
            break;
        // A bad read under the first tag must not keep the second from being tried.
        ok = true;
    }
    return map;
}

bool ReadFaceMetrics(const std::string& path, int index, FaceMetrics* out)
{
    if (out == nullptr || index < 0)
        return false;
    FontFile file(path);
    if (!file.ok())
        return false;
    std::uint64_t base = 0;
    int numTables = 0;
    if (!faceOffset(file, index, &base, &numTables))
        return false;
    Table headT, hhea, os2, post;
    // One pass over the directory picks up the four tables; a record cut off by the end of the
    // file makes the whole read fail.
    for (int i = 0; i < numTables; ++i) {
        unsigned char rec[16];
        if (!file.read(base + 12 + 16 * static_cast<std::uint64_t>(i), rec, sizeof rec))
            return false;
        Table t{u32(rec + 8), u32(rec + 12), true};
        if (std::memcmp(rec, "head", 4) == 0)
            headT = t;
        else if (std::memcmp(rec, "hhea", 4) == 0)
            hhea = t;
        else if (std::memcmp(rec, "OS/2", 4) == 0)
            os2 = t;
        else if (std::memcmp(rec, "post", 4) == 0)
            post = t;
    }
    unsigned char h[54];
    unsigned char hh[36];
    // These two tables are required. The others have substitute values further down.
    if (!readTable(file, headT, h, sizeof h) || !readTable(file, hhea, hh, sizeof hh))
        return false;
    FaceMetrics m;
    m.unitsPerEm = u16(h + 18);
    // Keeps out a zero or absurd em size, by which later scaling divides.
    if (m.unitsPerEm < 16 || m.unitsPerEm > 16384)
        return false;
    m.italic = (u16(h + 44) & 2) != 0;
    m.ascender = s16(hh + 4);
    m.descender = s16(hh + 6);
    m.lineGap = s16(hh + 8);
    m.advanceWidthMax = u16(hh + 10);
    unsigned char o[78];
    if (readTable(file, os2, o, sizeof o)) {
        m.avgCharWidth = s16(o + 2);
        m.weightClass = u16(o + 4);
        m.strikeoutSize = s16(o + 26);
        m.strikeoutPosition = s16(o + 28);
        // Either table may mark the face as italic. ResolveFace shears the glyphs only when
        // neither does.
        m.italic = m.italic || (u16(o + 62) & 1) != 0;
        m.typoAscender = s16(o + 68);
        m.typoDescender = s16(o + 70);
        m.winAscent = u16(o + 74);
        m.winDescent = u16(o + 76);
    } else {
        m.avgCharWidth = m.unitsPerEm / 2;
        m.typoAscender = m.ascender;
        m.typoDescender = m.descender;
        m.winAscent = std::max(0, m.ascender);
        m.winDescent = std::max(0, -m.descender);
        m.strikeoutSize = m.unitsPerEm / 20;
        m.strikeoutPosition = m.unitsPerEm / 4;
    }
    // Ascent and descent in pixels are scaled from these two, and with both at 0 the text would
    // have no height. An em of 1000 gets 800 and 200.
    if (m.winAscent + m.winDescent <= 0) {
        m.winAscent = m.unitsPerEm * 4 / 5;
        m.winDescent = m.unitsPerEm / 5;
    }
    unsigned char p[16];
    if (readTable(file, post, p, sizeof p)) {
        m.underlinePosition = s16(p + 8);
        m.underlineThickness = s16(p + 10);
    }
    if (m.underlineThickness <= 0) {
        m.underlineThickness = std::max(1, m.unitsPerEm / 20);
        m.underlinePosition = -m.unitsPerEm / 10;
    }
    // Has to follow the underline repair above, which guarantees a positive thickness to copy.
    if (m.strikeoutSize <= 0)
        m.strikeoutSize = m.underlineThickness;
    *out = m;
    return true;
}

bool ResolveFace(std::u16string_view face, int weight, bool italic, ResolvedFace* out)
{
    if (out == nullptr)
        return false;
    InitFontConfig();
    // The @ sign asks for vertical writing and is no part of the name. With it removed before the
    // key is made, both forms share one cache entry.
    const bool vertical = !face.empty() && face.front() == u'@';
    if (vertical)
        face.remove_prefix(1);
    // realiseFont uses the same limit for its synthesised bold, so the two have to change
    // together. Weights of 400 and 500 share an entry.
    const bool bold = weight >= 600;
    const FaceKey key{std::u16string(face), bold, italic};
    auto& cache = faceCache();
    auto it = cache.find(key);
    if (it == cache.end()) {
        std::unique_ptr<ResolvedFace> r;
        FcPattern* pattern = FcPatternCreate();
        if (pattern != nullptr) {
            const std::string family = utf16ToUtf8(face);
            // Without a name, the match rests on the language, weight and slant alone.
            if (!family.empty())
                FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
            // Reports are Japanese: an unknown face falls back to a face with
            // Japanese glyphs.
            FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
            FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
            FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
            FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
            // The order is fontconfig's own: first the configured rules such as aliases, then
            // defaults for what is still open, then the match.
            FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
            FcDefaultSubstitute(pattern);
            FcResult result = FcResultNoMatch;
            FcPattern* match = FcFontMatch(nullptr, pattern, &result);
            if (match != nullptr) {
                auto resolved = std::make_unique<ResolvedFace>();
                resolved->file = fcString(match, FC_FILE);
                // With links resolved, two paths to one file become the same key in the per-file
                // font caches. realpath allocates its result, hence the free; if it fails, the
                // name stays as fontconfig gave it.
                if (char* real = realpath(resolved->file.c_str(), nullptr)) {
                    resolved->file = real;
                    std::free(real);
                }
                resolved->family = fcString(match, FC_FAMILY);
                resolved->style = fcString(match, FC_STYLE);
                int index = 0;
                if (FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch)
                    resolved->index = index & 0xFFFF;  // the high bits name variable-font instances
                // A match whose tables cannot be read leaves r null and is treated like no match
                // at all.
                if (!resolved->file.empty() &&
                    ReadFaceMetrics(resolved->file, resolved->index, &resolved->metrics)) {
                    // fontconfig reports a regular face matched for bold or
                    // italic as bold or italic itself (its synthetic rules);
                    // the file tells what it really holds.
                    resolved->syntheticBold = bold && resolved->metrics.weightClass < 600;
                    resolved->syntheticItalic = italic && !resolved->metrics.italic;
                    r = std::move(resolved);
                }
                FcPatternDestroy(match);
            }
            FcPatternDestroy(pattern);
        }
        // Failures are stored as well, so an unusable name costs one search only.
        it = cache.emplace(key, std::move(r)).first;
    }
    if (!it->second)
        return false;
    *out = *it->second;
    // Set on the caller's copy, because the cached entry serves both directions of writing.
    out->vertical = vertical;
    return true;
}

void ComputeTextMetrics(const LOGFONTW& lf, const ResolvedFace& face, TEXTMETRICW* tm, int* ppemOut,
                        double* scaleXOut)
{
    const FaceMetrics& m = face.metrics;
    const double upm = m.unitsPerEm > 0 ? m.unitsPerEm : 1000;
    const double cell = m.winAscent + m.winDescent > 0 ? m.winAscent + m.winDescent : upm;
    constexpr int kMaxHeight = 32767;
    constexpr int kDefaultCell = 16;

    int ppem, ascent, descent;
    // A negative height is that of the em, any other that of the cell. With 1000 units per em and
    // 900 + 300 for the cell, -20 gives ppem 20, ascent 18 and descent 6, and a height of 24 gives
    // the same three values.
    if (lf.lfHeight < 0) {
        // The limit is tested before the sign is changed, because the smallest int has no positive
        // counterpart.
        ppem = lf.lfHeight < -kMaxHeight ? kMaxHeight : -lf.lfHeight;
        ascent = roundToInt(ppem * m.winAscent / upm);
        descent = roundToInt(ppem * m.winDescent / upm);
    } else {
        const int h = lf.lfHeight == 0 ? kDefaultCell : std::min(lf.lfHeight, kMaxHeight);
        ppem = std::max(1, roundToInt(h * upm / cell));
        ascent = roundToInt(h * m.winAscent / cell);
        // Taken as the remainder, not rounded by itself, so that ascent and descent add up to
        // exactly the height asked for.
        descent = h - ascent;
    }
    const int height = ascent + descent;
    const double natural = m.avgCharWidth * ppem / upm;
    // Glyphs stretched far beyond any face's proportions make the
    // rasteriser fail (and Qt read past its bitmap): the stretch is held
    // to kMaxWidthScale times the natural width.
    constexpr double kMaxWidthScale = 64.0;
    double scaleX = 1.0;
    // A width of 16 where the face has 8 by nature gives 2.0. A width of 0 or less leaves the
    // natural proportions.
    if (lf.lfWidth > 0 && natural > 0)
        scaleX = std::min(lf.lfWidth / natural, kMaxWidthScale);

    TEXTMETRICW t{};
    t.tmHeight = height;
    t.tmAscent = ascent;
    t.tmDescent = descent;
    t.tmInternalLeading = std::max(0, height - ppem);
    // The part of the hhea line spacing that the cell does not already cover. With a gap of 200, a
    // cell of 1200 and hhea heights of 1100 together, 100 units are left, or 2 pixels at 20 per em
    // of 1000.
    const int gap = m.lineGap - (m.winAscent + m.winDescent - (m.ascender - m.descender));
    t.tmExternalLeading = std::max(0, roundToInt(gap * ppem / upm));
    // Reports the width asked for, even where the stretch was held to its limit.
    t.tmAveCharWidth = lf.lfWidth > 0 ? lf.lfWidth : roundToInt(natural);
    t.tmMaxCharWidth = roundToInt(m.advanceWidthMax * ppem / upm * scaleX);
    t.tmWeight = lf.lfWeight > 0 ? lf.lfWeight : FW_NORMAL;
    t.tmOverhang = 0;
    t.tmDigitizedAspectX = 96;
    t.tmDigitizedAspectY = 96;
    t.tmFirstChar = 0x20;
    t.tmLastChar = 0xFFFC;
    t.tmDefaultChar = 0x30FB;
    t.tmBreakChar = 0x20;
    t.tmItalic = lf.lfItalic != 0 ? 1 : 0;
    t.tmUnderlined = lf.lfUnderline != 0 ? 1 : 0;
    t.tmStruckOut = lf.lfStrikeOut != 0 ? 1 : 0;
    t.tmPitchAndFamily = 0x06;  // outline (vector, TrueType) font
    t.tmCharSet = lf.lfCharSet;
    // Each of the three results is optional; a null pointer skips it.
    if (tm != nullptr)
        *tm = t;
    if (ppemOut != nullptr)
        *ppemOut = ppem;
    if (scaleXOut != nullptr)
        *scaleXOut = scaleX;
}

}  // namespace qvr::gdi
