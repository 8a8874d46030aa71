// The system's main job end to end: a list report of 2500 pages from its
// data into a PDF file, the whole run of the print job (open the report
// file, build the data and the page information, then every page through
// the printer device at 600 dpi onto the PDF writer), with the data in a
// CSV file or in a SQLite table read through ODBC; next to drawing the same
// pages alone on a device that draws nothing (what the report engine costs
// without the PDF writer); and the program a user runs for it, qvrprobe
// print with a command file, next to a peer program drawing the same list.
//
// The report: A4, a page header, 40 records of five text fields a page
// (number, customer, item, quantity, price: Japanese text, in the system
// code page, as a user's data holds it; a sixth field, one value for all,
// groups them), a page footer with the page number; 100 000 records. The
// SQLite table holds the same records (text fields), in a database of the
// ODBC sandbox of the database tests (the driver registered in an
// odbcinst.ini of its own). The printer is a queue of a private scheduler
// (started here, as the printing tests do); the PDF goes to a file.
//
// Every measured run is a process of its own (this program started again
// with --run, or qvrprobe, or the peer), so that the peak resident memory
// of a run is the run's own and not what earlier runs left behind.
//
// Counters: pages_per_s (pages over the wall-clock time of the run),
// peak_rss_mib (the peak resident memory of the run's process),
// bytes_per_page (the PDF file's size over its pages) and meets_goal: 1
// when the run did at least 500 pages/s in under 100 MB, else 0.
//   BM_PrintToPdf/N            the whole run from CSV, pages 1 .. N
//   BM_PrintToPdfFromSqlite/N  the same from the SQLite table
//   BM_DrawPages/N             open, build and draw pages 1 .. N (CSV) on a null device
//   BM_ProbeVsPeer             qvrprobe print of the CSV list with a command file
//                              (process start included) and the peer on the same CSV,
//                              alternately, QVR_BENCH_ROUNDS rounds (5): the medians,
//                              x_peer (the peer's median over ours) and our peak. The
//                              peer is the Python script named by QVR_PEER_SCRIPT, run
//                              as /usr/bin/python3 SCRIPT DATA.csv OUT.pdf; without it
//                              the benchmark says so and measures nothing.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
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

void addText(CRQcATTR* unit, int x, int y, int width, int source, const char16_t* text, int align, int size = 320) {
    CRQcATTR* item = listOf(unit, RQRC_LIST_ITEMS)->Add();
    item->SetI(RQRC_NODE_KIND, RQRC_KIND_ITEM);
    item->SetI(RQRC_ITEM_KIND, 3);
    item->SetI(RQRC_ITEM_X, x);
    item->SetI(RQRC_ITEM_Y, y);
    item->SetI(RQRC_ITEM_WIDTH, width);
    item->SetI(RQRC_ITEM_HEIGHT, size + 130);
    item->SetI(RQRC_ITEM_TEXT_SOURCE, source);
    if (source == 2) item->SetS(RQRC_ITEM_LINK_FIELD, text);
    if (source == 3) item->SetS(RQRC_ITEM_CALCULATION, text);
    item->SetS(RQRC_ITEM_VALUE, source == 1 ? text : u"");
    item->SetS(RQCDC_FACE, u"ＭＳ ゴシック");
    item->SetI(RQCDC_SIZE, size);
    item->SetI(RQCDC_HALIGN, align);
}

// The columns of the list: field, heading, left edge, width, alignment.
struct Column {
    const char16_t* field;
    const char16_t* heading;
    int x, width, align;
};
constexpr Column kColumns[kFields] = {
    {u"id", u"番号", 0, 1900, 0},          {u"customer", u"得意先", 2000, 5800, 0},
    {u"item", u"品名", 8000, 4800, 0},     {u"qty", u"数量", 13000, 1800, 2},
    {u"price", u"金額", 15500, 3500, 2},
};
constexpr const char* kCustomers[7] = {"株式会社山田商事", "有限会社佐藤製作所", "鈴木工業株式会社", "高橋物産",
                                       "田中電機株式会社", "伊藤食品",         "渡辺建設株式会社"};
constexpr const char* kItems[7] = {"ボールペン 黒", "コピー用紙 A4", "ホチキス針", "クリアファイル",
                                   "付箋 75mm",     "電卓",          "ノート B5"};

