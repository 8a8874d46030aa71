// CRQrcCALC: the totals of one part of a report and the references its
// expressions make while pages are drawn.
//
// Totals are kept per key. Key 0 is the whole data; key i is the i-th
// pair of the part's list 0x10010. The one pass over the records notes
// where each group of each key ends ({last record, index of its first total
// in the values list}) and appends the group's totals to the values list
// at that point, so that a total of any group is found by a binary search
// over the group ends.
#include "engine/report_calc.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>
#include <typeinfo>
#include <vector>

#include "core/error_record.h"
#include "core/string_functions.h"
#include "engine/report.h"
#include "engine/tree_access.h"
#include "platform/text/u16format.h"
#include "platform/text/u16string.h"
#include "render/chart/graph.h"

namespace {

// Null means the system's local time. setReportClock puts another source here, and passing it null
// brings the system time back.
RQcDateTime (*g_clock)() = nullptr;

// The reference keywords and their codes.
const struct {
    // GetExType searches this table by word and GetExKeyword by code, so a new keyword needs only
    // a row here. Both searches run in table order and take the first match, so a word or a code
    // should stand here once.
    const char16_t* word;
    int code;
} kKeywords[] = {
    {u"TS", RQRC_REF_TS},       {u"TM", RQRC_REF_TM},       {u"TN", RQRC_REF_TN},
    {u"TC", RQRC_REF_TC},       {u"TSE", RQRC_REF_TSE},     {u"TME", RQRC_REF_TME},
    {u"TNE", RQRC_REF_TNE},     {u"TS_R", RQRC_REF_TS_R},   {u"TM_R", RQRC_REF_TM_R},
    {u"TN_R", RQRC_REF_TN_R},   {u"TC_R", RQRC_REF_TC_R},   {u"TSE_R", RQRC_REF_TSE_R},
    {u"TME_R", RQRC_REF_TME_R}, {u"TNE_R", RQRC_REF_TNE_R}, {u"DS", RQRC_REF_DS},
    {u"DN", RQRC_REF_DN},       {u"DL", RQRC_REF_DL},       {u"DH", RQRC_REF_DH},
    {u"DS_R", RQRC_REF_DS_R},   {u"DN_R", RQRC_REF_DN_R},   {u"DL_R", RQRC_REF_DL_R},
    {u"DH_R", RQRC_REF_DH_R},   {u"PM", 0x3001},            {u"PC", 0x3002},
    {u"PM_R", 0x3003},          {u"PC_R", 0x3004},          {u"PM_RG", 0x3005},
    {u"PC_RG", 0x3006},         {u"PM_S", 0x3007},          {u"PC_S", 0x3008},
    {u"PM_SG", 0x3009},         {u"PC_SG", 0x300A},         {u"RM", 0x4001},
    {u"RC", 0x4002},            {u"RM_RG", 0x4003},         {u"RC_RG", 0x4004},
    {u"RM_SG", 0x4005},         {u"RC_SG", 0x4006},         {u"DATE_NOW", RQRC_REF_DATE_NOW},
    {u"ScaleInfo", RQRC_REF_SCALE_INFO}, {u"Y", RQRC_REF_Y}, {u"YM", RQRC_REF_YM},
    {u"YMD", RQRC_REF_YMD},     {u"TSA", RQRC_REF_TSA},     {u"TSAE", RQRC_REF_TSAE},
};

// Gives the time that DATE_NOW prints when the report carries no date text of its own. localtime_r
// fills the caller's tm, so no static buffer is shared. Its year counts from 1900 and its month
// from 0: tm_year 124 with tm_mon 0 becomes 2024 and 1.
RQcDateTime localNow()
{
    if (g_clock != nullptr)
        return g_clock();
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    RQcDateTime dt;
    dt.year = tm.tm_year + 1900;
    dt.month = tm.tm_mon + 1;
    dt.day = tm.tm_mday;
    dt.hour = tm.tm_hour;
    dt.minute = tm.tm_min;
    dt.second = tm.tm_sec;
    return dt;
}

// How a total takes in one record's value.
enum TotalKind { kCount, kMaximum, kMinimum, kSum };

// Masking out the 0xF0 digit lets a code and its report form share one case. The sums of computed
// values and the running sums have no case of their own and reach the default.
TotalKind kindOf(int code)
{
    switch (code & ~0xF0) {
    case RQRC_REF_TC:
        return kCount;
    case RQRC_REF_TM:
    case RQRC_REF_TME:
        return kMaximum;
    case RQRC_REF_TN:
    case RQRC_REF_TNE:
        return kMinimum;
    default:  // sums, and running sums
        return kSum;
    }
}

// RQCCALC_EMPTY in *total means that nothing has been taken in yet, so the first real value
// replaces it instead of being compared with 0. A maximum over -4 and -7 is therefore -4. A sum
// over EMPTY, 5, EMPTY, 3 goes EMPTY, 5, 5, 8. A group that takes in no value keeps EMPTY, which
// callers can tell from a sum of 0.
inline void accumulate(TotalKind kind, double* total, double value)
{
    switch (kind) {
    // The value is not looked at, so a record whose value is EMPTY still counts as one. A count
    // that no record reached stays EMPTY; it does not become 0.
    case kCount:
        *total = (*total == RQCCALC_EMPTY ? 0.0 : *total) + 1.0;
        break;
    case kMaximum:
        if (value != RQCCALC_EMPTY && (*total == RQCCALC_EMPTY || value > *total))
            *total = value;
        break;
    case kMinimum:
        if (value != RQCCALC_EMPTY && (*total == RQCCALC_EMPTY || value < *total))
            *total = value;
        break;
    case kSum:
        if (value != RQCCALC_EMPTY)
            *total = *total == RQCCALC_EMPTY ? value : *total + value;
        break;
    }
}

int failAlloc()
{
    RQcSetError("rqrccalc", __LINE__, RQC_ERR_GENERAL, u"totals: no memory");
    return -1;
}

// Lying between TS and TNE_R is not enough. The last hex digit must also be 1 to 7, so a code in
// that range which ends in 0 or 8 is not a total.
bool isTotal(int code) { return code >= RQRC_REF_TS && code <= RQRC_REF_TNE_R && (code & 0xF) >= 1 && (code & 0xF) <= 7; }
// The digit under 0xF0 holds the form of a code. With 0x10 the reference is answered from part 0,
// the report, and its main record; otherwise it is answered from the calculator's own part and
// record.
bool isPartZeroForm(int code) { return (code & 0xF0) == 0x10; }
int baseCode(int code) { return code & ~0xF0; }
// For these codes the field number of a reference is an index into m_computed, not a field of the
// data. Code that reads a field must ask here first, or it would take the wrong number for a
// column.
bool usesComputedValue(int code)
{
    const int base = baseCode(code);
    return base == RQRC_REF_TSE || base == RQRC_REF_TME || base == RQRC_REF_TNE || code == RQRC_REF_TSAE;
}

// An item past the end gives null, which differs from an item that is present but empty.
// parseReference depends on this: a missing condition means none, an empty one means the first
// condition of the list.
const char16_t* item(const CRQcSTR* items, int i)
{
    return i < items->GetCount() ? items->Get(i) : nullptr;
}

template <class T>
T* at(const CRQcVAR& list, int i)
{
    // Nothing checks the type. T must be the type whose size was given to SetElementSize for this
    // list.
    return static_cast<T*>(list.Get(i));
}

// The free function of m_keys. It releases the two lists a key owns, not the key element, which
// belongs to the list that calls it. Either pointer may still be null when filling the key stopped
// halfway, and delete accepts that.
int freeKeyInfo(void* element)
{
    auto* key = static_cast<_RQRCCALC_KEYINFO_*>(element);
    delete key->totals;
    delete key->results;
    key->totals = nullptr;
    key->results = nullptr;
    return 0;
}

int freeAddFld(void* element)
{
    auto* sum = static_cast<_RQRCCALC_ADDFLD_*>(element);
    delete sum->values;
    sum->values = nullptr;
    return 0;
}

// (name, expression) pairs of a string list into list.
template <class T>
int copyPairs(const CRQcATTR* node, int code, CRQcVAR& list, void (*fill)(T&))
{
    CRQcSTR* pairs = nullptr;
    // A node without this list is no error: the target list stays empty and the result is 0. Only
    // a failed Add makes the copy fail.
    if (node->GetCS(code, &pairs) != 0 || pairs == nullptr)
        return 0;
    // The test on i + 1 drops a last name that has no expression. Five strings give the pairs 0/1
    // and 2/3, and the fifth is passed over.
    for (int i = 0; i + 1 < pairs->GetCount(); i += 2) {
        auto* e = static_cast<T*>(list.Add());
        if (e == nullptr)
            return failAlloc();
        // Only the pointers are kept, so the strings of the node's list must live as long as the
        // elements made from them. fill sets the members that do not come from the pair.
        e->name = pairs->Get(i);
        e->expression = pairs->Get(i + 1);
        fill(*e);
    }
    return 0;
}

// Which fields (below 64) of the rows of two records differ (bit f of
// differ), as far as keys have compared them (bit f of known).
struct FieldDiff {
    // A bit of differ has a meaning only when the same bit of known is set. The marks hold for one
    // pair of rows, so the pass starts with a fresh FieldDiff for each record.
    std::uint64_t known = 0;
    std::uint64_t differ = 0;
};

// A key expression made only of field names and date keys joined by "+",
// read once into its terms, so that the pass over the records does not
// parse it again for every record. It gives exactly what the key evaluator
// gives; any other expression is left to the evaluator.
class CompiledKey {
public:
    // Returns false as soon as it meets something it cannot reproduce exactly. The term list may
    // then be half filled, so text and same may be used only after a true result;
    // KeyCache::compiled keeps that result.
    bool compile(const char16_t* expression, _RQRCRPT_DBINFO_* data)
    {
        m_terms.clear();
        CRQcCALC tokenizer;
        tokenizer.SetStringAnalyze(1);
        CRQcSTR* elements = tokenizer.GetElements(expression);
        // Terms and plus signs alternate, so a readable key has an odd number of tokens: two terms
        // and one sign make three. An even number cannot have that shape.
        if (elements == nullptr || elements->GetCount() % 2 == 0)
            return false;
        CRQcSTR tokens;
        // The element list comes from the tokenizer, which is called again below for bracketed and
        // quoted tokens. The loop walks a copy of its own, so those calls cannot disturb it.
        if (tokens.Assign(*elements) != 0)
            return false;
        for (int i = 0; i < tokens.GetCount(); ++i) {
            const char16_t* token = tokens.Get(i);
            if (token == nullptr || token[0] == 0)
                return false;
            if (i % 2 == 1) {
                if (qvr::u16cmp(token, u"+") != 0)
                    return false;
                continue;
            }
            Term term{-1, 0};
            if (token[0] == u'[') {
                CRQcSTR items;
                if (tokenizer.GetValueEx(token, &items) == nullptr || items.GetCount() < 2)
                    return false;
                // Only the three date keys are taken from among the bracketed references. Each of
                // them turns a field's text into a shortened date, which DateKey builds when the
                // key is read.
                term.dateCode = CRQrcCALC::GetExType(items.Get(0));
                if (term.dateCode != RQRC_REF_Y && term.dateCode != RQRC_REF_YM && term.dateCode != RQRC_REF_YMD)
                    return false;
                term.field = CRQrcRPT::GetFieldNo(data, items.Get(1));
            } else {
                // The constants are numbers, and quotes inside a word are
                // the evaluator's to read.
                if (qvr::u16cmp(token, u"True") == 0 || qvr::u16cmp(token, u"False") == 0 ||
                    qvr::u16cmp(token, u"Empty") == 0)
                    return false;
                std::u16string name;
                if (token[0] == u'"') {
                    // The buffer has room for the whole token and its closing zero, with the
                    // quotes counted in.
                    std::vector<char16_t> buffer(qvr::u16len(token) + 1);
                    if (tokenizer.GetValue(token, buffer.data(), buffer.size()) == nullptr)
                        return false;
                    name = buffer.data();
                } else {
                    if (qvr::u16chr(token, u'"') != nullptr)
                        return false;
                    name = token;
                }
                term.field = CRQrcRPT::GetFieldNo(data, name.c_str());
            }
            // A field number of -1 is accepted: the name is unknown and the term adds no text.
            // Anything lower is not understood here and sends the whole key to the evaluator.
            if (term.field < -1)
                return false;
            m_terms.push_back(term);
        }
        return true;
    }
    // As CRQrcCALC_DBKEY::KeyText.
    int text(_RQRCRPT_DBINFO_* data, int record, std::u16string& out)
    {
        out.clear();
        // The row is loaded before any field is read, and a failed load gives -1, which the pass
        // treats as no answer. A negative record skips the load. On success the result is 1 even
        // when the text is empty.
        if (record >= 0 && CRQrcRPT::SetCash(data, record) != 0)
            return -1;
        for (const Term& term : m_terms) {
            if (term.field < 0)
                continue;  // a field that does not exist gives an empty text
            // The terms are joined without a separator. Fields "12" and "3" give the same key text
            // as "1" and "23", namely "123", and same has to agree with that.
            const char16_t* value = CRQrcRPT::Get(data, term.field, record);
            if (term.dateCode != 0) {
                char16_t date[16];
                CRQrcCALC_DBKEY::DateKey(term.dateCode, value, true, date);
                out += date;
            } else if (value != nullptr) {
                out += value;
            }
        }
        return 1;
    }

