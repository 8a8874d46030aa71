// QZ1 coding against zlib on the same 50 MB of mixed text and binary data:
// decoding should reach at least 80 % of inflate's throughput and encoding
// at least deflate level 6. Both sides write into an output block made
// once and reused (a memory stream keeps its block when it is closed), so
// that neither pays for fresh pages the other does not; each side's output
// is checked once before it is timed.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/byte_stream.h"
#include "core/lzss.h"

namespace {

constexpr std::size_t kSize = 50u << 20;

const std::vector<unsigned char>& sample() {
    static const std::vector<unsigned char> data = [] {
        std::vector<unsigned char> d;
        d.reserve(kSize);
        std::mt19937 rng(42);
        const char* words[] = {"売上伝票,", "株式会社 ", "2026/12/19,", "請求金額 ", "123,456\r\n", "ABCDEFG,", "合計 "};
        while (d.size() < kSize) {
            // Alternate runs of report-like text with runs of image-like
            // binary (noisy gradients), as report files and packages hold.
            std::size_t textRun = 20000 + rng() % 20000;
            while (textRun > 0 && d.size() < kSize) {
                const char* w = words[rng() % 7];
                for (const char* p = w; *p && d.size() < kSize; ++p, --textRun) d.push_back(static_cast<unsigned char>(*p));
                if (textRun > 1000000) break;
            }
            std::size_t binRun = 10000 + rng() % 10000;
            unsigned char v = static_cast<unsigned char>(rng());
            for (std::size_t i = 0; i < binRun && d.size() < kSize; ++i) {
                if (rng() % 4 == 0) v = static_cast<unsigned char>(v + (rng() % 5) - 2);
                d.push_back(v);
            }
        }
        return d;
    }();
    return data;
}

const std::vector<unsigned char>& qz1() {
    static const std::vector<unsigned char> packed = [] {
        CRQcFPB src, dst;
        src.Write(sample().data(), static_cast<int>(sample().size()));
        CRQcLZSS coder;
        coder.Encode(&src, &dst);
        return std::vector<unsigned char>(dst.GetBuffer(), dst.GetBuffer() + dst.GetBufferSize());
    }();
    return packed;
}

const std::vector<unsigned char>& deflated() {
    static const std::vector<unsigned char> packed = [] {
        uLongf n = compressBound(sample().size());
        std::vector<unsigned char> out(n);
        compress2(out.data(), &n, sample().data(), sample().size(), 6);
        out.resize(n);
        return out;
    }();
    return packed;
}

void BM_Qz1Encode(benchmark::State& state) {
    const auto& in = sample();
    CRQcFPB src;
    src.Write(in.data(), static_cast<int>(in.size()));
    CRQcLZSS coder;
    CRQcFPB dst;  // warm: its block is kept from one iteration to the next
    if (coder.Encode(&src, &dst) != 1 || dst.GetBufferSize() != static_cast<int>(qz1().size()) ||
        std::memcmp(dst.GetBuffer(), qz1().data(), qz1().size()) != 0) {
        state.SkipWithError("encode gives another result");
        return;
    }
    for (auto _ : state) {
        dst.Close();
        if (coder.Encode(&src, &dst) != 1) state.SkipWithError("encode failed");
        benchmark::DoNotOptimize(dst.GetBufferSize());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
    state.counters["ratio"] = static_cast<double>(qz1().size()) / static_cast<double>(in.size());
}

void BM_ZlibDeflate6(benchmark::State& state) {
    const auto& in = sample();
    std::vector<unsigned char> out(compressBound(in.size()));  // warm, as QZ1's
    uLongf n = out.size();
    if (compress2(out.data(), &n, in.data(), in.size(), 6) != Z_OK || n != deflated().size() ||
        std::memcmp(out.data(), deflated().data(), n) != 0) {
        state.SkipWithError("deflate gives another result");
        return;
    }
    for (auto _ : state) {
        n = out.size();
        compress2(out.data(), &n, in.data(), in.size(), 6);
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
    state.counters["ratio"] = static_cast<double>(deflated().size()) / static_cast<double>(in.size());
}

void BM_Qz1Decode(benchmark::State& state) {
    const auto& packed = qz1();
    CRQcLZSS coder;
    CRQcFPB dst;  // warm, as inflate's
    auto decode = [&] {
        CRQcFPB src;
        src.AttachMemory(packed.data(), static_cast<int>(packed.size()));
        dst.Close();
        return coder.Decode(&src, &dst) == 1;
    };
    if (!decode() || dst.GetBufferSize() != static_cast<int>(sample().size()) ||
        std::memcmp(dst.GetBuffer(), sample().data(), sample().size()) != 0) {
        state.SkipWithError("decode gives another result");
        return;
    }
    for (auto _ : state) {
        if (!decode()) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(dst.GetBufferSize());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sample().size()));
}

void BM_ZlibInflate(benchmark::State& state) {
    const auto& packed = deflated();
    std::vector<unsigned char> out(sample().size());
    uLongf n = out.size();
    if (uncompress(out.data(), &n, packed.data(), packed.size()) != Z_OK || n != sample().size() ||
        std::memcmp(out.data(), sample().data(), n) != 0) {
        state.SkipWithError("inflate gives another result");
        return;
    }
    for (auto _ : state) {
        n = out.size();
        uncompress(out.data(), &n, packed.data(), packed.size());
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sample().size()));
}

}  // namespace

BENCHMARK(BM_Qz1Encode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibDeflate6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Qz1Decode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibInflate)->Unit(benchmark::kMillisecond);
