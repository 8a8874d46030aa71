// CRQrcOLE and the client-item part of the report document: the item
// archive, the cached presentation, drawing, the object's properties and
// the view notifications.
#include "engine/ole_item.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/attr.h"
#include "core/var_array.h"
#include "engine/item_common.h"
#include "engine/ole_archive.h"
#include "engine/report_codes.h"
#include "platform/fs/framework_file.h"
#include "platform/text/codepage.h"
#include "render/bitmap.h"
#include "render/dc.h"

using qvr::DispatchPtr;
using qvr::Variant;
using qvr::VarType;
using qvr::compound::CompoundFile;
using qvr::compound::Entry;
using rqrc::ole::ByteReader;
using rqrc::ole::readLe;
using rqrc::ole::writeLe;

namespace {

// The view hints.
constexpr long kHintChanged = 24;
// Zero is a valid hint here, so OnChange marks "no hint" with -1 and tests for >= 0.
constexpr long kHintSaved = 0;
constexpr long kHintClosed = 2;
constexpr long kHintOpened = 0;
constexpr long kHintUiDeactivated = 16;

// The item data's mark.
constexpr std::uint32_t kItemMark = 256;
// Archive class tags.
constexpr std::uint16_t kNewClassTag = 0xFFFF;
// A tag with the high bit set refers back to a class by its index: 0x8001 is the class at index 1.
constexpr std::uint16_t kClassTagBit = 0x8000;
constexpr std::uint16_t kBigObjectTag = 0x7FFF;
// The fewest bytes one item takes in the archive: a class reference and
// its data.
constexpr std::size_t kMinItemBytes = 2 + 4 + 4 + 4 + 2 + 4 + 4;

// Clipboard formats and the content aspect of a cached presentation.
constexpr std::uint32_t kFormatMetafilePict = 3;
constexpr std::uint32_t kFormatDib = 8;
constexpr std::uint32_t kFormatEnhMetafile = 14;
constexpr std::uint32_t kAspectContent = 1;
// The hatch of an object open in its own window.
constexpr const char16_t* kOpenHatch = u"8040201008040201";
constexpr int kOpenHatchColour = 0xFFFFFF;
constexpr int kOpenHatchColour2 = 0xFF0000;

bool startsWithNoCase(std::u16string_view name, std::u16string_view prefix)
{
    return name.size() >= prefix.size() && CompoundFile::sameName(name.substr(0, prefix.size()), prefix);
}

// The BMP file image of a packed DIB (the info header, the colour table
// and the bits), or empty when the header cannot be one.
std::vector<unsigned char> fileImageOfDib(const unsigned char* dib, std::size_t size)
{
    ByteReader r(dib, size);
    std::uint32_t headerSize = 0;
    // The header must lie within the data, so that size - headerSize further down can't wrap below
    // zero.
    if (!r.Read(&headerSize) || headerSize < 12 || headerSize > size)
        return {};
    std::uint16_t bitCount = 0;
    std::uint32_t compression = 0, used = 0;
    std::size_t entry = 4;
    // The 12-byte header has 16-bit dimensions and 3-byte colour entries; the longer ones have
    // 4-byte entries and hold the bit count at offset 14 and the number of colours used at offset
    // 32.
    if (headerSize == 12) {
        entry = 3;
        if (!r.Skip(6) || !r.Read(&bitCount))
            return {};
    } else {
        if (headerSize < 40 || !r.Skip(10) || !r.Read(&bitCount) || !r.Read(&compression) || !r.Skip(12) ||
            !r.Read(&used))
            return {};
    }
    // A stated colour count wins; zero means the full table for 8 bits or fewer and none above. An
    // 8-bit picture with a 40-byte header has 256 * 4 = 1024 table bytes, so its bits start at 14
    // + 40 + 1024 = 1078 in the file.
    std::size_t colours = used != 0 ? used : (bitCount <= 8 ? std::size_t(1) << bitCount : 0);
    std::size_t table = colours * entry;
    // Longer headers contain the masks themselves, so there they take no extra room.
    if (compression == 3 && headerSize == 40)
        table += 12;  // the three bit-field masks
    if (table > size - headerSize)
        return {};
    constexpr std::size_t kFileHeader = 14;
    // LoadBinary takes the length as an int, so the file image must stay within that range.
    if (size > 0x7FFFFFFF - kFileHeader)
        return {};
    const std::uint32_t total = static_cast<std::uint32_t>(size + kFileHeader);
    const std::uint32_t offset = static_cast<std::uint32_t>(kFileHeader + headerSize + table);
    std::vector<unsigned char> image(kFileHeader);
    image[0] = 'B';
    image[1] = 'M';
    for (int i = 0; i < 4; ++i) {
        // Both numbers are little-endian: the file size at offset 2, the offset of the bits at 10.
        // Bytes 6 to 9 keep the zeros the vector was filled with.
        image[2 + i] = static_cast<unsigned char>(total >> (8 * i));
        image[10 + i] = static_cast<unsigned char>(offset >> (8 * i));
    }
    image.insert(image.end(), dib, dib + size);
    // Only an image the bitmap class takes counts as drawable.
    CRQcBMP check;
    if (check.LoadBinary(image.data(), static_cast<int>(image.size()), 0) != 0)
        return {};
    return image;
}

// One cached presentation stream: its format, aspect, extent and data.
struct Presentation {
    std::uint32_t format = 0;  // a standard clipboard format, 0 for a named one
    std::uint32_t aspect = 0;
    SIZE extent{};
    // Borrowed from the stream's bytes, so it is valid as long as the entry it was read from.
    const unsigned char* data = nullptr;
    std::size_t size = 0;
};

bool readPresentationStream(const std::vector<unsigned char>& bytes, Presentation* out)
{
    ByteReader r(bytes.data(), bytes.size());
    std::uint32_t marker = 0;
    if (!r.Read(&marker))
        return false;
    // These two markers are followed by a format number. Another marker is the length of a format
    // name, which is skipped and leaves format 0, so readPresentation won't draw the stream but
    // may still use its extent.
    if (marker == 0xFFFFFFFF || marker == 0xFFFFFFFE) {
        if (!r.Read(&out->format))
            return false;
    } else if (!r.Skip(marker)) {  // a registered format's name (0: none)
        return false;
    }
    std::uint32_t deviceSize = 0, lindex = 0, advise = 0, reserved = 0, width = 0, height = 0, size = 0;
    // The device size counts its own four bytes: 4 means no device data, and less is refused. The
    // data size is tested against what remains, so data and size stay inside the stream.
    if (!r.Read(&deviceSize) || deviceSize < 4 || !r.Skip(deviceSize - 4) || !r.Read(&out->aspect) ||
        !r.Read(&lindex) || !r.Read(&advise) || !r.Read(&reserved) || !r.Read(&width) || !r.Read(&height) ||
        !r.Read(&size) || size > r.Remaining())
        return false;
    out->extent = SIZE{static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
    out->data = r.Here();
    out->size = size;
    return true;
}

}  // namespace

// {E7A04518-78B0-11D4-A845-5A3C7D91E2B0} as a storage holds it.
const qvr::compound::ClassId CRQrcOLE::kOldBarcodeClass = {0x18, 0x45, 0xA0, 0xE7, 0xB0, 0x78, 0xD4, 0x11,
                                                           0xA8, 0x45, 0x5A, 0x3C, 0x7D, 0x91, 0xE2, 0xB0};

// ----- the container

RQrcOleContainer::~RQrcOleContainer() = default;

CRQrcOLE* RQrcOleContainer::GetItem(int i) const
{
    return i >= 0 && i < GetItemCount() ? m_oleItems[static_cast<std::size_t>(i)].get() : nullptr;
}

void RQrcOleContainer::DeleteItem(CRQrcOLE* item)
{
    auto it = std::find_if(m_oleItems.begin(), m_oleItems.end(), [item](const auto& p) { return p.get() == item; });
    if (it == m_oleItems.end())
        return;
    // The number is noted before the erase destroys the item, because IsDeletedStorage needs it to
    // recognise the storage that went with it. The caller's pointer is dead afterwards.
    m_deleted.push_back((*it)->GetItemNumber());
    m_oleItems.erase(it);
    m_itemsChanged = true;
    SetModifiedFlag(true);
}

void RQrcOleContainer::DeleteItems()
{
    // Back to an empty, unchanged container: the list of deleted storages goes too, and the
    // modified flag is left as it is.
    m_oleItems.clear();
    m_deleted.clear();
    m_itemsChanged = false;
    m_schema = 0;
}

void RQrcOleContainer::AddView(RQrcOleView* view)
{
    // Views are borrowed and listed once; a view must be removed before it is destroyed, as
    // updates call it directly.
    if (view != nullptr && std::find(m_views.begin(), m_views.end(), view) == m_views.end())
        m_views.push_back(view);
}

void RQrcOleContainer::RemoveView(RQrcOleView* view)
{
    m_views.erase(std::remove(m_views.begin(), m_views.end(), view), m_views.end());
    // An item active in this view goes back to loadedState and drops its pointer to the view.
    for (const auto& item : m_oleItems) {
        if (item->GetActiveView() == view)
            item->OnDeactivate();
    }
}

void RQrcOleContainer::UpdateAllViews(CRQrcOLE* sender, long hint)
{
    // A copy: a view may go away while it is told.
    const std::vector<RQrcOleView*> views = m_views;
    for (RQrcOleView* view : views)
        view->OnUpdate(sender, hint);
}

void RQrcOleContainer::LoadItems(CArchive& ar, const CompoundFile& root)
{
    std::vector<std::unique_ptr<CRQrcOLE>> read;
    const std::uint32_t count = readLe<std::uint32_t>(ar);
    const CFile* file = ar.GetFile();
    // Unread bytes are what the file has left plus what the archive has buffered. The count is
    // held against them before the loop starts: with 100 bytes left, at most 100 / 24 = 4 items
    // can follow.
    const std::uint64_t remaining = file->GetLength() - std::min(file->GetLength(), file->GetPosition()) +
                                    ar.BytesBuffered();
    if (count > remaining / kMinItemBytes)
        throw CArchiveException(CArchiveException::endOfFile);
    // Classes and objects share the archive's index: the first entry is 1.
    std::vector<std::uint32_t> classIndexes;
    // The numbering has to follow the archive's: each new class and each object takes one index.
    // With one class and two items, the class is 1 and the items are 2 and 3.
    std::uint32_t nextIndex = 1;
    std::uint16_t schema = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint16_t tag = readLe<std::uint16_t>(ar);
        if (tag == kNewClassTag) {
            const std::uint16_t classSchema = readLe<std::uint16_t>(ar);
            const std::uint16_t length = readLe<std::uint16_t>(ar);
            std::string name(length, '\0');
            if (length != 0 && ar.Read(name.data(), length) != length)
                throw CArchiveException(CArchiveException::endOfFile);
            if (name != CRQrcOLE::kClassName)
                throw CArchiveException(CArchiveException::badClass);
            // The first class record's schema is kept so that StoreItems can write it back.
            if (classIndexes.empty())
                schema = classSchema;
            classIndexes.push_back(nextIndex++);
        } else if ((tag & kClassTagBit) == 0 || tag == kBigObjectTag ||
                   std::find(classIndexes.begin(), classIndexes.end(), tag & ~kClassTagBit) ==
                       classIndexes.end()) {
            // A null object, a reference to an object read before or to an
            // unknown class: no item of this document.
            throw CArchiveException(CArchiveException::badIndex);
        }
        auto item = std::make_unique<CRQrcOLE>(this);
        item->Serialize(ar);
        ++nextIndex;
        // The archive holds the item's numbers and the compound file its storage; the item number
        // joins the two by name. A missing storage is no error and leaves the item in emptyState.
        const std::u16string name = CRQrcOLE::StorageName(item->GetItemNumber());
        const Entry* storage = CompoundFile::findIn(root.entries, name);
        item->LoadStorage(storage != nullptr && storage->storage ? storage : nullptr);
        read.push_back(std::move(item));
    }
    // Items join the document after the last one was read, so a read error above leaves the
    // existing list as it was.
    for (auto& item : read)
        m_oleItems.push_back(std::move(item));
    m_schema = schema;
}