    // Whether the key's texts on two cached rows are equal, compared as
    // the texts made of their terms, without making them. diff, when
    // given, keeps which fields of the two rows differ for the keys that
    // follow.
    bool same(const CRQcSTR& a, const CRQcSTR& b, FieldDiff* diff = nullptr) const
    {
        // Equal field texts, term by term, make equal key texts (the usual
        // case); otherwise the texts are compared character by character
        // from the first term that differs (those before it are equal).
        std::size_t first = m_terms.size();
        // Looks for the first term whose raw field texts differ. The raw text is enough to prove
        // equality for date terms too, since equal texts give equal date keys. The reverse does
        // not hold: two days of one month differ here but are equal under YM, so a difference only
        // decides where the closer comparison starts.
        for (std::size_t i = 0; i < m_terms.size(); ++i) {
            const int field = m_terms[i].field;
            if (field < 0)
                continue;
            auto differ = [&] {
                // A column the row does not have reads as null. Null and an empty text count as
                // different here, but the readers below find no characters in either, so the keys
                // still come out equal.
                const char16_t* va = field < a.GetCount() ? a.Get(field) : nullptr;
                const char16_t* vb = field < b.GetCount() ? b.Get(field) : nullptr;
                return va != vb && (va == nullptr || vb == nullptr || qvr::u16cmp(va, vb) != 0);
            };
            bool differs;
            // The marks are 64 bits wide, and shifting by 64 or more is undefined in C++. Higher
            // field numbers are therefore compared anew for each key.
            if (diff != nullptr && field < 64) {
                const std::uint64_t bit = std::uint64_t{1} << field;
                if ((diff->known & bit) == 0) {
                    diff->known |= bit;
                    if (differ())
                        diff->differ |= bit;
                }
                differs = (diff->differ & bit) != 0;
            } else {
                differs = differ();
            }
            if (differs) {
                first = i;
                break;
            }
        }
        if (first == m_terms.size())
            return true;
        // Compares the joined texts from the first differing term on. With fields "12" and "3"
        // against "1" and "23" both readers give 1, 2, 3 and then 0, so the keys are equal
        // although both fields differ.
        Reader ra(*this, a, first), rb(*this, b, first);
        for (;;) {
            const char16_t ca = ra.next(), cb = rb.next();
            if (ca != cb)
                return false;
            if (ca == 0)
                return true;
        }
    }

private:
    struct Term {
        // Such a term stays in the list but is passed over by text, same and Reader alike.
        int field;     // -1: no such field
        int dateCode;  // 0, or the date key
    };
    // The characters of the key's text on a row, one by one; 0 at the end.
    class Reader {
    public:
        // The reader refers to the key and the row without copying them, so both must outlive it.
        // It should not be copied: m_at may point into its own m_date, and the copy would go on
        // reading the buffer of the first reader.
        Reader(const CompiledKey& key, const CRQcSTR& row, std::size_t first) : m_key(key), m_row(row), m_term(first) {}
        char16_t next()
        {
            // A loop and not a single test, because terms can be missing, null or empty and
            // several of them can follow one another. Thus 0 is returned only when no term is
            // left, and further calls keep returning 0.
            while (m_at == nullptr || *m_at == 0) {
                if (m_term >= m_key.m_terms.size())
                    return 0;
                const Term& term = m_key.m_terms[m_term++];
                m_at = nullptr;
                if (term.field < 0)
                    continue;
                const char16_t* value = term.field < m_row.GetCount() ? m_row.Get(term.field) : nullptr;
                if (term.dateCode != 0) {
                    CRQrcCALC_DBKEY::DateKey(term.dateCode, value, true, m_date);
                    m_at = m_date;
                } else {
                    m_at = value;
                }
            }
            return *m_at++;
        }

    private:
        const CompiledKey& m_key;
        const CRQcSTR& m_row;
        std::size_t m_term;
        const char16_t* m_at = nullptr;
        char16_t m_date[16];
    };
    std::vector<Term> m_terms;
};

}  // namespace

namespace qvr::testing {
void setReportClock(RQcDateTime (*clock)()) { g_clock = clock; }
}  // namespace qvr::testing


// The element sizes have to be in place before the first Add. m_keys and m_sums also get free
// functions because their elements own lists; the other lists hold flat elements with nothing to
// release.
CRQrcCALC::CRQrcCALC()
{
    m_keys.SetElementSize(static_cast<int>(sizeof(_RQRCCALC_KEYINFO_)));
    m_keys.SetFreeFunction(freeKeyInfo);
    m_values.SetElementSize(static_cast<int>(sizeof(double)));
    m_keyDefs.SetElementSize(static_cast<int>(sizeof(_RQRCCALC_KEYDEF_)));
    m_conditions.SetElementSize(static_cast<int>(sizeof(_RQRCCALC_CONDINFO_)));
    m_computed.SetElementSize(static_cast<int>(sizeof(_RQRCCALC_VALUEINFO_)));
    m_sums.SetElementSize(static_cast<int>(sizeof(_RQRCCALC_ADDFLD_)));
    m_sums.SetFreeFunction(freeAddFld);
}

