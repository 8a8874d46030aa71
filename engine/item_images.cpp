// Item drawing: images from data fields (with the image cache), fixed
// images of the image store, image files and charts.
#include <cstdlib>
#include <cstring>

#include "core/byte_stream.h"
#include "core/data_source.h"
#include "core/file_path.h"
#include "core/string_functions.h"
#include "engine/item_common.h"
#include "engine/report.h"
#include "engine/report_calc.h"
#include "engine/tree_access.h"
#include "platform/gdi/gdi_constants.h"
#include "platform/text/codepage.h"
#include "platform/text/u16string.h"
#include "render/bitmap.h"
#include "render/chart/graph.h"
#include "render/dc.h"

namespace {

// Entries of the image cache when the root names no capacity (or one of 0
// or less).
constexpr int kDefaultImageCache = 64;
// Offset of the file size in a BMP file header.
constexpr int kBmpSizeOffset = 2;

bool isPrinter(CRQcDC* dc)
{
    CDC* device = dc->GetDc();
    return device != nullptr && device->GetDeviceCaps(TECHNOLOGY) == DT_RASPRINTER;
}

}  // namespace

char* CRQrcRPT::imageFilePath(const char16_t* name)
{
    if (name == nullptr || name[0] == 0)
        return nullptr;
    const std::string file = rqrc::ansiOf(name);
    return GetFilePath(file.c_str(), GetRegInfo(5), m_docFile.c_str());
}

int CRQrcRPT::DrawImage(CRQcDC* dc, RECT* rect, CRQcATTR* item, int report, int part, _RQRCRPT_PAGECTRL_* states)
{
    if (dc == nullptr || rect == nullptr || item == nullptr)
        return -1;
    // A sample drawing shows the sample image of the settings.
    if (states == nullptr || report < 0 || part < 0) {
        const char* sample = GetRegInfo(4);
        if (sample != nullptr && sample[0] != '\0')
            dc->DrawBitmap(rect, sample);
        return 0;
    }
    const int owner = rqrc::intOr(item, RQRC_ITEM_FIELD_OWNER, 1) == 2 ? 0 : part;
    const char16_t* fieldName = rqrc::textOf(item, RQRC_ITEM_LINK_FIELD);
    if (fieldName == nullptr)
        return -1;
    RQRCRPT_SUBATTR* sub = GetSub(report, owner);
    if (sub == nullptr || sub->data == nullptr)
        return 0;
    const int record = states[owner].record;  // one state per part
    // The images of a print-image package are its own entries, named in
    // the image column by "#" and the entry number; they are not cached.
    if (m_fpi != nullptr) {
        const char16_t* cell = Get(sub->data, GetFieldNoQvi(sub->data, fieldName), record);
        if (cell == nullptr || cell[0] != u'#' || cell[1] == 0 || rqcsIsDigit(cell + 1) != 1 || qvr::u16len(cell) > 10)
            return 0;
        long long entry = 0;
        for (const char16_t* p = cell + 1; *p; ++p)
            entry = entry * 10 + (*p - u'0');
        CRQcFPB bytes;
        if (entry > 0x7FFFFFFF || !RQcFpiReadEntry(*m_fpi, static_cast<int>(entry), bytes) || bytes.GetBufferSize() <= 0)
            return 0;
        CRQcBMP packaged;
        if (packaged.LoadBinary(bytes.GetBuffer(), bytes.GetBufferSize(), 1) == 0)
            dc->DrawBitmap(rect, &packaged);
        return 0;
    }

    const int field = GetFieldNo(sub->data, fieldName);
    for (int i = 0; i < m_imageCache.GetCount(); ++i) {
        auto* entry = static_cast<_RQRCRPT_IMAGECACHE_*>(m_imageCache.Get(i));
        if (entry->report == report && entry->part == owner && entry->field == field && entry->record == record) {
            if (i != 0)
                m_imageCache.Move(i, 0);
            entry = static_cast<_RQRCRPT_IMAGECACHE_*>(m_imageCache.Get(0));
            dc->DrawBitmap(rect, entry->image, entry->size);
            return 0;
        }
    }

    CRQcBMP image;
    if (rqrc::intOr(item, RQRC_ITEM_KIND, 0) == RQRC_ITEM_KIND_FIELD_IMAGE) {
        const char16_t* name = Get(sub->data, field, record);
        char* path = imageFilePath(name);
        if (path == nullptr)
            return 0;
        const int loaded = image.LoadFile(path);
        std::free(path);
        if (loaded != 0)
            return 0;
    } else {
        void* bytes = nullptr;
        long length = 0;
        if (GetBinary(sub->data, field, record, &bytes, &length) != 0)
            return -1;
        if (bytes == nullptr)
            return 0;
        const int loaded = length > 0 && length <= 0x7FFFFFFF
                               ? image.LoadBinary(static_cast<const unsigned char*>(bytes), static_cast<int>(length), 1)
                               : -1;
        std::free(bytes);
        if (loaded != 0)
            return 0;
    }

    if (isPrinter(dc)) {
        dc->DrawBitmap(rect, &image);
        return 0;
    }
    int capacity = rqrc::intOr(this, RQRC_IMAGE_CACHE_SIZE, kDefaultImageCache);
    if (capacity <= 0)
        capacity = kDefaultImageCache;  // a capacity of 0 or less would never keep the new entry
    const int size = image.GetSize();
    // An image larger than the whole cache is drawn without keeping it.
    if (size <= 0 || size > m_imageCacheLimit) {
        dc->DrawBitmap(rect, &image);
        return 0;
    }
    unsigned char* bmp = image.GetImage(1);
    if (bmp == nullptr)
        return 0;
    // Deliberate departure: besides the entry count the decoded bytes are
    // bounded, so that huge images or a huge count cannot exhaust memory;
    // the least recently used entries go first.
    std::int64_t held = 0;
    for (int i = 0; i < m_imageCache.GetCount(); ++i)
        held += static_cast<_RQRCRPT_IMAGECACHE_*>(m_imageCache.Get(i))->size;
    while (m_imageCache.GetCount() > 0 && (m_imageCache.GetCount() >= capacity || held + size > m_imageCacheLimit)) {
        const int last = m_imageCache.GetCount() - 1;
        held -= static_cast<_RQRCRPT_IMAGECACHE_*>(m_imageCache.Get(last))->size;
        m_imageCache.Delete(last);
    }
    auto* entry = static_cast<_RQRCRPT_IMAGECACHE_*>(m_imageCache.Insert(0));
    if (entry == nullptr) {
        // No room for the entry: the image is still drawn.
        dc->DrawBitmap(rect, bmp, size);
        std::free(bmp);
        return 0;
    }
    *entry = _RQRCRPT_IMAGECACHE_{report, owner, field, record, bmp, size};
    dc->DrawBitmap(rect, entry->image, entry->size);
    return 0;
}

