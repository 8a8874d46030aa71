// Embedded objects of the old barcode control, found when an old report
// file is loaded, become native barcode items.
//
// The control's "Contents" stream (integers little-endian, n and m the
// lengths in front of the texts):
//   0   16 bytes not used
//   16  length n of the value, then n bytes of value text (code page)
//   17+n  symbology (4), ratio (4), digits shown (1), orientation (4),
//         bar colour (4), digit colour (4)
//   -- the fields from here on may be missing --
//   38+n  check character (1), length m of the face (1), m bytes of face,
//         background colour (4), 1 byte not used, NW-7 start (4), stop (4)
#include <string>

#include "core/attr.h"
#include "core/var_array.h"
#include "engine/item_common.h"
#include "engine/ole_archive.h"
#include "engine/ole_item.h"
#include "engine/report.h"
#include "engine/report_codes.h"
#include "platform/fs/framework_file.h"
#include "platform/text/codepage.h"
#include "render/dc.h"

using qvr::compound::CompoundFile;
using qvr::compound::Entry;
using rqrc::ole::ByteReader;

namespace {

constexpr std::uint16_t kNewClassTag = 0xFFFF;
constexpr std::uint32_t kItemMark = 256;

// Little-endian reads straight from a file; false when it ends first.
template <class T>
bool readFile(CFile& file, T* out)
{
    unsigned char b[sizeof(T)];
    if (file.Read(b, sizeof b) != sizeof b)
        return false;
    T v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        v = static_cast<T>(v | static_cast<T>(b[i]) << (8 * i));
    *out = v;
    return true;
}

// The scan of the item list, the file already positioned at its start.
int scanItems(CFile& file, const CompoundFile& root, CRQcVAR& oleItems)
{
    std::uint32_t count = 0;
    if (!readFile(file, &count) || count == 0)
        return 1;
    std::uint16_t tag = 0, schema = 0, length = 0;
    if (!readFile(file, &tag) || tag != kNewClassTag || !readFile(file, &schema) || !readFile(file, &length))
        return 0;
    std::string name(length, '\0');
    if (length != 0 && file.Read(name.data(), length) != length)
        return 0;
    if (name != CRQrcOLE::kClassName)
        return 0;
    // Every read below is checked, so a count larger than the items there
    // ends the scan where the file ends.
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t mark = 0, number = 0, kept1 = 0, kept3 = 0, id = 0;
        std::uint16_t kept2 = 0;
        if ((i > 0 && !readFile(file, &tag)) || !readFile(file, &mark) || mark != kItemMark ||
            !readFile(file, &number) || !readFile(file, &kept1) || !readFile(file, &kept2) ||
            !readFile(file, &kept3) || !readFile(file, &id))
            return 0;
        for (int k = 0; k < oleItems.GetCount(); ++k) {
            CRQcATTR* item = rqrc::itemAt(&oleItems, k);
            int itemId = 0;
            if (item == nullptr || item->GetI(RQRC_ITEM_OLE_ID, &itemId) != 0 || itemId != static_cast<int>(id))
                continue;
            const Entry* storage = CompoundFile::findIn(root.entries, CRQrcOLE::StorageName(number));
            if (storage == nullptr || !storage->storage || storage->classId != CRQrcOLE::kOldBarcodeClass)
                continue;
            const Entry* contents = CompoundFile::findIn(storage->children, u"Contents");
            if (contents == nullptr || contents->storage)
                continue;
            CRQrcOLE::ConvertBarcodeContents(contents->data.data(), contents->data.size(), item);
        }
    }
    return 1;
}

}  // namespace

