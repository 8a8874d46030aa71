// Reading a 100 MB CP932 text file line by line through CRQcFP, and, in the
// same run and on the same file, Debian's Python 3 reading it line by line
// with encoding="cp932" (its own time of the loop, without start-up).
//
// The file is made once per run in a fresh folder of the temporary folder:
// CSV-like lines of numbers, kanji and kana words, half-width katakana and
// dates, with CR LF breaks. Goal: at least 150 MB/s and at least Python's
// speed; the CRQcFP benchmarks report python_MB_s and x_python (against
// the mean of every Python run, over all repetitions) next to their own
// MB_s, and say in their label when there is no Python time to compare with.
#include "core/text_stream.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "platform/text/codepage.h"

namespace {

using qvr::bench::secondsSince;

constexpr std::size_t kFileBytes = 100u * 1024u * 1024u;

const char16_t* const kWords[] = {
    u"東京都", u"大阪府", u"株式会社", u"営業部", u"請求書", u"合計金額", u"消費税", u"商品名",
    u"数量", u"単価", u"備考", u"ｶﾌﾞｼｷｶﾞｲｼｬ", u"ﾔﾏﾀﾞ ﾀﾛｳ", u"カタカナ", u"ひらがな", u"お問い合わせ",
    u"①", u"㈱", u"～", u"〒100-0001", u"Tokyo", u"ABC-123", u"sample", u"\"quoted, text\"",
};

class BenchFile {
public:
    BenchFile() {
        if (dir_.path().empty()) return;
        path_ = dir_.path() + "/data_cp932.csv";
        const qvr::CodePage* cp932 = qvr::codePageByName("CP932");
        std::FILE* f = cp932 ? std::fopen(path_.c_str(), "wb") : nullptr;
        if (!f) return;
        std::mt19937 rng(20240131);
        std::u16string line;
        std::string bytes;
        std::size_t total = 0;
        for (long row = 0; total < kFileBytes; ++row) {
            line.clear();
            line += qvr::utf8ToUtf16(std::to_string(row));
            int fields = 6 + static_cast<int>(rng() % 10);
            for (int i = 0; i < fields; ++i) {
                line += u',';
                switch (rng() % 4) {
                case 0: line += qvr::utf8ToUtf16(std::to_string(rng() % 1000000)); break;
                case 1: line += u"2024/01/" + qvr::utf8ToUtf16(std::to_string(10 + rng() % 20)); break;
                default: line += kWords[rng() % (sizeof kWords / sizeof kWords[0])]; break;
                }
            }
            line += u"\r\n";
            bytes = cp932->encode(line);
            std::size_t n = std::min(bytes.size(), kFileBytes - total);
            std::fwrite(bytes.data(), 1, n, f);
            total += n;
        }
        ok_ = std::fclose(f) == 0;
        size_ = total;
    }
    bool ok() const { return ok_; }
    const std::string& path() const { return path_; }
    std::size_t size() const { return size_; }

private:
    qvr::bench::ScratchDir dir_{"qvr_text_bench_"};
    std::string path_;
    std::size_t size_ = 0;
    bool ok_ = false;
};

const BenchFile& benchFile() {
    static BenchFile file;
    return file;
}

// Times of the Python loop in this run.
qvr::bench::PythonTimes g_python;

// Python's own time of the loop, printed by the script in seconds.
double runPython(benchmark::State& state, const std::string& path) {
    long lines = 0;
    return qvr::bench::timePythonLoop(state, &g_python, "import sys, time\n"
                         "t = time.perf_counter()\n"
                         "n = 0\n"
                         "with open(sys.argv[1], encoding=\"cp932\") as f:\n"
                         "    for line in f:\n"
                         "        n += 1\n"
                         "print(time.perf_counter() - t, n)\n",
                         path, &lines);
}

void BM_Python3ReadLinesCp932(benchmark::State& state) {
    const BenchFile& file = benchFile();
    if (!file.ok()) {
        state.SkipWithError("cannot make the CP932 file");
        return;
    }
    double total = 0;
    for (auto _ : state) {
        double seconds = runPython(state, file.path());
        if (seconds <= 0)
            return;
        total += seconds;
        state.SetIterationTime(seconds);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
    state.counters["MB_s"] = static_cast<double>(file.size()) / 1e6 / (total / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_Python3ReadLinesCp932)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// MB_s from the wall-clock time of all iterations, next to Python's.
void reportAgainstPython(benchmark::State& state, std::size_t bytes, double totalSeconds) {
    qvr::bench::reportAgainstPython(state, bytes, totalSeconds, g_python);
}

void BM_CrqcfpGetSCp932(benchmark::State& state) {
    const BenchFile& file = benchFile();
    if (!file.ok()) {
        state.SkipWithError("cannot make the CP932 file");
        return;
    }
    if (std::string(qvr::systemCodePage().name()) != "CP932") {
        state.SkipWithError("the system code page is not CP932 (QVR_CODEPAGE)");
        return;
    }
    std::vector<char16_t> buf(4096);
    long lines = 0;
    double total = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        CRQcFP fp;
        if (fp.OpenFile(file.path().c_str(), 1) != 0) {
            state.SkipWithError("cannot open the file");
            return;
        }
        lines = 0;
        bool atEnd = false;
        while (fp.GetS(buf.data(), static_cast<int>(buf.size()), &atEnd) > 0 || !atEnd) ++lines;
        benchmark::DoNotOptimize(lines);
        fp.Close();
        total += secondsSince(start);
    }
    state.counters["lines"] = static_cast<double>(lines);
    reportAgainstPython(state, file.size(), total);
}
BENCHMARK(BM_CrqcfpGetSCp932)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// Character by character, as the CSV reader takes them.
void BM_CrqcfpGetCCp932(benchmark::State& state) {
    const BenchFile& file = benchFile();
    if (!file.ok() || std::string(qvr::systemCodePage().name()) != "CP932") {
        state.SkipWithError("no CP932 file or system code page");
        return;
    }
    double total = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        CRQcFP fp;
        if (fp.OpenFile(file.path().c_str(), 1) != 0) {
            state.SkipWithError("cannot open the file");
            return;
        }
        unsigned sum = 0;
        for (char16_t c; (c = fp.GetC()) != CRQcFP::kEnd;) sum += c;
        benchmark::DoNotOptimize(sum);
        fp.Close();
        total += secondsSince(start);
    }
    reportAgainstPython(state, file.size(), total);
}
BENCHMARK(BM_CrqcfpGetCCp932)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace
