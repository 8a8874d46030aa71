// Device-independent bitmaps read into the device layer's pixel form. The
// image class of the renderer also expands coded rows with expandRle to
// build the masks of transparent drawing.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/gdi/objects.h"
#include "platform/types/win_types.h"

namespace qvr::gdi {

// Largest DIB the device layer takes, in pixels.
inline constexpr std::size_t kMaxDibPixels = std::size_t(1) << 27;

// Bytes of one row of a DIB of width pixels at bpp bits (padded to 4), 0
// when it overflows.
std::size_t dibStride(std::int64_t width, int bpp);

// True for a run-length coded DIB: BI_RLE8 at 8 bits or BI_RLE4 at 4 bits
// per pixel, rows bottom-up.
bool isRleDib(const BITMAPINFOHEADER& header);

// Expands the bits of a run-length coded DIB into the bits of the same
// image uncompressed at 8 bits per pixel: one palette index per pixel,
// rows of dibStride(width, 8) bytes with the bottom row first. Pixels the code
// passes over (end of line, end of bitmap, a delta move) are index 0; a
// run or an absolute group that passes the end of its row is cut there,
// and coded data that ends without its end mark ends the image. False when
// the header is not one of an RLE DIB or the image is too large.
bool expandRle(const BITMAPINFOHEADER& header, const void* bits, std::size_t bitsSize,
               std::vector<unsigned char>* rows);

// Decodes a DIB of 1, 4, 8, 16, 24 or 32 bits per pixel, or one coded with
// BI_RLE8 or BI_RLE4, into out (32 bits, rows top-down). BI_BITFIELDS takes
// its three masks from the first three colour-table entries. Palette
// indexes beyond the table are black. False when the header is unusable,
// the image too large, or bits shorter than the rows need.
bool decodeDib(const BITMAPINFOHEADER& header, const RGBQUAD* colours, std::size_t colourCount, const void* bits,
               std::size_t bitsSize, Bitmap* out);

}  // namespace qvr::gdi