void RQrcOleContainer::StoreItems(CArchive& ar) const
{
    writeLe<std::uint32_t>(ar, static_cast<std::uint32_t>(m_oleItems.size()));
    bool first = true;
    for (const auto& item : m_oleItems) {
        // The class is written in full with the first item; later items refer to it as 0x8001,
        // since it holds index 1 in the numbering LoadItems keeps.
        if (first) {
            const std::uint16_t length = static_cast<std::uint16_t>(std::strlen(CRQrcOLE::kClassName));
            writeLe<std::uint16_t>(ar, kNewClassTag);
            writeLe<std::uint16_t>(ar, m_schema);
            writeLe<std::uint16_t>(ar, length);
            ar.Write(CRQrcOLE::kClassName, length);
            first = false;
        } else {
            writeLe<std::uint16_t>(ar, static_cast<std::uint16_t>(kClassTagBit | 1));
        }
        item->Save(ar);
    }
}

bool RQrcOleContainer::IsDeletedStorage(const Entry& entry) const
{
    if (!entry.storage)
        return false;
    for (std::uint32_t n : m_deleted) {
        if (CompoundFile::sameName(entry.name, CRQrcOLE::StorageName(n)))
            return true;
    }
    return false;
}

// ----- the item

std::u16string CRQrcOLE::StorageName(std::uint32_t n)
{
    char name[32];
    std::snprintf(name, sizeof name, "Embedding %u", n);
    // Number 3 gives "Embedding 3"; the characters are plain ASCII, so widening each one is
    // enough.
    return std::u16string(name, name + std::strlen(name));
}

