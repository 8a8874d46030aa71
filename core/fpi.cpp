// The print-image package container: writing entries (raw or QZ1, shared
// when equal), the entry table, and reading entries back.
#include "core/fpi.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/convert.h"
#include "core/error_record.h"
#include "platform/fs/file_open.h"

namespace {

// Compared and copied in pieces of this size.
constexpr int kCompareBytes = 1000;
constexpr unsigned char kQz1Magic[3] = {'Q', 'Z', '1'};

void putLe32(unsigned char* p, std::int32_t value)
{
    const auto v = static_cast<std::uint32_t>(value);
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

std::int32_t getLe32(const unsigned char* p)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                     static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
}

bool writeLe32(CRQcFPB& out, std::int32_t value)
{
    unsigned char b[4];
    putLe32(b, value);
    return out.Write(b, 4) == 1;
}

// The kind of the first bytes of a file or entry.
int typeOfHead(const unsigned char* head, int n, const char* signature)
{
    if (n < CRQcFPI::kTypeBytes)
        return CRQcFPI::kKindOther;
    if (head[0] == 0xFF && head[1] == 0xD8)
        return CRQcFPI::kKindJpeg;
    if (head[0] == 'B' && head[1] == 'M')
        return CRQcFPI::kKindBmp;
    if (std::memcmp(head, kQz1Magic, sizeof kQz1Magic) == 0)
        return CRQcFPI::kKindQz1;
    if (signature != nullptr) {
        const std::size_t length = std::strlen(signature);
        if (length > 0 && length <= static_cast<std::size_t>(n) && std::memcmp(head, signature, length) == 0)
            return CRQcFPI::kKindSignature;
    }
    return CRQcFPI::kKindOther;
}

// Reads up to n bytes from the stream's position; the count read.
int readSome(CRQcFPB* stream, unsigned char* buffer, int n)
{
    int got = 0;
    while (got < n) {
        unsigned char b = 0;
        if (stream->GetByte(&b) != 1)
            break;
        buffer[got++] = b;
    }
    return got;
}

}  // namespace

CRQcFPI::~CRQcFPI()
{
    Close();
}

int CRQcFPI::GetFileType(const char16_t* path, const char* signature)
{
    // The path names a file from outside: only a regular file is read, so
    // that a FIFO or a device is never waited on.
    std::FILE* file = path != nullptr ? qvr::openFileUtf16(path, "rb", qvr::kOpenRegularOnly) : nullptr;
    if (file == nullptr)
        return kKindOther;
    unsigned char head[kTypeBytes];
    const std::size_t n = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    return typeOfHead(head, static_cast<int>(n), signature);
}

int CRQcFPI::GetStreamType(CRQcFPB* stream, const char* signature)
{
    if (stream == nullptr || !stream->IsReadable())
        return kKindOther;
    const int at = stream->Tell();
    if (at < 0)
        return kKindOther;
    unsigned char head[kTypeBytes];
    const int n = readSome(stream, head, kTypeBytes);
    if (stream->Seek(at) < 0)
        return kKindOther;
    return typeOfHead(head, n, signature);
}

// --- writing -------------------------------------------------------------

int CRQcFPI::Create(const char* signature, const char16_t* path, int indexCount, int start, std::FILE* reserved)
{
    Close();
    if (signature == nullptr || std::strlen(signature) < kSignatureSize || path == nullptr || *path == 0 ||
        indexCount < 0 || indexCount > kMaxIndexCount || start < 0 || (reserved != nullptr && start != 0)) {
        if (reserved != nullptr)
            std::fclose(reserved);
        return 0;
    }
    if ((reserved != nullptr ? m_fpb.AdoptFile(reserved) : m_fpb.Open(path, 1, start)) != 1)
        return 0;
    m_fileName = path;
    m_state = kWriting;
    m_version = kVersion;
    m_size = 0;
    m_tableOffset = 0;
    m_entries.clear();
    m_index.assign(static_cast<std::size_t>(indexCount), 0);

    unsigned char header[kHeaderSize] = {};
    std::memcpy(header, signature, kSignatureSize);
    putLe32(header + 8, kVersion);
    putLe32(header + 24, indexCount);
    bool ok = m_fpb.Write(header, kHeaderSize) == 1;
    for (int i = 0; ok && i < indexCount; ++i)
        ok = writeLe32(m_fpb, 0);
    if (!ok) {
        Close();
        return 0;
    }
    return 1;
}

bool CRQcFPI::appendEntry(int offset, int length)
{
    if (static_cast<int>(m_entries.size()) >= kMaxEntries)
        return false;
    if (m_entries.size() == m_entries.capacity())
        m_entries.reserve(m_entries.size() / 8 * 16 + 16);
    m_entries.push_back({offset, length});
    return true;
}

bool CRQcFPI::entryEquals(const Entry& entry, CRQcFPB* candidate)
{
    if (m_fpb.Seek(entry.offset) < 0 || candidate->Seek(0) < 0)
        return false;
    unsigned char stored[kCompareBytes];
    unsigned char other[kCompareBytes];
    for (int left = entry.length; left > 0;) {
        const int n = std::min(left, kCompareBytes);
        if (m_fpb.Read(stored, n) != 1 || candidate->Read(other, n) != 1 || std::memcmp(stored, other, n) != 0)
            return false;
        left -= n;
    }
    return true;
}

