// Text and binary forms of attribute sets and lists.
//
// Text form: every line is one CSV record read and written through CRQcFP.
// A set is "AS", one record per entry, "AE"; a list is "LS", the block of
// every set, "LE". A record holds the value type and the code in lower-case
// hexadecimal and then the value fields; the record of a nested set or list
// is followed at once by that set's or list's block. The indented variant
// (for people) spells the lines "ATTR_START", "ATTR_END", "ATTRLIST_START"
// and "ATTRLIST_END", pads type and code to 4 and 8 digits, and indents
// every line with TABs by its depth.
//
// The reader goes through the setters, so a subclass's hooks filter and
// apply values as they arrive. It reads record by record into one reused
// field list; nested objects are built once and handed to the adopting
// setters, which own them from then on.
//
// The writers check the whole tree before they write anything, so an
// entry that has no written form, or too deep a nesting, leaves nothing
// behind in the stream. With the default CSV settings, records of numbers
// and of strings that need no quotes go out as one line each; the others
// are built in the set's record list and written with PutCSV. Both give
// the same text.
//
// Numbers are written and read in the C locale only.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_set>
#include <new>

#include "core/attr.h"
#include "core/error_record.h"
#include "core/string_list.h"
#include "core/text_stream.h"
#include "platform/text/numbers.h"
#include "platform/text/u16format.h"
#include "platform/text/u16string.h"

using Entry = _RQcATTR_INFO_;

