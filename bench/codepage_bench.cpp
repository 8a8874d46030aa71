// Code-page conversion speed: the project's tables against glibc iconv, on
// 50 MB of mixed Japanese text (kanji, kana, ASCII, half-width katakana,
// line breaks), in both directions. Throughput is of the input bytes.
#include "platform/text/codepage.h"
#include "platform/text/codepage_tables.h"

#include <benchmark/benchmark.h>

#include <iconv.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kTextBytes = 50u << 20;

struct Corpus {
    std::string cp932;
    std::u16string utf16;
    std::string utf8;
};

// Milliseconds the first use of the CP932 page took.
double g_buildMs = 0;

const qvr::CodePage& cp932Page()
{
    static const qvr::CodePage* page = [] {
        const auto start = std::chrono::steady_clock::now();
        const qvr::CodePage* p = qvr::codePageByName("CP932");
        g_buildMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        return p;
    }();
    return *page;
}

// Two-byte codes of CP932 in [lead first, lead last] that are characters.
std::vector<std::uint16_t> codesIn(unsigned leadFirst, unsigned leadLast, unsigned trailFirst = 0x40,
                                   unsigned trailLast = 0xFC)
{
    const qvr::CodePage& page = cp932Page();
    std::vector<std::uint16_t> codes;
    for (unsigned lead = leadFirst; lead <= leadLast; ++lead)
        for (unsigned trail = trailFirst; trail <= trailLast; ++trail) {
            const char b[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            char16_t u;
            if (page.charLength(b, 2) == 2 && page.toUtf16(b, 2, &u, 1) == 1 && u != page.defaultUnicodeChar())
                codes.push_back(static_cast<std::uint16_t>((lead << 8) | trail));
        }
    return codes;
}

const Corpus& corpus()
{
    static const Corpus* c = [] {
        auto* c = new Corpus;
        const auto kanji = codesIn(0x88, 0x9F);       // JIS level 1 and 2
        const auto hiragana = codesIn(0x82, 0x82, 0x9F, 0xF1);
        const auto katakana = codesIn(0x83, 0x83, 0x40, 0x96);
        const std::uint16_t punct[] = {0x8141, 0x8142, 0x8175, 0x8176, 0x815B};  // 、。「」ー
        const std::string ascii = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        std::mt19937 rng(932);
        std::string& out = c->cp932;
        out.reserve(kTextBytes + 64);
        auto put2 = [&out](std::uint16_t code) {
            out += static_cast<char>(code >> 8);
            out += static_cast<char>(code & 0xFF);
        };
        std::size_t lineStart = 0;
        while (out.size() < kTextBytes) {
            const unsigned pick = rng() % 100;
            const unsigned run = 1 + rng() % 6;
            if (pick < 35) {
                for (unsigned i = 0; i < run; ++i)
                    put2(kanji[rng() % kanji.size()]);
            } else if (pick < 65) {
                for (unsigned i = 0; i < run; ++i)
                    put2(hiragana[rng() % hiragana.size()]);
            } else if (pick < 75) {
                for (unsigned i = 0; i < run; ++i)
                    put2(katakana[rng() % katakana.size()]);
            } else if (pick < 80) {
                put2(punct[rng() % std::size(punct)]);
            } else if (pick < 92) {
                out += ' ';
                for (unsigned i = 0; i < run + 2; ++i)
                    out += ascii[rng() % ascii.size()];
                out += ' ';
            } else {
                for (unsigned i = 0; i < run; ++i)
                    out += static_cast<char>(0xA1 + rng() % (0xDF - 0xA1 + 1));  // half-width katakana
            }
            if (out.size() - lineStart > 60 + rng() % 40) {
                out += "\r\n";
                lineStart = out.size();
            }
        }
        c->utf16 = cp932Page().decode(c->cp932);
        c->utf8 = qvr::utf16ToUtf8(c->utf16);
        return c;
    }();
    return *c;
}

void iconvAll(benchmark::State& state, const char* to, const char* from, const char* in, std::size_t inLen,
              char* out, std::size_t outCap)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        state.SkipWithError("iconv_open failed");
        return;
    }
    for (auto _ : state) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char* ip = const_cast<char*>(in);
        std::size_t il = inLen;
        char* op = out;
        std::size_t ol = outCap;
        if (iconv(cd, &ip, &il, &op, &ol) == static_cast<std::size_t>(-1)) {
            state.SkipWithError("iconv failed");
            break;
        }
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    iconv_close(cd);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * inLen));
}