CRQrcOLE::CRQrcOLE(RQrcOleContainer* document) : m_document(document) {}

CRQrcOLE::~CRQrcOLE() = default;

void CRQrcOLE::LoadStorage(const Entry* storage)
{
    // Results of an earlier load go first, so that a storage without a usable picture doesn't show
    // the old one.
    m_picture.clear();
    m_metafile = CRQcMETA();
    m_extent = SIZE{};
    if (storage == nullptr) {
        m_state = emptyState;
        return;
    }
    // The state depends on the storage, not on the picture: an item can be loaded with nothing to
    // draw, which Draw tests separately.
    m_state = loadedState;
    readPresentation(*storage);
}

void CRQrcOLE::readPresentation(const Entry& storage)
{
    // The cache streams "\2OlePres000", "\2OlePres001", ... in the order the
    // storage holds them: the first content picture this system draws, else
    // the first presentation's extent.
    bool haveExtent = false;
    for (const Entry& e : storage.children) {
        if (e.storage || !startsWithNoCase(e.name, u"\x02OlePres"))
            continue;
        Presentation p;
        if (!readPresentationStream(e.data, &p))
            continue;
        // A stream of any aspect may supply this fallback extent; a picture accepted below
        // replaces it with its own.
        if (!haveExtent && p.extent.cx > 0 && p.extent.cy > 0) {
            m_extent = p.extent;
            haveExtent = true;
        }
        if (p.aspect != kAspectContent || p.extent.cx <= 0 || p.extent.cy <= 0)
            continue;
        if (p.format == kFormatDib) {
            std::vector<unsigned char> image = fileImageOfDib(p.data, p.size);
            if (!image.empty()) {
                m_picture = std::move(image);
                m_extent = p.extent;
                return;
            }
        } else if (p.format == kFormatMetafilePict || p.format == kFormatEnhMetafile) {
            // A metafile picture counts when its header is one the player
            // takes.
            const bool ok = p.format == kFormatEnhMetafile ? m_metafile.LoadEnhanced(p.data, p.size)
                                                           : m_metafile.LoadWindows(p.data, p.size);
            if (ok) {
                m_extent = p.extent;
                return;
            }
        }
    }
}

