// The system's main job end to end: a list report of 2500 pages from its
// data into a PDF file, the whole run of the print job (open the report
// file, build the data and the page information, then every page through
// the printer device at 600 dpi onto the PDF writer), with the data in a
// CSV file or in a SQLite table read through ODBC; next to drawing the same
// pages alone on a device that draws nothing (what the report engine costs
// without the PDF writer).
//
// The report: A4, a page header, 40 records of five text fields a page
// (the data has a sixth field, one value for all, that groups them),
// a page footer with the page number; 100 000 records. The SQLite table
// holds the same records (text fields), in a database of the ODBC sandbox
// of the database tests (the driver registered in an odbcinst.ini of its
// own). The printer is a queue of a private scheduler (started here, as
// the printing tests do); the PDF goes to a file.
//
// Counters: pages_per_s (pages over the wall-clock time of the run),
// peak_rss_mib (the peak resident memory of the run; the peak is reset
// before each run, so that runs of 500 and 2500 pages show whether memory
// stays flat in the page count), bytes_per_page (the PDF file's size over
// its pages) and meets_goal: 1 when the run did at least 500 pages/s in
// under 100 MB, else 0.
//   BM_PrintToPdf/N            the whole run from CSV, pages 1 .. N
//   BM_PrintToPdfFromSqlite/N  the same from the SQLite table
//   BM_DrawPages/N             open, build and draw pages 1 .. N (CSV) on a null device
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "core/error_list.h"
#include "engine/command.h"
#include "engine/command_codes.h"
#include "engine/report.h"
#include "engine/report_codes.h"
#include "engine/report_doc.h"
#include "engine/report_set.h"
#include "platform/gdi/null_device.h"
#include "platform/text/codepage.h"
#include "platform/text/u16string.h"
#include "print/print_job.h"
#include "render/dc.h"
#include "support/command_output.h"
#include "support/cups_scheduler.h"
#include "tests/core/db_odbc_fixture.h"

