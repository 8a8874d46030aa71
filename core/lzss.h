// CRQcLZSS: the "QZ1" coder. A compressed stream is the three bytes "QZ1",
// the original length as uint32 little-endian, and a bit stream (most
// significant bit first) of byte codes and back-references into the
// current 16384-byte block of the original data:
//
//   byte   1, then 8 bits of the byte
//   match  0, then 8 bits of length - 3 (3 ... 258), then 14 bits of the
//          position in the block of the first byte to copy
//   end    seven 0 bits; bits that do not complete a byte are not written
//
// The encoder searches hash chains of three-byte prefixes, at most 256
// items deep. Results are 1 for success and 0 for failure.
#pragma once

#include <cstdint>

class CRQcFPB;

class CRQcLZSS {
public:
    using ProgressHook = int (*)(int user);

    static constexpr int kBlockSize = 16384;
    static constexpr int kMinMatch = 3;
    static constexpr int kMaxMatch = 258;
    static constexpr int kHashSize = 32767;
    static constexpr int kMaxChain = 256;
    static constexpr int kHeaderSize = 7;

    CRQcLZSS();
    ~CRQcLZSS();
    CRQcLZSS(const CRQcLZSS&) = delete;
    CRQcLZSS& operator=(const CRQcLZSS&) = delete;

    // Compresses the whole of source (from its start) into destination.
    int Encode(CRQcFPB* source, CRQcFPB* destination);
    // Expands the compressed stream at source's position into destination.
    // Refuses a stream that is not "QZ1", and codes that reach outside the
    // block or would produce more than the declared length.
    int Decode(CRQcFPB* source, CRQcFPB* destination);
    // The same, taking at most sourceLength bytes (the header included) of
    // the source: a stream that needs more fails.
    int Decode(CRQcFPB* source, CRQcFPB* destination, int sourceLength);
    // Expands the file src into the file dst; on failure dst is deleted.
    int DecodeFile(const char16_t* src, const char16_t* dst);

    // The hook runs after every decoded code with the user value; a result
    // of 1 aborts decoding.
    void SetProgressHook(ProgressHook hook, int user) {
        m_hook = hook ? hook : sDefaultHook;
        m_user = user;
    }
    // Bit-stream bytes written by the last Encode.
    int GetWrittenCount() const { return m_written; }

private:
    struct ChainItem {
        std::int16_t position;
        std::int16_t next;
    };
    class BitWriter;
    class BitReader;

    static int sDefaultHook(int) { return 0; }
    bool allocateBlock();
    bool allocateTables();
    // Reads the next block of the source; false when nothing is left.
    bool startBlock(CRQcFPB* source);
    void addChainItem(int position, int next);

    std::int16_t* m_heads = nullptr;
    ChainItem* m_items = nullptr;
    int m_itemsUsed = 0;
    unsigned char* m_block = nullptr;  // kBlockSize + 3 spare bytes
    int m_pos = 0;
    int m_blockSize = 0;
    std::uint32_t m_length = 0;
    int m_written = 0;
    int m_user = 0;
    ProgressHook m_hook = sDefaultHook;
};
