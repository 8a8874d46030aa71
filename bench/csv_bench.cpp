// Reading a 100 MB CP932 CSV file of 20 fields per record with
// CRQcFP::GetCSV, and, in the same run and on the same file, Debian's
// Python 3 csv module reading it decoded from cp932 (its own time of the
// loop, without start-up). Copying the file record by record (GetCSV and
// PutCSV) is measured too.
//
// The file is made once per run in a fresh folder of the temporary folder:
// records of numbers, dates, kanji and kana words, half-width katakana and
// quoted fields holding separators, doubled quotes and line breaks, with
// CR LF record ends. Goal: GetCSV at least twice as fast as Python; the
// GetCSV benchmark reports python_MB_s and x_python (against the mean of
// every Python run, over all repetitions) next to its own MB_s, and says
// in its label when there is no Python time to compare with.
#include "core/text_stream.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "core/string_list.h"
#include "platform/text/codepage.h"

namespace {

using qvr::bench::reportAgainstPython;
using qvr::bench::secondsSince;

constexpr std::size_t kFileBytes = 100u * 1024u * 1024u;
constexpr int kFieldsPerRecord = 20;

const char16_t* const kWords[] = {
    u"東京都千代田区", u"大阪府", u"株式会社サンプル", u"営業部", u"請求書", u"合計金額", u"消費税",
    u"商品名", u"数量", u"単価", u"備考", u"ｶﾌﾞｼｷｶﾞｲｼｬ", u"ﾔﾏﾀﾞ ﾀﾛｳ", u"カタカナ", u"ひらがな",
    u"お問い合わせ", u"①", u"㈱", u"～", u"〒100-0001", u"Tokyo", u"ABC-123", u"sample",
};
// Fields that must be quoted: separators, quotes, a line break, blanks.
const char16_t* const kQuoted[] = {
    u"\"東京都, 千代田区\"", u"\"He said \"\"はい\"\"\"", u"\"1行目\r\n2行目\"", u"\" 前後に空白 \"",
};

class BenchFile {
public:
    BenchFile() {
        if (dir_.path().empty()) return;
        path_ = dir_.path() + "/data_cp932.csv";
        const qvr::CodePage* cp932 = qvr::codePageByName("CP932");
        std::FILE* f = cp932 ? std::fopen(path_.c_str(), "wb") : nullptr;
        if (!f) return;
        std::mt19937 rng(20240214);
        std::u16string record;
        std::string bytes;
        std::size_t total = 0;
        // Whole records only, until the file reaches its size.
        for (long row = 0; total < kFileBytes; ++row) {
            record.clear();
            record += qvr::utf8ToUtf16(std::to_string(row));
            for (int i = 1; i < kFieldsPerRecord; ++i) {
                record += u',';
                switch (rng() % 8) {
                case 0:
                case 1: record += qvr::utf8ToUtf16(std::to_string(rng() % 1000000)); break;
                case 2: record += u"2024/02/" + qvr::utf8ToUtf16(std::to_string(10 + rng() % 19)); break;
                case 3: record += kQuoted[rng() % std::size(kQuoted)]; break;
                case 4: break;  // an empty field
                default: record += kWords[rng() % std::size(kWords)]; break;
                }
            }
            record += u"\r\n";
            bytes = cp932->encode(record);
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            total += bytes.size();
            ++records_;
        }
        ok_ = std::fclose(f) == 0;
        size_ = total;
    }
    bool ok() const { return ok_; }
    const std::string& path() const { return path_; }
    std::size_t size() const { return size_; }
    long records() const { return records_; }
    const std::string& dir() const { return dir_.path(); }

private:
    qvr::bench::ScratchDir dir_{"qvr_csv_bench_"};
    std::string path_;
    std::size_t size_ = 0;
    long records_ = 0;
    bool ok_ = false;
};

const BenchFile& benchFile() {
    static BenchFile file;
    return file;
}

// Times of the Python loop in this run.
qvr::bench::PythonTimes g_python;

// Python's own time of the loop (seconds) and its record count.
double runPython(benchmark::State& state, const std::string& path, long* records) {
    return qvr::bench::timePythonLoop(state, &g_python, "import csv, sys, time\n"
                         "t = time.perf_counter()\n"
                         "n = 0\n"
                         "with open(sys.argv[1], encoding=\"cp932\", newline=\"\") as f:\n"
                         "    for rec in csv.reader(f):\n"
                         "        n += 1\n"
                         "print(time.perf_counter() - t, n)\n",
                         path, records);
}

void BM_Python3CsvReaderCp932(benchmark::State& state) {
    const BenchFile& file = benchFile();
    if (!file.ok()) {
        state.SkipWithError("cannot make the CP932 file");
        return;
    }
    double total = 0;
    long records = 0;
    for (auto _ : state) {
        double seconds = runPython(state, file.path(), &records);
        if (seconds <= 0)
            return;
        total += seconds;
        state.SetIterationTime(seconds);
    }
    if (records != file.records()) {
        g_python = {};
        g_python.failure = "python3 read another number of records";
        state.SkipWithError(g_python.failure.c_str());
        return;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
    state.counters["MB_s"] = static_cast<double>(file.size()) / 1e6 / (total / static_cast<double>(state.iterations()));
    state.counters["records"] = static_cast<double>(records);
}
BENCHMARK(BM_Python3CsvReaderCp932)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CrqcfpGetCsvCp932(benchmark::State& state) {
    const BenchFile& file = benchFile();
    if (!file.ok()) {
        state.SkipWithError("cannot make the CP932 file");
        return;
    }
    if (std::string(qvr::systemCodePage().name()) != "CP932") {
        state.SkipWithError("the system code page is not CP932 (QVR_CODEPAGE)");
        return;
    }
    CRQcSTR fields;
    long records = 0;
    long fieldCount = 0;
    double total = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        CRQcFP fp;
        if (fp.OpenFile(file.path().c_str(), CRQcFP::kReadAnsi) != 0) {
            state.SkipWithError("cannot open the file");
            return;
        }
        records = 0;
        fieldCount = 0;
        int r;
        while ((r = fp.GetCSV(fields)) == 0) {
            ++records;
            fieldCount += fields.GetCount();
        }
        benchmark::DoNotOptimize(fieldCount);
        fp.Close();
        total += secondsSince(start);
        if (r != 1) {
            state.SkipWithError("GetCSV failed");
            return;
        }
    }
    if (records != file.records() || fieldCount != records * kFieldsPerRecord) {
        state.SkipWithError("GetCSV read another number of records or fields");
        return;
    }
    reportAgainstPython(state, file.size(), total, g_python);
    state.counters["records"] = static_cast<double>(records);
}
BENCHMARK(BM_CrqcfpGetCsvCp932)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// Copying the file record by record: GetCSV from it, PutCSV to a new
// CP932 file (MB_s counts the bytes read).
void BM_CrqcfpCopyCsvCp932(benchmark::State& state) {
    const BenchFile& file = benchFile();
    if (!file.ok() || std::string(qvr::systemCodePage().name()) != "CP932") {
        state.SkipWithError("no CP932 file or system code page");
        return;
    }
    const std::string out = file.dir() + "/out.csv";
    CRQcSTR fields;
    double total = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        CRQcFP in, fp;
        if (in.OpenFile(file.path().c_str(), CRQcFP::kReadAnsi) != 0 ||
            fp.OpenFile(out.c_str(), CRQcFP::kWriteAnsi) != 0) {
            state.SkipWithError("cannot open the files");
            return;
        }
        while (in.GetCSV(fields) == 0) {
            if (fp.PutCSV(fields) != 0) {
                state.SkipWithError("PutCSV failed");
                return;
            }
        }
        if (fp.Close() != 0) {
            state.SkipWithError("cannot write the copy");
            return;
        }
        total += secondsSince(start);
    }
    std::error_code ec;
    std::filesystem::remove(out, ec);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
    state.counters["MB_s"] = static_cast<double>(file.size()) / 1e6 / (total / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_CrqcfpCopyCsvCp932)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace
