// Image lists: a bitmap resource cut into square images of one width,
// drawn with the mask colour left transparent.
#pragma once

#include <QImage>

#include "platform/types/win_types.h"

class QPainter;

namespace qvr {

// Bitmap resources built into the program.
inline constexpr int kBitmapPageBar = 15106;  // first, previous, next, last
inline constexpr int kBitmapPreview = 15108;  // the page view's menu and background buttons
inline constexpr int kBitmapHostToolbar = 201;  // print, version, zoom in, zoom out (24 pixels)

class ImageList {
public:
    ImageList() = default;
    // Cuts the bitmap resource into images imageWidth wide; pixels of the
    // mask colour (0x00BBGGRR) become transparent. False, and an empty
    // list, for an unknown resource or a width below 1.
    bool load(int bitmapId, int imageWidth, COLORREF mask);
    int count() const;
    bool empty() const { return count() == 0; }
    int imageWidth() const { return m_width; }
    // Draws image index with its top left at (x, y); false for an index
    // outside the list.
    bool draw(QPainter& painter, int index, int x, int y) const;
    void clear();

private:
    QImage m_strip;  // ARGB32, masked
    int m_width = 0;
};

}  // namespace qvr