// The CSV file of the records, in the system code page with CR LF line
// ends, as a user's data holds it; made once.
const std::string& csvFile() {
    static const std::string csv = [] {
        const std::string path = scratch().path() + "/rows.csv";
        std::string text = "id,customer,item,qty,price,all\r\n";
        for (int r = 0; r < kRecords; ++r)
            text += std::to_string(r + 1) + "," + kCustomers[r % 7] + " " + std::to_string(r % 101) + "支店," +
                    kItems[(r * 3) % 7] + " " + std::to_string(r % 997) + "," + std::to_string(r % 50 + 1) + "," +
                    std::to_string((r * 7919) % 100000) + ".50,x\r\n";
        std::ofstream(path, std::ios::binary) << qvr::systemCodePage().encode(qvr::utf8ToUtf16(text));
        return path;
    }();
    return csv;
}

// The SQLite database of the same records, table "items"; its ODBC
// connection, or empty when it cannot be made.
std::string sqliteConnection() {
    qvr::dbtest::OdbcSandbox& box = qvr::dbtest::OdbcSandbox::instance();
    if (!box.hasDriver(qvr::dbtest::OdbcSandbox::kSqlite)) return {};
    const std::string connection = qvr::dbtest::sqliteConnection(box.path("rows.db"));
    qvr::dbtest::RawConnection raw(connection);
    std::string names[2];
    for (int k = 0; k < 7; ++k) {
        names[0] += std::string(k ? "," : "") + "(" + std::to_string(k) + ",'" + kCustomers[k] + "')";
        names[1] += std::string(k ? "," : "") + "(" + std::to_string(k) + ",'" + kItems[k] + "')";
    }
    const std::string error = raw.execAll({
        "CREATE TABLE items(id TEXT, customer TEXT, item TEXT, qty TEXT, price TEXT, \"all\" TEXT)",
        "WITH RECURSIVE n(r) AS (SELECT 0 UNION ALL SELECT r + 1 FROM n WHERE r < " + std::to_string(kRecords - 1) +
            "), c(k, v) AS (VALUES " + names[0] + "), i(k, v) AS (VALUES " + names[1] +
            ") INSERT INTO items SELECT r + 1, c.v || ' ' || (r % 101) || '支店', i.v || ' ' || (r % 997), "
            "r % 50 + 1, ((r * 7919) % 100000) || '.50', 'x' FROM n JOIN c ON c.k = r % 7 JOIN i ON i.k = (r * 3) % 7 "
            "ORDER BY r",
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
    // The page header: the title and the column headings, where the group
    // begins and on the pages it continues on; the footer likewise,
    // against the bottom, with the page number.
    for (int kind : {RQRC_UNIT_HEADER, RQRC_UNIT_HEADER_CONTINUED}) {
        CRQcATTR* header = addUnit(section, kind, 2000);
        addText(header, 0, 0, 19000, 1, u"売上一覧", 0, 700);
        for (const Column& c : kColumns) addText(header, c.x, 1300, c.width, 1, c.heading, 0);
    }
    CRQcATTR* detail = addUnit(section, RQRC_UNIT_DETAIL, 610);
    for (const Column& c : kColumns) addText(detail, c.x, 50, c.width, 2, c.field, c.align);
    for (int kind : {RQRC_UNIT_FOOTER_CONTINUED, RQRC_UNIT_FOOTER})
        addText(addUnit(section, kind, 1000), 0, 50, 19000, 3, u"[PC]", 1);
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

// The command file a user hands over with the report: the data (the same
// CSV file), the title and the zoom, in the system code page.
const std::string& commandFile() {
    static const std::string cmd = [] {
        const std::string path = scratch().path() + "/list.cmd";
        const std::string text = "' the list's data and title\r\nTitle,売上一覧\r\nSetDataText,rows," + csvFile() +
                                 ",\",\",\"\"\"\",2\r\nPrintZoom,2\r\n";
        std::ofstream(path, std::ios::binary) << qvr::systemCodePage().encode(qvr::utf8ToUtf16(text));
        return path;
    }();
    return cmd;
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

bool schedulerReady(benchmark::State& state) {
    if (scheduler().socketPath().empty() || !scheduler().error().empty()) {
        state.SkipWithError("no private scheduler");
        return false;
    }
    return true;
}

// A finished child process: its wall-clock seconds, its own peak resident
// memory and its standard output; ok when it exited with 0.
//
// The child is started through this program again (--measure), which
// forks and execs it and reports the child's peak: a process that spawns
// straight from here would be charged with this process's own peak, which
// the kernel carries over into the child's high-water mark at exec.
struct Child {
    bool ok = false;
    double seconds = 0;
    double peakMiB = 0;
    std::string out;
};

std::string selfPath();

Child runChild(const std::vector<std::string>& command) {
    Child child;
    const std::string outFile = scratch().path() + "/child.out";
    const std::string measureFile = scratch().path() + "/child.measure";
    std::vector<std::string> args{selfPath(), "--measure", measureFile};
    args.insert(args.end(), command.begin(), command.end());
    unlink(measureFile.c_str());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return child;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return child;
    child.seconds = qvr::bench::secondsSince(start);
    long peakKiB = 0;
    if (std::FILE* f = std::fopen(measureFile.c_str(), "r")) {
        if (std::fscanf(f, "peak_kib %ld", &peakKiB) != 1) peakKiB = 0;
        std::fclose(f);
    }
    child.peakMiB = static_cast<double>(peakKiB) / 1024.0;
    child.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && peakKiB > 0;
    std::ifstream in(outFile, std::ios::binary);
    child.out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return child;
}

// --measure FILE COMMAND ARGS...: runs the command and writes its own peak
// resident memory to FILE ("peak_kib K"); exits as the command did.
int measureOne(int argc, char** argv) {
    if (argc < 4) return 2;
    const pid_t pid = fork();
    if (pid < 0) return 2;
    if (pid == 0) {
        execv(argv[3], argv + 3);
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid) return 2;
    if (std::FILE* f = std::fopen(argv[2], "w")) {
        std::fprintf(f, "peak_kib %ld\n", usage.ru_maxrss);  // KiB on Linux
        std::fclose(f);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}

std::string selfPath() {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

// The PDF has the pages, and its last page the title, the page's last
// record and the page number (read back with poppler, outside the timing).
bool checked(const std::string& pdf, int pages) {
    const std::string info = qvr::testsupport::commandOutput("pdfinfo '" + pdf + "' 2>/dev/null");
    if (info.find("Pages:") == std::string::npos || std::atoi(info.c_str() + info.find("Pages:") + 6) != pages)
        return false;
    const std::string n = std::to_string(pages);
    const std::string text = qvr::testsupport::commandOutput("pdftotext -f " + n + " -l " + n + " '" + pdf + "' -");
    return text.find("売上一覧") != std::string::npos &&
           text.find("\n" + std::to_string(pages * kPerPage) + "\n") != std::string::npos &&
           text.find("\n" + n + "\n") != std::string::npos;
}

void report(benchmark::State& state, double seconds, int pages, double peak) {
    state.counters["pages_per_s"] = pages * static_cast<double>(state.iterations()) / seconds;
    state.counters["peak_rss_mib"] = peak;
}

// One measured run in a child: this program again with --run. The child
// times itself from opening the report to the end of the run and prints
// "seconds S pages N".
bool childRun(benchmark::State& state, const std::vector<std::string>& args, double* seconds, double* peak) {
    std::vector<std::string> all{selfPath(), "--run"};
    all.insert(all.end(), args.begin(), args.end());
    const Child child = runChild(all);
    double s = 0;
    int pages = 0;
    if (!child.ok || std::sscanf(child.out.c_str(), "seconds %lf pages %d", &s, &pages) != 2 || s <= 0) {
        state.SkipWithError(("the run failed: " + child.out).c_str());
        return false;
    }
    *seconds += s;
    *peak = std::max(*peak, child.peakMiB);
    return true;
}

void printToPdf(benchmark::State& state, Source source) {
    if (reportFile(source).empty()) return state.SkipWithError("the report file cannot be written");
    if (!schedulerReady(state)) return;
    const int last = static_cast<int>(state.range(0));
    const std::string out = scratch().path() + "/out.pdf";
    double seconds = 0, peak = 0;
    for (auto _ : state) {
        unlink(out.c_str());
        if (!childRun(state, {"print", reportFile(source), std::to_string(last), out}, &seconds, &peak)) return;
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
    for (auto _ : state)
        if (!childRun(state, {"draw", reportFile(Source::Csv), std::to_string(last)}, &seconds, &peak)) return;
    report(state, seconds, last, peak);
}
BENCHMARK(BM_DrawPages)->Arg(500)->Arg(kPages)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// qvrprobe print of the list with its command file, and the peer drawing
// the same CSV file, one after the other in every round.
void BM_ProbeVsPeer(benchmark::State& state) {
    if (reportFile(Source::Csv).empty()) return state.SkipWithError("the report file cannot be written");
    if (!schedulerReady(state)) return;
    const char* peer = std::getenv("QVR_PEER_SCRIPT");
    const char* roundsText = std::getenv("QVR_BENCH_ROUNDS");
    const int rounds = roundsText != nullptr && std::atoi(roundsText) > 0 ? std::atoi(roundsText) : 5;
    const std::string out = scratch().path() + "/probe.pdf", peerOut = scratch().path() + "/peer.pdf";
    std::vector<double> ours, theirs;
    double peak = 0;
    for (auto _ : state) {
        for (int r = 0; r < rounds; ++r) {
            unlink(out.c_str());
            const Child probe = runChild({QVR_PROBE_PATH, "print", reportFile(Source::Csv), "--cmd", commandFile(),
                                          "--printer", kQueue, "--out", out});
            if (!probe.ok) return state.SkipWithError(("qvrprobe print failed: " + probe.out).c_str());
            ours.push_back(probe.seconds);
            peak = std::max(peak, probe.peakMiB);
            if (peer == nullptr || peer[0] == 0) continue;
            unlink(peerOut.c_str());
            const Child other = runChild({"/usr/bin/python3", peer, csvFile(), peerOut});
            if (!other.ok) return state.SkipWithError("the peer failed (is python3-reportlab installed?)");
            theirs.push_back(other.seconds);
        }
    }
    if (!checked(out, kPages)) return state.SkipWithError("the PDF does not hold the pages");
    state.counters["seconds"] = median(ours);
    state.counters["pages_per_s"] = kPages / median(ours);
    state.counters["peak_rss_mib"] = peak;
    if (theirs.empty()) {
        state.SetLabel("no peer: QVR_PEER_SCRIPT names none");
        return;
    }
    state.counters["peer_seconds"] = median(theirs);
    state.counters["x_peer"] = median(theirs) / median(ours);
}
BENCHMARK(BM_ProbeVsPeer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// --run print REPORT LAST OUT: prints pages 1 .. LAST of REPORT into OUT
// through the print job; --run draw REPORT LAST: draws them on a null
// device. Prints "seconds S pages N"; exit status 0 when it worked.
int runOne(int argc, char** argv) {
    if (argc < 5) return 2;
    const std::string mode = argv[2];
    const std::string report = argv[3];
    const int last = std::atoi(argv[4]);
    const auto start = std::chrono::steady_clock::now();
    CRQrcCMD settings;
    CRQrcDOCL set;
    set.SetCmdReg(&settings, nullptr);
    set.New();
    CRQcERR errors;
    if (set.Open(report.c_str(), &errors) != 1 || set.Create(&errors) != 1 || set.GetPageCount() != kPages) {
        std::printf("the report does not open or has another page count\n");
        return 1;
    }
    int pages = 0;
    if (mode == "print" && argc >= 6) {
        settings.SetI(RQRC_CMD_PROGRESS, 0);
        settings.SetI(RQRC_CMD_LAST_PAGE, last);
        settings.SetS(RQRC_CMD_OUTPUT_FILE, qvr::systemCodePage().decode(argv[5]).c_str());
        CRQrcPRINT job(-1, 1);
        job.SetDrawFlags(4);
        if (job.OnFilePrint(&set, "bench", 0, 0, &settings, nullptr) != 0) {
            std::printf("the print run failed\n");
            return 1;
        }
        pages = job.GetCount();
    } else if (mode == "draw") {
        qvr::gdi::DeviceMetrics a4;
        a4.horzRes = 4961;
        a4.vertRes = 7016;
        a4.logPixelsX = a4.logPixelsY = 600;
        a4.technology = DT_RASPRINTER;
        auto device = qvr::gdi::CreateNullDevice(a4);
        for (int page = 0; page < last; ++page, ++pages) {
            CRQcDC dc;
            dc.SpecifyDC(device.get(), 1, 1);
            benchmark::DoNotOptimize(set.DrawPage(&dc, page, u"2026/1/1 0:0:0"));
            dc.DeleteDC();
        }
    } else {
        return 2;
    }
    std::printf("seconds %.6f pages %d\n", qvr::bench::secondsSince(start), pages);
    return pages == last ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--run") == 0) return runOne(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "--measure") == 0) return measureOne(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