int CRQrcOLE::Draw(CRQcDC* dc, const RECT* rect)
{
    if (dc == nullptr || dc->GetDc() == nullptr || rect == nullptr)
        return -1;
    const RECT r = rqrc::normalized(*rect);
    if (m_state == openState) {
        // The object shows in its own window: the item is hatched. The
        // context's fill codes are put back afterwards so that the items
        // drawn next keep their own fill.
        const int colour = rqrc::intOr(dc, RQCDC_FILL_COLOR, 0xFFFFFF);
        const int colour2 = rqrc::intOr(dc, RQCDC_FILL_COLOR2, 0);
        const char16_t* style = nullptr;
        dc->GetS(RQCDC_FILL_STYLE, &style);
        const std::u16string oldStyle = style != nullptr ? style : u"SOLID";
        dc->SetI(RQCDC_FILL_COLOR, kOpenHatchColour);
        dc->SetI(RQCDC_FILL_COLOR2, kOpenHatchColour2);
        dc->SetS(RQCDC_FILL_STYLE, kOpenHatch);
        dc->DrawRect(&r);
        dc->SetI(RQCDC_FILL_COLOR, colour);
        dc->SetI(RQCDC_FILL_COLOR2, colour2);
        dc->SetS(RQCDC_FILL_STYLE, oldStyle.c_str());
        return 1;
    }
    // As for the hatch above, 1 says that no picture was drawn; -1 is kept for missing arguments.
    if (m_state != loadedState || !HasDrawablePicture())
        return 1;

    const long long itemWidth = dc->mmTOdtH(r.right - r.left), itemHeight = dc->mmTOdtV(r.bottom - r.top);
    // The extent and the item go through the same mapping, so the ratios below compare like units.
    // Sizes that map to zero end here, ahead of the division.
    long long width = dc->mmTOdtH(m_extent.cx), height = dc->mmTOdtV(m_extent.cy);
    if (itemWidth <= 0 || itemHeight <= 0 || width <= 0 || height <= 0)
        return 1;
    const _RQcDC_ATTR_* attr = dc->GetDcAttr();
    // Fit 2 stretches to the item and ignores the proportions; other fits scale by the smaller
    // ratio. A 100 by 100 picture in a 400 by 200 item has ratios 4 and 2, so it becomes 200 by
    // 200.
    if (attr->imageFit == 2) {
        width = itemWidth;
        height = itemHeight;
    } else {
        const double scale = std::min(double(itemWidth) / double(width), double(itemHeight) / double(height));
        width = std::llround(double(width) * scale);
        height = std::llround(double(height) * scale);
    }
    // Fit and alignment come from the drawing context, so the caller must have set them for this
    // item. Bits 1 and 2 centre or right-align, 4 and 8 centre or bottom-align; centring wins when
    // both are set, and neither means left or top. A 200-wide picture centred in a 400-wide item
    // starts 100 from its left edge.
    const int flags = attr->hAlign | attr->vAlign;
    long long x = 0, y = 0;
    if (flags & 1)
        x = (itemWidth - width) / 2;
    else if (flags & 2)
        x = itemWidth - width;
    if (flags & 4)
        y = (itemHeight - height) / 2;
    else if (flags & 8)
        y = itemHeight - height;
    x += dc->mmTOdtX(r.left);
    y += dc->mmTOdtY(r.top);
    RECT target{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y),
                     static_cast<std::int32_t>(x + width), static_cast<std::int32_t>(y + height)};
    if (m_picture.empty()) {
        // A metafile is played into the picture's rectangle; the player
        // stretches its bitmaps with halftoning and leaves the device's
        // modes as they were.
        return m_metafile.Play(dc->GetDc(), target);
    }
    // The picture stretched with halftoning; the bitmap class sets the
    // stretch mode and puts the previous one back.
    CRQcBMP picture;
    if (picture.LoadBinary(m_picture.data(), static_cast<int>(m_picture.size()), 0) != 0)
        return 1;
    return picture.DrawBitmap(dc->GetDc(), &target, 2, 0, 0, 0) == 0 ? 0 : 1;
}

