// CRQcCALC: evaluator of one infix expression over numbers, strings and
// booleans.
//
// The text is split into tokens, the tokens are built into a tree of
// binary nodes (the elements of the CRQcVAR base), and the tree is
// collapsed into its root. Names of data (bare words, bracketed
// references) are handed to virtual hooks that derived calculators fill;
// the base class takes bare words as strings and refuses references.
//
// Precedence, highest first: parentheses; * / %; + -; the comparisons
// (which do not chain); & and | (equal, grouping from the left). The words
// "and" and "or" are recognised by their letters alone, wherever they
// begin, so a bare word such as "order" reads as "or" followed by "der".
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/string_list.h"
#include "core/var_array.h"

// The engine's "no value" number (bit pattern 0xFFEE42D130773B76). Counts
// as 0 in arithmetic; ordered comparisons with it are false.
inline constexpr double RQCCALC_EMPTY = -1.7e308;

// Value types.
enum : int {
    RQCCALC_TYPE_NONE = 0,
    RQCCALC_TYPE_NUMBER = 1,
    RQCCALC_TYPE_STRING = 2,
    RQCCALC_TYPE_BOOL = 4,
};

// Operator codes, also the token kinds (0 is an operand).
enum : int {
    RQCCALC_OP_OPEN = 1,   // (
    RQCCALC_OP_CLOSE = 2,  // )  (a closed group node keeps this code)
    RQCCALC_OP_AND = 3,    // & or "and"
    RQCCALC_OP_OR = 4,     // | or "or"
    RQCCALC_OP_EQ = 5,     // =
    RQCCALC_OP_NE = 6,     // !=
    RQCCALC_OP_LT = 7,     // <
    RQCCALC_OP_LE = 8,     // <=
    RQCCALC_OP_GT = 9,     // >
    RQCCALC_OP_GE = 10,    // >=
    RQCCALC_OP_ADD = 11,   // +  (also concatenates strings)
    RQCCALC_OP_SUB = 12,   // -
    RQCCALC_OP_MUL = 13,   // *
    RQCCALC_OP_DIV = 14,   // /  (by 0 gives EMPTY)
    RQCCALC_OP_MOD = 15,   // %  (whole numbers; by 0 gives EMPTY)
};

// Error codes of a result. Hooks may return codes of their own.
enum : int {
    RQCCALC_ERR_GENERAL = -1,     // slot taken, operand missing, chained comparison, wrong types, memory
    RQCCALC_ERR_REFERENCE = -11,  // a bracketed reference that cannot be split
    RQCCALC_ERR_OPERAND = -12,    // an operand that cannot be read
    RQCCALC_ERR_PAREN = -14,      // ")" at the top without "(", or "(" never closed
    RQCCALC_ERR_TYPE = -16,       // operand types differ
    RQCCALC_ERR_LOGICAL = -17,    // & or | on operands that are not booleans
};

// 8 bytes of value: the double of a number; for a string the index into
// the evaluator's string pool, for a boolean 0 or 1, both in n.
union RQCCALC_DATA {
    double d;
    int n;
};

// One operand slot: a value (type != 0), a child node (type 0, child >= 0)
// or empty (type 0, child -1).
struct _RQCCALC_VALUE_ {
    int type;
    RQCCALC_DATA value;
    int child;
};

// A parse-tree node, the element of the evaluator's CRQcVAR base.
struct _RQCCALC_INFO_ {
    int index;    // own index
    int parent;   // -1 for none
    int op;       // operator code, 0 while none is placed
    _RQCCALC_VALUE_ left;
    _RQCCALC_VALUE_ right;
};
static_assert(sizeof(_RQCCALC_INFO_) == 64, "parse node layout");

// Result of an evaluation. On failure every field but error is 0.
struct _RQCCALC_ {
    int type;                // RQCCALC_TYPE_*
    RQCCALC_DATA value;
    int child;               // -1 after a successful evaluation
    const char16_t* text;    // the string of a string result, else null;
                             // valid until the next evaluation on the object
    int error;               // 0, or a negative code
    int reserved1;           // always 0
    int reserved2;           // always 0
};

class CRQcCALC : public CRQcVAR {
    // Growable UTF-16 work text, always NUL-terminated once used.
    class Text {
    public:
        Text() = default;
        ~Text();
        Text(const Text&) = delete;
        Text& operator=(const Text&) = delete;
        bool Assign(const Text& other);
        void Clear() { m_length = 0; if (m_data) m_data[0] = 0; }
        bool Push(char16_t c);
        bool Append(const char16_t* s, std::size_t n);
        const char16_t* Str() const { return m_data ? m_data : u""; }
        std::size_t Length() const { return m_length; }
    private:
        bool Reserve(std::size_t n);
        char16_t* m_data = nullptr;
        std::size_t m_length = 0;
        std::size_t m_capacity = 0;  // characters, the NUL included
    };

