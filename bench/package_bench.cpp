// Print-image packages of a large run: a report whose CSV data source is
// 50 MB (about 1.2 million records) and names 1000 distinct BMP images,
// saved as a package (the data as UTF-16 CSV, compressed through a work
// file, every image once) and the package opened again (the script run,
// the report extracted, the data read back and paginated). Counters:
//   BM_PackageSave   csv_MBps (source CSV megabytes per second),
//                    package_MB, entries (the images, the data, the
//                    report and the script), peak_rss_kib
//   BM_PackageOpen   package_MBps (package megabytes per second, to the
//                    counted pages), peak_rss_kib
// Peak memory is the process's peak resident size after the benchmark.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/bench_support.h"
#include "core/error_list.h"
#include "core/fpi.h"
#include "engine/command.h"
#include "engine/report.h"
#include "engine/report_codes.h"
#include "engine/report_doc.h"
#include "engine/report_set.h"
#include "platform/text/codepage.h"
#include "tests/support/bmp_file.h"

namespace {

constexpr std::size_t kCsvBytes = 50u << 20;
constexpr int kImages = 1000;

const qvr::bench::ScratchDir& scratch()
{
    static const qvr::bench::ScratchDir dir("qvr_pkg_bench_");
    return dir;
}

double peakRssKib()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss);
}

// A BMP file of its own for each n < 1024: 8 .. 39 pixels wide and high.
std::string bmp(int n)
{
    return qvr::testsupport::makeBmpFile(8 + n % 32, 8 + n / 32, static_cast<unsigned char>(n * 37));
}

// The data, the images and the report file bound to them, made once.
const std::string& reportFile()
{
    static const std::string path = [] {
        const std::string dir = scratch().path();
        for (int i = 0; i < kImages; ++i)
            std::ofstream(dir + "/img" + std::to_string(i) + ".bmp", std::ios::binary) << bmp(i);
        const std::string csv = dir + "/data.csv";
        {
            std::ofstream out(csv, std::ios::binary);
            out << "code,name,amount,pic\n";
            std::size_t written = 0;
            char line[96];
            for (long r = 0; written < kCsvBytes; ++r) {
                const int n = std::snprintf(line, sizeof line, "C%ld,item name %ld,%ld,img%ld.bmp\n", r, r % 1000,
                                            (r * 7919) % 100000, r % kImages);
                out.write(line, n);
                written += static_cast<std::size_t>(n);
            }
        }
        CRQrcDOC document(nullptr, nullptr);
        CRQrcRPT& report = document.GetReport();
        CRQcATTRL* reports = nullptr;
        report.GetCAL(RQRC_LIST_REPORTS, &reports);
        CRQcATTR* part = reports->Get(0);
        part->SetS(RQRC_DATA_NAME, u"data");
        // An image item of the report's own record: its column goes into
        // the package and every image file becomes an entry.
        CRQcATTRL* items = nullptr;
        if (part->GetCAL(RQRC_LIST_ITEMS, &items) != 0 || items == nullptr) {
            part->SetCAL(RQRC_LIST_ITEMS, new CRQcATTRL);
            part->GetCAL(RQRC_LIST_ITEMS, &items);
        }
        CRQcATTR* item = items->Add();
        item->SetI(RQRC_NODE_KIND, RQRC_KIND_ITEM);
        item->SetI(RQRC_ITEM_KIND, RQRC_ITEM_KIND_FIELD_IMAGE);
        item->SetI(RQRC_ITEM_FIELD_OWNER, 2);
        item->SetS(RQRC_ITEM_LINK_FIELD, u"pic");
        CRQcATTRL* data = nullptr;
        report.GetCAL(RQRC_LIST_DATA, &data);
        CRQcATTR* def = data->Add();
        def->SetI(RQRC_NODE_KIND, RQRC_KIND_DATA);
        def->SetS(RQRC_NAME, u"data");
        def->SetI(RQRC_DATA_KIND, RQRC_DATA_KIND_CSV);
        def->SetI(RQRC_DATA_FIELD_FLAG, 1);
        def->SetS(RQRC_DATA_FILE, qvr::systemCodePage().decode(csv).c_str());
        def->SetS(RQRC_DATA_DELIMITER, u",");
        def->SetS(RQRC_DATA_QUOTE, u"\"");
        const std::string file = dir + "/report.qvd";
        return document.Save(file.c_str()) == 1 ? file : std::string();
    }();
    return path;
}

std::string packageFile() { return scratch().path() + "/run.qvd"; }

void BM_PackageSave(benchmark::State& state)
{
    const std::string& file = reportFile();
    CRQrcCMD settings;
    CRQrcDOCL set;
    set.SetCmdReg(&settings, nullptr);
    set.New();
    CRQcERR errors;
    if (file.empty() || set.Open(file.c_str(), &errors) != 1 || set.Create(&errors) != 1 || set.GetPageCount() <= 0) {
        state.SkipWithError("the report does not open, create or count its pages");
        return;
    }
    double seconds = 0;
    for (auto _ : state) {
        std::filesystem::remove(packageFile());
        const auto start = std::chrono::steady_clock::now();
        const int saved = set.SaveImage(packageFile().c_str(), nullptr, nullptr);
        seconds += qvr::bench::secondsSince(start);
        if (saved != 1) {
            state.SkipWithError("the package cannot be written");
            return;
        }
    }
    const double mb = static_cast<double>(kCsvBytes) / (1 << 20);
    state.counters["csv_MBps"] = mb * static_cast<double>(state.iterations()) / seconds;
    state.counters["package_MB"] = static_cast<double>(std::filesystem::file_size(packageFile())) / (1 << 20);
    CRQcFPI written;
    const std::u16string name = qvr::utf8ToUtf16(packageFile());
    state.counters["entries"] = written.Open("QVR_IMG ", name.c_str()) == 1 ? written.GetCount() : 0;
    state.counters["peak_rss_kib"] = peakRssKib();
}
BENCHMARK(BM_PackageSave)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_PackageOpen(benchmark::State& state)
{
    if (!std::filesystem::exists(packageFile())) {
        state.SkipWithError("no package: BM_PackageSave runs first");
        return;
    }
    double seconds = 0;
    for (auto _ : state) {
        CRQrcCMD settings;
        CRQrcDOCL set;
        set.SetCmdReg(&settings, nullptr);
        set.New();
        CRQcERR errors;
        const auto start = std::chrono::steady_clock::now();
        const bool opened = set.Open(packageFile().c_str(), &errors) == 1 && set.GetPageCount() > 0;
        seconds += qvr::bench::secondsSince(start);
        if (!opened) {
            state.SkipWithError("the package does not open");
            return;
        }
    }
    const double mb = static_cast<double>(std::filesystem::file_size(packageFile())) / (1 << 20);
    state.counters["package_MBps"] = mb * static_cast<double>(state.iterations()) / seconds;
    state.counters["peak_rss_kib"] = peakRssKib();
}
BENCHMARK(BM_PackageOpen)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
