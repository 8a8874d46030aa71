/*
 * Reads and writes bytes held in a memory block the stream grows itself, in a caller's buffer, or
 * in an open file. Opening first closes what was there, which leaves an empty writable memory
 * stream; a failed open ends in that state. A URL is downloaded to a temporary file and read like
 * a local one. Positions count from a movable base. File reads use a read-ahead block, so the
 * descriptor may stand beyond the logical position, and code using its offset must allow for that.
 * The hexadecimal stream keeps its digits in the same memory block.
 */
#include "webcontrol/stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/fs/file_open.h"
#include "platform/text/numbers.h"
#include "platform/text/u16string.h"
#include "webcontrol/download.h"
#include "webcontrol/temp_name.h"

namespace {

constexpr int kCopyChunk = 100000;
constexpr int kReadAhead = 65536;

bool writeAll(int fd, const unsigned char* p, std::size_t n)
{
    // write may take only part of the bytes or be interrupted by a signal, so this repeats until
    // nothing is left. On failure some bytes may already be in the file.
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// Bytes read (short only at the end of the file), -1 on error.
long long readAll(int fd, unsigned char* p, std::size_t n)
{
    std::size_t got = 0;
    while (got < n) {
        ssize_t r = ::read(fd, p + got, n - got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return -1;
        if (r == 0)
            break;
        got += static_cast<std::size_t>(r);
    }
    return static_cast<long long>(got);
}

}  // namespace

QvrfpStream::~QvrfpStream()
{
    Close(1);
    std::free(m_ahead);
}

// Moves the descriptor back to the logical position: with 65536 bytes read ahead and 100 of them
// used, it goes back 65436. Writing and truncating need this first, since both act at the
// descriptor's offset.
void QvrfpStream::DropReadAhead()
{
    const int left = m_aheadLen - m_aheadPos;
    if (left > 0 && m_fd >= 0)
        ::lseek(m_fd, -static_cast<off_t>(left), SEEK_CUR);
    m_aheadPos = m_aheadLen = 0;
}

// Only freeMemory 1 releases the memory block; otherwise its capacity serves later writes. A
// buffer from OpenBuffer is merely forgotten, as it belongs to the caller.
void QvrfpStream::Close(int freeMemory)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_aheadPos = m_aheadLen = 0;
    m_kind = kMemory;
    m_writable = m_readable = 1;
    m_name.Clear();
    m_buffer = nullptr;
    m_bufferPos = m_bufferLen = 0;
    m_memPos = m_memUsed = 0;
    m_base = 0;
    if (freeMemory == 1) {
        std::free(m_mem);
        m_mem = nullptr;
        m_memCap = 0;
    }
}

int QvrfpStream::Open(const char16_t* path, int mode, int base)
{
    Close(0);
    if (path == nullptr || *path == 0)
        return 0;
    const int kind = ClassifyUrl(path);
    if (kind == kUrlHttp || kind == kUrlFtp)
        return mode == 1 ? 0 : OpenUrl(path, base);
    if (!OpenLocal(path, mode, false))
        return 0;
    return ApplyBase(base);
}

int QvrfpStream::OpenLocal(const char16_t* path, int mode, bool deleteNow)
{
    const std::string os = qvr::osPathFromUtf16(path);
    // Only regular files: a device or pipe named by a page would never end,
    // and a pipe without a writer would hold up the open itself. The file
    // layer refuses both without waiting; the stream keeps a descriptor of
    // its own, read in blocks and written straight.
    std::FILE* file = qvr::openFileOs(os, mode == 1 ? "r+b" : "rb", qvr::kOpenRegularOnly);
    if (file == nullptr)
        return 0;
    const int fd = ::fcntl(::fileno(file), F_DUPFD_CLOEXEC, 0);
    std::fclose(file);
    if (fd < 0)
        return 0;
    // The file goes with its last handle, as a delete-on-close file does.
    if (deleteNow)
        ::unlink(os.c_str());
    m_fd = fd;
    m_kind = kFile;
    m_writable = mode == 1 ? 1 : 0;
    m_readable = 1;
    m_name = path;
    return 1;
}

int QvrfpStream::ApplyBase(int base)
{
    if (base > 0) {
        // Close has set m_base to 0, so base counts from the start of the data. SetBase(-1) then
        // makes that place position 0: with base 128, Tell gives 0 at byte 128.
        if (!Seek(base)) {
            Close(0);
            return 0;
        }
        SetBase(-1);
    }
    return 1;
}

int QvrfpStream::OpenUrl(const char16_t* url, int base)
{
    Close(0);
    QvrfpWStr temp;
    if (MakeTempFileName(&temp) == nullptr)
        return 0;
    const std::string os = qvr::osPathFromUtf16(temp.c_str());
    // When either step fails, the temporary file is removed here. When both succeed, OpenLocal has
    // already unlinked it, and the data lives until the descriptor is closed.
    if (!DownloadToFile(url, temp.c_str()) || !OpenLocal(temp.c_str(), 0, true)) {
        ::unlink(os.c_str());
        return 0;
    }
    return ApplyBase(base);
}

// The buffer is borrowed, not copied: it must stay valid until the stream is closed or opened
// anew.
int QvrfpStream::OpenBuffer(const void* buffer, int length)
{
    Close(0);
    if (buffer == nullptr || length <= 0)
        return 0;
    m_kind = kBuffer;
    m_writable = 0;
    m_readable = 1;
    m_buffer = static_cast<const unsigned char*>(buffer);
    m_bufferLen = length;
    return 1;
}

int QvrfpStream::Write(const void* data, int count)
{
    if (!m_writable || count < 0 || (data == nullptr && count > 0))
        return 0;
    if (count == 0)
        return 1;
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    if (m_kind == kFile) {
        DropReadAhead();
        return writeAll(m_fd, bytes, static_cast<std::size_t>(count)) ? 1 : 0;
    }
    if (m_kind != kMemory)
        return 0;
    if (count > INT_MAX - m_memPos)
        return 0;
    const int end = m_memPos + count;
    if (end > m_memCap) {
        // Twice the size needed, at least 100 bytes.
        long long cap = std::max<long long>(100, 2LL * end);
        // An end of 30 gives 100 bytes and one of 80 gives 160; large sizes stop at INT_MAX, which
        // still holds end.
        cap = std::min<long long>(cap, INT_MAX);
        void* grown = std::realloc(m_mem, static_cast<std::size_t>(cap));
        // A failed realloc leaves the old block alone, so the stream keeps its content.
        if (grown == nullptr)
            return 0;
        m_mem = static_cast<unsigned char*>(grown);
        m_memCap = static_cast<int>(cap);
    }
    std::memcpy(m_mem + m_memPos, bytes, static_cast<std::size_t>(count));
    m_memPos = end;
    if (end >= m_memUsed)
        m_memUsed = end;
    return 1;
}

// Returns whole items. A file gives fewer at its end, then 0; memory and buffers give -1 when not
// even one item is left. With 10 bytes left and three items of 4 asked for, both return 2, but a
// file has moved 10 bytes and memory only 8.
int QvrfpStream::Read(void* target, int itemSize, int itemCount)
{
    if (!m_readable || target == nullptr || itemSize <= 0 || itemCount < 0)
        return -1;
    if (itemCount == 0)
        return 0;
    if (m_kind == kFile) {
        const long long want = static_cast<long long>(itemSize) * itemCount;
        if (want > INT_MAX)
            return -1;
        unsigned char* out = static_cast<unsigned char*>(target);
        long long got = std::min<long long>(want, m_aheadLen - m_aheadPos);
        if (got > 0) {
            std::memcpy(out, m_ahead + m_aheadPos, static_cast<std::size_t>(got));
            m_aheadPos += static_cast<int>(got);
        }
        // The read-ahead block is used up here, so the descriptor stands at the logical position.
        // A rest of 65536 bytes or more goes straight to the target; a smaller one refills the
        // block. With 20 bytes wanted and 5 found, 15 come from the new block and m_aheadPos
        // becomes 15.
        if (got < want && want - got >= kReadAhead) {
            const long long n = readAll(m_fd, out + got, static_cast<std::size_t>(want - got));
            if (n < 0)
                return -1;
            got += n;
        } else if (got < want) {
            if (m_ahead == nullptr && (m_ahead = static_cast<unsigned char*>(std::malloc(kReadAhead))) == nullptr)
                return -1;
            const long long n = readAll(m_fd, m_ahead, kReadAhead);
            if (n < 0)
                return -1;
            m_aheadPos = 0;
            m_aheadLen = static_cast<int>(n);
            const long long take = std::min<long long>(want - got, n);
            if (take > 0)
                std::memcpy(out + got, m_ahead, static_cast<std::size_t>(take));
            m_aheadPos = static_cast<int>(take);
            got += take;
        }
        return static_cast<int>(got / itemSize);
    }
    const unsigned char* data = m_kind == kBuffer ? m_buffer : m_mem;
    int& pos = m_kind == kBuffer ? m_bufferPos : m_memPos;
    const int size = m_kind == kBuffer ? m_bufferLen : m_memUsed;
    // Dividing the bytes left, instead of multiplying the items asked for, cannot overflow.
    const int items = std::min(itemCount, (size - pos) / itemSize);
    if (items <= 0)
        return -1;
    std::memcpy(target, data + pos, static_cast<std::size_t>(items) * static_cast<std::size_t>(itemSize));
    pos += items * itemSize;
    return items;
}

// Hands out a pointer into the data and moves past count bytes; a file gives null. In a memory
// stream the pointer holds only until a Write grows the block or Close(1) frees it.
const void* QvrfpStream::Peek(int count)
{
    if (m_kind == kFile || count < 0)
        return nullptr;
    const unsigned char* data = m_kind == kBuffer ? m_buffer : m_mem;
    int& pos = m_kind == kBuffer ? m_bufferPos : m_memPos;
    const int size = m_kind == kBuffer ? m_bufferLen : m_memUsed;
    if (data == nullptr || count > size - pos)
        return nullptr;
    const void* at = data + pos;
    pos += count;
    return at;
}

int QvrfpStream::Seek(int position)
{
    if (position < 0 || position > INT_MAX - m_base)
        return 0;
    const int at = m_base + position;
    if (m_kind == kFile) {
        m_aheadPos = m_aheadLen = 0;
        return ::lseek(m_fd, at, SEEK_SET) == at ? 1 : 0;
    }
    const int size = m_kind == kBuffer ? m_bufferLen : m_memUsed;
    // The end itself is allowed but nothing beyond it, so a later memory write leaves no gap.
    // Files have no such check.
    if (at > size)
        return 0;
    (m_kind == kBuffer ? m_bufferPos : m_memPos) = at;
    return 1;
}

int QvrfpStream::SeekEnd()
{
    if (m_kind == kFile) {
        m_aheadPos = m_aheadLen = 0;
        const off_t end = ::lseek(m_fd, 0, SEEK_END);
        return end >= 0 && end <= INT_MAX ? 1 : 0;
    }
    (m_kind == kBuffer ? m_bufferPos : m_memPos) = m_kind == kBuffer ? m_bufferLen : m_memUsed;
    return 1;
}

int QvrfpStream::Tell()
{
    if (m_kind == kFile) {
        // The descriptor is ahead by the unread part of the block: at offset 65536 with 65436
        // unread and base 20, the position is 80.
        const off_t at = ::lseek(m_fd, 0, SEEK_CUR) - (m_aheadLen - m_aheadPos);
        return at >= m_base && at <= INT_MAX ? static_cast<int>(at) - m_base : -1;
    }
    return (m_kind == kBuffer ? m_bufferPos : m_memPos) - m_base;
}

int QvrfpStream::GetBase()
{
    return m_base;
}

int QvrfpStream::SetBase(int offset)
{
    if (offset < 0) {
        // In this stream's own units, whatever a derived stream counts in.
        const int at = QvrfpStream::Tell();
        // Tell counts from the old base, so its result is added: base 100 and position 28 give
        // 128. An offset passed in counts from the start of the data instead.
        if (at >= 0)
            m_base += at;
    } else {
        m_base = offset;
    }
    return 1;
}

int QvrfpStream::GetSize()
{
    if (m_kind == kFile) {
        // Without moving: what was read ahead stays.
        struct stat st;
        if (::fstat(m_fd, &st) != 0 || st.st_size > INT_MAX || st.st_size < m_base)
            return -1;
        return static_cast<int>(st.st_size) - m_base;
    }
    const int at = Tell();
    if (at < 0 || !SeekEnd())
        return -1;
    const int size = Tell();
    Seek(at);
    return size;
}

int QvrfpStream::CopyFrom(QvrfpStream& source, int count)
{
    if (!m_writable || !source.m_readable)
        return 0;
    const int base = source.GetBase();
    const int at = source.Tell();
    if (count < 0)
        count = source.GetSize();
    if (count < 0 || at < 0)
        return 0;
    if (count == 0)
        return 1;
    std::vector<unsigned char> chunk(static_cast<std::size_t>(std::min(count, kCopyChunk)));
    int ok = 1;
    while (count > 0 && ok) {
        const int n = std::min(count, kCopyChunk);
        // 250000 bytes go as 100000, 100000 and 50000. A short read fails the copy without writing
        // that chunk; earlier chunks stay written.
        ok = source.Read(chunk.data(), 1, n) == n && Write(chunk.data(), n) ? 1 : 0;
        count -= n;
    }
    // The base goes first because Seek counts from it. Both are restored after a failed copy too.
    source.SetBase(base);
    source.Seek(at);
    return ok;
}

// Points to the first byte of the data, whatever the position and base; a file or an empty memory
// stream gives null.
const void* QvrfpStream::GetData() const
{
    if (m_kind == kBuffer)
        return m_buffer;
    if (m_kind == kMemory && m_memUsed > 0)
        return m_mem;
    return nullptr;
}

int QvrfpStream::Truncate()
{
    if (m_kind != kFile || !m_writable)
        return 0;
    // Without this the cut would fall where the read-ahead ended, not at the logical position.
    DropReadAhead();
    const off_t at = ::lseek(m_fd, 0, SEEK_CUR);
    return at >= 0 && ::ftruncate(m_fd, at) == 0 ? 1 : 0;
}

// ---- hexadecimal text

namespace {

constexpr int kTextBytesPerByte = 2 * static_cast<int>(sizeof(char16_t));

}  // namespace

int QvrfpHexStream::Write(const void* data, int count)
{
    if (count < 0 || (data == nullptr && count > 0) || count > INT_MAX / kTextBytesPerByte)
        return 0;
    static const char16_t kDigits[] = u"0123456789abcdef";
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    // 0x3F becomes "3f". All digits go down in one call, and the base class checks there whether
    // the stream can be written.
    std::vector<char16_t> text(static_cast<std::size_t>(count) * 2);
    for (int i = 0; i < count; ++i) {
        text[2 * i] = kDigits[bytes[i] >> 4];
        text[2 * i + 1] = kDigits[bytes[i] & 0xF];
    }
    return QvrfpStream::Write(text.data(), count * kTextBytesPerByte);
}

int QvrfpHexStream::Read(void* target, int itemSize, int itemCount)
{
    if (m_kind != kMemory || target == nullptr || itemSize <= 0 || itemCount < 0)
        return -1;
    if (itemCount == 0)
        return 0;
    // An incomplete group at the end is left out: 10 bytes of text hold 2 data bytes.
    const int left = (m_memUsed - m_memPos) / kTextBytesPerByte;
    const int items = std::min(itemCount, left / itemSize);
    if (items <= 0)
        return -1;
    const std::size_t n = static_cast<std::size_t>(items) * static_cast<std::size_t>(itemSize);
    // Decoding goes to a separate buffer first, so a character that is no hex digit fails the read
    // with target and position unchanged.
    std::vector<unsigned char> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        char16_t hi, lo;
        std::memcpy(&hi, m_mem + m_memPos + i * kTextBytesPerByte, sizeof hi);
        std::memcpy(&lo, m_mem + m_memPos + i * kTextBytesPerByte + sizeof hi, sizeof lo);
        const int h = qvr::hexDigitValue(hi), l = qvr::hexDigitValue(lo);
        if (h < 0 || l < 0)
            return -1;
        out[i] = static_cast<unsigned char>(h << 4 | l);
    }
    std::memcpy(target, out.data(), n);
    m_memPos += static_cast<int>(n) * kTextBytesPerByte;
    return items;
}

