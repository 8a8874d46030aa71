// Report calculators: the expression evaluator (core/calc.h) with its
// hooks filled for report work.
//
// - CRQrcCALC, one per part of a report (the report itself or one of its
//   sections), knows the part's keys, total conditions and computed
//   values. It computes every group total and running sum of the part in
//   one pass over its records (CreateTotalInformation) and then answers the
//   bracketed references of the part's expressions while pages are drawn.
// - CRQrcCALC_DBSTR, CRQrcCALC_DBNUM and CRQrcCALC_DBKEY evaluate an
//   expression on one record of one data source, taking bare words as field
//   texts (DBSTR, DBKEY) or field numbers (DBNUM); DBKEY also answers the
//   date keys Y, YM and YMD and tells whether a key breaks between records.
// - CRQrcCALCTEST tells whether an expression is allowed in a place of a
//   report (keys, total conditions, display conditions, computed values,
//   items), for editing programs.
//
// References are "[KEYWORD:item:item...]"; keywords compare without case:
//   TS TM TN     [TS:field:key:condition]  sum, maximum, minimum of a field
//   TC           [TC:key:condition]        records of the group
//   TSE TME TNE  [TSE:value:key:condition] the same over a computed value
//   ..._R        the same over the report's own data and keys, for the
//                group of the main record
//   DS DN DL DH  field text, number, length, occurrences of a text
//   P... R...    page and record counters
//   DATE_NOW, ScaleInfo, TSA, TSAE (running sums)
// An empty key item means the whole data (key 0); an empty condition item
// the first total condition; a missing condition item none.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/calc.h"
#include "core/date.h"
#include "core/owned_string.h"
#include "core/string_list.h"
#include "core/var_array.h"

class CRQcATTR;
class CRQrcCALC_DBNUM;
class CRQrcRPT;
struct RQRCRPT_CTRLINFO;
struct RQRCRPT_SUBATTR;
struct _RQRCRPT_DBINFO_;
struct _RQRCRPT_PAGECTRL_;

// Reference codes (GetExType).
enum : int {
    RQRC_REF_TS = 0x1001,
    RQRC_REF_TM = 0x1002,
    RQRC_REF_TN = 0x1003,
    RQRC_REF_TC = 0x1004,
    RQRC_REF_TSE = 0x1005,
    RQRC_REF_TME = 0x1006,
    RQRC_REF_TNE = 0x1007,
    RQRC_REF_TS_R = 0x1011,
    RQRC_REF_TM_R = 0x1012,
    RQRC_REF_TN_R = 0x1013,
    RQRC_REF_TC_R = 0x1014,
    RQRC_REF_TSE_R = 0x1015,
    RQRC_REF_TME_R = 0x1016,
    RQRC_REF_TNE_R = 0x1017,
    RQRC_REF_DS = 0x2001,
    RQRC_REF_DN = 0x2002,
    RQRC_REF_DL = 0x2003,
    RQRC_REF_DH = 0x2004,
    RQRC_REF_DS_R = 0x2011,
    RQRC_REF_DN_R = 0x2012,
    RQRC_REF_DL_R = 0x2013,
    RQRC_REF_DH_R = 0x2014,
    RQRC_REF_PM = 0x3001,        // .. 0x300A: page counters
    RQRC_REF_PC_SG = 0x300A,
    RQRC_REF_RM = 0x4001,        // .. 0x4006: record counters
    RQRC_REF_RC_SG = 0x4006,
    RQRC_REF_DATE_NOW = 0x5001,
    RQRC_REF_SCALE_INFO = 0x5002,
    RQRC_REF_Y = 0x6001,
    RQRC_REF_YM = 0x6002,
    RQRC_REF_YMD = 0x6003,
    RQRC_REF_TSA = 0xF001,
    RQRC_REF_TSAE = 0xF002,
};

// Codes of CRQrcCALCTEST::Test for the places an expression stands.
enum : int {
    RQRC_CONTEXT_KEYS = 0x10010,
    RQRC_CONTEXT_TOTAL_CONDITIONS = 0x10011,
    RQRC_CONTEXT_DISPLAY_CONDITIONS = 0x10012,
    RQRC_CONTEXT_COMPUTED_VALUES = 0x10013,
};

// One registered total.
struct _RQRCCALC_SUBINFO_ {
    std::int32_t code;       // RQRC_REF_TS .. RQRC_REF_TNE_R
    std::int32_t field;      // field number or computed-value index; -1 none
    std::int32_t condition;  // total condition index; -1 none
    std::int32_t key;        // key index; 0 the whole data
    double value;            // accumulated value; EMPTY at the start
};

// The end of one group of a key.
struct _RQRCCALC_RESULTINFO_ {
    std::int32_t last;        // last record of the group
    std::int32_t valueIndex;  // index in the values list of the group's first total
};

// Key 0 (the whole data) or key i of the part's list 0x10010.
struct _RQRCCALC_KEYINFO_ {
    std::int32_t key;
    const char16_t* expression;  // NULL for key 0 (borrowed from the tree)
    CRQcVAR* totals;             // owned: _RQRCCALC_SUBINFO_
    CRQcVAR* results;            // owned: _RQRCCALC_RESULTINFO_
};

// One registered running sum.
struct _RQRCCALC_ADDFLD_ {
    std::int32_t code;       // RQRC_REF_TSA or RQRC_REF_TSAE
    std::int32_t field;
    std::int32_t condition;
    std::int32_t key;
    double value;            // running value while the totals are made
    CRQcVAR* values;         // owned: double, the running value at every record
};

// Key definitions, total conditions and computed values of a part, as
// (name, expression) pairs borrowed from its string lists.
struct _RQRCCALC_KEYDEF_ {
    const char16_t* name;
    const char16_t* expression;
};
struct _RQRCCALC_CONDINFO_ {
    const char16_t* name;
    const char16_t* expression;
    std::int32_t value;      // the condition on the current record
};
struct _RQRCCALC_VALUEINFO_ {
    const char16_t* name;
    const char16_t* expression;
    double cached;           // value at cachedRecord
    std::int32_t cachedRecord;  // -1 none
};

// ---------------------------------------------------------------------------

class CRQrcCALC : public CRQcCALC {
public:
    CRQrcCALC();
    CRQrcCALC(const CRQrcCALC& other);
    CRQrcCALC& operator=(const CRQrcCALC& other);
    ~CRQrcCALC() override;

    int OnAnalysisValueEx(int node, const CRQcSTR* items) override;

    // Binds the calculator to part part of report report. -1 when the
    // report, its control information, part 0 or this part is missing.
    int SetInformation(CRQrcRPT* report, int reportIndex, int partIndex);
    // The states of the page being drawn; the current record becomes this
    // part's. -1 without states.
    int SetPageInfo(_RQRCRPT_PAGECTRL_* states);
    // All totals and running sums of the part, in one pass over its
    // records. 0 (also for a part without bound data), or -1.
    int CreateTotalInformation(RQRCRPT_SUBATTR* part);
    // The group of key that holds record: first is the previous group's
    // last record + 1 (or 0). first 0 and last -1 when the key does not
    // exist, has no groups or the record lies beyond the last one. 0, or
    // -1 for a NULL output.
    int GetKeyRecordRange(int key, int record, int* first, int* last, _RQRCCALC_RESULTINFO_* result);
    // The value of the registered total of total's code, field, condition
    // and key for the group that holds record; -1 (value EMPTY) when it is
    // not registered or the group is not found.
    int GetTotalValue(const _RQRCCALC_SUBINFO_* total, int record, double* value);
    // The running sum's value at record: 0 with EMPTY when not registered;
    // -1 when the record is out of range.
    int GetAddFldValue(const _RQRCCALC_ADDFLD_* sum, int record, double* value);
    // The reference code of a keyword; -1 for an empty or unknown one.
    static int GetExType(const char16_t* keyword);
    // The keyword of a reference code (as GetExType knows it), or NULL.
    static const char16_t* GetExKeyword(int code);
    // The text ScaleInfo answers (borrowed).
    void SetScaleInfo(const char16_t* text) { m_scaleText = text; }