// ----- the object's properties

qvr::DISPID CRQrcOLE::memberOf(const char16_t* name) const
{
    qvr::DISPID id = qvr::DISPID_UNKNOWN;
    // The object is asked on each call and no id is cached; a missing object and an unknown name
    // look the same to callers.
    if (!m_object || m_object->GetIDsOfNames(name, &id) != qvr::S_OK)
        return qvr::DISPID_UNKNOWN;
    return id;
}

namespace {

bool getProperty(const DispatchPtr& object, qvr::DISPID id, VarType type, Variant* out)
{
    if (!object || id == qvr::DISPID_UNKNOWN)
        return false;
    Variant value;
    if (object->Invoke(id, qvr::DISPATCH_PROPERTYGET, {}, &value) != qvr::S_OK)
        return false;
    // The object may answer with another type; the value is converted, and a failed conversion
    // counts as a failed read.
    return value.ChangeType(type, out) == qvr::S_OK;
}

bool putProperty(const DispatchPtr& object, qvr::DISPID id, Variant value)
{
    if (!object || id == qvr::DISPID_UNKNOWN)
        return false;
    const Variant args[1] = {std::move(value)};
    return object->Invoke(id, qvr::DISPATCH_PROPERTYPUT, args, nullptr) == qvr::S_OK;
}

}  // namespace