int CRQrcOLE::ConvertBarcodeContents(const unsigned char* data, std::size_t size, CRQcATTR* item)
{
    if (item == nullptr)
        return 0;
    ByteReader r(data, size);
    std::uint8_t valueLength = 0, digits = 0;
    std::string value;
    std::uint32_t symbology = 0, ratio = 0, orientation = 0, barColour = 0, digitColour = 0;
    if (!r.Skip(16) || !r.Read(&valueLength) || !r.Bytes(valueLength, &value) || !r.Read(&symbology) ||
        !r.Read(&ratio) || !r.Read(&digits) || !r.Read(&orientation) || !r.Read(&barColour) ||
        !r.Read(&digitColour))
        return 0;

    // The defaults of the fields that may be missing, each replaced by the
    // stream's as far as it goes.
    int check = 1;
    std::u16string face = RQRC_BARCODE_DEFAULT_FACE;
    std::uint32_t background = 0xFFFFFF, start = 1, stop = 1;
    std::uint8_t flag = 0, faceLength = 0, unused = 0;
    std::string faceText;
    if (r.Read(&flag)) {
        check = flag != 0 ? 1 : 0;
        if (r.Read(&faceLength) && r.Bytes(faceLength, &faceText)) {
            face = qvr::systemCodePage().decode(faceText);
            if (r.Read(&background) && r.Read(&unused) && r.Read(&start))
                r.Read(&stop);
        }
    }

    const bool ownValue = rqrc::intOr(item, RQRC_ITEM_OLE_VALUE, 0) == 0;
    CRQcATTR converted;
    bool ok = converted.Assign(*item) == 0;
    auto setI = [&](int code, std::uint32_t v) { ok = ok && converted.SetI(code, static_cast<int>(v)) >= 0; };
    auto setS = [&](int code, const std::u16string& v) { ok = ok && converted.SetS(code, v.c_str()) >= 0; };
    setI(RQRC_ITEM_KIND, RQRC_ITEM_KIND_BARCODE);
    converted.DeleteCode(RQRC_ITEM_OLE_ID);
    if (ownValue)
        setS(RQRC_ITEM_VALUE, qvr::systemCodePage().decode(value));
    setI(RQRC_BARCODE_SYMBOLOGY, symbology);
    setI(RQRC_BARCODE_RATIO, ratio);
    setI(RQRC_BARCODE_DIGITS, digits != 0 ? 1 : 0);
    setI(RQRC_BARCODE_ORIENTATION, orientation);
    setI(RQRC_BARCODE_BAR_COLOR, barColour);
    setI(RQRC_BARCODE_DIGIT_COLOR, digitColour);
    setI(RQRC_BARCODE_CHECK, static_cast<std::uint32_t>(check));
    setS(RQRC_BARCODE_FACE, face);
    setI(RQRC_BARCODE_BACK_COLOR, background);
    setI(RQRC_BARCODE_NW7_START, start);
    setI(RQRC_BARCODE_NW7_STOP, stop);
    // A deliberate departure: a barcode item is drawn only with an image
    // fit, which an embedded object's item need not carry; without one the
    // converted item would fail its page. It gets fit 0, the fitted size.
    if (converted.Search(RQCDC_IMAGE_FIT) == nullptr)
        setI(RQCDC_IMAGE_FIT, 0);
    // The item changes only when every store worked.
    if (!ok || item->Assign(converted) != 0)
        return 0;
    return 1;
}

int CRQrcOLE::ChangeBarcodeItem(const CompoundFile& root, CArchive* ar, CRQrcRPT* report)
{
    if (ar == nullptr || report == nullptr || ar->GetFile() == nullptr)
        return 1;
    CFile& file = *ar->GetFile();
    std::uint64_t at = 0;
    try {
        at = file.GetPosition();
    } catch (const CException&) {
        return 0;
    }
    int result = 0;
    try {
        CRQcVAR items;
        items.SetElementSize(static_cast<int>(sizeof(CRQcATTR*)));
        if (CRQrcRPT::sGetItemAll(report, items, RQRC_ITEM_KIND_OLE) == 0)
            result = scanItems(file, root, items);
    } catch (const CException&) {
        result = 0;
    }
    try {
        file.Seek(static_cast<std::int64_t>(at), CFile::begin);
    } catch (const CException&) {
        result = 0;
    }
    return result;
}
