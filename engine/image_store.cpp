// CRQrcIMGL: the fixed images of a report and their block in the report
// text stream; and the report's export of its data and data images into
// a print-image package (CRQrcRPT::SearchImageFields, SaveImageInfo,
// AddImageInfo).
#include "engine/image_store.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "core/attr.h"
#include "core/byte_stream.h"
#include "core/convert.h"
#include "core/data_source.h"
#include "core/error_record.h"
#include "core/file_path.h"
#include "core/string_dict.h"
#include "core/string_list.h"
#include "core/text_stream.h"
#include "core/trace_log.h"
#include "engine/report.h"
#include "engine/report_codes.h"
#include "engine/tree_access.h"
#include "platform/fs/file_open.h"
#include "platform/text/u16string.h"
#include "render/jpeg_decoder.h"

namespace {

// Image bytes are read in pieces of at most this size, so that a size
// field larger than the data that follows costs no more memory than the
// data itself.
constexpr int kReadPiece = 1 << 16;
// Largest file a data cell may name for the package (a 600 dpi A4 page
// as a 24-bit BMP is about 100 MB).
constexpr int kMaxCellFileBytes = 256 << 20;

// Above this many bytes of CSV data the package is written unprotected.
constexpr int kUnprotectedDataSize = 10000000;

constexpr char16_t kImageColumnPrefix[] = u"!qvi!";
constexpr std::size_t kImageColumnPrefixLength = 5;

// A count written by this system: decimal digits only, at most max.
bool parseCount(const char16_t* text, int max, int* out)
{
    if (text == nullptr || *text == 0)
        return false;
    long long value = 0;
    for (const char16_t* p = text; *p; ++p) {
        if (*p < u'0' || *p > u'9')
            return false;
        value = value * 10 + (*p - u'0');
        if (value > max)
            return false;
    }
    *out = static_cast<int>(value);
    return true;
}

std::u16string decimal(int value)
{
    char digits[16];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    return std::u16string(digits, result.ptr);
}

int failRead(const char16_t* message)
{
    RQC_SET_ERROR(RQC_ERR_GENERAL, u"image block: %s", message);
    return -1;
}

bool startsWith(const char16_t* text, const char16_t* prefix)
{
    return qvr::u16ncmp(text, prefix, qvr::u16len(prefix)) == 0;
}

// The BMP file size field of a decoded image.
int bmpFileSize(const unsigned char* bmp)
{
    const std::uint32_t size = static_cast<std::uint32_t>(bmp[2]) | static_cast<std::uint32_t>(bmp[3]) << 8 |
                               static_cast<std::uint32_t>(bmp[4]) << 16 | static_cast<std::uint32_t>(bmp[5]) << 24;
    return size > INT_MAX ? INT_MAX : static_cast<int>(size);
}

// Whether the first three bytes start a BMP file ("BM") or a JPEG file
// (start-of-image marker and the marker after it).
bool startsAsImage(const unsigned char* head)
{
    return (head[0] == 'B' && head[1] == 'M') || (head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF);
}

// Whether the bytes can be an image this system draws: a BMP file with
// its 54 header bytes and no more bytes in its size field than it holds,
// or a JPEG file.
bool isImageFile(const unsigned char* bytes, int size)
{
    if (size < 3 || !startsAsImage(bytes))
        return false;
    return bytes[0] != 'B' || (size >= 54 && bmpFileSize(bytes) <= size);
}

// Reads the rest of an open file into a new malloc'd block; false when it
// cannot be read or holds more than limit bytes.
bool readWholeFile(std::FILE* file, unsigned char** out, int* size, int limit = INT_MAX)
{
    std::size_t capacity = 0, used = 0;
    unsigned char* block = nullptr;
    for (;;) {
        if (used == capacity) {
            // One byte beyond the limit is room to see that it is passed.
            const std::size_t most = static_cast<std::size_t>(limit) + (limit < INT_MAX ? 1 : 0);
            if (capacity >= most) {
                std::free(block);
                return false;
            }
            const std::size_t grown = std::min<std::size_t>(capacity == 0 ? kReadPiece : capacity * 2, most);
            auto* bigger = static_cast<unsigned char*>(std::realloc(block, grown));
            if (bigger == nullptr) {
                std::free(block);
                return false;
            }
            block = bigger;
            capacity = grown;
        }
        const std::size_t n = std::fread(block + used, 1, capacity - used, file);
        used += n;
        if (n == 0)
            break;
    }
    if (std::ferror(file) != 0) {
        std::free(block);
        return false;
    }
    *out = block;
    *size = static_cast<int>(used);
    return true;
}

void traceException(int line, const std::exception* e)
{
    RQcWriteTrace("rqrcrpt", line, e != nullptr ? e->what() : "unknown exception");
}

bool dataNameIs(const CRQcATTR* node, const char16_t* name)
{
    const char16_t* own = nullptr;
    return node->GetS(RQRC_DATA_NAME, &own) == 0 && own != nullptr && qvr::u16cmp(own, name) == 0;
}

// Which field owners (0x1500A) of image items are taken.
enum : unsigned {
    kAnyOwner = 0x1,
    kOwnerOwnPart = 0x2,  // owner 1
    kOwnerMain = 0x4,     // owner 2
};

// Adds the image column of every image item of node's own item list
// whose owner the mask takes: items of kind 4 or 5 with an owner code
// and a field name. Each column once.
int takeImageItems(const CRQcATTR* node, unsigned owners, CRQcSTR& out)
{
    CRQcATTRL* items = rqrc::listOf(node, RQRC_LIST_ITEMS);
    if (items == nullptr || owners == 0)
        return 0;
    for (int i = 0; i < items->GetCount(); ++i) {
        const CRQcATTR* item = items->Get(i);
        int kind = 0, owner = 0;
        const char16_t* field = nullptr;
        if (item == nullptr || item->GetI(RQRC_ITEM_KIND, &kind) != 0 ||
            (kind != RQRC_ITEM_KIND_BINARY_IMAGE && kind != RQRC_ITEM_KIND_FIELD_IMAGE) ||
            item->GetI(RQRC_ITEM_FIELD_OWNER, &owner) != 0 || item->GetS(RQRC_ITEM_LINK_FIELD, &field) != 0 ||
            field == nullptr || *field == 0)
            continue;
        const bool taken = (owners & kAnyOwner) != 0 || (owner == 1 && (owners & kOwnerOwnPart) != 0) ||
                           (owner == 2 && (owners & kOwnerMain) != 0);
        if (!taken)
            continue;
        const std::u16string column = kImageColumnPrefix + std::u16string(field);
        if (out.Search(column.c_str()) < 0 && out.Add(column.c_str()) != 0)
            return -1;
    }
    return 0;
}

int takeUnitImageItems(const CRQcATTR* node, unsigned owners, CRQcSTR& out)
{
    CRQcATTRL* units = rqrc::listOf(node, RQRC_LIST_UNITS);
    if (units == nullptr)
        return 0;
    for (int i = 0; i < units->GetCount(); ++i) {
        const CRQcATTR* unit = units->Get(i);
        if (unit != nullptr && takeImageItems(unit, owners, out) != 0)
            return -1;
    }
    return 0;
}

}  // namespace