int CRQrcOLE::IsInterface()
{
    if (!m_object)
        return 0;
    // Value sets bit 1 and QvrOleData bit 2, so an object with both answers 3; 0 also stands for
    // no object.
    int bits = 0;
    if (memberOf(u"Value") != qvr::DISPID_UNKNOWN)
        bits |= 1;
    if (memberOf(u"QvrOleData") != qvr::DISPID_UNKNOWN)
        bits |= 2;
    return bits;
}

int CRQrcOLE::SetValue(const char* text)
{
    const qvr::DISPID id = memberOf(u"Value");
    if (id == qvr::DISPID_UNKNOWN)
        return -1;
    const std::u16string value = qvr::systemCodePage().decode(text != nullptr ? text : "");
    // The object's change notices of its own value are not passed on.
    const int notify = m_notify;
    // DrawOleItem sets values while it draws; a notice let through here would mark the document
    // modified and update the views. The old setting comes back whether or not the put worked.
    m_notify = 0;
    const bool ok = putProperty(m_object, id, Variant::FromStr(value));
    m_notify = notify;
    return ok ? 0 : -1;
}

const char* CRQrcOLE::GetValue(std::string& value)
{
    Variant text;
    if (!getProperty(m_object, memberOf(u"Value"), VarType::Str, &text))
        return nullptr;
    // The text lives in the caller's string, so the returned pointer lasts until that string
    // changes.
    value = qvr::systemCodePage().encode(text.Str());
    return value.c_str();
}

int CRQrcOLE::SetQvrOleData(qvr::IDispatch* data)
{
    return putProperty(m_object, memberOf(u"QvrOleData"), Variant::FromDispatch(DispatchPtr(data))) ? 0 : -1;
}