    // One token: an operator (kind = its code) or an operand (kind 0) of
    // one of the forms below, as a span of the text being evaluated. The
    // token texts are made from the spans only when GetElements asks, so
    // that an evaluation costs no string copies for its tokens.
    enum : int { kFormNone, kFormTrue, kFormFalse, kFormEmpty, kFormNumber, kFormReference, kFormQuoted, kFormWord };
    struct Token {
        int kind;
        int form;
        std::size_t start;   // offset in the text
        std::size_t length;  // characters of the span
        double number;       // kFormNumber: the value read
        int extra;           // prepared: index of the operand's text or items; -1 none
    };
    // Growable array of tokens, kept between evaluations.
    class TokenList {
    public:
        TokenList() = default;
        ~TokenList();
        TokenList(const TokenList&) = delete;
        TokenList& operator=(const TokenList&) = delete;
        bool Assign(const TokenList& other);
        void Clear() { m_count = 0; }
        bool Push(const Token& t) {
            Token* slot = Add();
            if (slot) *slot = t;
            return slot != nullptr;
        }
        // A new token at the end, its fields to be written; null when
        // memory fails.
        Token* Add() { return m_count < m_capacity || Grow() ? &m_data[m_count++] : nullptr; }
        int Count() const { return m_count; }
        const Token& operator[](int i) const { return m_data[i]; }
        Token& At(int i) { return m_data[i]; }
    private:
        bool Grow();
        Token* m_data = nullptr;
        int m_count = 0;
        int m_capacity = 0;
    };

public:
    // What a hook may keep about one operand of a prepared expression
    // between evaluations (see OperandMemo). stamp 0: nothing kept yet.
    struct Memo {
        std::uint64_t stamp;
        std::int64_t value;
    };

    // An expression read once, to be evaluated again and again (once per
    // record, say) without reading its text again: its tokens with every
    // operand already unquoted and every reference already split into its
    // items. Evaluating it (CalcExpression of a Prepared) runs the hooks as
    // evaluating the text does, in the same order, and gives the same
    // result; only the reading of the text is done once. A prepared
    // expression is read with the string-analysis flag of the moment;
    // evaluated under another flag it is read again from its text.
    class Prepared {
    public:
        Prepared();
        ~Prepared();
        Prepared(const Prepared&) = delete;
        Prepared& operator=(const Prepared&) = delete;
        // The text it was read from (NULL when read from a NULL text).
        const char16_t* GetText() const;

    private:
        friend class CRQcCALC;
        void Clear();

        bool m_null = true;           // read from a NULL or empty text
        int m_flag = 0;               // string-analysis flag it was read with
        int m_stop = 0;               // the reader's own failure after the tokens, 0 none
        Text m_text;                  // the expression
        TokenList m_tokens;           // with t.extra naming the operand's texts or items
        CRQcSTR m_texts;              // operand texts, see Prepare
        CRQcSTR** m_items = nullptr;  // the items of each reference
        int m_itemCount = 0;
        Memo* m_memos = nullptr;      // one per token, for the hooks
    };

    CRQcCALC();
    CRQcCALC(const CRQcCALC& other);
    CRQcCALC& operator=(const CRQcCALC& other);
    ~CRQcCALC() override;

    // Hooks, following CRQcVAR's five slots.
    //
    // OnAnalysisValue: a bare word or a quoted string (unquoted), called
    // while the tree is built, once per operand in text order, with the
    // current node (-1 before the first node exists). The hook places
    // exactly one operand with SetValue(node, ...) and returns what
    // SetValue returned; a negative return ends the build with that code.
    // Base: the text as a string.
    virtual int OnAnalysisValue(int node, const char16_t* text);
    // OnAnalysisValueEx: a bracketed reference as its list of items; same
    // contract. Base: -1 (references are not supported).
    virtual int OnAnalysisValueEx(int node, const CRQcSTR* items);
    // OnCheckType: every operator token, parentheses included, in text
    // order, while tokenizing. 0 accepts; a negative return ends the
    // evaluation with that code. Base: 0.
    virtual int OnCheckType(int code);

    // Tokenizes, builds the tree and evaluates. A null, empty or blank text
    // gives a zero result with error 0. Called again from one of this
    // object's own hooks (which would pull the tree from under the running
    // evaluation) it refuses with -1; so does GetElements, with null.
    _RQCCALC_ CalcExpression(const char16_t* expression);
    // The token texts of the expression (operators as written, operands as
    // the tree builder sees them: "True", "False", "Empty", numbers as
    // written, quoted strings and references with their quotes and
    // brackets, bare words unquoted), or null for a null or empty text or
    // a failed tokenization. Valid until the next call on the object.
    CRQcSTR* GetElements(const char16_t* expression);
    // Reads the expression into out, once, with the string-analysis flag
    // of the moment; a text the evaluation would refuse is kept with its
    // failure, so that evaluating it fails the same way. 0, or -1 when
    // memory fails or when called from one of this object's hooks.
    int Prepare(const char16_t* expression, Prepared* out);
    // Evaluates a prepared expression: the result CalcExpression gives for
    // its text, the hooks called alike.
    _RQCCALC_ CalcExpression(const Prepared& expression);
    // A number no other caller is given, for Memo::stamp.
    static std::uint64_t NewMemoStamp();
    // 1: every operand that is not a reference is a string (no numbers are
    // read); 0 (default): numbers are numbers.
    void SetStringAnalyze(int flag) { m_stringAnalyze = flag; }

