// A prepared expression evaluates to what its text evaluates to, with the
// hooks called alike: every case is run both ways on twin calculators whose
// hooks keep a log, and the results and logs must be equal.
#include "core/calc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/text/u16string.h"

namespace {

std::u16string U(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Hooks in the manner of the report calculators, writing down every call:
// bare words n... (their length as a number), e... (EMPTY), d... (a date
// text), x... (a hook error), s... (string analysis switched on while
// building), others as strings; references [s:text], [num:v], [bad] (a
// hook error), others the number of their items; an operator code that is
// refused, and one that switches the string analysis on while reading.
class LogCalc : public CRQcCALC {
public:
    std::u16string log;
    int refused = 0;
    int switching = 0;

    int OnAnalysisValue(int node, const char16_t* text) override {
        log += u"V" + std::u16string(text) + u"|";
        switch (text[0]) {
        case u'n': return SetValue(node, static_cast<double>(qvr::u16len(text)));
        case u'e': return SetValue(node, RQCCALC_EMPTY);
        case u'd': return SetValue(node, u"2001/12/05");
        case u'x': return -101;
        case u's': SetStringAnalyze(1); return CRQcCALC::OnAnalysisValue(node, text);
        default: return CRQcCALC::OnAnalysisValue(node, text);
        }
    }
    int OnAnalysisValueEx(int node, const CRQcSTR* items) override {
        log += u"X";
        for (int i = 0; i < items->GetCount(); ++i) log += std::u16string(items->Get(i)) + u":";
        log += u"|";
        const int n = items->GetCount();
        const char16_t* first = n > 0 ? items->Get(0) : u"";
        if (qvr::u16cmp(first, u"s") == 0 && n > 1) return SetValue(node, items->Get(1));
        if (qvr::u16cmp(first, u"num") == 0 && n > 1) return SetValue(node, static_cast<double>(qvr::u16len(items->Get(1))));
        if (qvr::u16cmp(first, u"bad") == 0) return -102;
        return SetValue(node, static_cast<double>(n));
    }
    int OnCheckType(int code) override {
        log += u"C" + std::u16string(1, static_cast<char16_t>(u'0' + code)) + u"|";
        if (code == switching) SetStringAnalyze(1);
        return code == refused ? -104 : 0;
    }
};

std::string Describe(const _RQCCALC_& r) {
    std::string s = "error " + std::to_string(r.error) + " type " + std::to_string(r.type) + " child " +
                    std::to_string(r.child);
    std::uint64_t bits;
    std::memcpy(&bits, &r.value, sizeof bits);
    s += " value " + std::to_string(bits);
    if (r.text) s += " text " + std::string(r.text, r.text + qvr::u16len(r.text));
    return s + " reserved " + std::to_string(r.reserved1) + std::to_string(r.reserved2);
}

struct Case {
    const char* expr;
    int flag = 0;       // string-analysis flag
    int refused = 0;    // operator code the hook refuses
    int switching = 0;  // operator code whose check switches the string analysis on
};

const Case kCases[] = {
    // numbers, precedence, grouping, nesting
    {"1 + 2 * 3"}, {"(1 + 2) * 3"}, {"10 - 2 * 3 + 1"}, {"8 / 4 / 2"}, {"7 % 3"}, {"-7 % 3"}, {"2.5e3 - 1e-2"},
    {"((((1 + 2) * (3 - 4)) / ((5))) % 3)"}, {"1 (2)"}, {"3 - -2"}, {"-5 * 2"}, {"1 + +2"}, {"1e400 * 0"},
    // empty values and division by zero
    {"1 / 0"}, {"EMPTY + 1"}, {"EMPTY < 5"}, {"EMPTY = EMPTY"}, {"5 % 0"}, {"empty_word + 1"}, {"e + 2"},
    // comparisons and logic
    {"1 < 2 & 2 < 3"}, {"1 = 1 | 2 = 3 & 4 = 5"}, {"1 < 2 and 3 > 4"}, {"(1 < 2) | (2 > 3)"}, {"TRUE & TRUE"},
    {"1 < 2 < 3"}, {"\"ab\" < \"cd\""}, {"(1 < 2) = (1 < 2)"},
    // texts, quotes, bare words, dates
    {"\"ab\" + \"cd\""}, {"\"a\"\"b\" + \"c\""}, {"\"x + y\""}, {"ab  cd"}, {"\"\" + \"\""}, {"a\"\"\"\"b"},
    {"1 + \"ab\""}, {"order"}, {"color = 1"}, {"day + \"!\""}, {"date = \"2001/12/05\""}, {"name + nn"},
    {"12 = 12", 1}, {"12 + \"x\" + y", 1}, {"a\"\"\"\"b + c", 1}, {"1.5e-3 + 2", 1}, {"nine - 1", 1},
    // references
    {"[s:text] + \"!\""}, {"[num:abcd] * 2"}, {"[ a : b ]"}, {"[]"}, {"[a::b] + [\"q:]\" : 2]"},
    {"[s:\"x\"\"y\"] = \"x\"\"y\""}, {"[num:v] + [s:w]"}, {"[s:a] + [s:b]", 1}, {"[bad] + 1"},
    {"1 + [bad"}, {"[\"q\" x]"}, {"[s:\"open]"},
    // malformed texts and hook failures
    {"(1 + 2"}, {"1 + 2)"}, {"("}, {")"}, {"()"}, {"1 + 2 * 3 )"}, {"\"open"}, {"1 + !"}, {"1 +"}, {"* 2"},
    {"x1 + 2"}, {"1 + x2"}, {"2 + nnn - x"}, {"!= 3"}, {"1 2"}, {"\"a\" \"b\""},
    {"", 0}, {"   "}, {" \r\n "},
    // operator checks: refusals, and a check that switches the string analysis on halfway
    {"a + b - c", 0, 12}, {"(1 + 2) * 3", 0, 1}, {"1 + 2 * \"open", 0, 13}, {"1 + \"open", 0, 11},
    {"1 + 2 * 3 + 4", 0, 0, 13}, {"(12) = 12 & 3 = 3", 0, 0, 2}, {"(1) - 2", 0, 0, 2}, {"4 - 3 + s + 7 + 8"}, {"s + 12 = \"s12\""},
};

TEST(CalcPreparedTest, SameResultsAndHookCallsAsTheText) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string("expression: ") + c.expr);
        const std::u16string text = U(c.expr);
        LogCalc direct, prepared;
        for (LogCalc* calc : {&direct, &prepared}) {
            calc->SetStringAnalyze(c.flag);
            calc->refused = c.refused;
            calc->switching = c.switching;
        }
        CRQcCALC::Prepared expression;
        ASSERT_EQ(prepared.Prepare(text.c_str(), &expression), 0);
        EXPECT_TRUE(prepared.log.empty());  // reading calls no hook
        // Evaluated again and again, as over the records of a data source;
        // a hook that switches the string analysis on lasts into the next
        // evaluation, which then reads the text under the new flag.
        for (int round = 0; round < 3; ++round) {
            const _RQCCALC_ want = direct.CalcExpression(text.c_str());
            const _RQCCALC_ got = prepared.CalcExpression(expression);
            EXPECT_EQ(Describe(got), Describe(want)) << "round " << round;
            EXPECT_EQ(prepared.log, direct.log) << "round " << round;
        }
    }
}

