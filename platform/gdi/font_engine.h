// Realised fonts of the device layer: a LOGFONT resolved to a font file,
// its GDI metrics, and its glyphs through Qt. Internal to platform/gdi.
#pragma once

#include <QRawFont>

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "platform/gdi/font_map.h"
#include "platform/types/win_types.h"

namespace qvr::gdi {

// Creates the process's QGuiApplication when there is none yet (fonts and
// painting need one), after the fontconfig aliases are loaded; without a
// display it uses Qt's offscreen platform.
void ensureGui();

// How a thread makes a font of its own like one of an instance (a Qt font
// engine serves the thread that made it): from Qt's font database by family
// and style, or, with no family, from the font file; at ppem pixels.
struct FontRecipe {
    QString family, style;
    QString file;
    int ppem = 0;
    bool operator==(const FontRecipe&) const = default;
};

// The font of a recipe, made on the calling thread as an instance makes it.
QRawFont MakeFont(const FontRecipe& recipe);

struct FontInstance {
    struct Glyph {
        std::uint32_t index = 0;  // glyph of the font (0: missing)
        int advance = 0;          // along the baseline, whole pixels
        bool upright = false;     // vertical face: drawn turned to stand upright, in its
                                  // vertical form where the font has one
    };

    LOGFONTW request{};
    ResolvedFace face;
    TEXTMETRICW metrics{};
    int ppem = 0;
    double scaleX = 1.0;  // from lfWidth
    bool vertical = false;
    bool bold = false;    // synthesised: drawn with an extra offset
    bool italic = false;  // synthesised: sheared
    int boldOffset = 0;
    // Decorations, in pixels below the baseline (negative: above).
    double underlinePosition = 0, underlineThickness = 1;
    double strikeoutPosition = 0, strikeoutThickness = 1;
    // Centre of the em box above the baseline, for turned glyphs.
    double emCentre = 0;
    QRawFont raw;
    // Glyphs of vertical writing (vertical faces only).
    std::shared_ptr<const std::unordered_map<std::uint32_t, std::uint32_t>> verticalGlyphs;

    // The same face at the same size, loaded the way Qt's own fonts are, so
    // that Qt's PDF writer can embed it: a font Qt read from bytes, as raw
    // is, goes into a PDF as outlines. Found once per file through Qt's font
    // database and taken only when its tables are the file's own (so that
    // raw's glyph numbers mean the same glyphs); invalid otherwise.
    const QRawFont& embeddable() const;
    // How to make embeddable() (when valid) and raw on another thread.
    FontRecipe embeddableRecipe() const;
    FontRecipe rawRecipe() const;

    // The glyph of a code point, cached. The reference is good until the
    // next call.
    const Glyph& glyph(char32_t c) const
    {
        if (c < 0x10000) {
            const QuickPage* page = m_pages[c >> 8].get();
            if (page != nullptr && page->known[c & 0xFF])
                return page->glyphs[c & 0xFF];
        }
        return findGlyph(c);
    }

private:
    // Glyphs of the basic plane in pages of 256 code points, made as they
    // are first asked for (at most kMaxPages of them); the rest in a map.
    struct QuickPage {
        Glyph glyphs[256];
        bool known[256] = {};
    };
    static constexpr int kMaxPages = 64;

    const Glyph& findGlyph(char32_t c) const;
    Glyph makeGlyph(char32_t c) const;

    mutable std::unique_ptr<QuickPage> m_pages[256];
    mutable int m_pageCount = 0;
    mutable std::unordered_map<char32_t, Glyph> m_glyphs;
    mutable QRawFont m_embeddable;
    mutable QString m_embeddableFamily, m_embeddableStyle;
    mutable QString m_file;  // face.file, for rawRecipe
    mutable bool m_embeddableLooked = false;
};

// The font of a description; the same description gives the same instance
// while it is in the cache. Never null: a face that cannot be resolved
// gives an instance without glyphs that still has metrics.
std::shared_ptr<const FontInstance> realiseFont(const LOGFONTW& font);

}  // namespace qvr::gdi