// --- the image store ------------------------------------------------------

CRQrcIMGL::CRQrcIMGL()
{
    SetElementSize(static_cast<int>(sizeof(_RQRCIMGL_INFO_)));
    SetFreeFunction(OnFreeImage);
}

CRQrcIMGL::~CRQrcIMGL() = default;

void CRQrcIMGL::Init(int flag)
{
    CRQcVAR::Init(flag);
    m_nextId = 0;
}

int CRQrcIMGL::OnFreeImage(void* element)
{
    auto* info = static_cast<_RQRCIMGL_INFO_*>(element);
    if (info->image != info->data)
        std::free(info->image);
    std::free(info->data);
    info->image = nullptr;
    info->data = nullptr;
    return 0;
}

_RQRCIMGL_INFO_* CRQrcIMGL::find(int id) const
{
    for (int i = 0; i < GetCount(); ++i) {
        auto* info = static_cast<_RQRCIMGL_INFO_*>(CRQcVAR::Get(i));
        if (info->id == id)
            return info;
    }
    return nullptr;
}

const _RQRCIMGL_INFO_* CRQrcIMGL::Search(int id) const { return find(id); }

int CRQrcIMGL::AddFile(const char* path)
{
    // Deliberately -1 for an empty name, not 0: 0 is also the first id, so
    // a missing name would pass for the first image.
    if (path == nullptr || *path == '\0')
        return -1;
    std::FILE* file = qvr::openFileAnsi(path, "rb");
    if (file == nullptr)
        return -1;
    unsigned char* bytes = nullptr;
    int size = 0;
    const bool read = readWholeFile(file, &bytes, &size);
    std::fclose(file);
    if (!read)
        return -1;
    if (size == 0) {
        std::free(bytes);
        return -1;
    }
    return Add(bytes, size);
}