    // Places a number or a copy of text as the next operand of node (a
    // node below 0 is created first): the right operand when the node has
    // an operator, else the left one. Returns the node, or -1 when the
    // slot is taken or memory fails.
    int SetValue(int node, double value);
    int SetValue(int node, const char16_t* text);

    // Reads one operand from text (leading blanks skipped): a quoted string
    // up to its closing quote ("" stands for "), or a bare word up to an
    // operator character or the words "or" / "and" (trailing blanks cut).
    // The operand is written to out (capacity outMax characters including
    // the NUL; out may be null to only scan). Returns the position behind
    // the operand, or null for an unclosed quote or when out is too small.
    const char16_t* GetValue(const char16_t* text, char16_t* out, std::size_t outMax) const;
    // Splits a reference "[item:item:...]" and appends its items to items
    // (null: only scan). Returns the position behind "]", or null when the
    // text does not begin with "[", ends before "]", has text after a
    // quoted item, or memory fails.
    const char16_t* GetValueEx(const char16_t* text, CRQcSTR* items);

    // The node, or null.
    _RQCCALC_INFO_* GetInfo(int node) const {
        // The elements are nodes, so the buffer is an array of them.
        return static_cast<unsigned>(node) < static_cast<unsigned>(GetCount())
                   ? reinterpret_cast<_RQCCALC_INFO_*>(Buffer()) + node
                   : nullptr;
    }
    // Appends an empty node (no parent, no operator, empty operands);
    // returns its index, or -1.
    int AddInfo();

protected:
    // While a prepared expression is built, the memo of the operand
    // OnAnalysisValue or OnAnalysisValueEx has been given, which stays
    // with the prepared expression; NULL while a text is evaluated. A hook
    // may keep there what it worked out from the operand's text alone (a
    // parsed reference, a field number), stamped so that it knows the memo
    // for its own.
    Memo* OperandMemo() const { return m_memo; }

private:
    int CopyFrom(const CRQcCALC& other);
    int Tokenize(const char16_t* text, const char16_t* from, bool operandExpected, TokenList& tokens,
                 bool checkTypes);
    _RQCCALC_ Evaluate(const char16_t* expression);
    _RQCCALC_ Build(int tokenizeResult, const TokenList& tokens, const Prepared* prepared);
    int PrepareOperands(Prepared* out);
    static int AddPreparedText(Prepared* out, const Text& text, int* index);
    int MakeTokenTexts();
    int WordText(const Token& t, Text* out);
    int SplitReference(const char16_t* text, CRQcSTR* items, const char16_t** end);
    int AnalysisExpression(const TokenList& tokens, const Prepared* prepared);
    int AnalysisString(int c, const char16_t* text);
    int SetCalc(int c, int op);
    int SetArithmetic(int c, int op);
    int PlaceArithmetic(int q, int qop, int n, int op, int limit);
    int StealRight(int m, int n);
    int PutAbove(int m, int n);
    int NewNode();
    int PlaceValue(int node, const _RQCCALC_VALUE_& v);
    int PlaceNumber(int node, double value);
    int Calculate(_RQCCALC_VALUE_* result);
    int CalcWalk(_RQCCALC_INFO_* nodes, int count, int top, _RQCCALC_VALUE_* topSlot);
    int Apply(const _RQCCALC_INFO_* node, _RQCCALC_VALUE_* slot);
    int Calc(const _RQCCALC_INFO_* node, _RQCCALC_VALUE_* out);
    const char16_t* PoolText(const _RQCCALC_VALUE_& v) const;

    int m_stringAnalyze = 0;
    CRQcSTR m_strings;       // strings of string operands and results
    TokenList m_tokens;
    CRQcSTR m_tokenTexts;    // filled by GetElements
    Text m_scratch;          // unquoted operands and concatenations
    Text m_itemText;         // one reference item while splitting
    Text m_tokenText;        // one bare word or token text
    CRQcSTR m_items;         // the items of the reference being built
    const char16_t* m_text = nullptr;  // the text being tokenized and built
    bool m_busy = false;     // an evaluation is running (hooks may not re-enter)
    Memo* m_memo = nullptr;  // see OperandMemo
};
