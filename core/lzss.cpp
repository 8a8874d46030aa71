#include "core/lzss.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/byte_stream.h"
#include "core/convert.h"

namespace {

constexpr unsigned char kMagic[3] = {'Q', 'Z', '1'};
constexpr int kIoChunk = 1 << 16;

}  // namespace

// Collects bits most significant first and hands whole bytes to the
// destination in large pieces.
class CRQcLZSS::BitWriter {
public:
    explicit BitWriter(CRQcFPB* dst) : m_dst(dst) {}

    // Appends the low `bits` bits of value (at most 24).
    bool put(unsigned value, int bits) {
        m_acc = (m_acc << bits) | (value & ((1u << bits) - 1u));
        m_bitCount += bits;
        while (m_bitCount >= 8) {
            m_bitCount -= 8;
            m_out[m_outLen++] = static_cast<unsigned char>(m_acc >> m_bitCount);
            if (m_outLen == kIoChunk && !flush()) return false;
        }
        m_acc &= (1u << m_bitCount) - 1u;
        return true;
    }
    // Writes the whole bytes collected; a partial byte is dropped, as the
    // end code's trailing bits are never written.
    bool flush() {
        if (m_outLen == 0) return true;
        bool ok = m_dst->Write(m_out.get(), m_outLen) == 1;
        m_written += m_outLen;
        m_outLen = 0;
        return ok;
    }
    int written() const { return m_written; }

private:
    CRQcFPB* m_dst;
    unsigned m_acc = 0;
    int m_bitCount = 0;
    std::unique_ptr<unsigned char[]> m_out{new unsigned char[kIoChunk]};
    int m_outLen = 0;
    int m_written = 0;
};

// Takes bits most significant first from the source, reading it in pieces
// through the stream's read-ahead window. Up to 57 bits are kept in a
// 64-bit accumulator, so a whole code is usually taken with one refill.
class CRQcLZSS::BitReader {
public:
    // limit: the bytes the reader may take from src, -1 for no limit.
    BitReader(CRQcFPB* src, long long limit) : m_src(src), m_left(limit) {}

    // false when the source has no byte left or cannot be read.
    bool get(int bits, unsigned* out) {
        if (m_count < bits) {
            refill();
            if (m_count < bits) return false;
        }
        m_count -= bits;
        *out = static_cast<unsigned>(m_acc >> m_count) & ((1u << bits) - 1u);
        return true;
    }
    // Hands back the bytes read ahead but not used. Whole bytes still in
    // the accumulator stay unconsumed in the stream.
    void finish() {
        int unusedBytes = m_count / 8;
        if (m_window && m_used > 0) m_src->SkipRead(m_used);
        if (unusedBytes > 0) {
            int at = m_src->Tell();
            if (at >= unusedBytes) m_src->Seek(at - unusedBytes);
        }
        m_window = nullptr;
        m_used = m_avail = 0;
        m_count = 0;
    }

private:
    void refill() {
        while (m_count <= 56) {
            if (m_used == m_avail && !nextWindow()) return;
            m_acc = (m_acc << 8) | m_window[m_used++];
            m_count += 8;
        }
    }
    bool nextWindow() {
        // Every byte of the old window is in the accumulator by now;
        // finish() steps back over the whole bytes that were never used.
        if (m_window && m_used > 0) m_src->SkipRead(m_used);
        m_used = 0;
        m_window = m_src->PeekRead(kIoChunk, &m_avail);
        if (m_left >= 0 && m_avail > m_left) m_avail = static_cast<int>(m_left);
        if (!m_window || m_avail <= 0) {
            m_window = nullptr;
            m_avail = 0;
            return false;
        }
        if (m_left >= 0) m_left -= m_avail;
        return true;
    }

    CRQcFPB* m_src;
    long long m_left;
    const unsigned char* m_window = nullptr;
    int m_avail = 0;
    int m_used = 0;
    std::uint64_t m_acc = 0;
    int m_count = 0;
};

CRQcLZSS::CRQcLZSS() = default;

CRQcLZSS::~CRQcLZSS() {
    std::free(m_heads);
    std::free(m_items);
    std::free(m_block);
}

bool CRQcLZSS::allocateBlock() {
    if (!m_block) m_block = static_cast<unsigned char*>(std::calloc(kBlockSize + 3, 1));
    return m_block != nullptr;
}

bool CRQcLZSS::allocateTables() {
    if (!m_heads) m_heads = static_cast<std::int16_t*>(std::malloc(sizeof(std::int16_t) * kHashSize));
    if (!m_items) m_items = static_cast<ChainItem*>(std::malloc(sizeof(ChainItem) * kBlockSize));
    return m_heads && m_items;
}

