// qvrprobe totals TREE DATA: binds the first report of TREE (a compact
// attribute text in UTF-8) to the CSV file DATA (code page or UTF-16 by
// its byte-order mark, first record the field names), computes its totals
// and prints one line per key group of the report part:
//
//   KEY FIRST LAST [TOTAL=VALUE ...]
//
// KEY is 0 for the whole data, else the key's number in the report's key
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
    if (argc != 3)
        return qvrprobe::usage(kName);
    CRQrcRPT report;
    if (qvrprobe::readTree(report, kName, argv[1]) != 0)
        return qvrprobe::kExitFailure;
    CRQcATTRL* reports = nullptr;
    CRQcATTR* part = report.GetCAL(RQRC_LIST_REPORTS, &reports) == 0 && reports != nullptr ? reports->Get(0) : nullptr;
    if (part == nullptr)
        return qvrprobe::fail(kName, "%s holds no report", argv[1]);

    // The report part's data definition, made a CSV file of DATA.
    const char16_t* dataName = nullptr;
    if (part->GetS(RQRC_DATA_NAME, &dataName) != 0 || dataName == nullptr || dataName[0] == 0) {
        part->SetS(RQRC_DATA_NAME, u"data");
        part->GetS(RQRC_DATA_NAME, &dataName);
    }
    if (qvrprobe::bindCsv(report, dataName, argv[2]) == nullptr)
        return qvrprobe::fail(kName, "no memory");

    CRQcERR errors;
    if (report.CreateDB(&errors) != 0) {
        std::string message;
        errors.GetMessageA(0, &message);
        return qvrprobe::fail(kName, "%s", qvr::utf16ToUtf8(qvr::systemCodePage().decode(message)).c_str());
    }
    if (report.AddCtrlInfo(0) != 0)
        return qvrprobe::fail(kName, "the totals cannot be made%s", qvrprobe::engineError());
    RQRCRPT_SUBATTR* sub = report.GetSub(0, 0);
    if (sub == nullptr || sub->data == nullptr)
        return qvrprobe::fail(kName, "the report is not bound to the data");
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
                line += " " + qvr::utf16ToUtf8(CRQrcCALC::GetExKeyword(total->code)) + ":" + fieldName(part, sub->data, *total) + ":" +
                        std::to_string(total->condition) + "=" + number;
            }
            std::puts(line.c_str());
            first = last + 1;
        }
    }
    return std::fflush(stdout) == 0 ? 0 : qvrprobe::fail(kName, "cannot write to standard output");
}

const qvrprobe::Registration kTotals({kName, "TREE DATA",
                                      "prints every key group of the first report of a UTF-8 attribute text tree "
                                      "bound to a CSV file, with its records and totals",
                                      runTotals});

}  // namespace