void BM_Cp932Decode_Tables(benchmark::State& state)
{
    const Corpus& c = corpus();
    std::u16string out(c.cp932.size(), u'\0');
    for (auto _ : state) {
        benchmark::DoNotOptimize(cp932Page().toUtf16(c.cp932.data(), c.cp932.size(), out.data(), out.size()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.cp932.size()));
    state.counters["table_build_ms"] = g_buildMs;
}

void BM_Cp932Decode_Iconv(benchmark::State& state)
{
    const Corpus& c = corpus();
    std::u16string out(c.cp932.size(), u'\0');
    iconvAll(state, "UTF-16LE", "CP932", c.cp932.data(), c.cp932.size(), reinterpret_cast<char*>(out.data()),
             out.size() * sizeof(char16_t));
}

void BM_Cp932Encode_Tables(benchmark::State& state)
{
    const Corpus& c = corpus();
    std::string out(c.utf16.size() * 2, '\0');
    bool usedDefault = false;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            cp932Page().fromUtf16(c.utf16.data(), c.utf16.size(), out.data(), out.size(), &usedDefault));
        benchmark::ClobberMemory();
    }
    if (usedDefault)
        state.SkipWithError("unexpected default characters");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.utf16.size() * sizeof(char16_t)));
}

void BM_Cp932Encode_Iconv(benchmark::State& state)
{
    const Corpus& c = corpus();
    std::string out(c.utf16.size() * 2, '\0');
    iconvAll(state, "CP932", "UTF-16LE", reinterpret_cast<const char*>(c.utf16.data()),
             c.utf16.size() * sizeof(char16_t), out.data(), out.size());
}

void BM_Utf8Decode_Tables(benchmark::State& state)
{
    const Corpus& c = corpus();
    const qvr::CodePage& page = *qvr::codePageByName("UTF-8");
    std::u16string out(c.utf8.size(), u'\0');
    for (auto _ : state) {
        benchmark::DoNotOptimize(page.toUtf16(c.utf8.data(), c.utf8.size(), out.data(), out.size()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.utf8.size()));
}

void BM_Utf8Decode_Iconv(benchmark::State& state)
{
    const Corpus& c = corpus();
    std::u16string out(c.utf8.size(), u'\0');
    iconvAll(state, "UTF-16LE", "UTF-8", c.utf8.data(), c.utf8.size(), reinterpret_cast<char*>(out.data()),
             out.size() * sizeof(char16_t));
}

void BM_Utf8Encode_Tables(benchmark::State& state)
{
    const Corpus& c = corpus();
    const qvr::CodePage& page = *qvr::codePageByName("UTF-8");
    std::string out(c.utf16.size() * 3, '\0');
    for (auto _ : state) {
        benchmark::DoNotOptimize(page.fromUtf16(c.utf16.data(), c.utf16.size(), out.data(), out.size()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.utf16.size() * sizeof(char16_t)));
}

void BM_Utf8Encode_Iconv(benchmark::State& state)
{
    const Corpus& c = corpus();
    std::string out(c.utf16.size() * 3, '\0');
    iconvAll(state, "UTF-8", "UTF-16LE", reinterpret_cast<const char*>(c.utf16.data()),
             c.utf16.size() * sizeof(char16_t), out.data(), out.size());
}

// Making CP932's tables from iconv, as the build does once and as a page
// QVR_CODEPAGE names costs at its first use. (CP932 itself starts from the
// tables built in: table_build_ms above is its first use.)
void BM_Cp932Tables_FromIconv(benchmark::State& state)
{
    for (auto _ : state) {
        qvr::CodePageTables tables;
        if (!qvr::buildCodePageTables("CP932", "CP932", tables)) {
            state.SkipWithError("iconv cannot convert CP932");
            break;
        }
        benchmark::DoNotOptimize(tables.enc.data());
    }
}

// Run-to-run speed varies on shared machines: each benchmark is repeated
// and reported by mean, median and spread.
void configure(benchmark::internal::Benchmark* b)
{
    b->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
}

BENCHMARK(BM_Cp932Decode_Tables)->Apply(configure);
BENCHMARK(BM_Cp932Decode_Iconv)->Apply(configure);
BENCHMARK(BM_Cp932Encode_Tables)->Apply(configure);
BENCHMARK(BM_Cp932Encode_Iconv)->Apply(configure);
BENCHMARK(BM_Utf8Decode_Tables)->Apply(configure);
BENCHMARK(BM_Utf8Decode_Iconv)->Apply(configure);
BENCHMARK(BM_Utf8Encode_Tables)->Apply(configure);
BENCHMARK(BM_Utf8Encode_Iconv)->Apply(configure);
BENCHMARK(BM_Cp932Tables_FromIconv)->Apply(configure);

}  // namespace
