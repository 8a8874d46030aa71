// The road of one request through a report file: opening a ".qvd" whose
// report reads a CSV data file of 100 000 records, building the data and
// the page information, and drawing the last page (onto no device, as the
// page-information pass draws). Each stage is timed on its own and
// reported as a counter (seconds), with the process's peak resident memory
// (KiB) after the run:
//   BM_ReportFileRoad   open_s, create_s (data and page information),
//                       draw_last_s, peak_rss_kib
// Before timing, the file is checked to open, create and count its pages.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <fstream>
#include <random>
#include <string>

#include "bench/bench_support.h"
#include "core/error_list.h"
#include "engine/command.h"
#include "engine/report.h"
#include "engine/report_codes.h"
#include "engine/report_set.h"
#include "engine/report_doc.h"
#include "platform/text/codepage.h"

namespace {

constexpr int kRecords = 100000;

const qvr::bench::ScratchDir& scratch()
{
    static const qvr::bench::ScratchDir dir("qvr_doc_bench_");
    return dir;
}

// The data file and a report file bound to it, made once.
const std::string& reportFile()
{
    static const std::string path = [] {
        const std::string csv = scratch().path() + "/data.csv";
        {
            std::ofstream out(csv, std::ios::binary);
            out << "code,name,amount\n";
            std::mt19937 rng(7);
            for (int r = 0; r < kRecords; ++r)
                out << "C" << r << ",item name " << (rng() % 1000) << "," << (rng() % 100000) << "\n";
        }
        CRQrcDOC document(nullptr, nullptr);
        CRQrcRPT& report = document.GetReport();
        CRQcATTRL* reports = nullptr;
        report.GetCAL(RQRC_LIST_REPORTS, &reports);
        reports->Get(0)->SetS(RQRC_DATA_NAME, u"data");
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
        const std::string file = scratch().path() + "/report.qvd";
        return document.Save(file.c_str()) == 1 ? file : std::string();
    }();
    return path;
}

void BM_ReportFileRoad(benchmark::State& state)
{
    const std::string& file = reportFile();
    if (file.empty()) {
        state.SkipWithError("the report file cannot be written");
        return;
    }
    double open = 0, create = 0, draw = 0;
    for (auto _ : state) {
        CRQrcCMD settings;
        CRQrcDOCL set;
        set.SetCmdReg(&settings, nullptr);
        set.New();
        CRQcERR errors;
        auto start = std::chrono::steady_clock::now();
        const bool opened = set.Open(file.c_str(), &errors) == 1;
        open += qvr::bench::secondsSince(start);
        start = std::chrono::steady_clock::now();
        const bool created = opened && set.Create(&errors) == 1;
        const int pages = created ? set.GetPageCount() : 0;
        create += qvr::bench::secondsSince(start);
        if (pages <= 0) {
            state.SkipWithError("the report file does not open, create or count its pages");
            return;
        }
        start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(set.DrawPage(nullptr, pages - 1, nullptr));
        draw += qvr::bench::secondsSince(start);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["open_s"] = open / n;
    state.counters["create_s"] = create / n;
    state.counters["draw_last_s"] = draw / n;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_kib"] = static_cast<double>(usage.ru_maxrss);
}
BENCHMARK(BM_ReportFileRoad)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
