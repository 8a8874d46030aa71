// Reading a report's data through the binding's accessors, and computing
// its totals, against reading the same work file straight through the data
// source. Before timing, the accessors are checked to give every field the
// source gives, and a total to be the sum the source's records make. Each
// benchmark times both sides in the same iteration and reports their
// ratio:
//   BM_GetEveryField   get_over_source: every field of 100 000 records x 10
//                      fields read in record order through CRQrcRPT::Get,
//                      over the same reading through CRQcDB (goal: <= 1.3)
//   BM_Totals          totals_over_source: the totals of 3 key levels and 5
//                      totals over those records, over the reading through
//                      CRQcDB (goal: <= 2)
#include <benchmark/benchmark.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "bench/bench_support.h"
#include "core/data_source.h"
#include "core/error_list.h"
#include "engine/report.h"
#include "engine/report_calc.h"
#include "engine/report_codes.h"
#include "platform/text/codepage.h"
#include "platform/text/u16string.h"

namespace {

constexpr int kRecords = 100000;
constexpr int kFields = 10;

const std::string& dataFile()
{
    // Removed with the file when the run ends.
    static const qvr::bench::ScratchDir dir("qvr_bind_bench_");
    static const std::string path = [] {
        const std::string file = dir.path() + "/data.csv";
        std::ofstream out(file, std::ios::binary);
        out << "dept,sect,grp,amount,qty,price,code,name,note,flag\n";
        std::mt19937 rng(42);
        int dept = 0, sect = 0, grp = 0;
        for (int r = 0; r < kRecords; ++r) {
            if (rng() % 200 == 0)
                ++dept, sect = 0, grp = 0;
            if (rng() % 40 == 0)
                ++sect, grp = 0;
            if (rng() % 8 == 0)
                ++grp;
            out << "D" << dept << ",S" << sect << ",G" << grp << "," << (rng() % 100000) << "," << (rng() % 50) << ","
                << (rng() % 9000) / 100.0 << ",C" << r << ",item name " << (rng() % 1000) << ",\"a note, quoted\","
                << (rng() % 2 ? "Y" : "N") << "\n";
        }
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

// A report bound to the data, with three keys and five totals.
void makeReport(CRQrcRPT& report)
{
    CRQcATTRL* reports = nullptr;
    report.GetCAL(RQRC_LIST_REPORTS, &reports);
    CRQcATTR* part = reports->Get(0);
    part->SetS(RQRC_DATA_NAME, u"data");
    part->SetCS(RQRC_KEYS, pairs({u"k1", u"dept", u"k2", u"dept + sect", u"k3", u"dept + sect + grp"}));
    part->SetCS(RQRC_TOTAL_CONDITIONS, pairs({u"y", u"[DS:flag] = \"Y\""}));
    CRQcATTRL* items = nullptr;
    part->GetCAL(RQRC_LIST_ITEMS, &items);
    for (const char16_t* e : {u"[TS:amount:k1]", u"[TM:price:k2]", u"[TN:qty:k3]", u"[TC:k2]", u"[TS:qty:k3:y]"}) {
        CRQcATTR* item = items->Add();
        item->SetS(RQRC_ITEM_CALCULATION, e);
    }
    CRQcATTRL* data = nullptr;
    report.GetCAL(RQRC_LIST_DATA, &data);
    CRQcATTR* def = data->Add();
    def->SetI(RQRC_NODE_KIND, RQRC_KIND_DATA);
    def->SetS(RQRC_NAME, u"data");
    def->SetI(RQRC_DATA_KIND, RQRC_DATA_KIND_CSV);
    def->SetI(RQRC_DATA_FIELD_FLAG, 1);
    def->SetS(RQRC_DATA_FILE, qvr::systemCodePage().decode(dataFile()).c_str());
    def->SetS(RQRC_DATA_DELIMITER, u",");
    def->SetS(RQRC_DATA_QUOTE, u"\"");
}

// Every field of every record of the work file, through the data source.
double readThroughSource(CRQcDB& source)
{
    const auto start = std::chrono::steady_clock::now();
    std::size_t sum = 0;
    for (int r = 0; r < source.GetRecordCount(); ++r) {
        if (source.Move(r) != 0)
            break;
        for (int f = 0; f < kFields; ++f)
            if (const char16_t* t = source.GetValueText(f))
                sum += t[0];
    }
    benchmark::DoNotOptimize(sum);
    return qvr::bench::secondsSince(start);
}

// Whether the binding's accessors give every record and field the data
// source gives (the reason goes into state when they do not).
bool sameFields(benchmark::State& state, _RQRCRPT_DBINFO_* info, CRQcDB& source)
{
    if (source.GetRecordCount() != kRecords || CRQrcRPT::GetRecordCount(info) != kRecords) {
        state.SkipWithError("the binding or the source holds another number of records");
        return false;
    }
    for (int r = 0; r < kRecords; ++r) {
        if (source.Move(r) != 0) {
            state.SkipWithError("a record of the source cannot be made current");
            return false;
        }
        for (int f = 0; f < kFields; ++f) {
            const char16_t* want = source.GetValueText(f);
            const char16_t* got = CRQrcRPT::Get(info, f, r);
            if (want == nullptr || got == nullptr || qvr::u16cmp(want, got) != 0) {
                state.SkipWithError("the binding gives another field than the source");
                return false;
            }
        }
    }
    return true;
}

// Whether the report's first-level total of amount at the first record is
// the sum of amount over the source's records of the first department.
bool firstTotalIsRight(benchmark::State& state, CRQrcRPT& report, CRQcDB& source)
{
    double want = 0;
    std::u16string dept;
    for (int r = 0; r < source.GetRecordCount() && source.Move(r) == 0; ++r) {
        if (r == 0)
            dept = source.GetValueText(0);
        else if (dept != source.GetValueText(0))
            break;
        const std::string amount = qvr::utf16ToUtf8(source.GetValueText(3));  // whole numbers
        long n = 0;
        std::from_chars(amount.data(), amount.data() + amount.size(), n);
        want += static_cast<double>(n);
    }
    RQRCRPT_SUBATTR* sub = report.GetSub(0, 0);
    if (sub == nullptr || sub->totals == nullptr || sub->data == nullptr) {
        state.SkipWithError("the report part has no totals over its data");
        return false;
    }
    sub->totals->SetCurrentRecord(0);
    const _RQCCALC_ got = sub->totals->CalcExpression(u"[TS:amount:k1]");
    if (got.error != 0 || got.type != RQCCALC_TYPE_NUMBER || got.value.d != want) {
        state.SkipWithError("the first department's total of amount is not its sum");
        return false;
    }
    return true;
}

// The report with its data open, and a data source over its work file.
bool openBoth(benchmark::State& state, CRQrcRPT& report, CRQcDB& source)
{
    makeReport(report);
    CRQcERR errors;
    if (report.CreateDB(&errors) != 0) {
        state.SkipWithError("the data cannot be opened");
        return false;
    }
    if (source.OpenCsv(report.GetDbInfo(0)->workFile) != 0) {
        state.SkipWithError("the work file cannot be opened");
        return false;
    }
    return true;
}

void BM_GetEveryField(benchmark::State& state)
{
    CRQrcRPT report;
    CRQcDB source;
    if (!openBoth(state, report, source))
        return;
    _RQRCRPT_DBINFO_* info = report.GetDbInfo(0);
    if (!sameFields(state, info, source))
        return;
    double direct = 0, bound = 0;
    for (auto _ : state) {
        direct += readThroughSource(source);
        const auto start = std::chrono::steady_clock::now();
        std::size_t sum = 0;
        const int count = CRQrcRPT::GetRecordCount(info);
        for (int r = 0; r < count; ++r)
            for (int f = 0; f < kFields; ++f)
                if (const char16_t* t = CRQrcRPT::Get(info, f, r))
                    sum += t[0];
        benchmark::DoNotOptimize(sum);
        bound += qvr::bench::secondsSince(start);
    }
    state.counters["source_ms"] = direct * 1e3 / static_cast<double>(state.iterations());
    state.counters["get_ms"] = bound * 1e3 / static_cast<double>(state.iterations());
    state.counters["get_over_source"] = bound / direct;
}
BENCHMARK(BM_GetEveryField)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_Totals(benchmark::State& state)
{
    CRQrcRPT report;
    CRQcDB source;
    if (!openBoth(state, report, source))
        return;
    if (report.AddCtrlInfo(0) != 0) {
        state.SkipWithError("the totals cannot be made");
        return;
    }
    if (!firstTotalIsRight(state, report, source))
        return;
    double direct = 0, totals = 0;
    for (auto _ : state) {
        direct += readThroughSource(source);
        report.GetCtrlList().Init(0);
        const auto start = std::chrono::steady_clock::now();
        if (report.AddCtrlInfo(0) != 0) {
            state.SkipWithError("the totals cannot be made");
            return;
        }
        totals += qvr::bench::secondsSince(start);
    }
    state.counters["source_ms"] = direct * 1e3 / static_cast<double>(state.iterations());
    state.counters["totals_ms"] = totals * 1e3 / static_cast<double>(state.iterations());
    state.counters["totals_over_source"] = totals / direct;
}
BENCHMARK(BM_Totals)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