namespace {

constexpr int kPerPage = 40;
constexpr int kPages = 2500;
constexpr int kRecords = kPerPage * kPages;
constexpr int kFields = 5;
constexpr const char* kQueue = "qvr_bench";
constexpr double kGoalPagesPerSecond = 500;
constexpr double kGoalPeakMiB = 100;

enum class Source { Csv, Sqlite };

const qvr::bench::ScratchDir& scratch() {
    static const qvr::bench::ScratchDir dir("qvr_print_bench_");
    return dir;
}

CRQcATTRL* listOf(CRQcATTR* node, int code) {
    CRQcATTRL* list = nullptr;
    if (node->GetCAL(code, &list) != 0 || list == nullptr) {
        node->SetCAL(code, new CRQcATTRL);
        node->GetCAL(code, &list);
    }
    return list;
}

CRQcATTR* addUnit(CRQcATTR* part, int kind, int extent) {
    CRQcATTR* unit = listOf(part, RQRC_LIST_UNITS)->Add();
    unit->SetI(RQRC_NODE_KIND, RQRC_KIND_UNIT);
    unit->SetI(RQRC_UNIT_KIND, kind);
    unit->SetI(RQRC_UNIT_EXTENT, extent);
    unit->SetI(RQRC_UNIT_FAR_EDGE, kind == RQRC_UNIT_FOOTER ? 1 : 0);
    return unit;
}

void addText(CRQcATTR* unit, int x, int width, int source, const char16_t* text, int align) {
    CRQcATTR* item = listOf(unit, RQRC_LIST_ITEMS)->Add();
    item->SetI(RQRC_NODE_KIND, RQRC_KIND_ITEM);
    item->SetI(RQRC_ITEM_KIND, 3);
    item->SetI(RQRC_ITEM_X, x);
    item->SetI(RQRC_ITEM_Y, 50);
    item->SetI(RQRC_ITEM_WIDTH, width);
    item->SetI(RQRC_ITEM_HEIGHT, 450);
    item->SetI(RQRC_ITEM_TEXT_SOURCE, source);
    if (source == 2) item->SetS(RQRC_ITEM_LINK_FIELD, text);
    if (source == 3) item->SetS(RQRC_ITEM_CALCULATION, text);
    item->SetS(RQRC_ITEM_VALUE, source == 1 ? text : u"");
    item->SetS(RQCDC_FACE, u"ＭＳ ゴシック");
    item->SetI(RQCDC_SIZE, 350);
    item->SetI(RQCDC_HALIGN, align);
}

// The CSV file of the records (system code page).
std::string csvFile() {
    const std::string csv = scratch().path() + "/rows.csv";
    std::string text = "all,code,name,qty,price,note\n";
    for (int r = 0; r < kRecords; ++r)
        text += "x,C" + std::to_string(r) + ",品名 " + std::to_string(r % 997) + "," + std::to_string(r % 50) + "," +
                std::to_string((r * 7919) % 100000) + ".50,備考 " + std::to_string(r % 7) + "\n";
    std::ofstream(csv, std::ios::binary) << qvr::systemCodePage().encode(qvr::utf8ToUtf16(text));
    return csv;
}

// The SQLite database of the same records, table "items"; its ODBC
// connection, or empty when it cannot be made.
std::string sqliteConnection() {
    qvr::dbtest::OdbcSandbox& box = qvr::dbtest::OdbcSandbox::instance();
    if (!box.hasDriver(qvr::dbtest::OdbcSandbox::kSqlite)) return {};
    const std::string connection = qvr::dbtest::sqliteConnection(box.path("rows.db"));
    qvr::dbtest::RawConnection raw(connection);
    const std::string error = raw.execAll({
        "CREATE TABLE items(\"all\" TEXT, code TEXT, name TEXT, qty TEXT, price TEXT, note TEXT)",
        "WITH RECURSIVE n(r) AS (SELECT 0 UNION ALL SELECT r + 1 FROM n WHERE r < " + std::to_string(kRecords - 1) +
            ") INSERT INTO items SELECT 'x', 'C' || r, '品名 ' || (r % 997), r % 50, ((r * 7919) % 100000) || '.50', "
            "'備考 ' || (r % 7) FROM n",
    });
    if (!error.empty()) std::fprintf(stderr, "print_bench: %s\n", error.c_str());
    return error.empty() ? connection : std::string();
}

// The report file over the data of source, made once each; empty when it
// cannot be made.
std::string makeReportFile(Source source) {
    const std::string csv = source == Source::Csv ? csvFile() : std::string();
    const std::string connection = source == Source::Sqlite ? sqliteConnection() : std::string();
    if (source == Source::Sqlite && connection.empty()) return {};
    CRQrcDOC document(nullptr, nullptr);
    CRQrcRPT& report = document.GetReport();
    CRQcATTR* part = listOf(&report, RQRC_LIST_REPORTS)->Get(0);
    part->SetS(RQRC_DATA_NAME, u"");
    part->SetI(RQRC_DIRECTION, 1);
    part->SetI(RQRC_PAPER_KIND, 9);
    part->SetI(RQRC_PAPER_WIDTH, 21000);
    part->SetI(RQRC_PAPER_HEIGHT, 29700);
    CRQcATTR* def = listOf(&report, RQRC_LIST_DATA)->Add();
    def->SetI(RQRC_NODE_KIND, RQRC_KIND_DATA);
    def->SetS(RQRC_NAME, u"rows");
    if (source == Source::Csv) {
        def->SetI(RQRC_DATA_KIND, RQRC_DATA_KIND_CSV);
        def->SetI(RQRC_DATA_FIELD_FLAG, 1);
        def->SetS(RQRC_DATA_FILE, qvr::systemCodePage().decode(csv).c_str());
        def->SetS(RQRC_DATA_DELIMITER, u",");
        def->SetS(RQRC_DATA_QUOTE, u"\"");
    } else {
        def->SetI(RQRC_DATA_KIND, RQRC_DATA_KIND_TABLE);
        def->SetI(RQRC_DATA_FIELD_FLAG, 1);
        def->SetS(RQRC_DATA_CONNECTION, qvr::dbtest::toUtf16(connection).c_str());
        def->SetS(RQRC_DATA_TABLE, u"items");
    }
    // The printable height is 27700 (10 mm margins): header 2000,
    // footer 1000, and 40 records of 610 (41 would not fit).
    // The records flow in a section over the data, one group over all
    // of them: the pages break where they are full.
    CRQcATTR* section = listOf(part, RQRC_LIST_SECTIONS)->Add();
    section->SetS(RQRC_DATA_NAME, u"rows");
    section->SetI(RQRC_DIRECTION, 1);
    section->SetI(RQRC_SECTION_PLACEMENT, 1);
    section->SetI(RQRC_SECTION_NEW_PAGE, 0);
    auto* keys = new CRQcSTR;
    for (const char16_t* k : {u"all", u"all", u"grp", u"all"}) keys->Add(k);
    section->SetCS(RQRC_KEYS, keys);
    // The page header: the group's header and its repeat on the pages
    // the group continues on; the footer likewise, against the bottom.
    for (int kind : {RQRC_UNIT_HEADER, RQRC_UNIT_HEADER_CONTINUED})
        addText(addUnit(section, kind, 2000), 0, 19000, 1, u"商品一覧表", 1);
    CRQcATTR* detail = addUnit(section, RQRC_UNIT_DETAIL, 610);
    static const char16_t* kNames[kFields] = {u"code", u"name", u"qty", u"price", u"note"};
    for (int f = 0; f < kFields; ++f) addText(detail, f * 3800, 3600, 2, kNames[f], f >= 2 ? 2 : 0);
    for (int kind : {RQRC_UNIT_FOOTER_CONTINUED, RQRC_UNIT_FOOTER})
        addText(addUnit(section, kind, 1000), 0, 19000, 3, u"[PC]", 1);
    const std::string file = scratch().path() + (source == Source::Csv ? "/list.qvd" : "/list_sqlite.qvd");
    return document.Save(file.c_str()) == 1 ? file : std::string();
}

const std::string& reportFile(Source source) {
    if (source == Source::Csv) {
        static const std::string csv = makeReportFile(Source::Csv);
        return csv;
    }
    static const std::string sqlite = makeReportFile(Source::Sqlite);
    return sqlite;
}

qvr::testsupport::CupsScheduler& scheduler() {
    static qvr::testsupport::CupsScheduler s;
    static const bool started = [] {
        const std::vector<qvr::testsupport::PpdPaper> papers{{"A4", "A4", 595, 842}};
        const std::vector<qvr::testsupport::PpdTray> trays;
        return qvr::testsupport::CupsScheduler::installed() && s.start() &&
               s.addPpdQueue(kQueue, qvr::testsupport::makePpd("QVR Bench", papers, trays, "A4", "")) &&
               s.setDefault(kQueue);
    }();
    (void)started;
    return s;
}

// Resets the process's peak resident memory (Linux: VmHWM).
void resetPeak() {
    if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

double peakMiB() {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (f == nullptr) return -1;
    char line[256];
    double kib = -1;
    while (std::fgets(line, sizeof line, f) != nullptr)
        if (std::sscanf(line, "VmHWM: %lf kB", &kib) == 1) break;
    std::fclose(f);
    return kib / 1024.0;
}

struct Opened {
    CRQrcCMD settings;
    CRQrcDOCL set;
    bool ok = false;
    explicit Opened(Source source) {
        set.SetCmdReg(&settings, nullptr);
        set.New();
        CRQcERR errors;
        ok = set.Open(reportFile(source).c_str(), &errors) == 1 && set.Create(&errors) == 1 &&
             set.GetPageCount() == kPages;
    }
};

void report(benchmark::State& state, double seconds, int pages, double peak) {
    state.counters["pages_per_s"] = pages * static_cast<double>(state.iterations()) / seconds;
    state.counters["peak_rss_mib"] = peak;
}

// The PDF has the pages, and its last page the header, the page's last
// record and the page number (read back with poppler, outside the timing).
bool checked(const std::string& pdf, int pages) {
    const std::string info = qvr::testsupport::commandOutput("pdfinfo '" + pdf + "' 2>/dev/null");
    if (info.find("Pages:") == std::string::npos || std::atoi(info.c_str() + info.find("Pages:") + 6) != pages)
        return false;
    const std::string n = std::to_string(pages);
    const std::string text = qvr::testsupport::commandOutput("pdftotext -f " + n + " -l " + n + " '" + pdf + "' -");
    return text.find("商品一覧表") != std::string::npos &&
           text.find("C" + std::to_string(pages * kPerPage - 1) + "\n") != std::string::npos &&
           text.find("\n" + n + "\n") != std::string::npos;
}

void printToPdf(benchmark::State& state, Source source) {
    if (reportFile(source).empty()) return state.SkipWithError("the report file cannot be written");
    if (scheduler().socketPath().empty() || !scheduler().error().empty())
        return state.SkipWithError("no private scheduler");
    const int last = static_cast<int>(state.range(0));
    const std::string out = scratch().path() + "/out.pdf";
    double seconds = 0, peak = 0;
    for (auto _ : state) {
        unlink(out.c_str());
        resetPeak();
        const auto start = std::chrono::steady_clock::now();
        Opened run(source);
        if (!run.ok) return state.SkipWithError("the report does not open or has another page count");
        run.settings.SetI(RQRC_CMD_PROGRESS, 0);
        run.settings.SetI(RQRC_CMD_LAST_PAGE, last);
        run.settings.SetS(RQRC_CMD_OUTPUT_FILE, qvr::systemCodePage().decode(out).c_str());
        CRQrcPRINT job(-1, 1);
        job.SetDrawFlags(4);
        const int result = job.OnFilePrint(&run.set, "bench", 0, 0, &run.settings, nullptr);
        seconds += qvr::bench::secondsSince(start);
        peak = std::max(peak, peakMiB());
        if (result != 0 || job.GetCount() != last) return state.SkipWithError("the print run failed");
        if (!checked(out, last)) return state.SkipWithError("the PDF does not hold the pages");
    }
    report(state, seconds, last, peak);
    struct stat st {};
    const double bytes = ::stat(out.c_str(), &st) == 0 ? static_cast<double>(st.st_size) : -1;
    state.counters["bytes_per_page"] = bytes / last;
    state.counters["meets_goal"] =
        state.counters["pages_per_s"] >= kGoalPagesPerSecond && peak < kGoalPeakMiB ? 1 : 0;
}

void BM_PrintToPdf(benchmark::State& state) { printToPdf(state, Source::Csv); }
BENCHMARK(BM_PrintToPdf)->Arg(500)->Arg(kPages)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_PrintToPdfFromSqlite(benchmark::State& state) { printToPdf(state, Source::Sqlite); }
BENCHMARK(BM_PrintToPdfFromSqlite)->Arg(500)->Arg(kPages)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_DrawPages(benchmark::State& state) {
    if (reportFile(Source::Csv).empty()) return state.SkipWithError("the report file cannot be written");
    const int last = static_cast<int>(state.range(0));
    double seconds = 0, peak = 0;
    qvr::gdi::DeviceMetrics a4;
    a4.horzRes = 4961;
    a4.vertRes = 7016;
    a4.logPixelsX = a4.logPixelsY = 600;
    a4.technology = DT_RASPRINTER;
    for (auto _ : state) {
        resetPeak();
        const auto start = std::chrono::steady_clock::now();
        Opened run(Source::Csv);
        if (!run.ok) return state.SkipWithError("the report does not open or has another page count");
        auto device = qvr::gdi::CreateNullDevice(a4);
        for (int page = 0; page < last; ++page) {
            CRQcDC dc;
            dc.SpecifyDC(device.get(), 1, 1);
            benchmark::DoNotOptimize(run.set.DrawPage(&dc, page, u"2026/1/1 0:0:0"));
            dc.DeleteDC();
        }
        seconds += qvr::bench::secondsSince(start);
        peak = std::max(peak, peakMiB());
    }
    report(state, seconds, last, peak);
}
BENCHMARK(BM_DrawPages)->Arg(500)->Arg(kPages)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