int CRQrcIMGL::Add(void* bytes, int size)
{
    auto* data = static_cast<unsigned char*>(bytes);
    if (data == nullptr || size <= 0) {
        std::free(data);
        return -1;
    }
    const std::size_t prefix = static_cast<std::size_t>(std::min(size, 100));
    for (int i = 0; i < GetCount(); ++i) {
        const auto* info = static_cast<const _RQRCIMGL_INFO_*>(CRQcVAR::Get(i));
        if (info->data != nullptr && info->size == size && std::memcmp(info->data, data, prefix) == 0 &&
            std::memcmp(info->data, data, static_cast<std::size_t>(size)) == 0) {
            std::free(data);
            return info->id;
        }
    }
    if (m_nextId < 0 || m_nextId == INT_MAX) {
        std::free(data);
        RQC_SET_ERROR(RQC_ERR_GENERAL, u"image store: no image id left");
        return -1;
    }
    int imageSize = 0;
    unsigned char* image = Decode(data, size, &imageSize);
    if (image == nullptr) {
        std::free(data);
        return -1;
    }
    auto* info = static_cast<_RQRCIMGL_INFO_*>(CRQcVAR::Add());
    if (info == nullptr) {
        if (image != data)
            std::free(image);
        std::free(data);
        return -1;
    }
    info->id = m_nextId++;
    info->size = size;
    info->data = data;
    info->image = image;
    info->imageSize = imageSize;
    return info->id;
}

const unsigned char* CRQrcIMGL::Get(int id, int* length)
{
    _RQRCIMGL_INFO_* info = find(id);
    if (info == nullptr || info->data == nullptr || info->size <= 0)
        return nullptr;
    if (info->image == nullptr) {
        // An image that failed once fails again; its data is kept so that
        // saving the report loses nothing.
        if (info->undecodable != 0)
            return nullptr;
        info->image = Decode(info->data, info->size, &info->imageSize);
        if (info->image == nullptr) {
            info->undecodable = 1;
            return nullptr;
        }
    }
    if (length != nullptr)
        *length = info->imageSize;
    return info->image;
}

unsigned char* CRQrcIMGL::Decode(unsigned char* bytes, int size, int* length)
{
    if (bytes == nullptr || size <= 0)
        return nullptr;
    if (size >= 2 && bytes[0] == 'B' && bytes[1] == 'M') {
        if (length != nullptr)
            *length = size;
        return bytes;
    }
    unsigned char* bmp = RQcDecodeJpeg(bytes, size);
    if (bmp != nullptr && length != nullptr)
        *length = bmpFileSize(bmp);
    return bmp;
}

int CRQrcIMGL::ClearUsed()
{
    for (int i = 0; i < GetCount(); ++i)
        static_cast<_RQRCIMGL_INFO_*>(CRQcVAR::Get(i))->used = 0;
    return 0;
}

int CRQrcIMGL::SetUsed(int id)
{
    int result = 1;
    for (int i = 0; i < GetCount(); ++i) {
        auto* info = static_cast<_RQRCIMGL_INFO_*>(CRQcVAR::Get(i));
        if (info->id == id) {
            info->used = 1;
            result = 0;
        }
    }
    return result;
}