int CRQcFPI::findEqualEntry(CRQcFPB* candidate, int length)
{
    for (int i = 0; i < static_cast<int>(m_entries.size()); ++i)
        if (m_entries[i].length == length && entryEquals(m_entries[i], candidate))
            return i;
    return -1;
}

int CRQcFPI::AddEntry(CRQcFPB* stream, int compress, int dedup)
{
    if (m_state != kWriting || stream == nullptr || !stream->IsReadable())
        return -1;
    // Every entry starts at the end of what is written so far (a failed
    // entry before it may have left bytes there).
    if (m_fpb.SeekEnd() < 0)
        return -1;
    const int offset = m_fpb.Tell();
    if (offset < 0)
        return -1;
    if (stream->Seek(0) < 0)
        return -1;
    if (compress) {
        const int kind = GetStreamType(stream, nullptr);
        if (kind == kKindQz1 || kind == kKindJpeg)
            compress = 0;
    }

    bool ok = true;
    if (!dedup) {
        if (compress) {
            ok = m_coder.Encode(stream, &m_fpb) == 1;
        } else {
            ok = stream->Seek(0) >= 0 && m_fpb.CopyAll(stream) == 1;
        }
    } else {
        CRQcFPB scratch;
        CRQcFPB* candidate = stream;
        if (compress) {
            const int inputLength = stream->GetLength();
            ok = inputLength >= 0 && (inputLength <= kMemoryScratchLimit || scratch.OpenTemp() == 1) &&
                 m_coder.Encode(stream, &scratch) == 1;
            candidate = &scratch;
        }
        const int length = ok ? candidate->GetLength() : -1;
        ok = ok && length > 0;
        if (ok) {
            const int equal = findEqualEntry(candidate, length);
            if (equal >= 0) {
                m_fpb.SeekEnd();
                return equal;
            }
            ok = m_fpb.SeekEnd() >= 0 && candidate->Seek(0) >= 0 && m_fpb.Copy(candidate, length) == 1;
        }
    }
    const int end = ok ? m_fpb.Tell() : -1;
    if (!ok || end <= offset || !appendEntry(offset, end - offset)) {
        m_fpb.SeekEnd();
        return -1;
    }
    return static_cast<int>(m_entries.size()) - 1;
}

int CRQcFPI::AddEntryData(const void* data, int length, int compress, int dedup)
{
    if (data == nullptr || length <= 0)
        return -1;
    CRQcFPB stream;
    if (stream.AttachMemory(data, length) != 1)
        return -1;
    return AddEntry(&stream, compress, dedup);
}

int CRQcFPI::AddEntryFile(const char16_t* path, int compress, int dedup)
{
    CRQcFPB stream;
    if (m_state != kWriting || stream.Open(path, 0) != 1)
        return -1;
    const int number = AddEntry(&stream, compress, dedup);
    stream.Close();
    return number;
}

int CRQcFPI::CloseWrite(int discard)
{
    if (m_state != kWriting) {
        Close();
        return 0;
    }
    bool ok = !discard && m_fpb.SeekEnd() >= 0;
    const int table = ok ? m_fpb.Tell() : -1;
    ok = ok && table >= 0;
    for (std::size_t i = 0; ok && i < m_entries.size(); ++i)
        ok = writeLe32(m_fpb, m_entries[i].offset) && writeLe32(m_fpb, m_entries[i].length);
    const int size = ok ? m_fpb.Tell() : -1;
    ok = ok && size > 0 && m_fpb.Seek(12) >= 0 && writeLe32(m_fpb, size) && writeLe32(m_fpb, table) &&
         writeLe32(m_fpb, static_cast<std::int32_t>(m_entries.size())) &&
         writeLe32(m_fpb, static_cast<std::int32_t>(m_index.size()));
    for (std::size_t i = 0; ok && i < m_index.size(); ++i)
        ok = writeLe32(m_fpb, m_index[i]);
    if (!ok) {
        Close();
        return 0;
    }
    m_size = size;
    m_tableOffset = table;
    ok = m_fpb.Close() == 1;
    m_state = kClosed;
    if (!ok)
        RQcT_DeleteFile(m_fileName.GetS());
    m_entries.clear();
    m_index.clear();
    return ok ? 1 : 0;
}

void CRQcFPI::Close()
{
    if (m_state == kWriting) {
        m_fpb.Close();
        RQcT_DeleteFile(m_fileName.GetS());
    } else {
        m_fpb.Close();
    }
    m_state = kClosed;
    m_entries.clear();
    m_index.clear();
}

// --- reading -------------------------------------------------------------

