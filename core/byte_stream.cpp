#include "core/byte_stream.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/convert.h"
#include "core/temp_file.h"

namespace {

constexpr int kAheadBytes = 65536;  // read-ahead block of the file kinds
constexpr int kPieceBytes = 1000;   // copies go in pieces of this size

// Creates a new work file "qvr2000_....tmp" in the temporary folder, only
// if its name is new, open for reading and writing ("w+b").
std::FILE* createWorkFile(CRQcS& name) {
    char16_t path[1024];
    std::FILE* f = CreateUniqueTempFile(path, static_cast<int>(sizeof path / sizeof path[0]), u"qvr2000", nullptr, u".tmp");
    if (!f) return nullptr;
    name.Set(path);
    return f;
}

}  // namespace

CRQcFPB::CRQcFPB() = default;

CRQcFPB::~CRQcFPB() {
    Close();
    std::free(m_mem);
    std::free(m_ahead);
}

void CRQcFPB::resetToMemory() {
    m_kind = kMemory;
    m_writable = 1;
    m_readable = 1;
    m_file = nullptr;
    m_roData = nullptr;
    m_roPos = 0;
    m_roLen = 0;
    m_pos = 0;
    m_len = 0;
    m_base = 0;
    m_aheadPos = 0;
    m_aheadLen = 0;
    m_lastIo = 0;
}

int CRQcFPB::Close() {
    int ok = 1;
    if (m_kind == kOwnFile && m_file) {
        if (std::fclose(m_file) != 0) ok = 0;
    } else if (m_kind == kAttachedFile && m_file) {
        // The caller's FILE goes back positioned after the last byte used.
        if (m_lastIo == 1) dropAhead();
    }
    m_file = nullptr;
    if (m_hasWorkFile) {
        RQcT_DeleteFile(m_workFile.GetS());
        m_workFile.Set(u"");
        m_hasWorkFile = false;
    }
    resetToMemory();
    return ok;
}

int CRQcFPB::Open(const char16_t* path, int mode, int offset) {
    Close();
    if (!path || !*path) return 0;
    std::FILE* f = RQcT_fopen(path, mode == 1 ? u"w+b" : u"rb");
    if (!f) return 0;
    m_kind = kOwnFile;
    m_file = f;
    m_readable = 1;
    m_writable = mode == 1 ? 1 : 0;
    if (offset > 0) {
        if (fseeko(f, offset, SEEK_SET) != 0) {
            Close();
            return 0;
        }
        m_base = offset;
    }
    return 1;
}

int CRQcFPB::OpenTemp() {
    Close();
    CRQcS name;
    std::FILE* f = createWorkFile(name);
    if (!f) return 0;
    m_kind = kOwnFile;
    m_file = f;
    m_readable = 1;
    m_writable = 1;
    m_workFile = name;
    m_hasWorkFile = true;
    return 1;
}

int CRQcFPB::AdoptFile(std::FILE* file) {
    Close();
    if (!file) return 0;
    m_kind = kOwnFile;
    m_file = file;
    m_readable = 1;
    m_writable = 1;
    return 1;
}

int CRQcFPB::AttachFile(std::FILE* file, int writable, int offset) {
    Close();
    if (!file) return 0;
    off_t here = ftello(file);
    if (here < 0) return 0;
    long long base = static_cast<long long>(here) + offset;
    if (base < 0 || base > INT_MAX) return 0;
    if (offset > 0 && fseeko(file, static_cast<off_t>(base), SEEK_SET) != 0) return 0;
    m_kind = kAttachedFile;
    m_file = file;
    m_readable = 1;
    m_writable = writable ? 1 : 0;
    m_base = static_cast<int>(base);
    return 1;
}

int CRQcFPB::AttachMemory(const void* data, int length) {
    Close();
    if (!data || length <= 0) return 0;
    m_kind = kReadOnlyMemory;
    m_roData = static_cast<const unsigned char*>(data);
    m_roLen = length;
    m_roPos = 0;
    m_readable = 1;
    m_writable = 0;
    return 1;
}

