// Evaluators bound to one record of one data source: field texts and
// numbers as bare words, the date keys of key expressions, and the key
// break test.
#include <cstdio>

#include "core/string_functions.h"
#include "engine/report.h"
#include "engine/report_calc.h"
#include "platform/text/u16format.h"
#include "platform/text/u16string.h"

int CRQrcCALC_DB::SetRecord(_RQRCRPT_DBINFO_* data, int record)
{
    m_data = data;
    m_recordNo = record;
    if (data == nullptr)
        return -1;
    if (record < 0)
        return 0;
    return CRQrcRPT::SetCash(data, record) == 0 ? 0 : -1;
}

const char16_t* CRQrcCALC_DB::fieldText(const char16_t* name, bool* found)
{
    int field;
    if (Memo* memo = OperandMemo()) {
        if (m_stampedData != m_data || m_fieldStamp == 0) {
            m_fieldStamp = NewMemoStamp();
            m_stampedData = m_data;
        }
        if (memo->stamp != m_fieldStamp) {
            memo->stamp = m_fieldStamp;
            memo->value = CRQrcRPT::GetFieldNo(m_data, name);
        }
        field = static_cast<int>(memo->value);
    } else {
        field = CRQrcRPT::GetFieldNo(m_data, name);
    }
    *found = field >= 0;
    return *found ? CRQrcRPT::Get(m_data, field, m_recordNo) : nullptr;
}

int CRQrcCALC_DBSTR::OnAnalysisValue(int node, const char16_t* text)
{
    if (m_data == nullptr)
        return SetValue(node, RQCCALC_EMPTY);
    bool found = false;
    const char16_t* value = fieldText(text, &found);
    return SetValue(node, value != nullptr ? value : u"");
}

int CRQrcCALC_DBNUM::OnAnalysisValue(int node, const char16_t* text)
{
    bool found = false;
    const char16_t* value = m_data != nullptr ? fieldText(text, &found) : nullptr;
    return SetValue(node, found && value != nullptr ? rqatoi(value) : RQCCALC_EMPTY);
}

CRQrcCALC_DBKEY::CRQrcCALC_DBKEY() { SetStringAnalyze(1); }

int CRQrcCALC_DBKEY::OnAnalysisValue(int node, const char16_t* text)
{
    if (m_data == nullptr)
        return SetValue(node, 1.0);
    bool found = false;
    const char16_t* value = fieldText(text, &found);
    return SetValue(node, value != nullptr ? value : u"");
}

int CRQrcCALC_DBKEY::OnAnalysisValueEx(int node, const CRQcSTR* items)
{
    const int code = items != nullptr && items->GetCount() > 0 ? CRQrcCALC::GetExType(items->Get(0)) : -1;
    if ((code != RQRC_REF_Y && code != RQRC_REF_YM && code != RQRC_REF_YMD) || items->GetCount() < 2)
        return SetValue(node, 1.0);
    bool found = false;
    const char16_t* value = m_data != nullptr ? fieldText(items->Get(1), &found) : nullptr;
    char16_t text[16];
    DateKey(code, value, found, text);
    return SetValue(node, text);
}

void CRQrcCALC_DBKEY::DateKey(int code, const char16_t* value, bool found, char16_t out[16])
{
    RQcDateTime date;
    if (!found)
        out[0] = 0;
    else if (value == nullptr || RQcParseDateTime(value, &date) != 1)
        qvr::u16lcpy(out, u"00000000", 16);
    else
        qvr::u16snprintf(out, 16, u"%04d%02d%02d", date.year, code == RQRC_REF_Y ? 0 : date.month,
                         code == RQRC_REF_YMD ? date.day : 0);
}

namespace {

template <class Expression>
int keyText(CRQrcCALC_DBKEY& calc, _RQRCRPT_DBINFO_* data, const Expression& expression, int record, CRQcS& out)
{
    out.Set(u"");
    if (calc.SetRecord(data, record) != 0)
        return -1;
    const _RQCCALC_ r = calc.CalcExpression(expression);
    if (r.error != 0 || r.type != RQCCALC_TYPE_STRING)
        return 0;
    out.Set(r.text != nullptr ? r.text : u"");
    return 1;
}

}  // namespace

int CRQrcCALC_DBKEY::KeyText(_RQRCRPT_DBINFO_* data, const char16_t* expression, int record, CRQcS& out)
{
    return keyText(*this, data, expression, record, out);
}

int CRQrcCALC_DBKEY::KeyText(_RQRCRPT_DBINFO_* data, const CRQcCALC::Prepared& expression, int record, CRQcS& out)
{
    return keyText(*this, data, expression, record, out);
}

int CRQrcCALC_DBKEY::IsKeyBreak(_RQRCRPT_DBINFO_* data, const char16_t* expression, int record, int mode)
{
    if (data == nullptr)
        return 1;
    const int count = CRQrcRPT::GetRecordCount(data);
    int other;
    if (mode == kAfter) {
        if (record < 0 || record + 1 >= count)
            return 1;
        other = record + 1;
    } else if (mode == kBefore) {
        if (record <= 0)
            return 1;
        other = record - 1;
    } else {
        return 1;
    }
    CRQcS a, b;
    const int gotA = KeyText(data, expression, record, a);
    const int gotB = KeyText(data, expression, other, b);
    if (gotA < 0 || gotB < 0)
        return 0;
    m_pair.Init(0);
    m_pair.Add(gotA == 1 ? a.GetS() : nullptr);
    m_pair.Add(gotB == 1 ? b.GetS() : nullptr);
    return rqcscmp(m_pair.Get(0), m_pair.Get(1)) != 0 ? 1 : 0;
}
