// JPEG to BMP: decodes a baseline sequential, Huffman-coded JPEG (JFIF)
// image into a 24-bit Windows BMP file image in memory.
#pragma once

#include <cstdint>

// Decodes `length` bytes of JPEG data. Bytes before the start-of-image
// marker are ignored. Returns a BMP file image allocated with malloc that
// the caller frees with free: the 14-byte file header ("BM", file size,
// pixel offset 54), a 40-byte BITMAPINFOHEADER (24 bits per pixel, no
// compression, positive height) and bottom-up rows of blue, green, red
// padded to a multiple of four bytes. Returns null for null bytes, a
// negative length, and any data it cannot decode: progressive, lossless,
// hierarchical or arithmetic-coded images, component counts other than 1
// and 3, images whose first scan does not hold every component, malformed
// or truncated data, images whose BMP would exceed the size limit (below),
// no memory.
unsigned char* RQcDecodeJpeg(const unsigned char* bytes, int length);

// The largest BMP file image RQcDecodeJpeg makes, in bytes: a few megabytes
// of JPEG data can describe an image of gigabytes, and such an image is
// refused from its frame header, before anything of it is allocated. The
// limit is 256 MB unless set otherwise for the process; 0 sets it back.
// The BMP headers' 32-bit sizes cap it below 2 GB whatever is set.
inline constexpr std::uint64_t kRQcJpegDefaultLimit = std::uint64_t(256) << 20;
void RQcSetJpegSizeLimit(std::uint64_t bytes);
std::uint64_t RQcGetJpegSizeLimit();

namespace qvr::testing {
// The kernels (inverse DCT, colour conversion) of decoders made from now
// on: the best the processor runs (the default), the SSE2 inverse DCT
// with portable rows (a processor without AVX2), or the portable code
// alone (any processor). Elsewhere than x86-64 every choice is the
// portable code. Returns the previous choice. Tests and benchmarks only.
enum : int {
    kJpegKernelsBest = 0,
    kJpegKernelsSse2 = 1,
    kJpegKernelsPortable = 2,
};
int setJpegKernels(int choice);
}  // namespace qvr::testing