unsigned char* CRQcFPB::Reserve(int n) {
    if (n < 0) return nullptr;
    if (m_mem && m_cap > n) return m_mem;
    // Grows to (n / 1024) * 2048 + 2048 bytes, plus a few spare ones; a
    // capacity beyond what an int position can address is refused.
    std::size_t cap = (static_cast<std::size_t>(n) / 1024) * 2048 + 2048;
    if (cap > static_cast<std::size_t>(INT_MAX)) return nullptr;
    void* block = std::realloc(m_mem, cap + 10);
    if (!block) return nullptr;
    m_mem = static_cast<unsigned char*>(block);
    m_cap = static_cast<int>(cap);
    return m_mem;
}

unsigned char* CRQcFPB::GetBuffer() { return m_mem && m_len > 0 ? m_mem : nullptr; }

int CRQcFPB::GetBufferSize() const { return m_mem ? m_len : 0; }

const char16_t* CRQcFPB::GetWorkFileName() const { return m_hasWorkFile ? m_workFile.GetS() : nullptr; }

// --- file kinds ----------------------------------------------------------

long long CRQcFPB::fileTell() {
    off_t pos = ftello(m_file);
    if (pos < 0) return -1;
    return static_cast<long long>(pos) - (m_aheadLen - m_aheadPos);
}

bool CRQcFPB::dropAhead() {
    long long logical = fileTell();
    m_aheadPos = m_aheadLen = 0;
    m_lastIo = 0;
    return logical >= 0 && fseeko(m_file, static_cast<off_t>(logical), SEEK_SET) == 0;
}

bool CRQcFPB::prepareRead() {
    if (m_lastIo == 2 && std::fflush(m_file) != 0) return false;
    m_lastIo = 1;
    return true;
}

bool CRQcFPB::prepareWrite() {
    if (m_lastIo == 1 && !dropAhead()) return false;
    m_lastIo = 2;
    return true;
}

int CRQcFPB::fileRead(unsigned char* out, int n) {
    if (!prepareRead()) return 0;
    int done = 0;
    int have = m_aheadLen - m_aheadPos;
    if (have > 0) {
        int k = std::min(have, n);
        std::memcpy(out, m_ahead + m_aheadPos, static_cast<std::size_t>(k));
        m_aheadPos += k;
        done = k;
    }
    if (done == n) return done;
    if (!m_ahead) m_ahead = static_cast<unsigned char*>(std::malloc(kAheadBytes));
    if (n - done >= kAheadBytes || !m_ahead) {
        // Large reads go straight into the caller's buffer.
        done += static_cast<int>(std::fread(out + done, 1, static_cast<std::size_t>(n - done), m_file));
        return done;
    }
    while (done < n) {
        std::size_t got = std::fread(m_ahead, 1, kAheadBytes, m_file);
        m_aheadPos = 0;
        m_aheadLen = static_cast<int>(got);
        if (got == 0) break;
        int k = std::min(m_aheadLen, n - done);
        std::memcpy(out + done, m_ahead, static_cast<std::size_t>(k));
        m_aheadPos = k;
        done += k;
    }
    return done;
}

// --- reading and writing -------------------------------------------------

int CRQcFPB::Write(const void* data, int n) {
    if (!m_writable) return 0;
    if (!data || n <= 0) return 1;
    switch (m_kind) {
    case kMemory: {
        std::size_t end = static_cast<std::size_t>(m_pos) + static_cast<std::size_t>(n);
        if (end > static_cast<std::size_t>(INT_MAX)) return 0;
        if (static_cast<int>(end) >= m_len && !Reserve(static_cast<int>(end))) return 0;
        std::memcpy(m_mem + m_pos, data, static_cast<std::size_t>(n));
        m_pos = static_cast<int>(end);
        if (m_pos > m_len) m_len = m_pos;
        return 1;
    }
    case kOwnFile:
    case kAttachedFile:
        if (!m_file || !prepareWrite()) return 0;
        return std::fwrite(data, 1, static_cast<std::size_t>(n), m_file) == static_cast<std::size_t>(n) ? 1 : 0;
    default:
        return 0;
    }
}