    // The part the calculator is bound to (0 the report itself); -1 before
    // SetInformation.
    int GetPartIndex() const { return m_partIndex; }
    // The part's current record while evaluating.
    int GetCurrentRecord() const { return m_record; }
    void SetCurrentRecord(int record) { m_record = record; }
    int GetKeyCount() const { return m_keys.GetCount(); }
    // The number of groups key has; 0 when it does not exist.
    int GetGroupCount(int key) const;
    // Registered totals of key (NULL when it does not exist).
    const CRQcVAR* GetTotals(int key) const;

private:
    // A reference as the items of its brackets tell it.
    struct Reference {
        int code = -1;
        int field = -1;        // field number or computed-value index
        int condition = -1;
        int key = 0;
        const char16_t* fieldName = nullptr;
        const char16_t* text = nullptr;  // DH: the text counted
    };
    // A reference as far as its items alone tell it: parsed, and for the
    // data references the data and the field they read.
    struct Resolved {
        int parsed = -1;  // as parseReference gives
        Reference ref;
        _RQRCRPT_DBINFO_* data = nullptr;
        int field = -1;
    };
    // A value of a comparison as the evaluator holds it: a number or a
    // string.
    struct Operand {
        bool isText = false;
        double number = 0;
        const char16_t* text = nullptr;
    };
    // A total condition of the form "operand comparison operand", each
    // operand a reference to a field of the part's own data (DS, DN, DL,
    // DH) or a quoted text or a number, read once into what the evaluator
    // would make of it on every record.
    struct CompiledCondition {
        bool compiled = false;
        int op = 0;             // RQCCALC_OP_EQ .. RQCCALC_OP_GE
        Resolved ref[2];        // ref[i].ref.code -1: operand i is constant[i]
        Operand constant[2];
        std::u16string texts[2];  // the constant texts
        CRQcSTR items[2];         // the references' items (ref[i] points into them)
    };
    // A field's number on the record the pass is at.
    struct FieldNumber {
        int record;    // -1 none yet
        bool missing;  // no text
        double value;
    };

    int copyFrom(const CRQrcCALC& other);
    int resolveReference(const CRQcSTR* items, Resolved* out);
    int answerReference(int node, const Resolved& resolved);
    static Operand dataOperand(int code, const char16_t* text, const char16_t* searched);
    bool compileCondition(const char16_t* expression, CompiledCondition* out);
    int conditionValue(const CompiledCondition& condition, const _RQRCRPT_DBINFO_* data, const CRQcSTR* row);
    void clearLists();
    RQRCRPT_CTRLINFO* ctrl() const;
    RQRCRPT_SUBATTR* part(int index) const;
    CRQrcCALC* reportCalc() const;
    _RQRCRPT_DBINFO_* ownData() const;
    int mainRecord() const;
    int parseReference(const CRQcSTR* items, int flag, Reference* out);
    int registerNode(const CRQcATTR* node, int flag);
    int registerExpression(const char16_t* expression, int flag, CRQcCALC& tokenizer);
    int registerReference(const Reference& ref);
    // row, when given, is the cached row of record in the data the pass
    // goes through.
    int addRecord(_RQRCCALC_SUBINFO_* total, int record, const CRQcSTR* row = nullptr);
    double totalInput(int code, int field, int record, const CRQcSTR* row, bool* skip);
    // The number of field on record, read into *number unless it holds it.
    const FieldNumber& fieldNumber(FieldNumber* number, int field, int record, const CRQcSTR* row);
    double computedValue(int index, int record);
    const _RQRCCALC_KEYINFO_* keyInfo(int key) const;

    CRQrcRPT* m_report = nullptr;
    CRQcVAR m_keys;           // _RQRCCALC_KEYINFO_
    CRQcVAR m_values;         // double
    CRQcVAR m_keyDefs;        // _RQRCCALC_KEYDEF_
    CRQcVAR m_conditions;     // _RQRCCALC_CONDINFO_
    CRQcVAR m_computed;       // _RQRCCALC_VALUEINFO_
    CRQcVAR m_sums;           // _RQRCCALC_ADDFLD_
    int m_record = 0;
    int m_reportIndex = -1;
    int m_partIndex = -1;
    _RQRCRPT_PAGECTRL_* m_pages = nullptr;
    const char16_t* m_scaleText = nullptr;
    // The evaluator of computed values, made on first use (not copied),
    // and the computed values read once for it.
    std::unique_ptr<CRQrcCALC_DBNUM> m_valueCalc;
    std::vector<std::unique_ptr<CRQcCALC::Prepared>> m_valuePrepared;
    // While the totals are made: the stamp of the memos of references
    // (0 otherwise) and what they hold; the data read and the numbers of
    // its fields on the current record.
    std::uint64_t m_refStamp = 0;
    std::vector<Resolved> m_resolved;
    _RQRCRPT_DBINFO_* m_passData = nullptr;
    std::vector<FieldNumber> m_fieldNumbers;
};

