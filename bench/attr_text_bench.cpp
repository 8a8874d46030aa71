// Reading and writing a 10 MB attribute text (UTF-16LE, the form of the
// report layout inside a document), in memory (write buffer, string
// stream) and through a UTF-16LE file. Goal: at least 50 MB/s each way;
// bytes_per_second counts the UTF-16LE bytes of the text.
//
// The tree looks like a report layout: a list of item sets, each with
// integers, points, rectangles, doubles, strings (some quoted, some
// Japanese), a string list and a nested set of drawing attributes. Also:
// one very large set, read in time linear in its entries.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/attr.h"
#include "core/text_stream.h"
#include "platform/text/u16string.h"

namespace {

constexpr std::size_t kTextBytes = 10u * 1024u * 1024u;

const char16_t* const kWords[] = {
    u"請求書", u"合計金額", u"株式会社 東京商事", u"Total, incl. tax", u"ABC-123", u"\"quoted\" text",
    u"ﾊﾝｶｸｶﾅ", u"〒100-0001 東京都千代田区", u"=SUM([amount])", u"MS Gothic",
};

void FillItem(CRQcATTR& item, std::mt19937& rng)
{
    auto word = [&] { return kWords[rng() % (sizeof kWords / sizeof kWords[0])]; };
    item.SetI(0x10001, static_cast<int>(rng() % 100000));
    item.SetI(0x10002, static_cast<int>(rng() % 2) - 1);
    item.SetP(0x10003, POINT{static_cast<std::int32_t>(rng() % 21000), static_cast<std::int32_t>(rng() % 29700)});
    item.SetR(0x10004, RECT{static_cast<std::int32_t>(rng() % 1000), static_cast<std::int32_t>(rng() % 1000),
                            static_cast<std::int32_t>(rng() % 21000), static_cast<std::int32_t>(rng() % 29700)});
    item.SetD(0x10005, static_cast<double>(rng() % 1000000) / 1000.0);
    item.SetS(0x10006, word());
    item.SetS(0x10007, word());
    CRQcSTR list;
    for (int i = 0; i < 4; ++i)
        list.Add(word());
    item.SetCS(0x10008, list);
    CRQcATTR draw;
    draw.SetI(0x20001, static_cast<int>(rng()));
    draw.SetI(0x20002, 100);
    draw.SetS(0x20003, u"ＭＳ ゴシック");
    item.SetCA(0x10009, draw);
}

struct Fixture {
    CRQcATTR tree;
    std::u16string text;
    std::string path;

    Fixture()
    {
        std::mt19937 rng(20240131);
        CRQcATTRL* items = new CRQcATTRL;
        tree.SetI(1, 0);
        tree.SetCAL(2, items);
        // Items are added in batches until the text reaches its size.
        for (std::size_t bytes = 0; bytes < kTextBytes;) {
            CRQcATTRL batch;
            for (int i = 0; i < 1000; ++i)
                FillItem(*batch.Add(), rng);
            CRQcFP out;
            out.OpenWriteBuffer(1 << 16);
            batch.Write(&out);
            bytes += qvr::u16len(out.GetBuffer()) * 2;
            items->Append(batch);
        }
        tree.SetI(1, items->GetCount());
        CRQcFP out;
        out.OpenWriteBuffer(1 << 20);
        tree.Write(&out);
        text = out.GetBuffer();
        const char* tmp = std::getenv("TMPDIR");
        path = std::string(tmp && *tmp ? tmp : "/tmp") + "/qvr_attr_text_bench_" + std::to_string(getpid()) + ".txt";
        CRQcFP file;
        file.OpenFile(path.c_str(), CRQcFP::kWriteUtf16Le);
        tree.Write(&file);
        file.Close();
    }
    ~Fixture() { std::remove(path.c_str()); }
};

Fixture& Data()
{
    static Fixture f;
    return f;
}

void BM_WriteMemory(benchmark::State& state)
{
    Fixture& f = Data();
    CRQcFP out;
    for (auto _ : state) {
        out.OpenWriteBuffer(1 << 20);
        if (f.tree.Write(&out) != 0)
            state.SkipWithError("write failed");
        benchmark::DoNotOptimize(out.GetBuffer());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(f.text.size() * 2));
}

void BM_ReadMemory(benchmark::State& state)
{
    Fixture& f = Data();
    for (auto _ : state) {
        CRQcFP in;
        in.OpenStringReadOnly(f.text.c_str());
        auto tree = std::make_unique<CRQcATTR>();
        if (tree->Read(&in, 1) != 0 || tree->GetCount() != 2)
            state.SkipWithError("read failed");
        state.PauseTiming();  // freeing the tree is no part of reading
        tree.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(f.text.size() * 2));
}

void BM_WriteFile(benchmark::State& state)
{
    Fixture& f = Data();
    const std::string path = f.path + ".out";
    for (auto _ : state) {
        CRQcFP out;
        out.OpenFile(path.c_str(), CRQcFP::kWriteUtf16Le);
        if (f.tree.Write(&out) != 0 || out.Close() != 0)
            state.SkipWithError("write failed");
    }
    std::remove(path.c_str());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(f.text.size() * 2));
}

void BM_ReadFile(benchmark::State& state)
{
    Fixture& f = Data();
    for (auto _ : state) {
        CRQcFP in;
        in.OpenFile(f.path.c_str(), CRQcFP::kReadAnsi);
        auto tree = std::make_unique<CRQcATTR>();
        if (tree->Read(&in, 1) != 0 || tree->GetCount() != 2)
            state.SkipWithError("read failed");
        state.PauseTiming();
        tree.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(f.text.size() * 2));
}

// One set of n entries with distinct codes (as a hostile file may hold):
// the time per entry should not grow with n.
void BM_ReadLargeSet(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    std::u16string text = u"AS\r\n";
    char line[48];
    for (int k = 1; k <= n; ++k) {
        std::snprintf(line, sizeof line, "1,%x,%d\r\n", k, k);
        for (const char* p = line; *p; ++p)
            text += static_cast<char16_t>(*p);
    }
    text += u"AE\r\n";
    for (auto _ : state) {
        CRQcFP in;
        in.OpenStringReadOnly(text.c_str());
        CRQcATTR set;
        if (set.Read(&in, 1) != 0 || set.GetCount() != n)
            state.SkipWithError("read failed");
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * n);
}

BENCHMARK(BM_ReadLargeSet)->Arg(1000)->Arg(20000)->Arg(80000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadFile)->Unit(benchmark::kMillisecond);

}  // namespace