bool CRQcLZSS::startBlock(CRQcFPB* source) {
    // Only the bytes read are replaced: what lies behind a short block stays
    // as the previous block left it.
    int got = 0;
    while (got < kBlockSize) {
        int n = source->ReadCount(m_block + got, 1, kBlockSize - got);
        if (n <= 0) break;
        got += n;
    }
    if (got == 0) return false;
    m_blockSize = got;
    m_pos = 0;
    m_itemsUsed = 0;
    std::fill(m_heads, m_heads + kHashSize, static_cast<std::int16_t>(-1));
    return true;
}

void CRQcLZSS::addChainItem(int position, int next) {
    int h = m_block[position] * 64 + m_block[position + 1] * 8 + m_block[position + 2];
    ChainItem& item = m_items[m_itemsUsed];
    item.position = static_cast<std::int16_t>(position);
    item.next = static_cast<std::int16_t>(next);
    m_heads[h] = static_cast<std::int16_t>(m_itemsUsed);
    ++m_itemsUsed;
}

int CRQcLZSS::Encode(CRQcFPB* source, CRQcFPB* destination) {
    if (!source || !destination || !source->IsReadable() || !destination->IsWritable()) return 0;
    if (!allocateBlock() || !allocateTables()) return 0;

    if (source->SeekEnd() < 0) return 0;
    int length = source->Tell();
    if (length < 0 || source->Seek(0) < 0) return 0;
    m_length = static_cast<std::uint32_t>(length);
    if (destination->GetKind() == CRQcFPB::kMemory && length > 0 && !destination->Reserve(length)) return 0;

    unsigned char header[kHeaderSize] = {kMagic[0], kMagic[1], kMagic[2],
                                         static_cast<unsigned char>(m_length & 0xFF),
                                         static_cast<unsigned char>((m_length >> 8) & 0xFF),
                                         static_cast<unsigned char>((m_length >> 16) & 0xFF),
                                         static_cast<unsigned char>((m_length >> 24) & 0xFF)};
    if (destination->Write(header, kHeaderSize) != 1) return 0;

    BitWriter bits(destination);
    m_pos = m_blockSize = 0;
    long long consumed = 0;
    for (;;) {
        if (m_pos >= m_blockSize) {
            if (!startBlock(source)) break;
            consumed += m_blockSize;
        }
        const int n = m_blockSize;
        const int pos = m_pos;
        if (pos >= n - 3) {
            if (!bits.put(0x100u | m_block[pos], 9)) return 0;
            ++m_pos;
            continue;
        }
        const unsigned char* cur = m_block + pos;
        int h = cur[0] * 64 + cur[1] * 8 + cur[2];
        int bestLen = 0;
        int bestPos = 0;
        const int limit = std::min(kMaxMatch, n - pos);
        int steps = 0;
        for (int it = m_heads[h]; it >= 0 && steps < kMaxChain; it = m_items[it].next, ++steps) {
            const int cand = m_items[it].position;
            const unsigned char* p = m_block + cand;
            // Only a strictly longer match can win: a candidate that differs
            // at the current best length is passed over at once.
            if (bestLen >= 3 && (bestLen >= limit || p[bestLen] != cur[bestLen])) continue;
            if (p[0] != cur[0] || p[1] != cur[1] || p[2] != cur[2]) continue;
            int len = 3;
            while (len + 8 <= limit) {
                std::uint64_t a, b;
                std::memcpy(&a, p + len, 8);
                std::memcpy(&b, cur + len, 8);
                if (a != b) {
                    len += __builtin_ctzll(a ^ b) / 8;
                    goto measured;
                }
                len += 8;
            }
            while (len < limit && p[len] == cur[len]) ++len;
        measured:
            if (len > bestLen) {
                bestLen = len;
                bestPos = cand;
                if (len == kMaxMatch) break;
            }
        }
        if (bestLen >= kMinMatch) {
            for (int i = pos; i < pos + bestLen; ++i) {
                int hi = m_block[i] * 64 + m_block[i + 1] * 8 + m_block[i + 2];
                addChainItem(i, m_heads[hi]);
            }
            m_pos += bestLen;
            unsigned code = (static_cast<unsigned>(bestLen - kMinMatch) << 14) | static_cast<unsigned>(bestPos);
            if (!bits.put(code, 23)) return 0;
        } else {
            addChainItem(pos, -1);
            ++m_pos;
            if (!bits.put(0x100u | cur[0], 9)) return 0;
        }
    }
    // A source that delivered fewer bytes than it measured would leave a
    // header that lies about the length.
    if (consumed != length) return 0;
    if (!bits.put(0, 7) || !bits.flush()) return 0;
    m_written = bits.written();
    return 1;
}

