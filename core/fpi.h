// CRQcFPI: the print-image package container, one file of numbered entries.
//
// Layout (integers are 32-bit little-endian, offsets from the start):
//
//    0  signature, 8 bytes ("QVR_IMG " for print-image packages)
//    8  version, 1
//   12  file size in bytes                      (written at close)
//   16  offset of the entry table               (written at close)
//   20  number of entries                       (written at close)
//   24  N, integers in the index table that follows
//   28  index table, N integers
//   28 + 4N  entry data, entries one after the other
//   table    per entry in number order: offset (int32), length (int32)
//
// An entry holds the bytes of a file or memory block, as they are or in
// the QZ1 form. Entries are numbered from 0 in the order they were added;
// with de-duplication an entry equal to one already stored is not written
// again and gets that entry's number.
//
// Results are 1 / 0 unless an operation says otherwise.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "core/byte_stream.h"
#include "core/lzss.h"
#include "core/owned_string.h"

class CRQcFPI {
public:
    enum State : int { kClosed = 0, kWriting = 1, kReading = 2 };
    // Kinds of GetFileType / GetStreamType.
    enum Kind : int { kKindOther = 0, kKindQz1 = 1, kKindBmp = 2, kKindJpeg = 3, kKindSignature = 4 };

    struct Entry {
        std::int32_t offset;
        std::int32_t length;
    };

    static constexpr int kHeaderSize = 28;
    static constexpr int kSignatureSize = 8;
    static constexpr int kVersion = 1;
    // Bytes GetFileType and GetStreamType look at.
    static constexpr int kTypeBytes = 12;
    // Limits on the counts a package may declare.
    static constexpr int kMaxEntries = 1 << 24;
    static constexpr int kMaxIndexCount = 1 << 24;
    // Inputs larger than this are compressed through a temporary file.
    static constexpr int kMemoryScratchLimit = 9999999;

    CRQcFPI() = default;
    ~CRQcFPI();
    CRQcFPI(const CRQcFPI&) = delete;
    CRQcFPI& operator=(const CRQcFPI&) = delete;

    // The kind of a file or of a stream by its first 12 bytes, tested in
    // this order: FF D8 JPEG (3), "BM" (2), "QZ1" (1), the whole signature
    // (4, when one is given); anything else, fewer than 12 bytes or an
    // unreadable file 0; a path that names no regular file (a folder, a
    // FIFO, a device) 0 without being opened. The stream's position is
    // restored.
    static int GetFileType(const char16_t* path, const char* signature);
    static int GetStreamType(CRQcFPB* stream, const char* signature);

    // Closes any previous file, creates path for writing and writes the
    // header with indexCount zero integers as the index table. The
    // signature must have at least 8 characters (the first 8 are stored).
    // With reserved (a FILE open for reading and writing on the empty file
    // the caller made under path) the package is written through it and
    // path is not opened again; the container takes reserved over, also
    // when it refuses.
    int Create(const char* signature, const char16_t* path, int indexCount, int start = 0,
               std::FILE* reserved = nullptr);
    // Closes any previous file and opens path for reading: the first 8
    // bytes must equal the signature; the header, the index table and the
    // entry table are read and checked against the file's length. Any
    // failure leaves the container closed.
    int Open(const char* signature, const char16_t* path, int start = 0);

    // Add an entry (state writing): the bytes of a file, a memory block or
    // a stream (from its start). compress: QZ1-encoded, unless the bytes
    // already are QZ1 or a JPEG file; dedup: an equal stored entry is
    // reused. The entry number, or -1 (also for no bytes at all).
    int AddEntryFile(const char16_t* path, int compress, int dedup);
    int AddEntryData(const void* data, int length, int compress, int dedup);
    int AddEntry(CRQcFPB* stream, int compress, int dedup);

    // Copies entry number (0 .. count - 1, state reading) into out at its
    // position. decompress: an entry in the QZ1 form is expanded; any other
    // entry is copied as stored. An entry in the QZ1 form that does not
    // expand whole from its own bytes fails; out may then hold what was
    // expanded before the fault (never the stored bytes after it).
    int ReadEntry(int number, CRQcFPB* out, int decompress);
    // The same into a new file path, which is deleted again on failure.
    int ReadEntryFile(int number, const char16_t* path, int decompress);

    // Writing: the file is discarded (closed and deleted); reading: closed.
    void Close();
    // Finishes a written container: the entry table at the end, then the
    // size, table offset, count, N and the index table in the header.
    // discard, or any failure: the file is closed and deleted. The state
    // is closed afterwards either way.
    int CloseWrite(int discard);

    int GetState() const { return m_state; }
    const char16_t* GetFileName() const { return m_fileName.GetS(); }
    int GetVersion() const { return m_version; }
    int GetSize() const { return m_size; }
    int GetTableOffset() const { return m_tableOffset; }
    int GetCount() const { return static_cast<int>(m_entries.size()); }
    // Entry i, or NULL.
    const Entry* GetEntry(int i) const;
    int GetIndexCount() const { return static_cast<int>(m_index.size()); }
    int GetIndex(int i) const;
    // The kind of entry i by its first bytes (as GetStreamType, without a
    // signature); -1 for no such entry or a read failure.
    int GetEntryType(int i);

private:
    // Compares the candidate (from its start, length bytes) with every
    // stored entry of that length; the first equal entry's number or -1.
    int findEqualEntry(CRQcFPB* candidate, int length);
    bool entryEquals(const Entry& entry, CRQcFPB* candidate);
    bool appendEntry(int offset, int length);
    // Expands the QZ1 entry (the stream is at its start) into out.
    bool decodeEntry(const Entry& entry, CRQcFPB* out);

    int m_state = kClosed;
    CRQcS m_fileName;
    CRQcFPB m_fpb;
    int m_version = 0;
    int m_size = 0;
    int m_tableOffset = 0;
    std::vector<Entry> m_entries;
    std::vector<std::int32_t> m_index;
    CRQcLZSS m_coder;
};
