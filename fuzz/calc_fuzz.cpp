// Fuzz target for the expression evaluator: tokenizer, operand and
// reference readers, tree builder and evaluation, through a calculator
// whose hooks resolve words and references the way report calculators do;
// and the same expression prepared once against its text.
//
// Input: byte 0 selects the mode (bit 0: string analysis, bit 1: the text
// is UTF-16LE instead of one character per byte), byte 1 names an
// operator code the calculator refuses; the rest is the expression.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/calc.h"
#include "platform/text/u16string.h"

namespace {

class FuzzCalc : public CRQcCALC {
public:
    int refused = 0;
    std::uint64_t calls = 0;  // a digest of every hook call and its arguments

    int OnAnalysisValue(int node, const char16_t* text) override {
        Note(1, node);
        for (const char16_t* p = text; *p; ++p) Note(2, *p);
        switch (text[0]) {
        case u'n': return SetValue(node, static_cast<double>(qvr::u16len(text)));
        case u'e': return SetValue(node, RQCCALC_EMPTY);
        case u'x': return -101;
        default: return CRQcCALC::OnAnalysisValue(node, text);
        }
    }
    int OnAnalysisValueEx(int node, const CRQcSTR* items) override {
        Note(3, node);
        for (int i = 0; i < items->GetCount(); ++i)
            for (const char16_t* p = items->Get(i); p && *p; ++p) Note(4 + i, *p);
        int count = items->GetCount();
        const char16_t* first = count > 0 ? items->Get(0) : nullptr;
        if (first && first[0] == u's' && count > 1) return SetValue(node, items->Get(1));
        if (first && first[0] == u'b') return -102;
        return SetValue(node, static_cast<double>(count));
    }
    int OnCheckType(int code) override {
        Note(5, code);
        return code == refused ? -104 : 0;
    }

private:
    void Note(int what, int value) {
        calls = (calls ^ static_cast<std::uint64_t>(what) << 32 ^ static_cast<std::uint32_t>(value)) * 0x100000001B3u;
    }
};

void Require(bool ok) {
    if (!ok) __builtin_trap();
}

void CheckResult(const _RQCCALC_& r) {
    Require(r.error <= 0 && r.reserved1 == 0 && r.reserved2 == 0);
    if (r.error != 0) {
        Require(r.type == 0 && r.text == nullptr && r.child == 0);
        return;
    }
    Require(r.type == RQCCALC_TYPE_NONE || r.type == RQCCALC_TYPE_NUMBER || r.type == RQCCALC_TYPE_STRING ||
            r.type == RQCCALC_TYPE_BOOL);
    Require((r.type == RQCCALC_TYPE_STRING) == (r.text != nullptr));
    if (r.text) (void)qvr::u16len(r.text);
    if (r.type == RQCCALC_TYPE_BOOL) Require(r.value.n == 0 || r.value.n == 1);
}

bool SameResult(const _RQCCALC_& a, const _RQCCALC_& b) {
    if (a.error != b.error || a.type != b.type) return false;
    if (a.type == RQCCALC_TYPE_NUMBER) return std::memcmp(&a.value.d, &b.value.d, sizeof(double)) == 0;
    if (a.type == RQCCALC_TYPE_BOOL) return a.value.n == b.value.n;
    if (a.type == RQCCALC_TYPE_STRING) return qvr::u16cmp(a.text, b.text) == 0;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || size > 65536) return 0;
    const int mode = data[0];
    std::vector<char16_t> text;
    if (mode & 2) {
        for (std::size_t i = 2; i + 1 < size; i += 2) text.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
    } else {
        for (std::size_t i = 2; i < size; ++i) text.push_back(data[i]);
    }
    text.push_back(0);

    FuzzCalc calc;
    calc.SetStringAnalyze(mode & 1);
    calc.refused = data[1] & 15;

    _RQCCALC_ r = calc.CalcExpression(text.data());
    CheckResult(r);

    // A copy evaluates the same text to the same result; so does the
    // original a second time, on its reused arrays.
    FuzzCalc copy;
    static_cast<CRQcCALC&>(copy) = calc;
    copy.refused = calc.refused;
    _RQCCALC_ again = calc.CalcExpression(text.data());
    _RQCCALC_ other = copy.CalcExpression(text.data());
    CheckResult(again);
    Require(SameResult(again, other));

    // The expression prepared once and evaluated twice gives what the text
    // gives, with the same hook calls.
    FuzzCalc direct, prepared;
    for (FuzzCalc* c : {&direct, &prepared}) {
        c->SetStringAnalyze(mode & 1);
        c->refused = calc.refused;
    }
    CRQcCALC::Prepared expression;
    if (prepared.Prepare(text.data(), &expression) == 0) {
        Require(prepared.calls == 0);
        for (int round = 0; round < 2; ++round) {
            _RQCCALC_ want = direct.CalcExpression(text.data());
            _RQCCALC_ got = prepared.CalcExpression(expression);
            CheckResult(got);
            Require(SameResult(want, got) && want.child == got.child && direct.calls == prepared.calls);
        }
    }

    if (CRQcSTR* tokens = calc.GetElements(text.data())) {
        for (int i = 0; i < tokens->GetCount(); ++i) {
            const char16_t* t = tokens->Get(i);
            Require(t != nullptr);
            if (t[0] == u'[') {
                CRQcSTR items;
                Require(calc.GetValueEx(t, &items) != nullptr);
            }
        }
    }

    // The operand readers on the raw text, with a small caller's buffer.
    char16_t buf[16];
    if (const char16_t* end = calc.GetValue(text.data(), buf, sizeof buf / sizeof buf[0]))
        Require(end >= text.data() && end < text.data() + text.size() && qvr::u16len(buf) < 16);
    CRQcSTR items;
    if (const char16_t* end = calc.GetValueEx(text.data(), &items))
        Require(end > text.data() && end < text.data() + text.size());
    return 0;
}