const void* QvrfpHexStream::Peek(int)
{
    // The block holds digits, so there are no decoded bytes to point to.
    return nullptr;
}

int QvrfpHexStream::Seek(int position)
{
    // Position 5 is byte 20 of the text; the limit keeps the product within int.
    return position >= 0 && position <= INT_MAX / kTextBytesPerByte
               ? QvrfpStream::Seek(position * kTextBytesPerByte)
               : 0;
}

int QvrfpHexStream::Tell()
{
    const int at = QvrfpStream::Tell();
    // Dividing -1 by 4 would give 0 and hide the failure, so it is passed on separately.
    return at < 0 ? -1 : at / kTextBytesPerByte;
}

int QvrfpHexStream::GetBase()
{
    return QvrfpStream::GetBase() / kTextBytesPerByte;
}

int QvrfpHexStream::SetBase(int offset)
{
    if (offset > INT_MAX / kTextBytesPerByte)
        return 0;
    // A negative offset goes on as -1, unscaled, and the base class takes the current place in the
    // text.
    return QvrfpStream::SetBase(offset < 0 ? -1 : offset * kTextBytesPerByte);
}

std::u16string QvrfpHexStream::Text() const
{
    if (m_mem == nullptr || m_memUsed <= 0)
        return {};
    // Copies the whole text from its start, whatever the position. m_memUsed counts bytes, hence
    // the division.
    std::u16string text(static_cast<std::size_t>(m_memUsed) / sizeof(char16_t), u'\0');
    std::memcpy(text.data(), m_mem, text.size() * sizeof(char16_t));
    return text;
}