// Going through the default constructor first gives the new lists their element sizes and free
// functions, which copyFrom needs when it adds elements.
CRQrcCALC::CRQrcCALC(const CRQrcCALC& other) : CRQrcCALC()
{
    CRQcCALC::operator=(other);
    copyFrom(other);
}

CRQrcCALC& CRQrcCALC::operator=(const CRQrcCALC& other)
{
    // copyFrom begins by clearing this object's lists, so assigning an object to itself without
    // this test would lose its totals.
    if (this != &other) {
        CRQcCALC::operator=(other);
        copyFrom(other);
    }
    return *this;
}

CRQrcCALC::~CRQrcCALC() { clearLists(); }

// The report, page states and scale text are shared with the other object by pointer. The lists
// are copied, so each object can clear its own. Prepared expressions and the state of a running
// pass are left out; computedValue prepares its expressions again when asked. A result of -1 means
// memory ran out and the lists may be incomplete.
int CRQrcCALC::copyFrom(const CRQrcCALC& other)
{
    clearLists();
    m_report = other.m_report;
    m_record = other.m_record;
    m_reportIndex = other.m_reportIndex;
    m_partIndex = other.m_partIndex;
    m_pages = other.m_pages;
    m_scaleText = other.m_scaleText;
    int result = 0;
    auto plain = [&](CRQcVAR& to, const CRQcVAR& from) {
        for (int i = 0; i < from.GetCount(); ++i) {
            void* e = to.Add();
            if (e == nullptr) {
                result = -1;
                return;
            }
            // A byte copy is right only for elements that own nothing. Names and expressions in
            // them are plain pointers, which both objects then share. An element type that gains
            // an owned member has to move to the deep copy below.
            std::memcpy(e, from.Get(i), static_cast<std::size_t>(from.GetElementSize()));
        }
    };
    plain(m_values, other.m_values);
    plain(m_keyDefs, other.m_keyDefs);
    plain(m_conditions, other.m_conditions);
    plain(m_computed, other.m_computed);
    // Keys and running sums own lists of their own: copied deeply.
    auto deep = [&](const CRQcVAR* from) -> CRQcVAR* {
        if (from == nullptr)
            return nullptr;
        auto* copy = new (std::nothrow) CRQcVAR;
        if (copy == nullptr) {
            result = -1;
            return nullptr;
        }
        // The new list has to know the element size before Assign fills it.
        copy->SetElementSize(from->GetElementSize());
        if (copy->Assign(*from) != 0)
            result = -1;
        return copy;
    };
    for (int i = 0; i < other.m_keys.GetCount(); ++i) {
        const auto* src = at<_RQRCCALC_KEYINFO_>(other.m_keys, i);
        auto* dst = static_cast<_RQRCCALC_KEYINFO_*>(m_keys.Add());
        if (dst == nullptr)
            return -1;
        dst->key = src->key;
        dst->expression = src->expression;
        dst->totals = deep(src->totals);
        dst->results = deep(src->results);
    }
    for (int i = 0; i < other.m_sums.GetCount(); ++i) {
        const auto* src = at<_RQRCCALC_ADDFLD_>(other.m_sums, i);
        auto* dst = static_cast<_RQRCCALC_ADDFLD_*>(m_sums.Add());
        if (dst == nullptr)
            return -1;
        *dst = *src;
        // The assignment above also copied the pointer to the other object's list. It is replaced
        // at once by a list of its own; otherwise both objects would delete the same one.
        dst->values = deep(src->values);
    }
    return result;
}

void CRQrcCALC::clearLists()
{
    // The prepared expressions are matched to m_computed by index alone. If they outlived the
    // list, the computed values of the next one would be evaluated with the old expressions.
    m_valuePrepared.clear();
    m_keys.Init(0);
    m_values.Init(0);
    m_keyDefs.Init(0);
    m_conditions.Init(0);
    m_computed.Init(0);
    m_sums.Init(0);
}

// ---------------------------------------------------------------------------
// Binding

RQRCRPT_CTRLINFO* CRQrcCALC::ctrl() const
{
    // Null while the calculator is not bound to a report. The helpers below pass that null on, so
    // their callers have to test for it.
    return m_report != nullptr ? static_cast<RQRCRPT_CTRLINFO*>(m_report->GetCtrlList().Get(m_reportIndex)) : nullptr;
}

RQRCRPT_SUBATTR* CRQrcCALC::part(int index) const
{
    RQRCRPT_CTRLINFO* info = ctrl();
    return info != nullptr && info->parts != nullptr ? static_cast<RQRCRPT_SUBATTR*>(info->parts->Get(index)) : nullptr;
}

// The totals of the whole report live in the calculator of part 0. For the calculator of any other
// part this is another object, with its own keys, conditions and computed values.
CRQrcCALC* CRQrcCALC::reportCalc() const
{
    RQRCRPT_SUBATTR* report = part(0);
    return report != nullptr ? report->totals : nullptr;
}

_RQRCRPT_DBINFO_* CRQrcCALC::ownData() const
{
    RQRCRPT_SUBATTR* own = part(m_partIndex);
    return own != nullptr ? own->data : nullptr;
}

// The record for references in the report form. Page states, once set, come first and are read
// afresh at each call; without them it is the current record of the report's calculator, and
// failing that this calculator's own.
int CRQrcCALC::mainRecord() const
{
    if (m_pages != nullptr)
        return m_pages[0].record;
    const CRQrcCALC* report = reportCalc();
    return report != nullptr ? report->m_record : m_record;
}

// The members are set before the test because ctrl and part read them. If the report, its control
// entry, part 0 or the named part is missing, the binding is undone by clearing m_report, so later
// lookups find nothing instead of using a half valid binding.
int CRQrcCALC::SetInformation(CRQrcRPT* report, int reportIndex, int partIndex)
{
    m_report = report;
    m_reportIndex = reportIndex;
    m_partIndex = partIndex;
    if (report == nullptr || ctrl() == nullptr || part(0) == nullptr || part(partIndex) == nullptr) {
        m_report = nullptr;
        return -1;
    }
    return 0;
}

// Needs SetInformation first, since m_partIndex selects the entry. The pointer is kept, so the
// array must stay alive and reach at least that index. The part's own record is copied here and
// does not follow later changes in the array, so this has to be called again when the part moves
// to another record.
int CRQrcCALC::SetPageInfo(_RQRCRPT_PAGECTRL_* states)
{
    if (states == nullptr || m_partIndex < 0)
        return -1;
    m_pages = states;
    m_record = states[m_partIndex].record;
    return 0;
}

// ---------------------------------------------------------------------------
// References

int CRQrcCALC::GetExType(const char16_t* keyword)
{
    // Letter case is ignored, so "ts_r" finds TS_R. The first letter and the length are compared
    // before the whole word, which rejects most rows cheaply. An empty or unknown word gives -1.
    if (keyword == nullptr || keyword[0] == 0)
        return -1;
    const std::size_t length = qvr::u16len(keyword);
    const char16_t first = qvr::u16upper(keyword[0]);
    for (const auto& w : kKeywords)
        if (qvr::u16upper(w.word[0]) == first && qvr::u16len(w.word) == length && qvr::u16icmp(keyword, w.word) == 0)
            return w.code;
    return -1;
}

const char16_t* CRQrcCALC::GetExKeyword(int code)
{
    for (const auto& w : kKeywords)
        if (w.code == code)
            return w.word;
    return nullptr;
}

// 0 parsed; 1 a reference that needs no registration; 2 passed over (a
// reference of the part's own data while registering for the report);
// -1 unknown or incomplete.
int CRQrcCALC::parseReference(const CRQcSTR* items, int flag, Reference* out)
{
    // The texts kept in the result are pointers into items, so items has to live as long as the
    // reference is used.
    if (items == nullptr || items->GetCount() == 0)
        return -1;
    *out = Reference{};
    out->code = GetExType(items->Get(0));
    if (out->code < 0)
        return -1;
    const int code = out->code;
    const bool runningSum = code == RQRC_REF_TSA || code == RQRC_REF_TSAE;
    if (!isTotal(code) && !runningSum) {
        // Data references need a field name, and DH needs a text to search for as well. Without
        // them the reference is incomplete and gives -1. References that pass end with 1, because
        // they are answered on demand and the pass stores nothing for them.
        if ((code >= RQRC_REF_DS && code <= RQRC_REF_DH) || (code >= RQRC_REF_DS_R && code <= RQRC_REF_DH_R)) {
            out->fieldName = item(items, 1);
            out->text = item(items, 2);
            if (out->fieldName == nullptr || (baseCode(code) == RQRC_REF_DH && out->text == nullptr))
                return -1;
        }
        return 1;
    }
    const bool partZero = isTotal(code) && isPartZeroForm(code);
    if (flag == 0 && !partZero)
        return 2;
    // Names are looked up in the lists of the calculator that will hold the total. A section that
    // uses a report total therefore means the report's keys, conditions and computed values, even
    // if its own have the same names.
    const CRQrcCALC* owner = partZero ? reportCalc() : this;
    if (owner == nullptr)
        return -1;
    // The position of the following items depends on the code. A count names no value, so its key
    // is item 1 and its condition item 2; for the other totals and running sums the value is item
    // 1, the key item 2 and the condition item 3.
    int next = 1;
    if (baseCode(code) != RQRC_REF_TC) {
        const char16_t* name = item(items, 1);
        if (name == nullptr)
            return -1;
        next = 2;
        if (usesComputedValue(code)) {
            out->field = -1;
            for (int i = 0; i < owner->m_computed.GetCount(); ++i)
                if (qvr::u16cmp(at<_RQRCCALC_VALUEINFO_>(owner->m_computed, i)->name, name) == 0) {
                    out->field = i;
                    break;
                }
            if (out->field < 0)
                return -1;
        } else {
            // A field the data does not have is registered all the same and
            // has no value.
            out->field = CRQrcRPT::GetFieldNo(owner->ownData(), name);
            if (out->field < 0)
                out->field = -1;
        }
    }
    if (const char16_t* key = item(items, next); key != nullptr && key[0] != 0) {
        out->key = -1;
        for (int i = 0; i < owner->m_keyDefs.GetCount(); ++i)
            if (qvr::u16cmp(at<_RQRCCALC_KEYDEF_>(owner->m_keyDefs, i)->name, key) == 0) {
                // Key 0 is the whole data, so the first definition becomes key 1.
                // CreateTotalInformation builds m_keys with the same shift, and the two have to
                // stay in step.
                out->key = i + 1;
                break;
            }
        if (out->key < 0)
            return -1;
    }
    // There are three cases: no item leaves the total without a condition, an empty item takes the
    // first condition of the list, and a name has to be found. An empty item with no conditions
    // defined fails, just as an unknown name does.
    if (const char16_t* condition = item(items, next + 1); condition != nullptr) {
        out->condition = -1;
        if (condition[0] == 0) {
            if (owner->m_conditions.GetCount() > 0)
                out->condition = 0;
        } else {
            for (int i = 0; i < owner->m_conditions.GetCount(); ++i)
                if (qvr::u16cmp(at<_RQRCCALC_CONDINFO_>(owner->m_conditions, i)->name, condition) == 0) {
                    out->condition = i;
                    break;
                }
        }
        if (out->condition < 0)
            return -1;
    }
    return 0;
}