int CRQrcRPT::drawFixedImage(CRQcDC* dc, RECT* rect, CRQcATTR* item)
{
    int id = 0;
    if (item->GetI(RQRC_ITEM_IMAGE_ID, &id) != 0)
        return -1;
    int length = 0;
    const unsigned char* image = GetFixedImage(id, &length);
    if (image == nullptr || length < kBmpSizeOffset + 4)
        return 0;
    // The length comes from the store, which knows how many bytes it holds;
    // a header claiming more than that would send the drawing past them.
    std::uint32_t claimed = 0;
    std::memcpy(&claimed, image + kBmpSizeOffset, sizeof claimed);  // little-endian file field
    if (claimed > static_cast<std::uint32_t>(length))
        return 0;
    dc->DrawBitmap(rect, image, length);
    return 0;
}

int CRQrcRPT::drawImageFile(CRQcDC* dc, RECT* rect, CRQcATTR* item)
{
    char* path = imageFilePath(rqrc::textOf(item, RQRC_ITEM_IMAGE_FILE));
    if (path == nullptr)
        return 0;
    dc->DrawBitmap(rect, path);
    std::free(path);
    return 0;
}

int CRQrcRPT::drawChart(CRQcDC* dc, RECT* rect, CRQcATTR* item, int report, int part, _RQRCRPT_PAGECTRL_* states)
{
    RECT device = rqrc::normalized(dc->RmmTOdt(*rect));
    CRQcGRAPH graph;
    RQRCRPT_SUBATTR* sub = GetSub(report, part);
    if (sub != nullptr && sub->totals->SetPageInfo(states) == 0)
        graph.m_calc = sub->totals;
    int fade = 0;
    if (dc->GetI(RQCDC_FADE, &fade) == 0)
        graph.SetI(RQCDC_FADE, fade);
    graph.DrawGraph(dc->GetDc(), &device, item);
    return 0;
}
