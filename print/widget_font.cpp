/*
 * Converts a LOGFONTA into a QFont with the family and pixel size that the font engine realises
 * for it, and builds a Shift-JIS description that can serve as input.
 */
#include "print/widget_font.h"

#include <cstring>

#include "platform/gdi/font_engine.h"
#include "platform/gdi/gdi_constants.h"
#include "platform/text/codepage.h"
#include "render/wide_font.h"

namespace qvr {

QFont widgetFont(const LOGFONTA& font)
{
    const std::shared_ptr<const gdi::FontInstance> instance = gdi::realiseFont(wideFont(font));
    QFont f(QString::fromStdString(instance->face.family));
    // Qt accepts only positive pixel sizes; otherwise its default size stays.
    if (instance->ppem > 0)
        f.setPixelSize(instance->ppem);
    f.setBold(font.lfWeight >= FW_BOLD);
    f.setItalic(font.lfItalic != 0);
    f.setUnderline(font.lfUnderline != 0);
    f.setStrikeOut(font.lfStrikeOut != 0);
    f.setStyleStrategy(QFont::NoAntialias);
    return f;
}

LOGFONTA gothicFont(int height, int width)
{
    LOGFONTA lf{};
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfCharSet = SHIFTJIS_CHARSET;
    const std::string face = utf8ToAnsi("ＭＳ ゴシック");
    // strncpy adds no terminator to a cut name; the zeroed last byte provides it.
    std::strncpy(lf.lfFaceName, face.c_str(), LF_FACESIZE - 1);
    return lf;
}

}  // namespace qvr
