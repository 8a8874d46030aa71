// Fuzz target for the total conditions of a report part: the first line of
// the input is a condition (UTF-8), every further line a record of data
// whose fields follow a record number of its own. The totals are made in
// one pass over the records; on every record the count of the record's
// own group under the condition must say what evaluating the condition's
// text on that record says.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "core/calc.h"
#include "core/error_list.h"
#include "core/string_list.h"
#include "engine/report.h"
#include "engine/report_calc.h"
#include "engine/report_codes.h"
#include "platform/text/codepage.h"

namespace {

void Require(bool ok)
{
    if (!ok)
        __builtin_trap();
}

CRQcSTR* List(std::initializer_list<const char16_t*> texts)
{
    auto* list = new CRQcSTR;
    for (const char16_t* t : texts)
        list->Add(t);
    return list;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t end = input.find('\n');
    const std::u16string condition = qvr::utf8ToUtf16(input.substr(0, end));
    if (condition.empty() || condition.find(u'\0') != std::u16string::npos)
        return 0;
    // Only references to the record's own fields: totals are not made yet
    // while the pass evaluates the condition, and the clock moves on.
    for (std::size_t i = 0; i < condition.size(); ++i) {
        if (condition[i] == u'[' && (i + 1 >= condition.size() || (condition[i + 1] != u'D' && condition[i + 1] != u'd')))
            return 0;
        std::u16string word = condition.substr(i, 4);
        for (char16_t& ch : word)
            ch = ch >= u'a' && ch <= u'z' ? static_cast<char16_t>(ch - u'a' + u'A') : ch;
        if (word == u"ATE_")
            return 0;
    }
    std::string csv = "id,a,b,c\n";
    int records = 0;
    for (std::size_t at = end; at != std::string::npos && at < input.size() && records < 64;) {
        const std::size_t next = input.find('\n', at + 1);
        const std::string line = input.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
        if (line.find('\0') == std::string::npos && line.find('\r') == std::string::npos)
            csv += std::to_string(records++) + "," + line + "\n";
        at = next;
    }

    char path[] = "/tmp/qvr_total_condition_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return 0;
    std::FILE* file = fdopen(fd, "wb");
    Require(file != nullptr);
    Require(std::fwrite(csv.data(), 1, csv.size(), file) == csv.size());
    std::fclose(file);

    {
        CRQrcRPT report;
        CRQcATTRL* reports = nullptr;
        report.GetCAL(RQRC_LIST_REPORTS, &reports);
        CRQcATTR* part = reports->Get(0);
        part->SetS(RQRC_DATA_NAME, u"d");
        part->SetCS(RQRC_KEYS, List({u"k", u"id"}));
        part->SetCS(RQRC_TOTAL_CONDITIONS, List({u"c", condition.c_str()}));
        CRQcATTRL* items = nullptr;
        part->GetCAL(RQRC_LIST_ITEMS, &items);
        CRQcATTR* item = items->Add();
        item->SetI(RQRC_NODE_KIND, RQRC_KIND_ITEM);
        item->SetS(RQRC_ITEM_CALCULATION, u"[TC:k:c]");
        CRQcATTRL* list = nullptr;
        report.GetCAL(RQRC_LIST_DATA, &list);
        CRQcATTR* def = list->Add();
        def->SetI(RQRC_NODE_KIND, RQRC_KIND_DATA);
        def->SetS(RQRC_NAME, u"d");
        def->SetI(RQRC_DATA_KIND, RQRC_DATA_KIND_CSV);
        def->SetI(RQRC_DATA_FIELD_FLAG, 1);
        def->SetS(RQRC_DATA_FILE, qvr::systemCodePage().decode(path).c_str());
        def->SetS(RQRC_DATA_DELIMITER, u",");
        def->SetS(RQRC_DATA_QUOTE, u"\"");
        CRQcERR errors;
        if (report.CreateDB(&errors) == 0 && report.AddCtrlInfo(0) == 0) {
            RQRCRPT_SUBATTR* sub = report.GetSub(0, 0);
            Require(sub != nullptr && sub->totals != nullptr);
            CRQrcCALC* calc = sub->totals;
            const int count = CRQrcRPT::GetRecordCount(report.GetDbInfo(0));
            for (int r = 0; r < count; ++r) {
                calc->SetCurrentRecord(r);
                const _RQCCALC_ holds = calc->CalcExpression(condition.c_str());
                const bool want = holds.error == 0 && holds.type == RQCCALC_TYPE_BOOL && holds.value.n != 0;
                calc->SetCurrentRecord(r);
                const _RQCCALC_ got = calc->CalcExpression(u"[TC:k:c]");
                // Every record is a group of its own (its number comes
                // first and is never taken into a quoted field before it).
                Require(got.error == 0 && got.type == RQCCALC_TYPE_NUMBER);
                Require(got.value.d == (want ? 1.0 : RQCCALC_EMPTY));
            }
        }
    }
    unlink(path);
    return 0;
}