int CRQrcOLE::GetQvrBarcodeInfo(int& type, int& angle, std::string& option, std::string& value)
{
    Variant v2Type, direction, v2Option, text;
    // The four properties are read before an output is written, so on -1 the caller's variables
    // are untouched.
    if (!getProperty(m_object, memberOf(u"V2Type"), VarType::I4, &v2Type) ||
        !getProperty(m_object, memberOf(u"Direction"), VarType::I4, &direction) ||
        !getProperty(m_object, memberOf(u"V2Option"), VarType::Str, &v2Option) ||
        !getProperty(m_object, memberOf(u"Value"), VarType::Str, &text))
        return -1;
    type = v2Type.I4();
    static constexpr int kAngles[4] = {0, 270, 180, 90};
    // Direction 1 gives 270 and 3 gives 90; a number outside 0 to 3 is passed on as the angle
    // itself.
    angle = direction.I4() >= 0 && direction.I4() <= 3 ? kAngles[direction.I4()] : direction.I4();
    option = qvr::systemCodePage().encode(v2Option.Str());
    value = qvr::systemCodePage().encode(text.Str());
    return 0;
}

// ----- archive

void CRQrcOLE::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        // Stores 22 bytes; with the two-byte class reference in front that makes the 24 of
        // kMinItemBytes. Order and widths must match the reads below and scanItems in
        // engine/ole_barcode.cpp, which walks the same records.
        writeLe<std::uint32_t>(ar, kItemMark);
        writeLe<std::uint32_t>(ar, m_number);
        writeLe<std::uint32_t>(ar, m_kept1);
        writeLe<std::uint16_t>(ar, m_kept2);
        writeLe<std::uint32_t>(ar, m_kept3);
        writeLe<std::uint32_t>(ar, static_cast<std::uint32_t>(m_id));
        return;
    }
    if (readLe<std::uint32_t>(ar) != kItemMark)
        throw CArchiveException(CArchiveException::badSchema);
    m_number = readLe<std::uint32_t>(ar);
    m_kept1 = readLe<std::uint32_t>(ar);
    m_kept2 = readLe<std::uint16_t>(ar);
    m_kept3 = readLe<std::uint32_t>(ar);
    m_id = static_cast<std::int32_t>(readLe<std::uint32_t>(ar));
}

// ----- notifications and activation

void CRQrcOLE::OnChange(int notification, unsigned long param)
{
    // A zero m_notify holds back the modified flag as well as the view updates.
    if (m_notify == 0)
        return;
    if (notification == OLE_CHANGED || notification == OLE_SAVED)
        m_document->SetModifiedFlag(true);
    long hint = -1;
    switch (notification) {
    case OLE_CHANGED: hint = kHintChanged; break;
    case OLE_SAVED: hint = kHintSaved; break;
    case OLE_CLOSED: hint = kHintClosed; break;
    // Of the state changes, opening and UI activation reach the views; going back to activeState
    // or loadedState leaves the hint at -1.
    case OLE_CHANGED_STATE:
        if (param == openState)
            hint = kHintOpened;
        else if (param == activeUIState)
            hint = kHintChanged;
        break;
    default: break;
    }
    if (hint >= 0)
        m_document->UpdateAllViews(nullptr, hint);
}

int CRQrcOLE::OnChangeItemPosition(const RECT& rect)
{
    // A position is accepted only while the item is active; the OLE_CHANGED notice then marks the
    // document modified.
    if (m_state != activeState && m_state != activeUIState)
        return 0;
    m_position = rect;
    OnChange(OLE_CHANGED, 0);
    return 1;
}