// Gives each distinct total one place in its key's list, however many expressions use it. That
// place is also the total's offset among the values stored for a group, so nothing may be added,
// removed or reordered once the pass has begun. A reference whose key does not exist is passed
// over with 0; -1 is kept for lack of memory.
int CRQrcCALC::registerReference(const Reference& ref)
{
    if (isTotal(ref.code)) {
        // The report's totals over its own data live in its calculator only.
        if (isPartZeroForm(ref.code) && m_partIndex != 0)
            return 0;
        const _RQRCCALC_KEYINFO_* key = keyInfo(ref.key);
        if (key == nullptr)
            return 0;
        for (int i = 0; i < key->totals->GetCount(); ++i) {
            const auto* t = at<_RQRCCALC_SUBINFO_>(*key->totals, i);
            if (t->code == ref.code && t->field == ref.field && t->condition == ref.condition && t->key == ref.key)
                return 0;
        }
        auto* t = static_cast<_RQRCCALC_SUBINFO_*>(key->totals->Add());
        if (t == nullptr)
            return failAlloc();
        *t = {ref.code, ref.field, ref.condition, ref.key, RQCCALC_EMPTY};
        return 0;
    }
    for (int i = 0; i < m_sums.GetCount(); ++i) {
        const auto* s = at<_RQRCCALC_ADDFLD_>(m_sums, i);
        if (s->code == ref.code && s->field == ref.field && s->condition == ref.condition && s->key == ref.key)
            return 0;
    }
    // Tested before the list is created, so that leaving here has nothing to release.
    if (keyInfo(ref.key) == nullptr)
        return 0;
    auto* values = new (std::nothrow) CRQcVAR;
    if (values == nullptr)
        return failAlloc();
    values->SetElementSize(static_cast<int>(sizeof(double)));
    auto* s = static_cast<_RQRCCALC_ADDFLD_*>(m_sums.Add());
    // Until the element exists the new list belongs to this method and has to be deleted by hand.
    // Once stored in the element, it is released by freeAddFld.
    if (s == nullptr) {
        delete values;
        return failAlloc();
    }
    *s = {ref.code, ref.field, ref.condition, ref.key, RQCCALC_EMPTY, values};
    return 0;
}

// Finds the references in one expression and registers those that need stored values. An
// expression that cannot be split, or a reference that cannot be parsed, is no error at this stage
// and is passed over. Only lack of memory stops the scan.
int CRQrcCALC::registerExpression(const char16_t* expression, int flag, CRQcCALC& tokenizer)
{
    if (expression == nullptr || expression[0] == 0)
        return 0;
    CRQcSTR* elements = tokenizer.GetElements(expression);
    if (elements == nullptr)
        return 0;
    CRQcSTR tokens;
    // The tokenizer is used again for each bracketed token, so the loop works on a copy of the
    // element list.
    if (tokens.Assign(*elements) != 0)
        return failAlloc();
    CRQcSTR items;
    for (int i = 0; i < tokens.GetCount(); ++i) {
        const char16_t* token = tokens.Get(i);
        if (token == nullptr || token[0] != u'[')
            continue;
        // The list is reused for all tokens and has to be emptied, or items of the previous
        // reference could be read as part of this one.
        items.Init(0);
        if (tokenizer.GetValueEx(token, &items) == nullptr)
            continue;
        Reference ref;
        if (parseReference(&items, flag, &ref) == 0 && registerReference(ref) != 0)
            return -1;
    }
    return 0;
}

// Visits every place of a node where an expression may refer to a total: its condition, its items
// with their conditions, calculations and chart strings, and the same for its units. A new kind of
// expression has to be added here, since a total that is not registered before the pass gets no
// value and answerReference then fails for it.
int CRQrcCALC::registerNode(const CRQcATTR* node, int flag)
{
    CRQcCALC tokenizer;
    auto condition = [&](const CRQcATTR* owner) {
        return registerExpression(CRQrcRPT::SearchCondition(node, rqrc::textOf(owner, RQRC_CONDITION)), flag, tokenizer);
    };
    auto items = [&](const CRQcATTR* owner) {
        CRQcATTRL* list = rqrc::listOf(owner, RQRC_LIST_ITEMS);
        for (int i = 0; list != nullptr && i < list->GetCount(); ++i) {
            CRQcATTR* it = list->Get(i);
            if (it == nullptr)
                continue;
            if (condition(it) != 0 || registerExpression(rqrc::textOf(it, RQRC_ITEM_CALCULATION), flag, tokenizer) != 0)
                return -1;
            int kind = 0;
            if (it->GetI(RQRC_ITEM_KIND, &kind) == 0 && kind == RQRC_ITEM_KIND_CHART) {
                CRQcSTR chart;
                if (CRQcGRAPH::sGetCalcStrings(it, &chart) == 1)
                    for (int k = 0; k < chart.GetCount(); ++k)
                        if (registerExpression(chart.Get(k), flag, tokenizer) != 0)
                            return -1;
            }
        }
        return 0;
    };
    if (condition(node) != 0 || items(node) != 0)
        return -1;
    CRQcATTRL* units = rqrc::listOf(node, RQRC_LIST_UNITS);
    for (int i = 0; units != nullptr && i < units->GetCount(); ++i) {
        const CRQcATTR* unit = units->Get(i);
        if (unit != nullptr && (condition(unit) != 0 || items(unit) != 0))
            return -1;
    }
    return 0;
}


namespace {
// The plain and the report forms are two separate ranges of codes, so both have to be tested.
bool isDataReference(int code)
{
    return (code >= RQRC_REF_DS && code <= RQRC_REF_DH) || (code >= RQRC_REF_DS_R && code <= RQRC_REF_DH_R);
}
}  // namespace

// Parses with flag 1, so references to the part's own totals are not passed over. For data
// references it also looks up the data and the field number, which spares that search on every
// record. For the rest data stays null and field -1.
int CRQrcCALC::resolveReference(const CRQcSTR* items, Resolved* out)
{
    out->parsed = parseReference(items, 1, &out->ref);
    out->data = nullptr;
    out->field = -1;
    if (out->parsed >= 0 && isDataReference(out->ref.code)) {
        RQRCRPT_SUBATTR* owner = part(isPartZeroForm(out->ref.code) ? 0 : m_partIndex);
        out->data = owner != nullptr ? owner->data : nullptr;
        out->field = CRQrcRPT::GetFieldNo(out->data, out->ref.fieldName);
    }
    return out->parsed;
}

int CRQrcCALC::OnAnalysisValueEx(int node, const CRQcSTR* items)
{
    // While the totals are made, the keys, conditions, computed values
    // and data stay as they are, so a reference of a prepared expression
    // is parsed once.
    Memo* memo = m_refStamp != 0 ? OperandMemo() : nullptr;
    // The stamp ties a remembered index to the pass that made it. Once a pass ends m_resolved is
    // emptied, so an index from an earlier pass would point to nothing or to another reference.
    // Outside a pass m_refStamp is 0, and each reference is parsed again.
    if (memo != nullptr && memo->stamp == m_refStamp && memo->value >= 0 &&
        static_cast<std::size_t>(memo->value) < m_resolved.size())
        return answerReference(node, m_resolved[static_cast<std::size_t>(memo->value)]);
    Resolved resolved;
    resolveReference(items, &resolved);
    if (memo != nullptr) {
        try {
            m_resolved.push_back(resolved);
            // The memo is filled only after the entry is really in the list. If push_back fails,
            // it keeps its old stamp and is not taken for valid.
            memo->stamp = m_refStamp;
            memo->value = static_cast<std::int64_t>(m_resolved.size() - 1);
        } catch (const std::bad_alloc&) {
            // answered all the same, parsed again next time
        }
    }
    return answerReference(node, resolved);
}

