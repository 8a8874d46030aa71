// qvrprobe totals REPORT [--data NAME=FILE.csv ...] [--cmd FILE]: prepares
// a report file (".qvd") or report tree (a compact attribute text in UTF-8)
// as the pages subcommand does (each --data makes the data definition NAME
// read the CSV file FILE, --cmd applies a command file of run settings;
// data file names are resolved against the report's folder and the data
// folder as when the report is shown), and prints for every part of every
// report a line "report R, part P" (P 0 the report itself, 1 .. n its
// sections) followed, when the part is bound to data, by one line per key
// group:
//
//   KEY FIRST LAST [TOTAL=VALUE ...]
//
// KEY is 0 for the whole data, else the key's number in the part's key
// list; FIRST and LAST the group's records (from 0). Each registered total
// of the key is written as its keyword, field (the field name, or the
// computed value's name for TSE, TME, TNE) and condition number (-1 none),
// e.g. "TS:amount:-1=1500"; a total without a value prints "E". Numbers
// print in their shortest form that reads back exactly. Paths are UTF-8.
#include <charconv>
#include <cstdio>
#include <string>

#include "core/calc.h"
#include "core/error_list.h"
#include "engine/report.h"
#include "engine/report_calc.h"
#include "platform/text/codepage.h"
#include "tools/qvrprobe/probe.h"

namespace {

constexpr const char* kName = "totals";

std::string fieldName(CRQcATTR* part, _RQRCRPT_DBINFO_* data, const _RQRCCALC_SUBINFO_& total)
{
    if (total.field < 0)
        return "";
    const int base = total.code & ~0xF0;
    if (base == RQRC_REF_TSE || base == RQRC_REF_TME || base == RQRC_REF_TNE) {
        CRQcSTR* values = nullptr;
        if (part->GetCS(RQRC_COMPUTED_VALUES, &values) == 0 && values != nullptr &&
            values->Get(2 * total.field) != nullptr)
            return qvr::utf16ToUtf8(values->Get(2 * total.field));
        return std::to_string(total.field);
    }
    const char16_t* name = CRQrcRPT::GetFieldName(data, total.field);
    return name != nullptr ? qvr::utf16ToUtf8(name) : std::to_string(total.field);
}

int runTotals(int argc, char** argv)
{
    if (argc < 2 || (argc - 2) % 2 != 0)
        return qvrprobe::usage(kName);
    qvrprobe::ReportRun run;
    if (qvrprobe::openReport(kName, run, argv[1]) != 0)
        return qvrprobe::kExitFailure;
    for (int i = 2; i < argc; i += 2)
        if (const int r = qvrprobe::reportOption(kName, run, argv[i], argv[i + 1]); r != 0)
            return r;
    // Prepared as for showing, up to the part records: the totals need no
    // pages.
    CRQrcRPT& report = run.report();
    CRQcERR errors;
    if (run.settings.SetAttr(&report, &errors) != 0 || report.CreateDB(&errors) != 0) {
        std::string message;
        errors.GetMessageA(0, &message);
        return qvrprobe::fail(kName, "%s%s", qvr::utf16ToUtf8(qvr::systemCodePage().decode(message)).c_str(),
                              qvrprobe::engineError());
    }
    CRQcATTRL* reports = nullptr;
    for (int r = 0; report.GetCAL(RQRC_LIST_REPORTS, &reports) == 0 && reports != nullptr && r < reports->GetCount(); ++r)
        if (report.AddCtrlInfo(r) != 0)
            return qvrprobe::fail(kName, "the totals of report %d cannot be made%s", r, qvrprobe::engineError());
    for (int r = 0; r < report.GetCtrlList().GetCount(); ++r) {
        const RQRCRPT_CTRLINFO* ctrl = report.GetCtrl(r);
        const int parts = ctrl != nullptr ? ctrl->parts->GetCount() : 0;
        for (int p = 0; p < parts; ++p) {
            std::printf("report %d, part %d\n", r, p);
            RQRCRPT_SUBATTR* sub = report.GetSub(r, p);
            if (sub == nullptr || sub->data == nullptr)
                continue;
            CRQrcCALC* calc = sub->totals;
            for (int key = 0; key < calc->GetKeyCount(); ++key) {
                const CRQcVAR* totals = calc->GetTotals(key);
                const int groups = calc->GetGroupCount(key);
                int first = 0;
                for (int g = 0; g < groups; ++g) {
                    int from = 0, last = -1;
                    calc->GetKeyRecordRange(key, first, &from, &last, nullptr);
                    std::string line = std::to_string(key) + " " + std::to_string(from) + " " + std::to_string(last);
                    for (int i = 0; totals != nullptr && i < totals->GetCount(); ++i) {
                        const auto* total = static_cast<const _RQRCCALC_SUBINFO_*>(totals->Get(i));
                        double value = RQCCALC_EMPTY;
                        calc->GetTotalValue(total, last, &value);
                        char number[64] = "E";
                        if (value != RQCCALC_EMPTY)
                            *std::to_chars(number, number + sizeof number - 1, value).ptr = '\0';
                        line += " " + qvr::utf16ToUtf8(CRQrcCALC::GetExKeyword(total->code)) + ":" +
                                fieldName(sub->node, sub->data, *total) + ":" + std::to_string(total->condition) +
                                "=" + number;
                    }
                    std::puts(line.c_str());
                    first = last + 1;
                }
            }
        }
    }
    return std::fflush(stdout) == 0 ? 0 : qvrprobe::fail(kName, "cannot write to standard output");
}

const qvrprobe::Registration kTotals({kName, "REPORT [--data NAME=FILE.csv ...] [--cmd FILE]",
                                      "prints every key group of every part of a report file or UTF-8 attribute "
                                      "text tree, with its records and totals",
                                      runTotals});

}  // namespace