void CRQrcOLE::OnGetItemPosition(RECT& rect) const
{
    rect = RECT{};
    if (m_activeView == nullptr)
        return;
    // 0.01 mm to 1/100 inch, rounded, then to the view's pixels.
    const long long w = std::llround(double(m_extent.cx) * 10.0 / 254.0);
    const long long h = std::llround(double(m_extent.cy) * 10.0 / 254.0);
    // The size was already rounded once: an extent of 1000 gives 39.37, so 39, and at 96 pixels
    // per inch 37.44, so 37, where a single step would give 38. An extent of 2540 gives 100 and
    // then 96.
    rect.right = static_cast<std::int32_t>(std::llround(double(w) * m_activeView->GetLogPixelsX() / 100.0));
    rect.bottom = static_cast<std::int32_t>(std::llround(double(h) * m_activeView->GetLogPixelsY() / 100.0));
}

void CRQrcOLE::OnActivate(RQrcOleView* view)
{
    if (m_state == emptyState)
        return;
    // Keeps one active item per view: others active in this view are closed before this one takes
    // it.
    for (int i = 0; i < m_document->GetItemCount(); ++i) {
        CRQrcOLE* other = m_document->GetItem(i);
        if (other != this && other->m_activeView == view &&
            (other->m_state == activeState || other->m_state == activeUIState))
            other->Close();
    }
    m_activeView = view;
    m_state = activeUIState;
    OnChange(OLE_CHANGED_STATE, activeUIState);
}

void CRQrcOLE::OnDeactivateUI(bool)
{
    if (m_state == activeUIState) {
        m_state = activeState;
        OnChange(OLE_CHANGED_STATE, activeState);
    }
    // Sent even when the item was not in activeUIState. The item keeps its view, as OnDeactivate
    // is what clears it.
    m_document->UpdateAllViews(nullptr, kHintUiDeactivated);
}

void CRQrcOLE::OnDeactivate()
{
    // An open item is not touched here; Close ends that state.
    if (m_state != activeState && m_state != activeUIState)
        return;
    m_activeView = nullptr;
    m_state = loadedState;
    OnChange(OLE_CHANGED_STATE, loadedState);
}

void CRQrcOLE::Close()
{
    // Handles active and open items alike and sends OLE_CLOSED, which reaches the views, unlike
    // the state change OnDeactivate reports.
    if (m_state == emptyState || m_state == loadedState)
        return;
    m_activeView = nullptr;
    m_state = loadedState;
    OnChange(OLE_CLOSED, 0);
}

void CRQrcOLE::OnOpen()
{
    if (m_state == emptyState)
        return;
    // From here Draw hatches the item instead of showing its picture.
    m_state = openState;
    OnChange(OLE_CHANGED_STATE, openState);
}

// ----- lookups

CRQrcOLE* CRQrcOLE::SearchItem(RQrcOleContainer* document, int id)
{
    // The first match wins should two objects share an id; a null document ends the loop at once.
    for (int i = 0; document != nullptr && i < document->GetItemCount(); ++i) {
        if (document->GetItem(i)->GetItemID() == id)
            return document->GetItem(i);
    }
    return nullptr;
}

CRQrcOLE* CRQrcOLE::SearchItem(RQrcOleContainer* document, const CRQcATTR* item)
{
    int id = 0;
    if (item == nullptr || item->GetI(RQRC_ITEM_OLE_ID, &id) != 0)
        return nullptr;
    return SearchItem(document, id);
}

int CRQrcOLE::ObjectsCheck(RQrcOleContainer* document, const CRQcVAR& items)
{
    if (document == nullptr)
        return 0;
    // Runs backwards because DeleteItem moves later items down. The list must hold all items of
    // the report that use objects: an object whose id is not in it is deleted and its number noted
    // as a deleted storage.
    for (int i = document->GetItemCount() - 1; i >= 0; --i) {
        CRQrcOLE* ole = document->GetItem(i);
        bool used = false;
        for (int k = 0; k < items.GetCount() && !used; ++k) {
            const CRQcATTR* node = rqrc::itemAt(&items, k);
            int id = 0;
            used = node != nullptr && node->GetI(RQRC_ITEM_OLE_ID, &id) == 0 && id == ole->GetItemID();
        }
        if (!used)
            document->DeleteItem(ole);
    }
    return 0;
}
