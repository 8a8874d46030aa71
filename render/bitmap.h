// CRQcBMP: one raster image held as a Windows BMP file image in memory,
// drawn into a device rectangle at its own size, stretched, or fitted with
// its aspect ratio kept, aligned in the rectangle, optionally with one
// colour transparent.
//
// Images come from BMP and JPEG files (a JPEG is decoded into a 24-bit BMP
// file image by RQcDecodeJpeg), from disk or from memory. A BMP from memory
// may be used in place (the caller's bytes must then outlive the use) or
// copied.
//
// Before any pixel is touched the BMP headers are checked against the bytes
// they describe: the file size, the header size, width and height (never
// 0), the bit count (1, 4, 8, 16, 24 or 32), the compression (none, bit
// fields at 16 and 32 bits, or run-length coding as RLE8 at 8 bits and RLE4
// at 4 bits, bottom-up only), the colour table and the pixel offset, and
// that every pixel row lies inside the image (coded rows are read within
// the bytes there when they are drawn). A BMP that fails is refused as
// unreadable. A file size field below 54 (0 included) is taken as the
// length of the bytes there.
//
// Results: 0 success; 1 an unreadable or foreign image; -1 bad arguments,
// no image, or no memory (memory shortage is recorded with code -1).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/gdi/device.h"
#include "platform/types/win_types.h"

class CRQcBMP {
public:
    CRQcBMP();
    ~CRQcBMP();
    CRQcBMP(const CRQcBMP&) = delete;
    CRQcBMP& operator=(const CRQcBMP&) = delete;

    // Forgets the image and frees the owned buffer; the file name of the
    // last LoadFile stays.
    int Init(int unused = 0);

    // Loads a BMP or JPEG file (code-page path). 0 at once, without
    // reading, when that file is the one loaded; 1 when the file cannot be
    // opened, is empty or shows no image signature in its first 20 bytes;
    // -1 for a null or empty path or no memory; else LoadBinary's result.
    int LoadFile(const char* path);
    // Takes an image from memory: the first FF D8 (JPEG, decoded from the
    // first byte of the block) or "BM" found in the bytes. copy 1 keeps a
    // private copy of a BMP, copy 0 uses the caller's bytes in place. 1 for
    // a BMP that is shorter than its header says or fails the header
    // checks; -1 for null bytes, length <= 0, a JPEG the decoder refuses,
    // no signature, or no memory. Forgets the name of the file last loaded.
    int LoadBinary(const unsigned char* bytes, int length, int copy);

    // The owned buffer (a decoded JPEG or a copied BMP) or null. With take
    // 1 the caller owns it (free with free) and the image is forgotten.
    unsigned char* GetImage(int take);
    // Width and height of the loaded image in pixels (the height is
    // positive for top-down images too); 0 when nothing is loaded.
    int GetWidth() const;
    int GetHeight() const;
    int IsLoaded() const { return m_loaded; }
    // Byte count of the BMP file image in use.
    int GetSize() const { return m_size; }

    // A device bitmap of the image, 0 when nothing is loaded.
    HBITMAP CreateBitmap(CDC* dc);

    // Draws the loaded image into the device rectangle. fit: 1 original
    // size (clipped), 2 stretched, any other value fitted keeping the aspect
    // ratio. flags: 1 centre, else 2 right; 4 middle, else 8 bottom.
    // transparency 1 makes the colour transparent, 0 draws plainly, any
    // other value draws nothing. -1 when nothing is loaded, else 0.
    int DrawBitmap(CDC* dc, RECT* rect, int fit, int flags, int transparency, COLORREF colour);
    // LoadFile, draw, Init; -1 when loading does not return 0.
    int DrawBitmap(CDC* dc, RECT* rect, const char* path, int fit, int flags, int transparency, COLORREF colour);
    // LoadBinary in place, draw, Init; -1 when loading does not return 0.
    int DrawBitmap(CDC* dc, RECT* rect, const unsigned char* bytes, int length, int fit, int flags,
                   int transparency, COLORREF colour);

    // Reads a whole file (code-page path) into a new block (free with
    // free). 0; 1 when it cannot be opened or read or is empty; -1 for a
    // null argument, a file too large, or no memory.
    static int GetFileBinary(const char* path, unsigned char** bytes, int* length);

    // Draws the source rectangle of the image into the destination with
    // the colour transparent: a mask merged into the destination, then the
    // image with its transparent pixels white ANDed over it. -1 when it
    // cannot (no device or image, the colour not in the palette, a depth
    // of 16 or 32 bits, a top-down image or a header other than the
    // 40-byte one); the caller then draws plainly.
    int StretchDIBitsMask(CDC* dc, int xDest, int yDest, int widthDest, int heightDest, int xSrc, int ySrc,
                          int widthSrc, int heightSrc, COLORREF colour);

private:
    // Checks the BMP file image of size bytes and takes it into use.
    bool Attach(const unsigned char* image, std::size_t size);
    void Forget();

    std::string m_fileName;             // the file of the last LoadFile (code page)
    int m_loaded = 0;
    const unsigned char* m_image = nullptr;  // "BM" file image in use
    BITMAPINFOHEADER m_info{};          // the info header, read from image + 14
    const unsigned char* m_bits = nullptr;   // image + pixel offset
    unsigned char* m_owned = nullptr;   // a copied BMP or a decoded JPEG (malloc)
    int m_size = 0;                     // bytes of the image in use

    // Derived from the checked headers.
    std::uint32_t m_headerSize = 0;     // bytes of the info header
    const RGBQUAD* m_colours = nullptr; // colour table (or bit-field masks)
    std::size_t m_colourCount = 0;
    std::size_t m_bitsSize = 0;         // bytes from the pixel offset to the end
    std::size_t m_stride = 0;           // bytes of one pixel row
};
