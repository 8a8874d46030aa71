/*
 * Turns a built-in bitmap into one masked strip and paints single images out of it. The strip is
 * kept whole; an image is only a source rectangle worked out from its index and the width given to
 * load. Until load succeeds the width is 0, so the count is 0 and draw refuses each index.
 */
#include "platform/ui/image_list.h"

#include <QPainter>

namespace {
#include "resources/bitmaps/15106.xpm"
#include "resources/bitmaps/15108.xpm"
#include "resources/bitmaps/201.xpm"
}  // namespace

namespace qvr {
namespace {

QImage bitmapResource(int id)
{
    switch (id) {
    case kBitmapPageBar: return QImage(page_bar_images);
    case kBitmapPreview: return QImage(preview_images);
    case kBitmapHostToolbar: return QImage(host_toolbar_images);
    default: return QImage();
    }
}

}  // namespace

bool ImageList::load(int bitmapId, int imageWidth, COLORREF mask)
{
    clear();
    QImage image = bitmapResource(bitmapId);
    if (image.isNull() || imageWidth < 1)
        return false;
    image = image.convertToFormat(QImage::Format_ARGB32);
    const QRgb key = qRgb(static_cast<int>(GetRValue(mask)), static_cast<int>(GetGValue(mask)),
                          static_cast<int>(GetBValue(mask)));
    for (int y = 0; y < image.height(); ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // qRgb gives the key an alpha of 0xFF, so the pixel's alpha is forced to the same
            // before comparing. A mask of 0x000000FF (red) gives the key 0xFFFF0000.
            if ((row[x] | 0xFF000000u) == key)
                row[x] = 0;
        }
    }
    m_strip = image;
    m_width = imageWidth;
    return true;
}

int ImageList::count() const
{
    // Whole images only: a strip 100 wide cut at 24 counts 4, and its last 4 columns are not
    // drawn.
    return m_width > 0 ? m_strip.width() / m_width : 0;
}

bool ImageList::draw(QPainter& painter, int index, int x, int y) const
{
    if (index < 0 || index >= count())
        return false;
    painter.drawImage(QPoint(x, y), m_strip, QRect(index * m_width, 0, m_width, m_strip.height()));
    return true;
}

void ImageList::clear()
{
    m_strip = QImage();
    m_width = 0;
}

}  // namespace qvr