// The value a data reference of code gives for a field's text (NULL: no
// text); searched is the text DH counts.
CRQrcCALC::Operand CRQrcCALC::dataOperand(int code, const char16_t* text, const char16_t* searched)
{
    Operand value;
    // The form digit is removed first: the caller has already read the text from the right data
    // and record, so both forms of a reference are treated alike from here on.
    switch (baseCode(code)) {
    case RQRC_REF_DS:
        value.isText = true;
        value.text = text != nullptr ? text : u"";
        break;
    case RQRC_REF_DN:
        value.number = rqatoi(text);
        break;
    case RQRC_REF_DL:
        value.number = static_cast<double>(text != nullptr ? qvr::u16len(text) : 0);
        break;
    default:
        value.number = static_cast<double>(rqcsSearch(text, searched));
        break;
    }
    return value;
}

// Turns a condition made of an operand, a comparison and an operand into a form that
// conditionValue can answer without the evaluator. False does not mean that the condition is
// wrong, only that it has another shape; the caller then prepares it for the evaluator.
bool CRQrcCALC::compileCondition(const char16_t* expression, CompiledCondition* out)
{
    // Cleared first and set only at the very end, so an attempt that stops halfway is never used.
    out->compiled = false;
    // Only this class's own hooks are known to answer as below.
    if (typeid(*this) != typeid(CRQrcCALC) || expression == nullptr || expression[0] == 0)
        return false;
    CRQcSTR* elements = GetElements(expression);
    if (elements == nullptr || elements->GetCount() != 3)
        return false;
    CRQcSTR tokens;
    // Both GetValueEx and CalcExpression are called on this same object below, so the tokens are
    // copied before that.
    if (tokens.Assign(*elements) != 0)
        return false;
    static const struct {
        const char16_t* text;
        int op;
    } kComparisons[] = {
        {u"=", RQCCALC_OP_EQ}, {u"!=", RQCCALC_OP_NE}, {u"<", RQCCALC_OP_LT},
        {u"<=", RQCCALC_OP_LE}, {u">", RQCCALC_OP_GT}, {u">=", RQCCALC_OP_GE},
    };
    out->op = 0;
    for (const auto& c : kComparisons)
        if (tokens.Get(1) != nullptr && qvr::u16cmp(tokens.Get(1), c.text) == 0)
            out->op = c.op;
    if (out->op == 0)
        return false;
    for (int i = 0; i < 2; ++i) {
        const char16_t* token = tokens.Get(i * 2);
        if (token == nullptr || token[0] == 0)
            return false;
        Resolved& ref = out->ref[i];
        ref = Resolved{};
        if (token[0] == u'[') {
            // A field of the part's own data on the current record; any
            // other reference, or one that does not resolve, is left to
            // the evaluator.
            CRQcSTR& items = out->items[i];
            // The items are kept in the compiled condition because the reference points into them,
            // for example to the text DH searches for. A local list would be gone by the time the
            // records are read.
            items.Init(0);
            if (GetValueEx(token, &items) == nullptr || resolveReference(&items, &ref) != 1 ||
                !isDataReference(ref.ref.code) || isPartZeroForm(ref.ref.code) || ref.data == nullptr || ref.field < 0)
                return false;
            continue;
        }
        // A quoted text or a number: what the evaluator makes of it alone
        // is what it makes of it in the comparison.
        if (token[0] != u'"' && !(token[0] >= u'0' && token[0] <= u'9'))
            return false;
        // The constant is evaluated once, here. Anything but a number or a text is refused, so
        // conditionValue has just two kinds of operand to deal with.
        const _RQCCALC_ r = CalcExpression(token);
        if (r.error != 0 || (r.type != RQCCALC_TYPE_NUMBER && r.type != RQCCALC_TYPE_STRING))
            return false;
        Operand& constant = out->constant[i];
        constant = Operand{};
        if (r.type == RQCCALC_TYPE_STRING) {
            try {
                // The text is copied because the result belongs to the evaluator, which goes on to
                // other expressions.
                out->texts[i] = r.text != nullptr ? r.text : u"";
            } catch (const std::bad_alloc&) {
                return false;
            }
            constant.isText = true;
        } else {
            constant.number = r.value.d;
        }
    }
    // A negative code marks a side as a constant. Its text points into out->texts of the same
    // object, so a copied condition would still point at the texts of the first one.
    for (int i = 0; i < 2; ++i)
        if (out->constant[i].isText && out->ref[i].ref.code < 0)
            out->constant[i].text = out->texts[i].c_str();
    out->compiled = true;
    return true;
}

// The compiled condition on the current record, as the evaluator gives it
// (1 true; 0 false, and for operands of different types or an order of
// texts, which the evaluator refuses). row, when given, is the cached row
// of the current record of data.
int CRQrcCALC::conditionValue(const CompiledCondition& condition, const _RQRCRPT_DBINFO_* data, const CRQcSTR* row)
{
    Operand value[2];
    for (int i = 0; i < 2; ++i) {
        const Resolved& ref = condition.ref[i];
        // A negative code means that no reference was parsed for this side, so the constant is
        // used.
        if (ref.ref.code < 0) {
            value[i] = condition.constant[i];
            continue;
        }
        // The cached row is used only if the reference reads the same data as the row. Other data
        // is read through Get at m_record, which the pass has already moved to the current record.
        // A column beyond the end of the row gives null.
        const char16_t* text = row != nullptr && ref.data == data
                                   ? (ref.field < row->GetCount() ? row->Get(ref.field) : nullptr)
                                   : CRQrcRPT::Get(ref.data, ref.field, m_record);
        value[i] = dataOperand(ref.ref.code, text, ref.ref.text);
    }
    // A text and a number are never compared, so even "!=" between them gives 0.
    if (value[0].isText != value[1].isText)
        return 0;
    const int op = condition.op;
    // Equality is decided before the test for EMPTY below, so EMPTY = EMPTY gives 1, while EMPTY
    // <= EMPTY gives 0. For "!=" on unequal values both sides of the comparison are false, and the
    // result is 1.
    if (op == RQCCALC_OP_EQ || op == RQCCALC_OP_NE) {
        const bool equal = value[0].isText ? qvr::u16cmp(value[0].text, value[1].text) == 0
                                           : value[0].number == value[1].number;
        return (op == RQCCALC_OP_EQ) == equal ? 1 : 0;
    }
    if (value[0].isText)
        return 0;
    const double a = value[0].number, b = value[1].number;
    if (a == RQCCALC_EMPTY || b == RQCCALC_EMPTY)
        return 0;  // ordered comparisons with EMPTY are false
    switch (op) {
    case RQCCALC_OP_LT: return a < b ? 1 : 0;
    case RQCCALC_OP_LE: return a <= b ? 1 : 0;
    case RQCCALC_OP_GT: return a > b ? 1 : 0;
    default: return a >= b ? 1 : 0;
    }
}

// Chooses the source by the kind of code: stored totals, running sums, a field of the data, the
// page counters, the date or the scale text. It returns -1 when there is no such value. A total
// that is present but EMPTY is passed on as a value, not as a failure.
int CRQrcCALC::answerReference(int node, const Resolved& resolved)
{
    const Reference& ref = resolved.ref;
    const int parsed = resolved.parsed;
    if (parsed < 0 || parsed == 2)
        return -1;
    const int code = ref.code;
    if (isTotal(code)) {
        CRQrcCALC* owner = isPartZeroForm(code) ? reportCalc() : this;
        if (owner == nullptr)
            return -1;
        // The report form looks for the group holding the main record in the report's calculator,
        // and the plain form for the group holding this part's own record. A record of one data
        // used with the groups of the other would select an unrelated group.
        const int record = isPartZeroForm(code) ? mainRecord() : m_record;
        // Serves only as a search key: code, field, condition and key have to equal those of the
        // registered total, which they do because parseReference made both.
        _RQRCCALC_SUBINFO_ total{code, ref.field, ref.condition, ref.key, 0};
        double value = RQCCALC_EMPTY;
        if (owner->GetTotalValue(&total, record, &value) != 0)
            return -1;
        return SetValue(node, value);
    }
    if (code == RQRC_REF_TSA || code == RQRC_REF_TSAE) {
        _RQRCCALC_ADDFLD_ sum{code, ref.field, ref.condition, ref.key, 0, nullptr};
        double value = RQCCALC_EMPTY;
        if (GetAddFldValue(&sum, m_record, &value) != 0)
            return -1;
        return SetValue(node, value);
    }
    if (isDataReference(code)) {
        const bool partZero = isPartZeroForm(code);
        _RQRCRPT_DBINFO_* data = resolved.data;
        const int field = resolved.field;
        // A data reference to an unknown field fails here, whereas a total over an unknown field
        // is registered and simply stays EMPTY.
        if (data == nullptr || field < 0)
            return -1;
        const Operand value = dataOperand(code, CRQrcRPT::Get(data, field, partZero ? mainRecord() : m_record), ref.text);
        return value.isText ? SetValue(node, value.text) : SetValue(node, value.number);
    }
    if ((code >= RQRC_REF_PM && code <= RQRC_REF_PC_SG) || (code >= RQRC_REF_RM && code <= RQRC_REF_RC_SG)) {
        RQRCRPT_CTRLINFO* info = ctrl();
        if (info == nullptr)
            return -1;
        const int value = m_report->GetPageInfo(code, info, m_partIndex);
        if (value < 0)
            return -1;
        return SetValue(node, static_cast<double>(value));
    }
    if (code == RQRC_REF_DATE_NOW) {
        if (m_report == nullptr)
            return -1;
        // A date text set in the report takes precedence over the clock and is given as it stands,
        // without being reformatted.
        const char16_t* fixed = m_report->GetDateTime().GetS();
        if (fixed != nullptr && fixed[0] != 0)
            return SetValue(node, fixed);
        const RQcDateTime now = localNow();
        char16_t text[64];
        // The numbers are not padded, so a time early on 5 January 2024 reads like 2024/1/5 9:3:7.
        qvr::u16snprintf(text, 64, u"%d/%d/%d %d:%d:%d", now.year, now.month, now.day, now.hour, now.minute,
                         now.second);
        return SetValue(node, text);
    }
    if (code == RQRC_REF_SCALE_INFO)
        return SetValue(node, m_scaleText != nullptr ? m_scaleText : u"");
    return -1;  // date keys belong to key expressions
}