// ---------------------------------------------------------------------------
// Evaluators bound to one record of one data source.

class CRQrcCALC_DB : public CRQcCALC {
public:
    // Binds the record: -1 without a data source; 0 when the record is
    // negative or was loaded into the row cache; -1 when the cache fails.
    int SetRecord(_RQRCRPT_DBINFO_* data, int record);
    _RQRCRPT_DBINFO_* GetData() const { return m_data; }
    int GetRecord() const { return m_recordNo; }

protected:
    // The field's text on the bound record, NULL when there is none; *found
    // tells whether the field exists. In a prepared expression the field
    // number of the name is looked up once per data source.
    const char16_t* fieldText(const char16_t* name, bool* found);

    _RQRCRPT_DBINFO_* m_data = nullptr;
    int m_recordNo = -1;

private:
    // Stamp of the memos that hold field numbers of m_data's fields;
    // renewed when another data source is bound.
    std::uint64_t m_fieldStamp = 0;
    const _RQRCRPT_DBINFO_* m_stampedData = nullptr;
};

// Bare words are field texts (always strings); an empty text for a field
// that does not exist, EMPTY when no data is bound.
class CRQrcCALC_DBSTR : public CRQrcCALC_DB {
public:
    CRQrcCALC_DBSTR() { SetStringAnalyze(1); }
    int OnAnalysisValue(int node, const char16_t* text) override;
};

// Bare words are field numbers; EMPTY for a missing field or no data.
class CRQrcCALC_DBNUM : public CRQrcCALC_DB {
public:
    int OnAnalysisValue(int node, const char16_t* text) override;
};

// Key expressions: bare words are field texts (1.0 when no data is bound);
// Y, YM and YMD give a field's date as eight digits.
class CRQrcCALC_DBKEY : public CRQrcCALC_DB {
public:
    enum : int { kAfter = 2, kBefore = 3 };

    CRQrcCALC_DBKEY();
    int OnAnalysisValue(int node, const char16_t* text) override;
    int OnAnalysisValueEx(int node, const CRQcSTR* items) override;
    // 1 when the key's value on record differs from the next record's
    // (mode kAfter) or the previous one's (kBefore), or at the ends of the
    // data; 0 when equal or when a record cannot be loaded.
    int IsKeyBreak(_RQRCRPT_DBINFO_* data, const char16_t* expression, int record, int mode);
    // The key's text on record: 1 with the text in out, 0 when the result
    // is no text, -1 when the record cannot be loaded.
    int KeyText(_RQRCRPT_DBINFO_* data, const char16_t* expression, int record, CRQcS& out);
    // The same for a key expression prepared by this evaluator.
    int KeyText(_RQRCRPT_DBINFO_* data, const CRQcCALC::Prepared& expression, int record, CRQcS& out);
    // The text of date key code (RQRC_REF_Y, _YM, _YMD) of a field's value:
    // "" when the field does not exist, "00000000" when the value is no
    // date, else year, month and day as eight digits (month and day 0 for
    // Y, day 0 for YM).
    static void DateKey(int code, const char16_t* value, bool found, char16_t out[16]);

private:
    CRQcSTR m_pair;  // the two key texts of the break test
};

// ---------------------------------------------------------------------------

class CRQrcCALCTEST : public CRQcCALC {
public:
    // 0 when expression may stand in the place context (RQRC_CONTEXT_* or
    // any other code for items), else a negative code: -101 unknown
    // keyword, -102 reference not allowed there, -103 operator not allowed,
    // -104 only "+" allowed, -105 no references allowed, -106 a condition
    // without a comparison; or the evaluator's own error.
    int Test(const char16_t* expression, int context);

    int OnAnalysisValue(int node, const char16_t* text) override;
    int OnAnalysisValueEx(int node, const CRQcSTR* items) override;
    int OnCheckType(int code) override;

private:
    int m_context = 0;
    int m_comparisons = 0;
};

namespace qvr::testing {
// Replaces the clock DATE_NOW reads the local time from (NULL restores the
// real one). Tests only.
void setReportClock(RQcDateTime (*clock)());
}  // namespace qvr::testing