namespace {

constexpr int kMaxDepth = CRQcATTR::kMaxTextDepth;

// ---------------------------------------------------------------------------
// Numbers

bool isSpace(char16_t c)
{
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

const char16_t* skipSpace(const char16_t* s)
{
    while (isSpace(*s))
        ++s;
    return s;
}

// A hexadecimal number as "%x" reads it: white space, an optional sign, an
// optional "0x", digits; the value wraps at 32 bits. false (and *out left
// alone) when no digit follows.
bool parseHex(const char16_t* s, std::uint32_t* out)
{
    s = skipSpace(s);
    bool negative = false;
    if (*s == u'+' || *s == u'-') {
        negative = *s == u'-';
        ++s;
    }
    if (s[0] == u'0' && (s[1] == u'x' || s[1] == u'X') && qvr::hexDigitValue(s[2]) >= 0)
        s += 2;
    if (qvr::hexDigitValue(*s) < 0)
        return false;
    std::uint32_t v = 0;
    for (int d; (d = qvr::hexDigitValue(*s)) >= 0; ++s)
        v = v * 16u + static_cast<std::uint32_t>(d);
    *out = negative ? 0u - v : v;
    return true;
}

// A decimal integer field as _wtoi reads it: white space, an optional
// sign, digits; 0 for a missing field or no number, clamped to the int
// range.
int fieldInt(const char16_t* s)
{
    if (s == nullptr)
        return 0;
    s = skipSpace(s);
    const bool negative = *s == u'-';
    if (*s == u'-' || *s == u'+')
        ++s;
    std::int64_t v = 0;
    for (; *s >= u'0' && *s <= u'9'; ++s) {
        if (v <= INT_MAX)  // beyond that the result is clamped anyway
            v = v * 10 + (*s - u'0');
    }
    if (negative)
        v = -v;
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return static_cast<int>(v);
}

// A decimal floating-point field; 0.0 for a missing field or no number.
double fieldDouble(const char16_t* s)
{
    if (s == nullptr)
        return 0.0;
    s = skipSpace(s);
    double v = 0.0;
    if (qvr::parseDouble(s, qvr::u16len(s), &v) == 0)
        return 0.0;
    return v;
}

// Lower-case hexadecimal of v, zero-padded to width digits.
const char16_t* hexText(char16_t (&buf)[12], std::uint32_t v, int width)
{
    static const char16_t kDigits[] = u"0123456789abcdef";
    char16_t tmp[8];
    int n = 0;
    do {
        tmp[n++] = kDigits[v & 15u];
        v >>= 4;
    } while (v != 0);
    int k = 0;
    for (int i = n; i < width; ++i)
        buf[k++] = u'0';
    while (n > 0)
        buf[k++] = tmp[--n];
    buf[k] = 0;
    return buf;
}

// Decimal form of v ("%d").
const char16_t* decText(char16_t (&buf)[12], std::int32_t v)
{
    std::uint32_t u = v < 0 ? 0u - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v);
    char16_t tmp[10];
    int n = 0;
    do {
        tmp[n++] = static_cast<char16_t>(u'0' + u % 10u);
        u /= 10u;
    } while (u != 0);
    int k = 0;
    if (v < 0)
        buf[k++] = u'-';
    while (n > 0)
        buf[k++] = tmp[--n];
    buf[k] = 0;
    return buf;
}

// ---------------------------------------------------------------------------
// Reading

// Whether s is a or b (the first characters decide most records).
bool isText(const char16_t* s, const char16_t* a, const char16_t* b)
{
    return s != nullptr && ((s[0] == a[0] && qvr::u16cmp(s, a) == 0) || (s[0] == b[0] && qvr::u16cmp(s, b) == 0));
}

struct Reader {
    CRQcFP& fp;
    CRQcSTR& fields;
    bool complete;  // no block ended with the data
};

int refuseDepth()
{
    RQC_SET_ERROR(RQC_ERR_GENERAL, u"CRQcATTR: attribute blocks nested deeper than %d levels", kMaxDepth);
    return -1;
}

// The next record into rd.fields: 0 read, 1 the data ended (noted), -1
// the stream failed.
int nextRecord(Reader& rd)
{
    const int r = rd.fp.GetCSV(rd.fields);
    if (r == 1)
        rd.complete = false;
    return r < 0 ? -1 : r;
}

// Passes over records up to one whose first field is a or b: 0 found, 1 the
// data ended first, -1 the stream failed.
int skipTo(Reader& rd, const char16_t* a, const char16_t* b)
{
    for (;;) {
        const int r = nextRecord(rd);
        if (r != 0)
            return r;
        if (rd.fields.GetCount() > 0 && isText(rd.fields.Get(0), a, b))
            return 0;
    }
}

int readSet(CRQcATTR& set, Reader& rd, bool skip, int depth);

// Reads a list block (from its start line on) into list, whose sets are at
// depth + 1.
int readList(CRQcATTRL& list, Reader& rd, int depth)
{
    int r = skipTo(rd, u"ATTRLIST_START", u"LS");
    if (r != 0)
        return r < 0 ? -1 : 0;
    for (;;) {
        r = nextRecord(rd);
        if (r != 0)
            return r < 0 ? -1 : 0;
        if (rd.fields.GetCount() == 0)
            continue;
        const char16_t* first = rd.fields.Get(0);
        if (isText(first, u"ATTRLIST_END", u"LE"))
            return 0;
        if (!isText(first, u"ATTR_START", u"AS"))
            continue;
        if (depth >= kMaxDepth)
            return refuseDepth();
        CRQcATTR* set = list.Add(nullptr);
        if (set == nullptr)
            return -1;
        if (readSet(*set, rd, false, depth + 1) < 0)
            return -1;
    }
}

// Stores the value of the record in rd.fields; a nested block follows in
// the stream for types 8 and 9. The setter's result, or -1.
int readEntry(CRQcATTR& set, Reader& rd, std::uint32_t type, int code, int depth)
{
    const CRQcSTR& f = rd.fields;
    switch (type) {
    case RQC_ATTR_I:
        return set.SetI(code, fieldInt(f.Get(2)));
    case RQC_ATTR_P:
        return set.SetP(code, POINT{fieldInt(f.Get(2)), fieldInt(f.Get(3))});
    case RQC_ATTR_R:
        return set.SetR(code, RECT{fieldInt(f.Get(2)), fieldInt(f.Get(3)), fieldInt(f.Get(4)), fieldInt(f.Get(5))});
    case RQC_ATTR_D:
        return set.SetD(code, fieldDouble(f.Get(2)));
    case RQC_ATTR_S:
        return set.SetS(code, f.Get(2));
    case RQC_ATTR_CS: {
        std::unique_ptr<CRQcSTR> list(new (std::nothrow) CRQcSTR);
        if (!list) {
            RQC_SET_ERROR(RQC_ERR_GENERAL, u"CRQcSTR");
            return -1;
        }
        const int n = f.GetCount();
        for (int i = 2; i < n; ++i) {
            if (list->Add(f.Get(i)) < 0)
                return -1;
        }
        return set.SetCS(code, list.release());
    }
    case RQC_ATTR_CA: {
        if (depth >= kMaxDepth)
            return refuseDepth();
        std::unique_ptr<CRQcATTR> child(new (std::nothrow) CRQcATTR);
        if (!child) {
            RQC_SET_ERROR(RQC_ERR_GENERAL, u"CRQcATTR");
            return -1;
        }
        if (readSet(*child, rd, true, depth + 1) < 0)
            return -1;
        return set.SetCA(code, child.release());
    }
    case RQC_ATTR_CAL: {
        if (depth >= kMaxDepth)
            return refuseDepth();
        std::unique_ptr<CRQcATTRL> child(new (std::nothrow) CRQcATTRL);
        if (!child) {
            RQC_SET_ERROR(RQC_ERR_GENERAL, u"CRQcATTRL");
            return -1;
        }
        if (readList(*child, rd, depth + 1) < 0)
            return -1;
        return set.SetCAL(code, child.release());
    }
    default:
        return 0;  // CV, M and unknown types have no text form
    }
}

// Reads a set block into set; with skip the records before its start line
// are passed over first, else the start line has been read already.
int readSet(CRQcATTR& set, Reader& rd, bool skip, int depth)
{
    if (skip) {
        const int r = skipTo(rd, u"ATTR_START", u"AS");
        if (r != 0)
            return r < 0 ? -1 : 0;
    }
    // A field that is not hexadecimal keeps the value of the record before.
    std::uint32_t type = 0;
    std::uint32_t code = 0;
    // Once a set is large, the codes in it are kept here, so that a code
    // the set does not hold yet is stored without a search through all its
    // entries (which made reading a set of n entries take n * n steps).
    constexpr int kTrackFrom = 32;
    std::unordered_set<int> codes;
    bool tracking = false;
    for (;;) {
        const int r = nextRecord(rd);
        if (r != 0)
            return r < 0 ? -1 : 0;
        const int n = rd.fields.GetCount();
        if (n == 0)
            continue;
        const char16_t* first = rd.fields.Get(0);
        if (isText(first, u"ATTR_END", u"AE"))
            return 0;
        parseHex(first, &type);
        if (n < 2)
            continue;
        parseHex(rd.fields.Get(1), &code);
        const int c = static_cast<int>(code);
        const int before = set.GetCount();
        if (!tracking && before >= kTrackFrom) {
            tracking = true;
            for (int i = 0; i < before; ++i)
                codes.insert(set.GetEntry(i)->code);
        }
        const bool fresh = tracking && codes.insert(c).second;
        if (fresh)
            set.ExpectNewCode(c);
        const int stored = readEntry(set, rd, type, c, depth);
        set.ExpectNewCode(0);
        if (stored < 0)
            return -1;
        if (tracking) {
            // The codes follow the set: a new code was appended or refused,
            // an old one replaced in place; whatever else a hook of the set
            // did, the codes are taken afresh.
            const int after = set.GetCount();
            if (fresh && after == before) {
                codes.erase(c);
            } else if (!(fresh ? after == before + 1 && set.GetEntry(before)->code == c : after == before)) {
                codes.clear();
                for (int i = 0; i < after; ++i)
                    codes.insert(set.GetEntry(i)->code);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Writing the text form

// Whether the entry is left out of the text form.
bool skippedInText(const Entry& e)
{
    if ((e.info & RQC_ATTR_INFO_NOWRITE) != 0 || e.type == RQC_ATTR_CV)
        return true;
    switch (e.type) {
    case RQC_ATTR_CS: return e.value.cs == nullptr;
    case RQC_ATTR_CA: return e.value.ca == nullptr;
    case RQC_ATTR_CAL: return e.value.cal == nullptr;
    default: return false;
    }
}

bool listWritable(const CRQcATTRL& list, int depth);

// Whether set, written at depth, has a text form all through.
bool setWritable(const CRQcATTR& set, int depth)
{
    if (depth < 0 || depth > kMaxDepth)
        return false;
    const int n = set.GetCount();
    for (int i = 0; i < n; ++i) {
        const Entry& e = *set.GetEntry(i);
        if (skippedInText(e))
            continue;
        if (e.code == 0)
            return false;
        switch (e.type) {
        case RQC_ATTR_I:
        case RQC_ATTR_P:
        case RQC_ATTR_R:
        case RQC_ATTR_D:
        case RQC_ATTR_S:
        case RQC_ATTR_CS:
            break;
        case RQC_ATTR_CA:
            if (!setWritable(*e.value.ca, depth + 1))
                return false;
            break;
        case RQC_ATTR_CAL:
            if (!listWritable(*e.value.cal, depth + 1))
                return false;
            break;
        default:
            return false;  // M and unknown types
        }
    }
    return true;
}

bool listWritable(const CRQcATTRL& list, int depth)
{
    if (depth < 0 || depth > kMaxDepth)
        return false;
    const int n = list.GetCount();
    for (int i = 0; i < n; ++i) {
        const CRQcATTR* set = list.Get(i);
        if (set != nullptr && !setWritable(*set, depth + 1))
            return false;
    }
    return true;
}

constexpr char16_t kTabs[] = u"\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
constexpr int kTabCount = static_cast<int>(sizeof kTabs / sizeof kTabs[0]) - 1;
static_assert(kTabCount > kMaxDepth + 1);

int putIndent(CRQcFP& fp, int depth)
{
    if (depth <= 0)
        return 0;
    return fp.PutS(kTabs + (kTabCount - depth)) < 0 ? -1 : 0;
}

// One line of its own: indented by depth in the indented form.
int putLine(CRQcFP& fp, bool indented, int depth, const char16_t* line)
{
    if (indented && putIndent(fp, depth) < 0)
        return -1;
    return fp.PutS(line) < 0 ? -1 : 0;
}

int writeList(const CRQcATTRL& list, CRQcFP& fp, CRQcSTR& record, int depth, bool indented, bool plain);

// The record of entry e (not a skipped one) into the record list.
int buildRecord(const Entry& e, CRQcSTR& record, bool indented)
{
    record.Init(0);
    char16_t num[12];
    if (record.Add(hexText(num, e.type, indented ? 4 : 0)) < 0 ||
        record.Add(hexText(num, static_cast<std::uint32_t>(e.code), indented ? 8 : 0)) < 0)
        return -1;
    switch (e.type) {
    case RQC_ATTR_I:
        return record.Add(decText(num, e.value.i));
    case RQC_ATTR_P:
        if (record.Add(decText(num, e.value.p.x)) < 0)
            return -1;
        return record.Add(decText(num, e.value.p.y));
    case RQC_ATTR_R:
        for (std::int32_t v : {e.value.r.left, e.value.r.top, e.value.r.right, e.value.r.bottom}) {
            if (record.Add(decText(num, v)) < 0)
                return -1;
        }
        return 0;
    case RQC_ATTR_D: {
        // "%f" of the largest double has 317 characters.
        char16_t text[400];
        if (qvr::u16snprintf(text, sizeof text / sizeof text[0], u"%f", e.value.d) >= sizeof text / sizeof text[0])
            return -1;
        return record.Add(text);
    }
    case RQC_ATTR_S:
        return record.Add(e.value.s);  // a NULL string leaves the field empty
    case RQC_ATTR_CS: {
        const CRQcSTR& list = *e.value.cs;
        const int n = list.GetCount();
        for (int i = 0; i < n; ++i) {
            if (record.Add(list.Get(i)) < 0)
                return -1;
        }
        return 0;
    }
    default:
        return 0;  // CA and CAL: the nested block follows the record
    }
}

// Whether the stream's CSV settings leave every number field and every
// string without blank, line feed, separator or quote unquoted, so that
// such records can go out as one line without the record list: the
// default settings (with or without quoting).
bool plainRecords(CRQcFP& fp)
{
    const _RQcFP_CSVINFO_& csv = *fp.GetCsvInfo();
    return csv.separator == u',' && (csv.quote == u'"' || csv.quote == 0);
}

bool needsQuotes(const char16_t* s)
{
    for (; *s; ++s) {
        if (*s == u' ' || *s == u'\n' || *s == u',' || *s == u'"')
            return true;
    }
    return false;
}

// One record line of numbers, assembled in place.
class Line {
public:
    void text(const char16_t* s)
    {
        while (*s)
            m_buf[m_len++] = *s++;
    }
    void field(const char16_t* s)
    {
        m_buf[m_len++] = u',';
        text(s);
    }
    // ',' and "%f" of d.
    bool fieldDouble(double d)
    {
        m_buf[m_len++] = u',';
        const std::size_t room = kCap - 3 - m_len;
        const std::size_t n = qvr::u16snprintf(m_buf + m_len, room, u"%f", d);
        if (n >= room)
            return false;
        m_len += n;
        return true;
    }
    const char16_t* end()
    {
        m_buf[m_len++] = u'\r';
        m_buf[m_len++] = u'\n';
        m_buf[m_len] = 0;
        return m_buf;
    }
    const char16_t* get()
    {
        m_buf[m_len] = 0;
        return m_buf;
    }

private:
    // Type, code and four numbers, or type, code and the "%f" of the
    // largest double (317 characters), with the line end.
    static constexpr std::size_t kCap = 400;
    char16_t m_buf[kCap];
    std::size_t m_len = 0;
};

// Writes the record of e (not a skipped one) as one line, without the
// record list; 1 when this record needs the list and PutCSV instead.
int putPlainRecord(CRQcFP& fp, const Entry& e, bool indented)
{
    if (e.type == RQC_ATTR_CS || (e.type == RQC_ATTR_S && e.value.s != nullptr && needsQuotes(e.value.s)))
        return 1;
    Line line;
    char16_t num[12];
    line.text(hexText(num, e.type, indented ? 4 : 0));
    line.field(hexText(num, static_cast<std::uint32_t>(e.code), indented ? 8 : 0));
    switch (e.type) {
    case RQC_ATTR_I:
        line.field(decText(num, e.value.i));
        break;
    case RQC_ATTR_P:
        line.field(decText(num, e.value.p.x));
        line.field(decText(num, e.value.p.y));
        break;
    case RQC_ATTR_R:
        for (std::int32_t v : {e.value.r.left, e.value.r.top, e.value.r.right, e.value.r.bottom})
            line.field(decText(num, v));
        break;
    case RQC_ATTR_D:
        if (!line.fieldDouble(e.value.d))
            return -1;
        break;
    case RQC_ATTR_S:
        line.field(u"");
        if (e.value.s != nullptr && *e.value.s != 0) {
            if (fp.PutS(line.get()) < 0 || fp.PutS(e.value.s) < 0)
                return -1;
            return fp.PutS(u"\r\n") < 0 ? -1 : 0;
        }
        break;
    default:
        break;  // CA and CAL: the nested block follows the record
    }
    return fp.PutS(line.end()) < 0 ? -1 : 0;
}

int writeSet(const CRQcATTR& set, CRQcFP& fp, CRQcSTR& record, int depth, bool indented, bool plain)
{
    if (putLine(fp, indented, depth, indented ? u"ATTR_START\r\n" : u"AS\r\n") < 0)
        return -1;
    const int n = set.GetCount();
    for (int i = 0; i < n; ++i) {
        const Entry& e = *set.GetEntry(i);
        if (skippedInText(e))
            continue;
        if (indented && putIndent(fp, depth + 1) < 0)
            return -1;
        const int r = plain ? putPlainRecord(fp, e, indented) : 1;
        if (r < 0)
            return -1;
        if (r > 0 && (buildRecord(e, record, indented) < 0 || fp.PutCSV(record) < 0))
            return -1;
        if (e.type == RQC_ATTR_CA && writeSet(*e.value.ca, fp, record, depth + 1, indented, plain) < 0)
            return -1;
        if (e.type == RQC_ATTR_CAL && writeList(*e.value.cal, fp, record, depth + 1, indented, plain) < 0)
            return -1;
    }
    return putLine(fp, indented, depth, indented ? u"ATTR_END\r\n" : u"AE\r\n");
}

int writeList(const CRQcATTRL& list, CRQcFP& fp, CRQcSTR& record, int depth, bool indented, bool plain)
{
    static const char16_t kRule[] = u"----------\r\n";
    if (putLine(fp, indented, depth, indented ? u"ATTRLIST_START\r\n" : u"LS\r\n") < 0)
        return -1;
    const int n = list.GetCount();
    bool first = true;
    for (int i = 0; i < n; ++i) {
        const CRQcATTR* set = list.Get(i);
        if (set == nullptr)
            continue;  // an empty slot has no block
        if (indented && first && putLine(fp, true, depth + 1, kRule) < 0)
            return -1;
        first = false;
        if (writeSet(*set, fp, record, depth + 1, indented, plain) < 0)
            return -1;
        if (indented && putLine(fp, true, depth + 1, kRule) < 0)
            return -1;
    }
    return putLine(fp, indented, depth, indented ? u"ATTRLIST_END\r\n" : u"LE\r\n");
}

// ---------------------------------------------------------------------------
// Binary form V2

bool listWritableV2(const CRQcATTRL& list);

bool setWritableV2(const CRQcATTR& set)
{
    const int n = set.GetCount();
    for (int i = 0; i < n; ++i) {
        const Entry& e = *set.GetEntry(i);
        if (e.code < 0)
            continue;  // negative codes are left out
        if (e.code == 0)
            return false;
        switch (e.type) {
        case RQC_ATTR_I:
        case RQC_ATTR_M:
            break;
        case RQC_ATTR_S:
            // The byte count 2 * (characters + 1) must fit its 32 bits.
            if (e.value.s != nullptr && qvr::u16len(e.value.s) >= UINT32_MAX / 2)
                return false;
            break;
        case RQC_ATTR_CA:
            if (e.value.ca == nullptr || !setWritableV2(*e.value.ca))
                return false;
            break;
        case RQC_ATTR_CAL:
            if (e.value.cal == nullptr || !listWritableV2(*e.value.cal))
                return false;
            break;
        default:
            return false;  // P, R, D, CV, CS and unknown types
        }
    }
    return true;
}

bool listWritableV2(const CRQcATTRL& list)
{
    const int n = list.GetCount();
    for (int i = 0; i < n; ++i) {
        const CRQcATTR* set = list.Get(i);
        if (set == nullptr || !setWritableV2(*set))
            return false;
    }
    return true;
}

// Little-endian bytes to a FILE through a buffer of its own.
class BinaryOut {
public:
    explicit BinaryOut(std::FILE* file) : m_file(file) {}
    BinaryOut(const BinaryOut&) = delete;
    BinaryOut& operator=(const BinaryOut&) = delete;

    void bytes(const void* data, std::size_t n)
    {
        const unsigned char* p = static_cast<const unsigned char*>(data);
        while (n > 0 && m_ok) {
            if (m_used == sizeof m_buf)
                flushBuffer();
            std::size_t k = sizeof m_buf - m_used;
            if (k > n)
                k = n;
            std::memcpy(m_buf + m_used, p, k);
            m_used += k;
            p += k;
            n -= k;
        }
    }
    void u8(std::uint8_t v) { bytes(&v, 1); }
    void u32(std::uint32_t v)
    {
        const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                    static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
        bytes(b, 4);
    }
    void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
    void ascii(const char* two) { bytes(two, 2); }
    // UTF-16LE units of s and its NUL.
    void utf16z(const char16_t* s)
    {
        for (;; ++s) {
            const unsigned char b[2] = {static_cast<unsigned char>(*s & 0xFF), static_cast<unsigned char>(*s >> 8)};
            bytes(b, 2);
            if (*s == 0)
                break;
        }
    }
    // Everything written and flushed to the file.
    bool finish()
    {
        flushBuffer();
        if (m_ok && std::fflush(m_file) != 0) {
            RQC_SET_ERROR(RQC_ERR_WRITE, u"CRQcATTR: binary write failed");
            m_ok = false;
        }
        return m_ok;
    }

private:
    void flushBuffer()
    {
        if (m_ok && m_used > 0 && std::fwrite(m_buf, 1, m_used, m_file) != m_used) {
            RQC_SET_ERROR(RQC_ERR_WRITE, u"CRQcATTR: binary write failed");
            m_ok = false;
        }
        m_used = 0;
    }

    std::FILE* m_file;
    unsigned char m_buf[8192];
    std::size_t m_used = 0;
    bool m_ok = true;
};

void writeListV2(BinaryOut& out, const CRQcATTRL& list);

void writeSetV2(BinaryOut& out, const CRQcATTR& set)
{
    out.ascii("AS");
    out.u32(0);
    const int n = set.GetCount();
    for (int i = 0; i < n; ++i) {
        const Entry& e = *set.GetEntry(i);
        if (e.code <= 0)
            continue;
        // An M entry goes out with type byte 6.
        out.u8(e.type == RQC_ATTR_M ? static_cast<std::uint8_t>(RQC_ATTR_CV) : e.type);
        out.i32(e.code);
        switch (e.type) {
        case RQC_ATTR_I:
            out.i32(e.value.i);
            break;
        case RQC_ATTR_S:
            if (e.value.s == nullptr) {
                out.u32(0);
            } else {
                out.u32(static_cast<std::uint32_t>(2 * (qvr::u16len(e.value.s) + 1)));
                out.utf16z(e.value.s);
            }
            break;
        case RQC_ATTR_CA:
            writeSetV2(out, *e.value.ca);
            break;
        case RQC_ATTR_CAL:
            writeListV2(out, *e.value.cal);
            break;
        case RQC_ATTR_M: {
            const std::uint32_t size = e.value.m.block != nullptr ? e.value.m.size : 0;
            out.u32(size);
            out.bytes(e.value.m.block, size);
            break;
        }
        default:
            break;  // refused by the check before writing
        }
    }
    out.ascii("AE");
}

void writeListV2(BinaryOut& out, const CRQcATTRL& list)
{
    out.ascii("LS");
    const int n = list.GetCount();
    for (int i = 0; i < n; ++i)
        writeSetV2(out, *list.Get(i));
    out.ascii("LE");
}

}  // namespace

// ---------------------------------------------------------------------------
// CRQcATTR

int CRQcATTR::Read(CRQcFP* stream, int skip, bool* complete)
{
    if (complete != nullptr)
        *complete = false;
    if (stream == nullptr)
        return -1;
    CRQcSTR fields;
    Reader rd{*stream, fields, true};
    const int r = readSet(*this, rd, skip == 1, 0);
    if (complete != nullptr)
        *complete = r == 0 && rd.complete;
    return r;
}

int CRQcATTR::Write(CRQcFP* stream, int depth, int indented)
{
    if (stream == nullptr || !setWritable(*this, depth))
        return -1;
    const int r = writeSet(*this, *stream, m_record, depth, indented == 1, plainRecords(*stream));
    m_record.Init(0);  // the pool stays for the next call
    return r;
}

int CRQcATTR::WriteV2(std::FILE* file)
{
    if (file == nullptr || !setWritableV2(*this))
        return 0;
    BinaryOut out(file);
    writeSetV2(out, *this);
    return out.finish() ? 1 : 0;
}

// ---------------------------------------------------------------------------
// CRQcATTRL

int CRQcATTRL::Read(CRQcFP* stream, bool* complete)
{
    if (complete != nullptr)
        *complete = false;
    if (stream == nullptr)
        return -1;
    CRQcSTR fields;
    Reader rd{*stream, fields, true};
    const int r = readList(*this, rd, 0);
    if (complete != nullptr)
        *complete = r == 0 && rd.complete;
    return r;
}

int CRQcATTRL::Write(CRQcFP* stream, int depth, int indented)
{
    if (stream == nullptr || !listWritable(*this, depth))
        return -1;
    CRQcSTR record;
    return writeList(*this, *stream, record, depth, indented == 1, plainRecords(*stream));
}

int CRQcATTRL::WriteV2(std::FILE* file)
{
    if (file == nullptr || !listWritableV2(*this))
        return 0;
    BinaryOut out(file);
    writeListV2(out, *this);
    return out.finish() ? 1 : 0;
}