int CRQrcIMGL::MarkUsed(const CRQcVAR& items)
{
    if (items.GetElementSize() != static_cast<int>(sizeof(CRQcATTR*)))
        return -1;
    ClearUsed();
    for (int i = 0; i < items.GetCount(); ++i) {
        const CRQcATTR* item = nullptr;
        std::memcpy(&item, items.Get(i), sizeof item);
        int id = 0;
        if (item != nullptr && item->GetI(RQRC_ITEM_IMAGE_ID, &id) == 0)
            SetUsed(id);
    }
    return 0;
}

int CRQrcIMGL::Read(CRQcFP* stream)
{
    Init(0);
    if (stream == nullptr)
        return failRead(u"no stream to read");
    CRQcSTR fields;
    for (;;) {
        const int r = stream->GetCSV(fields);
        if (r == 1)
            return 0;  // no image block: a report without images
        if (r < 0)
            return failRead(u"the stream cannot be read");
        if (fields.GetCount() >= 2 && qvr::u16cmp(fields.Get(0), u"BS") == 0)
            break;
    }
    int next = 0;
    if (!parseCount(fields.Get(1), INT_MAX - 1, &next))
        return failRead(u"the next image id is not a number");
    m_nextId = next;
    for (;;) {
        const int r = stream->GetCSV(fields);
        // Deliberately refused rather than taken as a whole block: a stream
        // cut off inside the images would otherwise open with images lost.
        if (r == 1)
            return failRead(u"the block ends before its end record");
        if (r < 0)
            return failRead(u"the stream cannot be read");
        if (fields.GetCount() == 0)
            continue;
        if (qvr::u16cmp(fields.Get(0), u"BE") == 0)
            return 0;
        if (fields.GetCount() < 2)
            continue;
        if (readImage(stream, fields.Get(0), fields.Get(1)) != 0)
            return -1;
    }
}

int CRQrcIMGL::readImage(CRQcFP* stream, const char16_t* idField, const char16_t* sizeField)
{
    int id = 0, size = 0;
    if (!parseCount(idField, INT_MAX - 1, &id) || !parseCount(sizeField, INT_MAX, &size))
        return failRead(u"an image record is malformed");

    // The bytes are taken piece by piece, the buffer growing with what
    // actually arrives.
    unsigned char* data = nullptr;
    std::size_t capacity = 0, got = 0;
    const std::size_t total = static_cast<std::size_t>(size);
    while (got < total) {
        if (got == capacity) {
            const std::size_t grown = std::min(total, capacity == 0 ? static_cast<std::size_t>(kReadPiece) : capacity * 2);
            auto* bigger = static_cast<unsigned char*>(std::realloc(data, grown));
            if (bigger == nullptr) {
                std::free(data);
                return failRead(u"no memory for an image");
            }
            data = bigger;
            capacity = grown;
        }
        const int n = static_cast<int>(std::min(capacity - got, static_cast<std::size_t>(kReadPiece)));
        if (stream->Read(data + got, n) != n) {
            std::free(data);
            return failRead(u"an image is longer than the data that follows");
        }
        got += static_cast<std::size_t>(n);
    }

    auto* info = static_cast<_RQRCIMGL_INFO_*>(CRQcVAR::Add());
    if (info == nullptr) {
        std::free(data);
        return failRead(u"no memory for an image record");
    }
    info->id = id;
    info->size = size;
    info->data = data;
    info->image = Decode(data, size, &info->imageSize);
    info->undecodable = data != nullptr && info->image == nullptr ? 1 : 0;
    // Ids handed out later never meet one that is already taken.
    if (id >= m_nextId)
        m_nextId = id + 1;
    return 0;
}

int CRQrcIMGL::Write(CRQcFP* stream)
{
    if (stream == nullptr)
        return -1;
    CRQcSTR fields;
    if (fields.Add(u"BS") != 0 || fields.Add(decimal(m_nextId).c_str()) != 0 || stream->PutCSV(fields) < 0)
        return -1;
    for (int i = 0; i < GetCount(); ++i) {
        const auto* info = static_cast<const _RQRCIMGL_INFO_*>(CRQcVAR::Get(i));
        if (info->used != 1 || info->data == nullptr || info->size <= 0)
            continue;
        fields.Init(0);
        if (fields.Add(decimal(info->id).c_str()) != 0 || fields.Add(decimal(info->size).c_str()) != 0 ||
            stream->PutCSV(fields) < 0 || stream->Write(info->data, info->size) != 0)
            return -1;
    }
    fields.Init(0);
    if (fields.Add(u"BE") != 0 || stream->PutCSV(fields) < 0)
        return -1;
    return 0;
}