int CRQcFPB::PutByte(int byte) {
    unsigned char b = static_cast<unsigned char>(byte);
    return Write(&b, 1);
}

int CRQcFPB::Read(void* buffer, int n) {
    if (!m_readable || !buffer || n <= 0) return 0;
    switch (m_kind) {
    case kMemory:
        if (m_len - m_pos < n) return 0;
        std::memcpy(buffer, m_mem + m_pos, static_cast<std::size_t>(n));
        m_pos += n;
        return 1;
    case kReadOnlyMemory:
        if (m_roLen - m_roPos < n) return 0;
        std::memcpy(buffer, m_roData + m_roPos, static_cast<std::size_t>(n));
        m_roPos += n;
        return 1;
    case kOwnFile:
    case kAttachedFile:
        if (!m_file) return 0;
        return fileRead(static_cast<unsigned char*>(buffer), n) == n ? 1 : 0;
    default:
        return 0;
    }
}

int CRQcFPB::GetByte(int* out) {
    unsigned char b;
    if (!out || !Read(&b, 1)) return 0;
    *out = static_cast<int>((static_cast<unsigned>(*out) & ~0xFFu) | b);
    return 1;
}

int CRQcFPB::GetByte(unsigned char* out) {
    if (!out) return 0;
    return Read(out, 1);
}

int CRQcFPB::ReadCount(void* buffer, int size, int count) {
    if (!m_readable || !buffer || size <= 0 || count <= 0) return -1;
    switch (m_kind) {
    case kMemory:
    case kReadOnlyMemory: {
        const unsigned char* data = m_kind == kMemory ? m_mem : m_roData;
        int& pos = m_kind == kMemory ? m_pos : m_roPos;
        int len = m_kind == kMemory ? m_len : m_roLen;
        int items = std::min(count, (len - pos) / size);
        if (items <= 0) return -1;
        std::size_t bytes = static_cast<std::size_t>(items) * static_cast<std::size_t>(size);
        std::memcpy(buffer, data + pos, bytes);
        pos += static_cast<int>(bytes);
        return items;
    }
    case kOwnFile:
    case kAttachedFile: {
        if (!m_file) return -1;
        std::size_t total = static_cast<std::size_t>(size) * static_cast<std::size_t>(count);
        if (total > static_cast<std::size_t>(INT_MAX)) return -1;
        return fileRead(static_cast<unsigned char*>(buffer), static_cast<int>(total)) / size;
    }
    default:
        return -1;
    }
}

// --- positions -----------------------------------------------------------

int CRQcFPB::Tell() {
    switch (m_kind) {
    case kMemory: return m_pos;
    case kReadOnlyMemory: return m_roPos;
    case kOwnFile:
    case kAttachedFile: {
        if (!m_file) return -1;
        long long pos = fileTell();
        if (pos < 0) return -1;
        pos -= m_base;
        return pos < 0 || pos > INT_MAX ? -1 : static_cast<int>(pos);
    }
    default: return -1;
    }
}

int CRQcFPB::Seek(int position) {
    int previous = Tell();
    switch (m_kind) {
    case kMemory:
        if (position < 0 || position > m_len) return -1;
        m_pos = position;
        return previous;
    case kReadOnlyMemory:
        if (position < 0 || position > m_roLen) return -1;
        m_roPos = position;
        return previous;
    case kOwnFile:
    case kAttachedFile: {
        if (!m_file || position < 0) return -1;
        m_aheadPos = m_aheadLen = 0;
        m_lastIo = 0;
        long long target = static_cast<long long>(m_base) + position;
        if (fseeko(m_file, static_cast<off_t>(target), SEEK_SET) != 0) return -1;
        return previous;
    }
    default: return -1;
    }
}

