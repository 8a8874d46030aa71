// CRQcFPB: seekable byte stream over a growable memory block, a file it
// opens (optionally a temporary work file that it deletes again), a
// caller's open FILE from its current position, or a caller's read-only
// memory block. Results are 1 for success and 0 for failure unless a
// function says otherwise.
//
// File kinds read ahead in blocks of their own; positions, lengths and
// writes always account for the bytes read ahead, so the stream behaves as
// if it read byte by byte. An attached FILE is handed back at the stream's
// position when the stream is closed.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/owned_string.h"

class CRQcFPB {
public:
    enum Kind : int {
        kMemory = 0,         // growable memory block, owned
        kOwnFile = 1,        // a file the stream opened itself
        kAttachedFile = 2,   // a caller's FILE, left open by Close
        kReadOnlyMemory = 3, // a caller's block, not owned
    };

    CRQcFPB();
    ~CRQcFPB();
    CRQcFPB(const CRQcFPB&) = delete;
    CRQcFPB& operator=(const CRQcFPB&) = delete;

    // Closes a file the stream opened, deletes its work file, and becomes
    // an empty memory stream again (the memory block is kept for reuse).
    // 1, or 0 when buffered bytes of an own file could not be written.
    int Close();
    // Opens path: mode 1 "w+b" (readable and writable), otherwise "rb"
    // (readable only). offset > 0 becomes the base offset (position 0).
    int Open(const char16_t* path, int mode, int offset = 0);
    // Creates a new temporary work file ("w+b"); Close deletes it.
    int OpenTemp();
    // Uses the caller's FILE from its current position plus offset.
    int AttachFile(std::FILE* file, int writable, int offset = 0);
    // Takes over a FILE open for reading and writing at the start of its
    // file, as Open with mode 1 leaves one; Close closes it. 0 for NULL.
    int AdoptFile(std::FILE* file);
    // A read-only view of the caller's block.
    int AttachMemory(const void* data, int length);

    // Memory: makes room for n bytes; the block, or NULL when memory runs
    // out or the size cannot be represented.
    unsigned char* Reserve(int n);
    // The memory block when it holds at least one byte, else NULL.
    unsigned char* GetBuffer();
    // Bytes held in memory (0 without a block).
    int GetBufferSize() const;

    int Write(const void* data, int n);
    int PutByte(int byte);
    // Exactly n bytes, or 0.
    int Read(void* buffer, int n);
    // One byte into the low byte of *out (its other bytes are kept).
    int GetByte(int* out);
    int GetByte(unsigned char* out);
    // Like fread: the number of whole items read; -1 when not readable or
    // for bad arguments; memory kinds give -1 when no whole item is left.
    int ReadCount(void* buffer, int size, int count);

    // The previous position, or -1.
    int Seek(int position);
    int SeekEnd();
    // The position, -1 when unknown.
    int Tell();
    // The length counted from the base offset, -1 when unknown.
    int GetLength();

    // Copies n bytes from the source's position, in 1000-byte pieces.
    int Copy(CRQcFPB* source, int n);
    // Copies the rest of the source; stops when the source has no more.
    int CopyAll(CRQcFPB* source);

    int GetKind() const { return m_kind; }
    int IsWritable() const { return m_writable; }
    int IsReadable() const { return m_readable; }
    // The work file's name while the stream holds one, else NULL.
    const char16_t* GetWorkFileName() const;

    // Direct access for a text stream layered on top: the bytes readable
    // at the position without another call. When fewer than need bytes are
    // at hand the stream reads ahead (keeping the ones at hand); *avail may
    // still be smaller at the end of the data. SkipRead consumes n of them.
    const unsigned char* PeekRead(int need, int* avail);
    void SkipRead(int n);
    // The bytes already at hand at the position (no reading ahead), and
    // consuming n of them (n at most what BytesAtHand gave).
    const unsigned char* BytesAtHand(int* avail) const;
    void SkipAtHand(int n);

private:
    int m_kind = kMemory;
    int m_writable = 1;
    int m_readable = 1;
    std::FILE* m_file = nullptr;
    CRQcS m_workFile;
    const unsigned char* m_roData = nullptr;
    int m_roPos = 0;
    int m_roLen = 0;
    unsigned char* m_mem = nullptr;
    int m_pos = 0;
    int m_len = 0;
    int m_cap = 0;
    int m_base = 0;

    // Read-ahead of the file kinds: m_ahead[m_aheadPos .. m_aheadLen) are
    // bytes already taken from the FILE but not yet handed out.
    unsigned char* m_ahead = nullptr;
    int m_aheadPos = 0;
    int m_aheadLen = 0;
    int m_lastIo = 0;  // file kinds: 0 none, 1 read, 2 write (C streams need a seek or flush between)
    bool m_hasWorkFile = false;

    bool isFile() const { return m_kind == kOwnFile || m_kind == kAttachedFile; }
    void resetToMemory();
    // Gives the read-ahead bytes back to the FILE (seeks to the logical position).
    bool dropAhead();
    bool prepareRead();
    bool prepareWrite();
    int fileRead(unsigned char* out, int n);
    long long fileTell();
};

inline const unsigned char* CRQcFPB::BytesAtHand(int* avail) const {
    switch (m_kind) {
    case kMemory:
        *avail = m_len - m_pos;
        return m_mem + m_pos;
    case kReadOnlyMemory:
        *avail = m_roLen - m_roPos;
        return m_roData + m_roPos;
    default:  // file kinds: the read-ahead (empty while writing)
        *avail = m_aheadLen - m_aheadPos;
        return m_ahead + m_aheadPos;
    }
}

inline void CRQcFPB::SkipAtHand(int n) {
    switch (m_kind) {
    case kMemory: m_pos += n; break;
    case kReadOnlyMemory: m_roPos += n; break;
    default: m_aheadPos += n; break;
    }
}

inline void CRQcFPB::SkipRead(int n) {
    int avail;
    BytesAtHand(&avail);
    SkipAtHand(n <= 0 ? 0 : n > avail ? avail : n);
}