// --- data and data images of a print-image package ------------------------

int CRQrcRPT::SearchImageFields(const char16_t* dataName, CRQcSTR& out)
{
    out.Init(0);
    if (dataName == nullptr)
        return -1;
    CRQcATTRL* reports = nullptr;
    const int found = GetCAL(RQRC_LIST_REPORTS, &reports);
    if (found == 1 || (found == 0 && reports == nullptr))
        return 0;
    if (found != 0)
        return -1;
    for (int r = 0; r < reports->GetCount(); ++r) {
        const CRQcATTR* report = reports->Get(r);
        if (report == nullptr)
            return -1;
        const bool reportMatched = dataNameIs(report, dataName);
        if (reportMatched &&
            (takeImageItems(report, kAnyOwner, out) != 0 || takeUnitImageItems(report, kAnyOwner, out) != 0))
            return -1;
        CRQcATTRL* sections = rqrc::listOf(report, RQRC_LIST_SECTIONS);
        if (sections == nullptr)
            return -1;
        for (int s = 0; s < sections->GetCount(); ++s) {
            const CRQcATTR* section = sections->Get(s);
            if (section == nullptr)
                return -1;
            const bool own = dataNameIs(section, dataName);
            if (!reportMatched && !own)
                continue;
            const unsigned unitOwners = (reportMatched ? kOwnerMain : 0u) | (own ? kOwnerOwnPart : 0u);
            if (takeImageItems(section, kAnyOwner, out) != 0 || takeUnitImageItems(section, unitOwners, out) != 0)
                return -1;
        }
    }
    return 0;
}

int CRQrcRPT::SaveImageInfo(RQrcPackageSink* writer)
{
    if (writer == nullptr)
        return -1;
    try {
        for (int i = 0; i < m_dbInfo.GetCount(); ++i) {
            auto* info = static_cast<_RQRCRPT_DBINFO_*>(m_dbInfo.Get(i));
            CRQcDB* source = info->source;
            const char16_t* name = nullptr;
            if (source == nullptr || source->IsOpen() == CRQcDB::kClosed || info->definition == nullptr ||
                info->definition->GetS(RQRC_NAME, &name) != 0 || name == nullptr || *name == 0) {
                RQC_SET_ERROR(RQC_ERR_GENERAL, u"package: data source %d is not open or has no name", i);
                return -1;
            }
            CRQcSTR columns;
            if (SearchImageFields(name, columns) != 0)
                return -1;

            CRQcFPB data;
            CRQcFP csv;
            if (csv.AttachFpb(&data, CRQcFP::kWriteUtf16Le) != 0)
                return -1;
            const int fieldCount = source->GetFieldCount();
            CRQcSTR row;
            for (int f = 0; f < fieldCount; ++f)
                if (row.Add(source->GetFieldName(f)) != 0)
                    return -1;
            if (row.Append(columns) != 0 || csv.PutCSV(row) < 0)
                return -1;

            // Equal cell texts share one package entry (per source: the
            // side-file offsets of two sources are unrelated).
            CRQcSAS dict;
            CRQcFPB scratch;
            const int records = source->GetRecordCount();
            for (int r = 0; r < records; ++r) {
                if (source->Move(r) != 0 || source->GetValuesText(row) != 0)
                    return -1;
                if (columns.GetCount() > 0) {
                    // The image columns follow the named fields.
                    while (row.GetCount() > fieldCount)
                        row.Delete(row.GetCount() - 1);
                    while (row.GetCount() < fieldCount)
                        if (row.Add(u"") != 0)
                            return -1;
                    for (int c = 0; c < columns.GetCount(); ++c) {
                        const int entry = AddImageInfo(writer, dict, scratch, info, columns.Get(c), r);
                        const std::u16string cell = entry < 0 ? std::u16string() : u"#" + decimal(entry);
                        if (row.Add(cell.c_str()) != 0)
                            return -1;
                    }
                }
                if (csv.PutCSV(row) < 0)
                    return -1;
            }
            if (csv.Close() != 0)
                return -1;
            if (data.GetBufferSize() > kUnprotectedDataSize)
                writer->ProtectLevel(0);
            if (data.Seek(0) < 0 || writer->SetData(name, data) != 1) {
                RQC_SET_ERROR(RQC_ERR_GENERAL, u"package: the data %s cannot be added", name);
                return -1;
            }
        }
    } catch (const std::exception& e) {
        traceException(__LINE__, &e);
        throw;
    } catch (...) {
        traceException(__LINE__, nullptr);
        throw;
    }
    return 0;
}