// ---------------------------------------------------------------------------
// Totals

const _RQRCCALC_KEYINFO_* CRQrcCALC::keyInfo(int key) const
{
    return key >= 0 ? at<_RQRCCALC_KEYINFO_>(m_keys, key) : nullptr;
}

// Each computed value remembers its result for the last record asked for, so several totals over
// the same value evaluate it once per record. The memory is keyed by the record number alone and
// is valid only for the data the list was made for. Errors and results that are not numbers become
// EMPTY and are remembered too.
double CRQrcCALC::computedValue(int index, int record)
{
    auto* value = at<_RQRCCALC_VALUEINFO_>(m_computed, index);
    if (value == nullptr)
        return RQCCALC_EMPTY;
    if (value->cachedRecord == record)
        return value->cached;
    if (!m_valueCalc) {
        m_valueCalc.reset(new (std::nothrow) CRQrcCALC_DBNUM);
        if (!m_valueCalc)
            return RQCCALC_EMPTY;
    }
    // Each computed value is read once for the evaluator.
    CRQcCALC::Prepared* prepared = nullptr;
    try {
        // The slots correspond to m_computed by index and are created on first use. When an
        // expression cannot be prepared its slot stays empty, and the value is evaluated from its
        // text instead.
        if (m_valuePrepared.size() < static_cast<std::size_t>(m_computed.GetCount()))
            m_valuePrepared.resize(static_cast<std::size_t>(m_computed.GetCount()));
        auto& slot = m_valuePrepared[static_cast<std::size_t>(index)];
        if (!slot) {
            auto made = std::make_unique<CRQcCALC::Prepared>();
            if (m_valueCalc->Prepare(value->expression, made.get()) == 0)
                slot = std::move(made);
        }
        prepared = slot.get();
    } catch (const std::bad_alloc&) {
        prepared = nullptr;  // evaluated from its text
    }
    double result = RQCCALC_EMPTY;
    // During a pass m_passData already holds the part's data, which saves looking it up through
    // the report for every record. At other times ownData finds it.
    if (m_valueCalc->SetRecord(m_passData != nullptr ? m_passData : ownData(), record) == 0) {
        const _RQCCALC_ r = prepared != nullptr ? m_valueCalc->CalcExpression(*prepared)
                                                : m_valueCalc->CalcExpression(value->expression);
        if (r.error == 0 && r.type == RQCCALC_TYPE_NUMBER)
            result = r.value.d;
    }
    value->cached = result;
    value->cachedRecord = record;
    return result;
}

// Returns the value that a total takes from one record. *skip is set only when a field has no text
// at all, and the record is then left out altogether. EMPTY without skip still reaches accumulate,
// where a count takes it in.
double CRQrcCALC::totalInput(int code, int field, int record, const CRQcSTR* row, bool* skip)
{
    *skip = false;
    // This covers counts without a value and fields that the data does not have. skip stays false,
    // so a count still counts the record, while sums, maxima and minima ignore the EMPTY.
    if (field < 0)
        return RQCCALC_EMPTY;
    if (usesComputedValue(code))
        return computedValue(field, record);
    // Several totals read the same field: its number is read once a record.
    if (static_cast<std::size_t>(field) < m_fieldNumbers.size()) {
        const FieldNumber& number = fieldNumber(&m_fieldNumbers[static_cast<std::size_t>(field)], field, record, row);
        *skip = number.missing;
        return number.value;
    }
    // Fields outside the table, or calls while no pass has set it up, use a local entry. Its
    // record of -1 makes fieldNumber read the text.
    FieldNumber number{-1, false, 0.0};
    fieldNumber(&number, field, record, row);
    *skip = number.missing;
    return number.value;
}

// Reads the number again only when the entry holds another record. A row that is passed in has to
// be the row of record, since nothing here can check it. The returned reference is the entry
// itself, so it changes when the entry is used for another record.
const CRQrcCALC::FieldNumber& CRQrcCALC::fieldNumber(FieldNumber* number, int field, int record, const CRQcSTR* row)
{
    if (number->record != record) {
        const char16_t* text = row != nullptr ? (field < row->GetCount() ? row->Get(field) : nullptr)
                                              : CRQrcRPT::Get(m_passData != nullptr ? m_passData : ownData(), field, record);
        *number = {record, text == nullptr, text != nullptr ? rqatoi(text) : RQCCALC_EMPTY};
    }
    return *number;
}

// Reads the condition's result from its value member and does not evaluate it. The conditions of
// the current record must therefore be worked out before any total takes that record in.
int CRQrcCALC::addRecord(_RQRCCALC_SUBINFO_* total, int record, const CRQcSTR* row)
{
    if (total->condition >= 0) {
        const auto* condition = at<_RQRCCALC_CONDINFO_>(m_conditions, total->condition);
        if (condition == nullptr || condition->value == 0)
            return 0;
    }
    bool skip = false;
    const double value = totalInput(total->code, total->field, record, row, &skip);
    if (!skip)
        accumulate(kindOf(total->code), &total->value, value);
    return 0;
}