int CRQcFPI::Open(const char* signature, const char16_t* path, int start)
{
    Close();
    if (signature == nullptr || std::strlen(signature) < kSignatureSize || start < 0)
        return 0;
    if (m_fpb.Open(path, 0, start) != 1) {
        RQC_SET_ERROR(RQC_ERR_GENERAL, u"package: cannot open the file");
        return 0;
    }
    m_fileName = path;
    m_state = kReading;

    // Nothing in the header or the entry table is taken on trust: the
    // index table must end where the data can begin, the entry table must
    // lie inside the file, and every entry inside the data area between
    // them, all checked against the file's real length before anything is
    // allocated from the counts.
    const long long fileLength = m_fpb.GetLength();
    unsigned char header[kHeaderSize];
    if (fileLength < kHeaderSize || m_fpb.Seek(0) < 0 || m_fpb.Read(header, kHeaderSize) != 1 ||
        std::memcmp(header, signature, kSignatureSize) != 0) {
        RQC_SET_ERROR(RQC_ERR_GENERAL, u"package: no package signature");
        Close();
        return 0;
    }
    m_version = getLe32(header + 8);
    m_size = getLe32(header + 12);
    const long long table = getLe32(header + 16);
    const long long count = getLe32(header + 20);
    const long long indexCount = getLe32(header + 24);
    const long long dataStart = kHeaderSize + 4 * indexCount;
    if (indexCount < 0 || indexCount > kMaxIndexCount || count < 0 || count > kMaxEntries || dataStart > table ||
        table + 8 * count > fileLength) {
        RQC_SET_ERROR(RQC_ERR_GENERAL, u"package: the header does not fit the file");
        Close();
        return 0;
    }
    m_tableOffset = static_cast<int>(table);

    bool ok = true;
    m_index.reserve(static_cast<std::size_t>(indexCount));
    unsigned char b[8];
    for (long long i = 0; ok && i < indexCount; ++i) {
        ok = m_fpb.Read(b, 4) == 1;
        if (ok)
            m_index.push_back(getLe32(b));
    }
    ok = ok && m_fpb.Seek(m_tableOffset) >= 0;
    m_entries.reserve(static_cast<std::size_t>(count));
    for (long long i = 0; ok && i < count; ++i) {
        ok = m_fpb.Read(b, 8) == 1;
        const long long offset = ok ? getLe32(b) : 0;
        const long long length = ok ? getLe32(b + 4) : 0;
        ok = ok && offset >= dataStart && length >= 0 && offset + length <= table;
        if (ok)
            m_entries.push_back({static_cast<std::int32_t>(offset), static_cast<std::int32_t>(length)});
    }
    if (!ok) {
        RQC_SET_ERROR(RQC_ERR_GENERAL, u"package: an entry lies outside the data area");
        Close();
        return 0;
    }
    return 1;
}

const CRQcFPI::Entry* CRQcFPI::GetEntry(int i) const
{
    return i >= 0 && i < static_cast<int>(m_entries.size()) ? &m_entries[static_cast<std::size_t>(i)] : nullptr;
}

int CRQcFPI::GetIndex(int i) const
{
    return i >= 0 && i < static_cast<int>(m_index.size()) ? m_index[static_cast<std::size_t>(i)] : 0;
}

int CRQcFPI::GetEntryType(int i)
{
    const Entry* entry = GetEntry(i);
    if (m_state != kReading || entry == nullptr || m_fpb.Seek(entry->offset) < 0)
        return -1;
    unsigned char head[kTypeBytes];
    const int n = readSome(&m_fpb, head, std::min<int>(kTypeBytes, entry->length));
    return typeOfHead(head, n, nullptr);
}

bool CRQcFPI::decodeEntry(const Entry& entry, CRQcFPB* out)
{
    // The decoder takes no byte past the entry, and reserves no more
    // memory than the entry's bits can produce, so a forged length costs
    // nothing.
    return m_coder.Decode(&m_fpb, out, entry.length) == 1;
}

int CRQcFPI::ReadEntry(int number, CRQcFPB* out, int decompress)
{
    const Entry* entry = GetEntry(number);
    if (m_state != kReading || entry == nullptr || out == nullptr || !out->IsWritable() ||
        m_fpb.Seek(entry->offset) < 0)
        return 0;
    if (decompress && entry->length >= CRQcLZSS::kHeaderSize) {
        unsigned char magic[sizeof kQz1Magic];
        if (m_fpb.Read(magic, sizeof magic) != 1 || m_fpb.Seek(entry->offset) < 0)
            return 0;
        // An entry in the QZ1 form either expands whole or fails: copying
        // the stored bytes after a part of the expansion (what a plain
        // "decode, else copy" would do) hands out a corrupt mix.
        if (std::memcmp(magic, kQz1Magic, sizeof magic) == 0)
            return decodeEntry(*entry, out) ? 1 : 0;
    }
    if (entry->length == 0)
        return 1;
    return out->Copy(&m_fpb, entry->length) == 1 ? 1 : 0;
}

int CRQcFPI::ReadEntryFile(int number, const char16_t* path, int decompress)
{
    if (m_state != kReading || GetEntry(number) == nullptr || path == nullptr || *path == 0)
        return 0;
    CRQcFPB out;
    if (out.Open(path, 1) != 1)
        return 0;
    int ok = ReadEntry(number, &out, decompress);
    if (out.Close() != 1)
        ok = 0;
    if (!ok)
        RQcT_DeleteFile(path);
    return ok;
}
