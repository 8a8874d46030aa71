// Opening a 100 MB CSV source (building its record index) and moving over
// all its records, reading a value of each: goal at least 100 MB/s, with
// no more than 16 bytes of index memory a record.
//
// Two files of the same records, made once per run in a fresh folder of
// the temporary folder: a UTF-16LE work file (what a database snapshot
// becomes) and a CP932 data file. Records hold numbers, dates, Japanese
// words, half-width katakana, and quoted fields with separators, doubled
// quotes and line breaks. Each benchmark reports MB_s, records and
// index_bytes_per_record: the heap the open source holds beyond the empty
// one (malloc's own count), divided by the records, which also counts the
// stream's read-ahead block and the current values.
#include "core/data_source.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "platform/text/codepage.h"

namespace {

constexpr std::size_t kFileBytes = 100u * 1024u * 1024u;
constexpr int kFields = 12;

const char16_t* const kWords[] = {
    u"東京都千代田区", u"大阪府", u"株式会社サンプル", u"営業部", u"請求書", u"合計金額", u"消費税",
    u"ｶﾌﾞｼｷｶﾞｲｼｬ", u"ﾔﾏﾀﾞ ﾀﾛｳ", u"カタカナ", u"ひらがな", u"Tokyo", u"ABC-123", u"sample",
};
const char16_t* const kQuoted[] = {
    u"\"東京都, 千代田区\"", u"\"He said \"\"はい\"\"\"", u"\"1行目\r\n2行目\"", u"\" 前後に空白 \"",
};

class BenchFiles {
public:
    BenchFiles() {
        if (dir_.path().empty()) return;
        utf16_ = dir_.path() + "/work_utf16le.csv";
        cp932_ = dir_.path() + "/data_cp932.csv";
        const qvr::CodePage* cp932 = qvr::codePageByName("CP932");
        std::FILE* f16 = std::fopen(utf16_.c_str(), "wb");
        std::FILE* f932 = std::fopen(cp932_.c_str(), "wb");
        if (!cp932 || !f16 || !f932) return;
        std::fwrite("\xFF\xFE", 1, 2, f16);
        std::mt19937 rng(20240607);
        std::u16string record;
        std::string le;
        std::size_t bytes16 = 2, bytes932 = 0;
        while (bytes16 < kFileBytes || bytes932 < kFileBytes) {
            record.clear();
            std::string id = std::to_string(records_);
            record.append(id.begin(), id.end());
            for (int i = 1; i < kFields; ++i) {
                record += u',';
                switch (rng() % 8) {
                case 0:
                case 1: {
                    std::string n = std::to_string(rng() % 1000000);
                    record.append(n.begin(), n.end());
                    break;
                }
                case 2: record += u"2024/06/07"; break;
                case 3: record += kQuoted[rng() % std::size(kQuoted)]; break;
                case 4: break;
                default: record += kWords[rng() % std::size(kWords)]; break;
                }
            }
            record += u"\r\n";
            if (bytes16 < kFileBytes) {
                le.clear();
                for (char16_t c : record) {
                    le += static_cast<char>(c & 0xFF);
                    le += static_cast<char>(c >> 8);
                }
                std::fwrite(le.data(), 1, le.size(), f16);
                bytes16 += le.size();
                ++records16_;
            }
            if (bytes932 < kFileBytes) {
                std::string b = cp932->encode(record);
                std::fwrite(b.data(), 1, b.size(), f932);
                bytes932 += b.size();
                ++records932_;
            }
            ++records_;
        }
        ok_ = std::fclose(f16) == 0 && std::fclose(f932) == 0;
        size16_ = bytes16;
        size932_ = bytes932;
    }
    bool ok() const { return ok_; }
    const std::string& utf16() const { return utf16_; }
    const std::string& cp932() const { return cp932_; }
    std::size_t size16() const { return size16_; }
    std::size_t size932() const { return size932_; }
    long records16() const { return records16_; }
    long records932() const { return records932_; }

private:
    qvr::bench::ScratchDir dir_{"qvr_ds_bench_"};
    std::string utf16_, cp932_;
    long records_ = 0, records16_ = 0, records932_ = 0;
    std::size_t size16_ = 0, size932_ = 0;
    bool ok_ = false;
};

BenchFiles& Files() {
    static BenchFiles files;
    return files;
}

void OpenAndMove(benchmark::State& state, const std::string& path, std::size_t size, long records) {
    if (!Files().ok()) {
        state.SkipWithError("cannot make the files");
        return;
    }
    double perRecord = 0;
    for (auto _ : state) {
        CRQcDB db;
        db.SetFieldFlg(0);
        const std::size_t before = mallinfo2().uordblks + mallinfo2().hblkhd;
        if (db.OpenCsv(path.c_str()) != 0 || db.GetRecordCount() != records) {
            state.SkipWithError("open failed");
            return;
        }
        const std::size_t after = mallinfo2().uordblks + mallinfo2().hblkhd;
        perRecord = static_cast<double>(after - before) / static_cast<double>(records);
        std::size_t chars = 0;
        for (int r = db.MoveFirst(); r == 0; r = db.MoveNext()) {
            const char16_t* v = db.GetValueText(kFields - 1);
            chars += v ? 1 : 0;
        }
        if (db.GetCurrentRecord() != records - 1) {
            state.SkipWithError("not every record was reached");
            return;
        }
        benchmark::DoNotOptimize(chars);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size));
    state.counters["MB_s"] = benchmark::Counter(static_cast<double>(size) / 1e6 * static_cast<double>(state.iterations()),
                                                benchmark::Counter::kIsRate);
    state.counters["records"] = static_cast<double>(records);
    state.counters["index_bytes_per_record"] = perRecord;
}

void BM_OpenAndMoveUtf16Le(benchmark::State& state) {
    OpenAndMove(state, Files().utf16(), Files().size16(), Files().records16());
}
BENCHMARK(BM_OpenAndMoveUtf16Le)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_OpenAndMoveCp932(benchmark::State& state) {
    OpenAndMove(state, Files().cp932(), Files().size932(), Files().records932());
}
BENCHMARK(BM_OpenAndMoveCp932)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The index alone.
void Open(benchmark::State& state, const std::string& path, std::size_t size) {
    if (!Files().ok()) {
        state.SkipWithError("cannot make the files");
        return;
    }
    for (auto _ : state) {
        CRQcDB db;
        db.SetFieldFlg(0);
        if (db.OpenCsv(path.c_str()) != 0) {
            state.SkipWithError("open failed");
            return;
        }
    }
    state.counters["MB_s"] = benchmark::Counter(static_cast<double>(size) / 1e6 * static_cast<double>(state.iterations()),
                                                benchmark::Counter::kIsRate);
}

void BM_OpenUtf16Le(benchmark::State& state) { Open(state, Files().utf16(), Files().size16()); }
BENCHMARK(BM_OpenUtf16Le)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_OpenCp932(benchmark::State& state) { Open(state, Files().cp932(), Files().size932()); }
BENCHMARK(BM_OpenCp932)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
