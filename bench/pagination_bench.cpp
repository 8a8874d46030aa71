// Paginating a list report against reading its records through the
// binding. The report: one section over 100 000 records in key groups of
// 40, each group on a page of its own with a footer holding the group's
// total; the pages are counted without a device. Each iteration times
// both sides and reports:
//   paginate_over_read  the pagination over reading every field of every
//                       record in order through CRQrcRPT::SetCash and Get
//                       (goal: <= 3)
//   pages               pages found (checked to be 2500 before timing)
//   bytes_per_page      the stored start state of one page
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <string>

#include "bench/bench_support.h"
#include "core/error_list.h"
#include "engine/report.h"
#include "engine/report_codes.h"
#include "platform/text/codepage.h"

namespace {

// Must stay a multiple of kPerPage: BM_Paginate expects exactly kRecords / kPerPage pages, and
// 100001 records would make 2501 groups while the division still gives 2500.
constexpr int kRecords = 100000;
constexpr int kPerPage = 40;
// Equals the number of columns in the CSV header that dataFile writes; readThroughBinding uses it
// as the field index bound.
constexpr int kFields = 4;

// Both statics are set up on the first call, so the file is written once and later calls return
// the same path.
const std::string& dataFile()
{
    static const qvr::bench::ScratchDir dir("qvr_page_bench_");
    static const std::string path = [] {
        const std::string file = dir.path() + "/data.csv";
        std::ofstream out(file, std::ios::binary);
        out << "all,grp,id,amount\n";
        // Integer division forms the groups: records 0 to 39 get G0, record 40 starts G1 and
        // record 99999 falls in G2499. The largest product, 99999 * 7919 = 791892081, still fits
        // an int.
        for (int r = 0; r < kRecords; ++r)
            out << "x,G" << r / kPerPage << ",R" << r << "," << (r * 7919) % 10000 << "\n";
        // The stream is closed as the lambda returns, so the rows are written out before a caller
        // sees the path.
        return file;
    }();
    return path;
}

CRQcSTR* pairs(std::initializer_list<const char16_t*> texts)
{
    auto* list = new CRQcSTR;
    for (const char16_t* t : texts)
        list->Add(t);
    return list;
}

// Finds the child list under code, or creates it. A new list is read back through GetCAL, so the
// caller works on the one the node hands out.
CRQcATTRL* listOf(CRQcATTR* node, int code)
{
    CRQcATTRL* list = nullptr;
    if (node->GetCAL(code, &list) != 0 || list == nullptr) {
        node->SetCAL(code, new CRQcATTRL);
        node->GetCAL(code, &list);
    }
    return list;
}

CRQcATTR* addUnit(CRQcATTR* section, int kind, int size, int source, const char16_t* text)
{
    CRQcATTR* unit = listOf(section, RQRC_LIST_UNITS)->Add();
    unit->SetI(RQRC_NODE_KIND, RQRC_KIND_UNIT);
    unit->SetI(RQRC_UNIT_KIND, kind);
    unit->SetI(RQRC_UNIT_EXTENT, size);
    unit->SetI(RQRC_UNIT_FAR_EDGE, 0);
    CRQcATTR* item = listOf(unit, RQRC_LIST_ITEMS)->Add();
    item->SetI(RQRC_NODE_KIND, RQRC_KIND_ITEM);
    for (int code : {RQRC_ITEM_X, RQRC_ITEM_Y})
        item->SetI(code, 0);
    item->SetI(RQRC_ITEM_WIDTH, 4000);
    item->SetI(RQRC_ITEM_HEIGHT, 400);
    item->SetI(RQRC_ITEM_TEXT_SOURCE, source);
    // The source code decides which attribute carries the text: 2 stores a field name (the
    // detail's id), anything else a formula (the footer's total).
    item->SetS(source == 2 ? RQRC_ITEM_LINK_FIELD : RQRC_ITEM_CALCULATION, text);
    return unit;
}

bool makeReport(CRQrcRPT& report)
{
    // Entry 0 is fetched, not added, so a fresh report must already hold one.
    CRQcATTR* part = listOf(&report, RQRC_LIST_REPORTS)->Get(0);
    part->SetI(RQRC_DIRECTION, 1);
    CRQcATTR* section = listOf(part, RQRC_LIST_SECTIONS)->Add();
    section->SetS(RQRC_DATA_NAME, u"data");
    section->SetI(RQRC_DIRECTION, 1);
    section->SetI(RQRC_SECTION_PLACEMENT, 1);
    section->SetI(RQRC_SECTION_NEW_PAGE, 1);
    section->SetCS(RQRC_KEYS, pairs({u"all", u"all", u"grp", u"grp"}));
    // Forty details of 650 and a footer of 500 take 26500 in height; a group that outgrew its page
    // would push the count above 2500.
    addUnit(section, RQRC_UNIT_DETAIL, 650, 2, u"id");
    addUnit(section, RQRC_UNIT_FOOTER, 500, 3, u"[TS:amount:grp]");
    CRQcATTR* def = listOf(&report, RQRC_LIST_DATA)->Add();
    def->SetI(RQRC_NODE_KIND, RQRC_KIND_DATA);
    def->SetS(RQRC_NAME, u"data");
    def->SetI(RQRC_DATA_KIND, RQRC_DATA_KIND_CSV);
    def->SetI(RQRC_DATA_FIELD_FLAG, 1);
    def->SetI(RQRC_DATA_DIRECT, 1);
    def->SetS(RQRC_DATA_FILE, qvr::systemCodePage().decode(dataFile()).c_str());
    def->SetS(RQRC_DATA_DELIMITER, u",");
    def->SetS(RQRC_DATA_QUOTE, u"\"");
    CRQcERR errors;
    // The data is built before the page information, which is skipped when CreateDB returns
    // nonzero.
    return report.CreateDB(&errors) == 0 && report.CreateInfo(1) == 0;
}

double readThroughBinding(_RQRCRPT_DBINFO_* info)
{
    const auto start = std::chrono::steady_clock::now();
    std::size_t sum = 0;
    for (int r = 0; r < kRecords; ++r) {
        // Moves the binding to record r before its fields are fetched.
        CRQrcRPT::SetCash(info, r);
        for (int f = 0; f < kFields; ++f)
            if (const char16_t* t = CRQrcRPT::Get(info, f, r))
                sum += t[0];
    }
    // Keeps the compiler from dropping the reads, whose sum is otherwise unused.
    benchmark::DoNotOptimize(sum);
    return qvr::bench::secondsSince(start);
}

// Forgets the pages and counts them again.
double paginate(CRQrcRPT& report, int* pages)
{
    auto* ctrl = static_cast<RQRCRPT_CTRLINFO*>(report.GetCtrlList().Get(0));
    // Both resets come before the clock starts, so only the counting is timed.
    ctrl->pages->Init(0);
    ctrl->pageCount = -1;
    const auto start = std::chrono::steady_clock::now();
    *pages = report.GetPageCount(1);
    return qvr::bench::secondsSince(start);
}

void BM_Paginate(benchmark::State& state)
{
    CRQrcRPT report;
    if (!makeReport(report)) {
        state.SkipWithError("the report cannot be built");
        return;
    }
    int pages = 0;
    // An untimed first run, which supplies the count to check.
    paginate(report, &pages);
    if (pages != kRecords / kPerPage) {
        state.SkipWithError("the report does not paginate to 2500 pages");
        return;
    }
    _RQRCRPT_DBINFO_* info = report.GetSub(0, 1)->data;
    double paginated = 0, read = 0;
    // The two sides alternate, so a slow spell of the machine tends to touch both.
    for (auto _ : state) {
        paginated += paginate(report, &pages);
        read += readThroughBinding(info);
    }
    const auto* ctrl = static_cast<RQRCRPT_CTRLINFO*>(report.GetCtrlList().Get(0));
    // A ratio of summed times: 30 ms against 10 ms gives 3.
    state.counters["paginate_over_read"] = read > 0 ? paginated / read : 0;
    state.counters["pages"] = pages;
    state.counters["bytes_per_page"] = ctrl->pages->GetElementSize();
}
// The reported time per iteration spans both sides; the pagination's share shows only in the
// counter.
BENCHMARK(BM_Paginate)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