TEST(CalcPreparedTest, NullTextsAndReentry) {
    LogCalc calc;
    CRQcCALC::Prepared none;
    ASSERT_EQ(calc.Prepare(nullptr, &none), 0);
    EXPECT_EQ(none.GetText(), nullptr);
    const _RQCCALC_ r = calc.CalcExpression(none);
    EXPECT_EQ(Describe(r), Describe(calc.CalcExpression(static_cast<const char16_t*>(nullptr))));
    EXPECT_EQ(calc.Prepare(u"1", nullptr), -1);

    // Prepared again, an expression forgets what it held.
    CRQcCALC::Prepared e;
    ASSERT_EQ(calc.Prepare(u"[s:a] + \"b\"", &e), 0);
    ASSERT_EQ(calc.Prepare(u"2 * [num:abc]", &e), 0);
    EXPECT_EQ(std::u16string(e.GetText()), u"2 * [num:abc]");
    const _RQCCALC_ v = calc.CalcExpression(e);
    EXPECT_EQ(v.error, 0);
    EXPECT_EQ(v.value.d, 6.0);
}

// A hook that evaluates its own prepared expression from inside a hook is
// refused as an evaluation of a text is.
class ReenteringCalc : public CRQcCALC {
public:
    CRQcCALC::Prepared inner;
    int innerError = 1;
    int prepareResult = 1;
    int OnAnalysisValueEx(int node, const CRQcSTR*) override {
        innerError = CalcExpression(inner).error;
        CRQcCALC::Prepared other;
        prepareResult = Prepare(u"1", &other);
        return SetValue(node, 1.0);
    }
};

TEST(CalcPreparedTest, EvaluatingFromAHookIsRefused) {
    ReenteringCalc calc;
    ASSERT_EQ(calc.Prepare(u"2 + 3", &calc.inner), 0);
    CRQcCALC::Prepared outer;
    ASSERT_EQ(calc.Prepare(u"[a] + 1", &outer), 0);
    const _RQCCALC_ r = calc.CalcExpression(outer);
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.value.d, 2.0);
    EXPECT_EQ(calc.innerError, -1);
    EXPECT_EQ(calc.prepareResult, -1);
    EXPECT_EQ(calc.CalcExpression(calc.inner).value.d, 5.0);
}

// Hooks see a memo per operand of a prepared expression, kept from one
// evaluation to the next, and none while a text is evaluated.
class MemoCalc : public CRQcCALC {
public:
    std::uint64_t stamp = NewMemoStamp();
    std::vector<long long> seen;  // the value found in the memo, -1 none, -2 no memo
    int OnAnalysisValue(int node, const char16_t* text) override {
        note();
        return SetValue(node, text);
    }
    int OnAnalysisValueEx(int node, const CRQcSTR* items) override {
        note();
        return SetValue(node, static_cast<double>(items->GetCount()));
    }

private:
    void note() {
        Memo* memo = OperandMemo();
        if (memo == nullptr) {
            seen.push_back(-2);
            return;
        }
        seen.push_back(memo->stamp == stamp ? memo->value : -1);
        memo->stamp = stamp;
        memo->value = static_cast<std::int64_t>(seen.size());
    }
};

TEST(CalcPreparedTest, HooksKeepAMemoPerOperand) {
    MemoCalc calc;
    CRQcCALC::Prepared e;
    ASSERT_EQ(calc.Prepare(u"[a:b] + x + \"y\"", &e), 0);
    calc.CalcExpression(e);
    calc.CalcExpression(e);
    calc.CalcExpression(u"[a:b] + x");
    EXPECT_EQ(calc.seen, (std::vector<long long>{-1, -1, -1, 1, 2, 3, -2, -2}));
    // Another calculator's stamp is not its own.
    MemoCalc other;
    other.CalcExpression(e);
    EXPECT_EQ(other.seen, (std::vector<long long>{-1, -1, -1}));
    EXPECT_NE(other.stamp, calc.stamp);
    EXPECT_NE(other.stamp, 0u);
}

}  // namespace