int CRQrcRPT::readCellFile(const char16_t* name, CRQcFPB& scratch)
{
    const char* ansi = RQcT_WtoA(name);
    if (ansi == nullptr)
        return -1;
    const std::string fileName(ansi);
    const char* folder = GetRegInfo(5);
    char* path = GetFilePath(fileName.c_str(), folder, m_docFile.c_str());
    if (path == nullptr)
        return -1;
    // The name comes from the data: only a regular file is opened (a FIFO
    // or a device would hang or never end), only one that starts as a BMP
    // or a JPEG file is read on, and never more than kMaxCellFileBytes.
    std::FILE* file = qvr::openFileAnsi(path, "rb", qvr::kOpenRegularOnly);
    std::free(path);
    if (file == nullptr)
        return -1;
    unsigned char head[3] = {};
    const bool image = std::fread(head, 1, sizeof head, file) == sizeof head && startsAsImage(head);
    unsigned char* bytes = nullptr;
    int size = 0;
    const bool read = image && std::fseek(file, 0, SEEK_SET) == 0 && readWholeFile(file, &bytes, &size, kMaxCellFileBytes);
    std::fclose(file);
    if (!read)
        return -1;
    // Only images go into the package: a cell naming any other file
    // would copy that file along with the data.
    const bool ok = isImageFile(bytes, size) && scratch.Write(bytes, size) == 1;
    std::free(bytes);
    return ok ? 0 : -1;
}

int CRQrcRPT::AddImageInfo(RQrcPackageSink* writer, CRQcSAS& dict, CRQcFPB& scratch, _RQRCRPT_DBINFO_* info,
                           const char16_t* column, int record)
{
    scratch.Close();
    if (writer == nullptr || info == nullptr || info->source == nullptr || column == nullptr ||
        qvr::u16len(column) <= kImageColumnPrefixLength)
        return -1;
    CRQcDB* source = info->source;
    if (source->Move(record) != 0)
        return -1;
    const int field = source->SearchField(0, column + kImageColumnPrefixLength);
    if (field < 0)
        return -1;
    const char16_t* text = source->GetValueText(field);
    if (text == nullptr || *text == 0)
        return -1;
    CRQcSAS::Entry* entry = dict.Add(text);
    if (entry == nullptr)
        return -1;
    if (entry->refCount > 1)
        return entry->userValue;
    entry->userValue = -1;

    bool have = false;
    if (m_fpi != nullptr) {
        // "#" and the number of an entry of the attached package.
        int number = 0;
        if (text[0] == u'#' && parseCount(text + 1, INT_MAX, &number))
            have = RQcFpiReadEntry(*m_fpi, number, scratch);
    } else if (source->IsOpen() == CRQcDB::kCsv) {
        if (!startsWith(text, RQC_BINARY_CELL_PREFIX)) {
            have = readCellFile(text, scratch) == 0;
        } else if (info->side != nullptr && std::fseek(info->side, 0, SEEK_SET) == 0) {
            CRQcFPB side;
            void* block = nullptr;
            int length = 0;
            if (side.AttachFile(info->side, 0) == 1 && RQcReadWorkFileBinary(side, text, &block, &length) == 1) {
                have = scratch.Write(block, length) == 1;
                std::free(block);
            }
            side.Close();
        }
    }
    if (!have || scratch.Seek(0) < 0)
        return -1;
    const int number = writer->AddEntry(scratch);
    if (number < 0)
        return -1;
    entry->userValue = number;
    return number;
}
