// The web control's byte streams: a growable memory buffer (the default),
// a caller's buffer (read-only) or a file; and QvrfpHexStream, a memory
// stream that holds its bytes as hexadecimal UTF-16 text.
//
// Positions are told relative to a base offset. Results are 1 for success
// and 0 for failure unless said otherwise.
#pragma once

#include <cstddef>
#include <string>

#include "webcontrol/wstr.h"

class QvrfpStream {
public:
    enum Kind { kMemory = 0, kBuffer = 3, kFile = 4 };

    QvrfpStream() = default;
    virtual ~QvrfpStream();
    QvrfpStream(const QvrfpStream&) = delete;
    QvrfpStream& operator=(const QvrfpStream&) = delete;

    // Opens a local path, or (to read only) an http, https or ftp URL,
    // which is downloaded into a temporary file first that goes away with
    // the stream. mode 1 opens for writing too, else for reading; the file
    // must exist and be a regular file. A base offset above 0 becomes the
    // origin.
    int Open(const char16_t* path, int mode, int base = 0);
    int OpenUrl(const char16_t* url, int base = 0);
    // Reads from the caller's bytes (not copied: they must outlive the
    // stream). 0 for null or a length of 0 or less.
    int OpenBuffer(const void* buffer, int length);
    // Closes a file; the stream becomes an empty memory stream. With
    // freeMemory 1 the memory buffer is released too.
    void Close(int freeMemory = 0);

    // 1 when all count bytes were written, else 0.
    virtual int Write(const void* data, int count);
    // Whole items read; -1 on error or when not one whole item is left in
    // memory (at the end of a file: 0).
    virtual int Read(void* target, int itemSize, int itemCount);
    // count bytes of memory or buffer data, advancing the position; null
    // when fewer remain or the stream is a file.
    virtual const void* Peek(int count);
    virtual int Seek(int position);
    // Position minus base; -1 on failure.
    virtual int Tell();
    virtual int GetBase();
    // offset below 0: the current position becomes the origin.
    virtual int SetBase(int offset);

    int SeekEnd();
    // Size minus base, -1 on failure.
    int GetSize();
    // Copies count bytes (negative: the source's size) from the source's
    // position, in chunks of at most 100000 bytes; the source's base and
    // position are restored afterwards.
    int CopyFrom(QvrfpStream& source, int count);
    // The memory or buffer content; null when empty or a file.
    const void* GetData() const;

    int GetKind() const { return m_kind; }
    bool IsWritable() const { return m_writable != 0; }
    bool IsReadable() const { return m_readable != 0; }
    // The path opened, or the temporary file's path.
    const char16_t* GetName() const { return m_name.c_str(); }
    // Ends a writable file at its current position (drops what lay after).
    int Truncate();

protected:
    // Where the base of a memory stream lies, in bytes of its buffer.
    int m_kind = kMemory;
    int m_writable = 1;
    int m_readable = 1;
    int m_fd = -1;
    QvrfpWStr m_name;
    const unsigned char* m_buffer = nullptr;
    int m_bufferPos = 0;
    int m_bufferLen = 0;
    unsigned char* m_mem = nullptr;
    int m_memPos = 0;
    int m_memUsed = 0;
    int m_memCap = 0;
    int m_base = 0;
    // Bytes of a file read ahead of the position (files are read in
    // blocks, not a system call per item).
    unsigned char* m_ahead = nullptr;
    int m_aheadPos = 0;
    int m_aheadLen = 0;

private:
    // Gives back what was read ahead: the descriptor's offset becomes the
    // stream's position again.
    void DropReadAhead();
    int OpenLocal(const char16_t* path, int mode, bool deleteNow);
    int ApplyBase(int base);
};

class QvrfpHexStream : public QvrfpStream {
public:
    // Every byte written becomes two lowercase hexadecimal digits (high
    // half first) of UTF-16 text; reading turns two digits back into a
    // byte (a character that is not a digit is an error). Positions count
    // bytes of the data, not of the text. Peek is not supported.
    int Write(const void* data, int count) override;
    int Read(void* target, int itemSize, int itemCount) override;
    const void* Peek(int count) override;
    int Seek(int position) override;
    int Tell() override;
    int GetBase() override;
    int SetBase(int offset) override;

    // The text written so far.
    std::u16string Text() const;
};
