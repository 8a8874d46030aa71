// CRQrcCALCTEST: whether an expression may stand in a place of a report.
// The expression is evaluated with stand-ins: an allowed reference is the
// number 1 (an empty text for the references that give texts), so that
// only the operators, the references and their types are checked.
#include "engine/report_calc.h"

namespace {

// Negative results that the two check callbacks and Test return themselves; 0 means the expression
// or operator is accepted.
enum : int {
    kUnknownKeyword = -101,
    kReferenceRefused = -102,
    kOperatorRefused = -103,
    kOnlyPlus = -104,
    kNoReferences = -105,
    kNoComparison = -106,
};

// Relies on the comparison codes being contiguous from EQ to GE; a code inserted between them
// would count as a comparison.
bool isComparison(int op) { return op >= RQCCALC_OP_EQ && op <= RQCCALC_OP_GE; }
bool isDateKey(int code) { return code == RQRC_REF_Y || code == RQRC_REF_YM || code == RQRC_REF_YMD; }
bool givesText(int code)
{
    return code == RQRC_REF_DS || code == RQRC_REF_DS_R || code == RQRC_REF_DATE_NOW || code == RQRC_REF_SCALE_INFO ||
           isDateKey(code);
}
bool isDataReference(int code)
{
    return (code >= RQRC_REF_DS && code <= RQRC_REF_DH) || (code >= RQRC_REF_DS_R && code <= RQRC_REF_DH_R);
}

}  // namespace

int CRQrcCALCTEST::Test(const char16_t* expression, int context)
{
    if (expression == nullptr || expression[0] == 0)
        return 0;
    // Both members must be set before CalcExpression, because the callbacks read the context and
    // add to the count while it runs.
    m_context = context;
    m_comparisons = 0;
    const _RQCCALC_ r = CalcExpression(expression);
    // A condition needs at least one comparison. With none counted, -106 is returned whatever
    // r.error holds.
    if ((context == RQRC_CONTEXT_TOTAL_CONDITIONS || context == RQRC_CONTEXT_DISPLAY_CONDITIONS) && m_comparisons == 0)
        return kNoComparison;
    return r.error;
}

int CRQrcCALCTEST::OnCheckType(int code)
{
    switch (m_context) {
    case RQRC_CONTEXT_KEYS:
        return code == RQCCALC_OP_ADD ? 0 : kOnlyPlus;
    case RQRC_CONTEXT_TOTAL_CONDITIONS:
    case RQRC_CONTEXT_DISPLAY_CONDITIONS:
        if (isComparison(code))
            ++m_comparisons;
        return 0;
    default:  // computed values and items
        // The conditional covers the whole chain of ||, so AND, OR and comparisons all give -103
        // and other operators give 0.
        return code == RQCCALC_OP_AND || code == RQCCALC_OP_OR || isComparison(code) ? kOperatorRefused : 0;
    }
}

int CRQrcCALCTEST::OnAnalysisValue(int node, const char16_t* text)
{
    // Here a plain value becomes 1 whatever its text says; other contexts leave it to the base
    // class.
    if (m_context == RQRC_CONTEXT_COMPUTED_VALUES)
        return SetValue(node, 1.0);
    return CRQcCALC::OnAnalysisValue(node, text);
}

int CRQrcCALCTEST::OnAnalysisValueEx(int node, const CRQcSTR* items)
{
    if (m_context == RQRC_CONTEXT_COMPUTED_VALUES)
        return kNoReferences;
    // Only the first item decides the reference; a null or empty list gives -1 and so ends as
    // -101.
    const int code = items != nullptr && items->GetCount() > 0 ? CRQrcCALC::GetExType(items->Get(0)) : -1;
    if (code < 0)
        return kUnknownKeyword;
    bool allowed;
    switch (m_context) {
    case RQRC_CONTEXT_KEYS:
        allowed = isDateKey(code);
        break;
    case RQRC_CONTEXT_TOTAL_CONDITIONS:
        allowed = isDataReference(code);
        break;
    case RQRC_CONTEXT_DISPLAY_CONDITIONS:
        allowed = code != RQRC_REF_DATE_NOW && code != RQRC_REF_SCALE_INFO && !isDateKey(code);
        break;
    default:
        // Refuses only the date keys, so RQRC_REF_DATE_NOW passes here and evaluates as an empty
        // text, while both condition contexts answer it with -102.
        allowed = !isDateKey(code);
        break;
    }
    if (!allowed)
        return kReferenceRefused;
    return givesText(code) ? SetValue(node, u"") : SetValue(node, 1.0);
}