// Builds everything the lookups use, in a fixed order: definitions, keys, registration of
// references, then one pass over the records. It needs SetInformation first, because the part
// index and the data are found through the binding. A null part or one that IsDbLink reports as
// linked leaves the lists empty and gives 0. After an error the lists may be partly filled. The
// pass leaves m_record on the last record it reached, so a position has to be set again before
// drawing.
int CRQrcCALC::CreateTotalInformation(RQRCRPT_SUBATTR* own)
{
    clearLists();
    if (own == nullptr || CRQrcRPT::IsDbLink(own) != 0)
        return 0;
    const CRQcATTR* node = own->node;
    // The definitions have to be complete before registerNode runs, because parseReference looks
    // up the names of keys, conditions and computed values in them.
    if (copyPairs<_RQRCCALC_KEYDEF_>(node, RQRC_KEYS, m_keyDefs, [](_RQRCCALC_KEYDEF_&) {}) != 0 ||
        copyPairs<_RQRCCALC_CONDINFO_>(node, RQRC_TOTAL_CONDITIONS, m_conditions,
                                       [](_RQRCCALC_CONDINFO_& c) { c.value = 0; }) != 0 ||
        copyPairs<_RQRCCALC_VALUEINFO_>(node, RQRC_COMPUTED_VALUES, m_computed, [](_RQRCCALC_VALUEINFO_& v) {
            v.cached = RQCCALC_EMPTY;
            v.cachedRecord = -1;
        }) != 0)
        return -1;
    // Runs up to and including the number of definitions, as key 0 has none: two definitions make
    // keys 0, 1 and 2, and key 2 takes its expression from definition 1. Key 0 has no expression
    // and so forms a single group.
    for (int i = 0; i <= m_keyDefs.GetCount(); ++i) {
        auto* key = static_cast<_RQRCCALC_KEYINFO_*>(m_keys.Add());
        if (key == nullptr)
            return failAlloc();
        key->key = i;
        key->expression = i == 0 ? nullptr : at<_RQRCCALC_KEYDEF_>(m_keyDefs, i - 1)->expression;
        key->totals = new (std::nothrow) CRQcVAR;
        key->results = new (std::nothrow) CRQcVAR;
        if (key->totals == nullptr || key->results == nullptr)
            return failAlloc();
        key->totals->SetElementSize(static_cast<int>(sizeof(_RQRCCALC_SUBINFO_)));
        key->results->SetElementSize(static_cast<int>(sizeof(_RQRCCALC_RESULTINFO_)));
    }

    // The references of the part itself; the report also takes those of its
    // sections that ask for the report's own totals.
    if (registerNode(node, 1) != 0)
        return -1;
    if (m_partIndex == 0) {
        CRQcATTRL* sections = rqrc::listOf(node, RQRC_LIST_SECTIONS);
        for (int i = 0; sections != nullptr && i < sections->GetCount(); ++i)
            if (const CRQcATTR* section = sections->Get(i); section != nullptr && registerNode(section, 0) != 0)
                return -1;
    }

    _RQRCRPT_DBINFO_* data = own->data;
    const int count = CRQrcRPT::GetRecordCount(data);
    const int keys = m_keys.GetCount();
    // The key texts of the record after the current one, kept for the
    // next record, so that each key is evaluated once per record. A key
    // the compiled form does not take is read once for the key evaluator.
    struct KeyCache {
        // Chooses between the two forms: program is used when this is true, prepared otherwise.
        // record, got and text remember a key text that was evaluated one record ahead; a record
        // of -1 means that there is none yet.
        bool compiled = false;
        CompiledKey program;
        CRQcCALC::Prepared prepared;
        int record = -1;
        int got = 0;  // as KeyText gives
        std::u16string text;
    };
    std::unique_ptr<KeyCache[]> cache(new (std::nothrow) KeyCache[static_cast<std::size_t>(keys)]);
    if (!cache)
        return failAlloc();
    CRQrcCALC_DBKEY keyCalc;
    CRQcS evaluated;
    // Starts at 1 because key 0 has no expression to read.
    for (int w = 1; w < keys; ++w) {
        const char16_t* expression = at<_RQRCCALC_KEYINFO_>(m_keys, w)->expression;
        KeyCache& k = cache[static_cast<std::size_t>(w)];
        if (expression != nullptr && expression[0] != 0)
            k.compiled = k.program.compile(expression, data);
        if (!k.compiled && keyCalc.Prepare(expression, &k.prepared) != 0)
            return failAlloc();
    }
    // Hides which of the two forms a key has. Both give 1 for a text and a negative number for a
    // failure, so the comparison in the pass does not depend on the form.
    auto keyText = [&](int w, int record, std::u16string& out) {
        KeyCache& k = cache[static_cast<std::size_t>(w)];
        if (k.compiled)
            return k.program.text(data, record, out);
        const int got = keyCalc.KeyText(data, k.prepared, record, evaluated);
        out = evaluated.GetS() != nullptr ? evaluated.GetS() : u"";
        return got;
    };
    std::u16string current;

    // The total conditions, read once; their references parsed once (the
    // lists they name stay as they are until the pass ends).
    const int conditionCount = m_conditions.GetCount();
    std::unique_ptr<CRQcCALC::Prepared[]> conditions(
        new (std::nothrow) CRQcCALC::Prepared[static_cast<std::size_t>(conditionCount > 0 ? conditionCount : 1)]);
    if (!conditions)
        return failAlloc();
    std::unique_ptr<CompiledCondition[]> compiled(
        new (std::nothrow) CompiledCondition[static_cast<std::size_t>(conditionCount > 0 ? conditionCount : 1)]);
    if (!compiled)
        return failAlloc();
    for (int c = 0; c < conditionCount; ++c) {
        const char16_t* expression = at<_RQRCCALC_CONDINFO_>(m_conditions, c)->expression;
        // Each condition ends up in exactly one of the two arrays. The compiled flag tells the
        // pass which one to use.
        if (!compileCondition(expression, &compiled[static_cast<std::size_t>(c)]) &&
            Prepare(expression, &conditions[static_cast<std::size_t>(c)]) != 0)
            return failAlloc();
    }
    // The destructor runs on every way out, including the error returns inside the loop. The
    // pointer to the data, the field numbers and the parsed references thus never remain in use
    // after the pass.
    struct PassScope {
        CRQrcCALC& calc;
        ~PassScope()
        {
            calc.m_refStamp = 0;
            calc.m_resolved.clear();
            calc.m_passData = nullptr;
            calc.m_fieldNumbers.clear();
        }
    } scope{*this};
    // A new stamp makes indexes remembered in an earlier pass invalid, and turns on the reuse of
    // parsed references in OnAnalysisValueEx.
    m_refStamp = NewMemoStamp();
    m_passData = ownData();
    try {
        // There is one entry for each field, and a negative count becomes 0. The steps below keep
        // pointers into this vector, so it must not grow or shrink until the pass has ended.
        m_fieldNumbers.assign(static_cast<std::size_t>(std::max(CRQrcRPT::GetFieldCount(m_passData), 0)),
                              FieldNumber{-1, false, 0.0});
    } catch (const std::bad_alloc&) {
        return failAlloc();
    }

    // Each key with its totals (their lists stay as they are while the
    // pass runs) and whether running sums go with it.
    // A total as the pass takes in its records: the value of its condition
    // (NULL: none), and the number of its field when it reads one of the
    // data's fields (NULL: the total reads through totalInput).
    struct TotalStep {
        _RQRCCALC_SUBINFO_* total;
        TotalKind kind;
        const std::int32_t* condition;
        FieldNumber* number;
    };
    struct KeyTotals {
        _RQRCCALC_KEYINFO_* key;
        std::vector<TotalStep> steps;
        bool sums;
        bool breaks;  // after the current record
    };
    static const std::int32_t kNever = 0;  // a condition that does not exist
    std::vector<KeyTotals> perKey;
    FieldDiff fieldDiff;
    try {
        perKey.reserve(static_cast<std::size_t>(keys));
        for (int w = 0; w < keys; ++w) {
            KeyTotals k{at<_RQRCCALC_KEYINFO_>(m_keys, w), {}, false, false};
            for (int i = 0; i < k.key->totals->GetCount(); ++i) {
                auto* total = at<_RQRCCALC_SUBINFO_>(*k.key->totals, i);
                TotalStep step{total, kindOf(total->code), nullptr, nullptr};
                if (total->condition >= 0) {
                    auto* condition = at<_RQRCCALC_CONDINFO_>(m_conditions, total->condition);
                    // The step points straight at the condition's result, which the pass
                    // overwrites for each record. A condition number without an entry points at a
                    // constant 0, so its total takes in nothing but still gets its place among the
                    // values.
                    step.condition = condition != nullptr ? &condition->value : &kNever;
                }
                // Computed values are left out because their field number is an index into another
                // list. They keep a null pointer and go through totalInput.
                if (total->field >= 0 && !usesComputedValue(total->code) &&
                    static_cast<std::size_t>(total->field) < m_fieldNumbers.size())
                    step.number = &m_fieldNumbers[static_cast<std::size_t>(total->field)];
                k.steps.push_back(step);
            }
            // Notes once whether any running sum belongs to this key, so the pass need not search
            // the list for keys that have none.
            for (int s = 0; s < m_sums.GetCount(); ++s)
                k.sums = k.sums || at<_RQRCCALC_ADDFLD_>(m_sums, s)->key == w;
            perKey.push_back(std::move(k));
        }
    } catch (const std::bad_alloc&) {
        return failAlloc();
    }

    // For each record the order is fixed: load the row, evaluate the conditions, decide where
    // every key breaks, then take in the values and store what has ended. The totals need the
    // results of both earlier steps.
    for (int t = 0; t < count; ++t) {
        // (the row of t is in the cache exactly when GetCashRow gives it;
        // mostly it is, loaded with the previous record's keys)
        const CRQcSTR* conditionRow = CRQrcRPT::GetCashRow(data, t);
        if (conditionRow == nullptr && CRQrcRPT::SetCash(data, t) == 0)
            conditionRow = CRQrcRPT::GetCashRow(data, t);
        if (conditionRow == nullptr) {
            RQcSetError("rqrccalc", __LINE__, RQC_ERR_GENERAL, u"totals: record %d cannot be read", t);
            return -1;
        }
        // References inside conditions are answered for m_record, so it has to move before any
        // condition is evaluated.
        m_record = t;
        for (int c = 0; c < conditionCount; ++c) {
            auto* condition = at<_RQRCCALC_CONDINFO_>(m_conditions, c);
            if (compiled[static_cast<std::size_t>(c)].compiled) {
                condition->value = conditionValue(compiled[static_cast<std::size_t>(c)], data, conditionRow);
                continue;
            }
            const _RQCCALC_ r = CalcExpression(conditions[static_cast<std::size_t>(c)]);
            // An error or a result that is not a truth value counts as false, so the totals under
            // this condition leave the record out.
            condition->value = r.error == 0 && r.type == RQCCALC_TYPE_BOOL ? r.value.n : 0;
        }
        bool forced = false;
        // The rows of t and t + 1, loaded (as a key's evaluation on t + 1
        // loads it) when a compiled key first asks for them.
        const CRQcSTR* rows[2] = {nullptr, nullptr};
        int rowsState = 0;  // 0 not asked yet, 1 both cached, -1 not both
        auto cachedRows = [&] {
            if (rowsState == 0) {
                // The next row is loaded first, and only then are both rows asked for, because
                // loading may change what the cache holds. If either is missing, the state becomes
                // -1 and the key texts are built and compared instead.
                rowsState = CRQrcRPT::SetCash(data, t + 1) == 0 && (rows[0] = CRQrcRPT::GetCashRow(data, t)) != nullptr &&
                                    (rows[1] = CRQrcRPT::GetCashRow(data, t + 1)) != nullptr
                                ? 1
                                : -1;
            }
            return rowsState == 1;
        };
        fieldDiff = FieldDiff{};
        // Where each key breaks after t, the keys in order.
        for (int w = 0; w < keys; ++w) {
            const _RQRCCALC_KEYINFO_* key = perKey[static_cast<std::size_t>(w)].key;
            bool breaks;
            // A break of key 0 or key 1 also ends the group of key 2, even if its own text stays
            // the same. If key 1 goes from A to B while key 2 stays x, key 2 still breaks. Keys
            // from 3 on break by their own texts alone. This works only because the keys are
            // visited in ascending order.
            if (w <= 2 && forced) {
                breaks = true;
            } else if (t + 1 >= count) {
                breaks = true;
            } else if (key->expression == nullptr || key->expression[0] == 0) {
                breaks = false;  // an empty key breaks only at the ends of the data
            } else if (cache[static_cast<std::size_t>(w)].compiled && cachedRows()) {
                // Both records in the cache: their texts compared in place.
                breaks = !cache[static_cast<std::size_t>(w)].program.same(*rows[0], *rows[1], &fieldDiff);
            } else {
                KeyCache& k = cache[static_cast<std::size_t>(w)];
                int got;
                // The text of t was made while t - 1 was handled, so it is taken over by a swap
                // without copying. When that step was skipped, as after a forced break, the record
                // does not match and the text is evaluated now.
                if (k.record == t) {
                    got = k.got;
                    current.swap(k.text);
                } else {
                    got = keyText(w, t, current);
                }
                k.got = keyText(w, t + 1, k.text);
                k.record = t + 1;
                // A key that could not be read on either record does not end the group. Otherwise
                // the texts are compared when both exist, and going from text to no text, or back,
                // is a break.
                if (got < 0 || k.got < 0)
                    breaks = false;
                else if (got == 1 && k.got == 1)
                    breaks = current != k.text;
                else
                    breaks = got != k.got;  // text against no text
            }
            if (breaks && w <= 1)
                forced = true;
            perKey[static_cast<std::size_t>(w)].breaks = breaks;
        }
        // The totals' fields are read from the row of t (the totals read
        // the part's own data, the data the pass goes through).
        const CRQcSTR* row = m_passData != data ? nullptr : rowsState == 1 ? rows[0] : CRQrcRPT::GetCashRow(data, t);
        for (int w = 0; w < keys; ++w) {
            const KeyTotals& k = perKey[static_cast<std::size_t>(w)];
            if (k.breaks) {
                auto* result = static_cast<_RQRCCALC_RESULTINFO_*>(k.key->results->Add());
                if (result == nullptr)
                    return failAlloc();
                result->last = t;
                // Taken before the group's totals are appended, so it is the index of the first of
                // them. With 6 values stored, a key with two totals that breaks at record 4 notes
                // {4, 6} and fills places 6 and 7. The totals of one key have to follow each other
                // without gaps, as GetTotalValue adds the total's offset to this index.
                result->valueIndex = m_values.GetCount();
            }
            for (int s = 0; k.sums && s < m_sums.GetCount(); ++s) {
                auto* sum = at<_RQRCCALC_ADDFLD_>(m_sums, s);
                if (sum->key != w)
                    continue;
                // A running sum borrows addRecord through a temporary total of the matching plain
                // code: TSE for TSAE, so that the field is read as a computed value, and TS for
                // TSA.
                _RQRCCALC_SUBINFO_ running{RQRC_REF_TS, sum->field, sum->condition, sum->key, sum->value};
                if (sum->code == RQRC_REF_TSAE)
                    running.code = RQRC_REF_TSE;
                addRecord(&running, t, row);
                sum->value = running.value;
                // One value is stored for every record, even if the condition left the record out,
                // because GetAddFldValue uses the record number as the index.
                auto* slot = static_cast<double*>(sum->values->Add());
                if (slot == nullptr)
                    return failAlloc();
                *slot = sum->value;
                // The reset comes after the value is stored, so the last record of a group still
                // shows the full sum. Values 2, 3 and 5 with a break after the second are stored
                // as 2, 5 and 5.
                if (k.breaks)
                    sum->value = RQCCALC_EMPTY;
            }
            for (const TotalStep& step : k.steps) {
                _RQRCCALC_SUBINFO_* total = step.total;
                // As addRecord, without looking the condition and the field up.
                if (step.condition == nullptr || *step.condition != 0) {
                    bool skip = false;
                    double value;
                    // The number is usually there already, read for another total of the same
                    // record. Only when the entry belongs to an earlier record does fieldNumber
                    // convert the text.
                    if (step.number != nullptr) {
                        const FieldNumber& number =
                            step.number->record == t ? *step.number : fieldNumber(step.number, total->field, t, row);
                        skip = number.missing;
                        value = number.value;
                    } else {
                        value = totalInput(total->code, total->field, t, row, &skip);
                    }
                    if (!skip)
                        accumulate(step.kind, &total->value, value);
                }
                // Outside the condition's test on purpose: every total stores a value at a break,
                // EMPTY if it took in nothing. Leaving one out would shift all the values after
                // it. The total then starts again from EMPTY for the next group.
                if (k.breaks) {
                    auto* slot = static_cast<double*>(m_values.Add());
                    if (slot == nullptr)
                        return failAlloc();
                    *slot = total->value;
                    total->value = RQCCALC_EMPTY;
                }
            }
        }
    }
    return 0;
}

