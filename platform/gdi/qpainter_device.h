// The painter back ends of the device layer: one QPainter device that draws
// on any QPaintDevice, made for an image, for a painter the caller holds
// (a widget's paint event, a PDF page), for a memory bitmap, and for the
// pages of a PDF file.
//
// On images, windows and memory bitmaps raster operations are exact; on
// PDF pages (SupportsRasterOps() false) the image operations that mask
// (SRCAND, MERGEPAINT, SRCPAINT) are drawn with transparency instead, and
// pen and brush ROP2 modes other than copying are left out.
//
// On PDF pages text goes in as text of embedded fonts where Qt can embed
// the face, and text runs of one font and colour are gathered into one
// until the device draws anything else, its clip changes or it is
// destroyed; so the page is drawn in the order of the calls.
#pragma once

#include <memory>
#include <string>

#include "platform/gdi/device.h"

class QImage;
class QPainter;

namespace qvr::gdi {

// Draws on an image of a 32-bit format (RGB32, ARGB32,
// ARGB32_Premultiplied); null for any other format. Its metrics are the
// image's size and dots per metre. The image must outlive the device; the
// device's painter is active on it until the device is destroyed.
std::unique_ptr<CDC> CreateImageDevice(QImage* image);

// Draws through a painter that is active on its paint device (a widget in
// its paint event, a PDF writer); the metrics are the paint device's. The
// painter's state is saved when the device is made and restored when it is
// destroyed; the painter must stay active meanwhile. On a PDF painter, draw
// with the painter itself only once the device is gone: text the device
// holds back would come after it.
std::unique_ptr<CDC> CreatePainterDevice(QPainter* painter);

// A memory device (the back end of CreateCompatibleDC) with the given
// resolution and a 1 x 1 monochrome bitmap selected.
std::unique_ptr<CDC> CreateMemoryDevice(int logPixelsX, int logPixelsY);

// A PDF file drawn page by page; every page has its own size. A page's
// drawing is kept and written by writer threads of the document's own
// while the caller draws the next pages (a few pages ahead at most); a
// document of more than a few pages is written in parts in a private
// temporary folder, joined into the file at the end. So the file is
// complete only once EndDoc returns. The document and its pages are used
// from one thread.
class PdfDocument {
public:
    // path in UTF-8; dpi is the device resolution of the pages.
    explicit PdfDocument(const std::string& path, int dpi = 600);
    ~PdfDocument();
    PdfDocument(const PdfDocument&) = delete;
    PdfDocument& operator=(const PdfDocument&) = delete;

    // Starts a page of width x height in 0.01 mm; the device stays valid
    // until EndPage. Null when the file cannot be written or a page is
    // already started.
    CDC* StartPage(int width, int height);
    bool EndPage();
    // Ends the last page and closes the file; true when it was written.
    bool EndDoc();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace qvr::gdi