int CRQcLZSS::Decode(CRQcFPB* source, CRQcFPB* destination) { return Decode(source, destination, -1); }

int CRQcLZSS::Decode(CRQcFPB* source, CRQcFPB* destination, int sourceLength) {
    if (!source || !destination || !source->IsReadable() || !destination->IsWritable()) return 0;
    if (sourceLength >= 0 && sourceLength < kHeaderSize) return 0;
    if (!allocateBlock()) return 0;

    unsigned char header[kHeaderSize];
    if (source->Read(header, 3) != 1 || std::memcmp(header, kMagic, 3) != 0) return 0;
    if (source->Read(header + 3, 4) != 1) return 0;
    m_length = static_cast<std::uint32_t>(header[3]) | static_cast<std::uint32_t>(header[4]) << 8 |
               static_cast<std::uint32_t>(header[5]) << 16 | static_cast<std::uint32_t>(header[6]) << 24;

    if (destination->GetKind() == CRQcFPB::kMemory && m_length > 0) {
        // Reserve what the declared length asks for, but no more than the
        // input could ever produce: a match code of 23 bits yields at most
        // 258 bytes. A forged length then cannot claim memory up front.
        long long want = m_length;
        int srcLen = source->GetLength();
        int srcPos = source->Tell();
        long long available = srcLen >= 0 && srcPos >= 0 ? srcLen - srcPos : -1;
        if (sourceLength >= 0 && (available < 0 || available > sourceLength - kHeaderSize))
            available = sourceLength - kHeaderSize;
        if (available >= 0) {
            long long bound = (available * 8 / 23 + 1) * kMaxMatch;
            want = std::min(want, bound);
        }
        want = std::min<long long>(want, 0x7FFFFFFF);
        if (want > 0 && !destination->Reserve(static_cast<int>(want))) return 0;
    }

    BitReader bits(source, sourceLength >= 0 ? sourceLength - kHeaderSize : -1);
    std::unique_ptr<unsigned char[]> outBuffer(new unsigned char[kIoChunk]);
    unsigned char* out = outBuffer.get();
    int outLen = 0;
    auto flush = [&]() {
        bool ok = outLen == 0 || destination->Write(out, outLen) == 1;
        outLen = 0;
        return ok;
    };

    std::uint32_t remaining = m_length;
    int pos = 0;
    int result = 1;
    while (remaining > 0) {
        if (pos == kBlockSize) pos = 0;
        unsigned head = 0;
        if (!bits.get(9, &head)) { result = 0; break; }
        const unsigned value = head & 0xFFu;
        if (head & 0x100u) {
            unsigned char b = static_cast<unsigned char>(value);
            m_block[pos++] = b;
            out[outLen++] = b;
            --remaining;
        } else {
            unsigned from = 0;
            if (!bits.get(14, &from)) { result = 0; break; }
            const int len = static_cast<int>(value) + kMinMatch;
            // A reference must lie in the data already produced in this
            // block, the copy must stay inside the block, and it must not
            // produce more than the declared length.
            if (static_cast<int>(from) >= pos || pos + len > kBlockSize ||
                static_cast<std::uint32_t>(len) > remaining) {
                result = 0;
                break;
            }
            remaining -= static_cast<std::uint32_t>(len);
            if (outLen + len > kIoChunk && !flush()) { result = 0; break; }
            for (int i = 0; i < len; ++i) {
                unsigned char b = m_block[from + i];
                m_block[pos++] = b;
                out[outLen++] = b;
            }
        }
        if (outLen >= kIoChunk - kMaxMatch && !flush()) { result = 0; break; }
        if (m_hook(m_user) == 1) { result = 0; break; }
    }
    if (!flush()) result = 0;
    bits.finish();
    return result;
}

int CRQcLZSS::DecodeFile(const char16_t* src, const char16_t* dst) {
    if (!src || !dst) return 0;
    CRQcFPB in;
    CRQcFPB out;
    if (in.Open(src, 0) != 1) return 0;
    if (out.Open(dst, 1) != 1) {
        in.Close();
        return 0;
    }
    int ok = Decode(&in, &out);
    in.Close();
    if (out.Close() != 1) ok = 0;
    if (!ok) RQcT_DeleteFile(dst);
    return ok;
}
