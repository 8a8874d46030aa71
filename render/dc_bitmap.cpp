// The drawing context's image operations over CRQcBMP.
#include "render/bitmap.h"
#include "render/dc.h"

void CRQcDC::sDeleteImage(CRQcBMP* image) { delete image; }

namespace {

int drawLoaded(CDC* device, CRQcBMP* image, RECT* deviceRect, const _RQcDC_ATTR_& attr)
{
    return image->DrawBitmap(device, deviceRect, attr.imageFit, attr.hAlign | attr.vAlign, attr.imageTransparency,
                             attr.transparentColor);
}

}  // namespace

int CRQcDC::DrawBitmap(RECT* rect, const unsigned char* bytes, int length)
{
    if (rect == nullptr || m_dc == nullptr)
        return -1;
    if (!m_image)
        m_image.reset(new CRQcBMP);
    RECT d = RmmTOdt(*rect);
    *rect = d;
    int result = -1;
    if (m_image->LoadBinary(bytes, length, 0) == 0)
        result = drawLoaded(m_dc, m_image.get(), &d, m_attr);
    m_image->Init();
    return result;
}

int CRQcDC::DrawBitmap(RECT* rect, const char* fileName)
{
    if (rect == nullptr || m_dc == nullptr)
        return -1;
    if (!m_image)
        m_image.reset(new CRQcBMP);
    RECT d = RmmTOdt(*rect);
    int result = -1;
    if (m_image->LoadFile(fileName) == 0)
        result = drawLoaded(m_dc, m_image.get(), &d, m_attr);
    m_image->Init();
    return result;
}

int CRQcDC::DrawBitmap(RECT* rect, CRQcBMP* image)
{
    if (rect == nullptr || image == nullptr || m_dc == nullptr)
        return -1;
    RECT d = RmmTOdt(*rect);
    return drawLoaded(m_dc, image, &d, m_attr);
}

int CRQcDC::DrawBitmap(int left, int top, int right, int bottom, const unsigned char* bytes, int length)
{
    RECT r{left, top, right, bottom};
    return DrawBitmap(&r, bytes, length);
}

int CRQcDC::DrawBitmap(int left, int top, int right, int bottom, const char* fileName)
{
    RECT r{left, top, right, bottom};
    return DrawBitmap(&r, fileName);
}

int CRQcDC::DrawBitmap(int left, int top, int right, int bottom, CRQcBMP* image)
{
    RECT r{left, top, right, bottom};
    return DrawBitmap(&r, image);
}