// Finds the group of a key that holds a record. Finding none is not an error: the result is 0 with
// the range 0 to -1, and *result is left untouched, so callers have to test for last below first.
// Only a missing first or last gives -1.
int CRQrcCALC::GetKeyRecordRange(int key, int record, int* first, int* last, _RQRCCALC_RESULTINFO_* result)
{
    if (first == nullptr || last == nullptr)
        return -1;
    *first = 0;
    *last = -1;
    const _RQRCCALC_KEYINFO_* info = keyInfo(key);
    if (info == nullptr || info->results == nullptr || info->results->GetCount() == 0 || record < 0)
        return 0;
    const CRQcVAR& results = *info->results;
    // The first group whose last record is at or after record.
    int lo = 0, hi = results.GetCount();
    // The ends are in ascending order because the pass appends them record by record. With ends 2,
    // 5 and 9 and record 4, the middle end 5 sets hi to 1, then end 2 sets lo to 1. That is the
    // group from 3, one past the previous end, to 5.
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (at<_RQRCCALC_RESULTINFO_>(results, mid)->last < record)
            lo = mid + 1;
        else
            hi = mid;
    }
    // The record lies after the last group's end, so it belongs to no group and the empty range
    // set above stands.
    if (lo >= results.GetCount())
        return 0;
    const auto* group = at<_RQRCCALC_RESULTINFO_>(results, lo);
    *first = lo > 0 ? at<_RQRCCALC_RESULTINFO_>(results, lo - 1)->last + 1 : 0;
    *last = group->last;
    if (result != nullptr)
        *result = *group;
    return 0;
}

// Finds the place of the total in its key's list, then the group of the record, and reads the
// value at the group's index plus that place. On every failure after the first test *value is
// EMPTY. A total that was not registered before the pass gives -1.
int CRQrcCALC::GetTotalValue(const _RQRCCALC_SUBINFO_* total, int record, double* value)
{
    if (value == nullptr)
        return -1;
    *value = RQCCALC_EMPTY;
    if (total == nullptr)
        return -1;
    const _RQRCCALC_KEYINFO_* key = keyInfo(total->key);
    if (key == nullptr || key->totals == nullptr)
        return -1;
    int index = -1;
    // The key is not compared, because the list searched already belongs to it. The other three
    // members identify a total uniquely, as registerReference keeps duplicates out.
    for (int i = 0; i < key->totals->GetCount(); ++i) {
        const auto* t = at<_RQRCCALC_SUBINFO_>(*key->totals, i);
        if (t->code == total->code && t->field == total->field && t->condition == total->condition) {
            index = i;
            break;
        }
    }
    if (index < 0)
        return -1;
    int first = 0, last = -1;
    _RQRCCALC_RESULTINFO_ group{};
    if (GetKeyRecordRange(total->key, record, &first, &last, &group) != 0 || last < first)
        return -1;
    const auto* stored = at<double>(m_values, group.valueIndex + index);
    if (stored == nullptr)
        return -1;
    *value = *stored;
    return 0;
}

// Unlike GetTotalValue, a running sum that was never registered gives 0 with an EMPTY value. It
// gives -1 only when value is null or the sum is registered but has no stored value for the
// record.
int CRQrcCALC::GetAddFldValue(const _RQRCCALC_ADDFLD_* sum, int record, double* value)
{
    if (value == nullptr)
        return -1;
    *value = RQCCALC_EMPTY;
    if (sum == nullptr)
        return 0;
    for (int i = 0; i < m_sums.GetCount(); ++i) {
        const auto* s = at<_RQRCCALC_ADDFLD_>(m_sums, i);
        if (s->code != sum->code || s->field != sum->field || s->condition != sum->condition || s->key != sum->key)
            continue;
        const auto* stored = s->values != nullptr ? at<double>(*s->values, record) : nullptr;
        if (stored == nullptr)
            return -1;
        *value = *stored;
        return 0;
    }
    return 0;
}

// Counts the breaks stored by the pass. The last record closes every key, so data with at least
// one record has at least one group per key; an unknown key gives 0.
int CRQrcCALC::GetGroupCount(int key) const
{
    const _RQRCCALC_KEYINFO_* info = keyInfo(key);
    return info != nullptr && info->results != nullptr ? info->results->GetCount() : 0;
}

// The list still belongs to the calculator and is gone once the totals are made anew or the object
// is destroyed. Its order is that of the values stored for each group.
const CRQcVAR* CRQrcCALC::GetTotals(int key) const
{
    const _RQRCCALC_KEYINFO_* info = keyInfo(key);
    return info != nullptr ? info->totals : nullptr;
}