int CRQcFPB::SeekEnd() {
    int previous = Tell();
    switch (m_kind) {
    case kMemory: m_pos = m_len; return previous;
    case kReadOnlyMemory: m_roPos = m_roLen; return previous;
    case kOwnFile:
    case kAttachedFile:
        if (!m_file) return -1;
        m_aheadPos = m_aheadLen = 0;
        m_lastIo = 0;
        if (fseeko(m_file, 0, SEEK_END) != 0) return -1;
        return previous;
    default: return -1;
    }
}

int CRQcFPB::GetLength() {
    switch (m_kind) {
    case kMemory: return m_len;
    case kReadOnlyMemory: return m_roLen;
    case kOwnFile:
    case kAttachedFile: {
        if (!m_file) return -1;
        long long here = fileTell();
        if (here < 0) return -1;
        m_aheadPos = m_aheadLen = 0;
        m_lastIo = 0;
        off_t end = fseeko(m_file, 0, SEEK_END) == 0 ? ftello(m_file) : -1;
        fseeko(m_file, static_cast<off_t>(here), SEEK_SET);
        if (end < 0) return -1;
        long long len = static_cast<long long>(end) - m_base;
        return len < 0 || len > INT_MAX ? -1 : static_cast<int>(len);
    }
    default: return -1;
    }
}

// --- copies --------------------------------------------------------------

int CRQcFPB::Copy(CRQcFPB* source, int n) {
    if (!m_writable || !source || !source->m_readable || n <= 0) return 0;
    if (m_kind == kMemory) {
        std::size_t need = static_cast<std::size_t>(m_pos) + static_cast<std::size_t>(n);
        if (need > static_cast<std::size_t>(INT_MAX) || !Reserve(static_cast<int>(need))) return 0;
    }
    unsigned char piece[kPieceBytes];
    while (n > 0) {
        int k = std::min(n, kPieceBytes);
        if (!source->Read(piece, k) || !Write(piece, k)) return 0;
        n -= k;
    }
    return 1;
}

int CRQcFPB::CopyAll(CRQcFPB* source) {
    if (!source) return 0;
    unsigned char piece[kPieceBytes];
    for (;;) {
        // Memory sources answer -1 once nothing is left, files 0: both end the copy.
        int got = source->ReadCount(piece, 1, kPieceBytes);
        if (got <= 0) break;
        if (!Write(piece, got)) return 0;
    }
    return 1;
}

// --- direct access for text streams --------------------------------------

const unsigned char* CRQcFPB::PeekRead(int need, int* avail) {
    *avail = 0;
    if (!m_readable) return nullptr;
    switch (m_kind) {
    case kMemory:
        if (!m_mem) return nullptr;
        *avail = m_len - m_pos;
        return m_mem + m_pos;
    case kReadOnlyMemory:
        *avail = m_roLen - m_roPos;
        return m_roData + m_roPos;
    case kOwnFile:
    case kAttachedFile: {
        if (!m_file || !prepareRead()) return nullptr;
        if (!m_ahead) {
            m_ahead = static_cast<unsigned char*>(std::malloc(kAheadBytes));
            if (!m_ahead) return nullptr;
        }
        need = std::clamp(need, 1, kAheadBytes);
        int have = m_aheadLen - m_aheadPos;
        if (have < need) {
            std::memmove(m_ahead, m_ahead + m_aheadPos, static_cast<std::size_t>(have));
            m_aheadPos = 0;
            m_aheadLen = have;
            while (m_aheadLen < need) {
                std::size_t got = std::fread(m_ahead + m_aheadLen, 1, static_cast<std::size_t>(kAheadBytes - m_aheadLen), m_file);
                if (got == 0) break;
                m_aheadLen += static_cast<int>(got);
            }
        }
        *avail = m_aheadLen - m_aheadPos;
        return m_ahead + m_aheadPos;
    }
    default:
        return nullptr;
    }
}
