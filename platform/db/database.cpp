/*
 * Runs SQL through the ODBC driver manager and keeps the complete result of a command in memory.
 * Connection owns the ODBC handles, the passwords to mask and the last errors; Recordset::open
 * executes a command, fetches every record, converts each value and appends it to one packed byte
 * store, then frees the statement. Afterwards move locates the values of a record in that store
 * and value copies one out, without touching the driver. Operations that report failure do so
 * through the connection's Impl, which is why a record set keeps a pointer to it. A connection
 * must be open first, and move must succeed before value.
 */
#include "platform/db/database.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <locale.h>

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <exception>
#include <new>

#include "platform/db/connection_string.h"
#include "platform/text/codepage.h"

namespace qvr::db {

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "the driver manager's wide characters must be UTF-16 units");

namespace {

// ---------------------------------------------------------------------
// Driver manager handles and diagnostics

SQLHENV environment() {
    // Made once, on the first call, and shared by all connections for the life of the process. A
    // failure is remembered too: later calls return the same null handle without trying again.
    static const SQLHENV env = [] {
        SQLHENV h = SQL_NULL_HENV;
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &h))) return SQLHENV(SQL_NULL_HENV);
        // ODBC requires the version to be set before a connection handle is allocated from the
        // environment.
        if (!SQL_SUCCEEDED(SQLSetEnvAttr(h, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0))) {
            SQLFreeHandle(SQL_HANDLE_ENV, h);
            return SQLHENV(SQL_NULL_HENV);
        }
        return h;
    }();
    return env;
}

// The driver manager chooses the character set it converts to for drivers
// without wide-character functions from the thread's LC_CTYPE when a
// connection handle is made. Such drivers on Linux (SQLite, MDB Tools)
// take UTF-8, whatever locale the process runs in, so handles are made
// with a UTF-8 LC_CTYPE on this thread.
class Utf8CharacterTypes {
public:
    Utf8CharacterTypes() {
        // The locale object is created once and kept. If the system lacks C.UTF-8, utf8 is null,
        // the thread's locale stays as it is and the destructor has nothing to restore.
        static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        // uselocale changes the calling thread alone and returns what was in force, so the object
        // must be destroyed on the thread that made it.
        if (utf8) m_previous = uselocale(utf8);
    }
    ~Utf8CharacterTypes() {
        if (m_previous) uselocale(m_previous);
    }
    Utf8CharacterTypes(const Utf8CharacterTypes&) = delete;
    Utf8CharacterTypes& operator=(const Utf8CharacterTypes&) = delete;

private:
    locale_t m_previous = nullptr;
};

// The ODBC calls take non-const pointers for input text, hence the const_cast. The result points
// into s, which must outlive the call and stay unchanged; the static_assert above is what permits
// the reinterpretation.
SQLWCHAR* wide(const std::u16string& s) { return reinterpret_cast<SQLWCHAR*>(const_cast<char16_t*>(s.c_str())); }

ErrorRecord ownRecord(std::u16string text) { return ErrorRecord{std::move(text), kLayerErrorSource, {}, {}}; }

// Bounds the loop in diagnostics in case a driver keeps returning records.
constexpr SQLSMALLINT kMaxDiagRecords = 64;

// The diagnostic records of handle h, passwords masked. A failure that
// leaves no record gets one of our own naming the step.
std::vector<ErrorRecord> diagnostics(SQLSMALLINT type, SQLHANDLE h, const std::vector<std::u16string>& secrets,
                                     const char16_t* step) {
    std::vector<ErrorRecord> out;
    std::vector<SQLWCHAR> message(512);
    // Records are numbered from 1. A null handle skips the loop and leads to the record of our own
    // at the end.
    for (SQLSMALLINT i = 1; h != SQL_NULL_HANDLE && i <= kMaxDiagRecords; ++i) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        SQLRETURN r = SQLGetDiagRecW(type, h, i, state, &native, message.data(),
                                     static_cast<SQLSMALLINT>(message.size()), &length);
        if (!SQL_SUCCEEDED(r)) break;
        // length counts units without the terminator, so a value equal to the buffer size already
        // means a cut message. With 512 units of room and a length of 700, the buffer grows to 701
        // and the same record is read again. At SHRT_MAX the size plus one would no longer fit
        // SQLSMALLINT, so such a text is taken as cut.
        if (length >= static_cast<SQLSMALLINT>(message.size()) && length < SHRT_MAX) {
            message.resize(static_cast<std::size_t>(length) + 1);
            r = SQLGetDiagRecW(type, h, i, state, &native, message.data(), static_cast<SQLSMALLINT>(message.size()),
                               &length);
            if (!SQL_SUCCEEDED(r)) break;
        }
        // A negative length counts as empty, and a length beyond the buffer is cut to what it can
        // hold.
        std::size_t n = length < 0 ? 0 : static_cast<std::size_t>(length);
        if (n >= message.size()) n = message.size() - 1;
        ErrorRecord rec;
        for (std::size_t k = 0; k < n && message[k] != 0; ++k) rec.description.push_back(message[k]);
        // Some drivers end their messages with a line break of their own.
        while (!rec.description.empty() &&
               (rec.description.back() == u'\n' || rec.description.back() == u'\r' || rec.description.back() == u' '))
            rec.description.pop_back();
        for (std::size_t k = 0; k < 5 && state[k] != 0; ++k) rec.sqlState.push_back(state[k]);
        rec.source = rec.sqlState.empty() ? u"ODBC" : u"ODBC " + rec.sqlState;
        // Done before the record is handed on, as drivers may repeat parts of the connection
        // string in their messages.
        maskSecrets(rec.description, secrets);
        out.push_back(std::move(rec));
    }
    if (out.empty())
        out.push_back(ownRecord(u"The driver reported a failure without a description (" + std::u16string(step) + u")"));
    return out;
}

char16_t asciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

// Folds ASCII letters only; used for SQL type names, boolean words and the table types a driver
// lists.
bool equalsNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k)
        if (asciiLower(a[k]) != asciiLower(b[k])) return false;
    return true;
}

// ---------------------------------------------------------------------
// Reading values

enum class Got { kValue, kNull, kError };

// Starting size in bytes of the read buffer. Most short values arrive with one SQLGetData call.
constexpr std::size_t kFirstBuffer = 4096;

// Reads the whole value of column col as ctype (SQL_C_WCHAR, SQL_C_CHAR or
// SQL_C_BINARY) into buf, part after part; *size receives its byte count
// (without a terminator).
Got readWhole(SQLHSTMT st, SQLUSMALLINT col, SQLSMALLINT ctype, std::vector<unsigned char>& buf, std::size_t* size) {
    // Bytes the driver uses for the terminator it appends to each part: two for wide text, one for
    // narrow text, none for binary data.
    const std::size_t term = ctype == SQL_C_WCHAR ? sizeof(SQLWCHAR) : ctype == SQL_C_CHAR ? 1 : 0;
    // buf is shared between values and does not shrink here, so one long value spares later ones
    // the growth.
    if (buf.size() < kFirstBuffer) buf.resize(kFirstBuffer);
    std::size_t have = 0;
    for (;;) {
        std::size_t room = buf.size() - have;
        if (room > static_cast<std::size_t>(std::numeric_limits<SQLLEN>::max() / 2))
            room = static_cast<std::size_t>(std::numeric_limits<SQLLEN>::max() / 2);
        // Kept even, so that a part of wide text never ends in the middle of a UTF-16 unit.
        room -= room % sizeof(SQLWCHAR);
        SQLLEN ind = 0;
        // Repeated calls for the same column continue where the last one stopped; each writes
        // behind the bytes already held, over the former terminator.
        const SQLRETURN r = SQLGetData(st, col, ctype, buf.data() + have, static_cast<SQLLEN>(room), &ind);
        if (r == SQL_NO_DATA) {
            // Everything was read by the calls before.
            *size = have;
            return Got::kValue;
        }
        if (!SQL_SUCCEEDED(r)) return Got::kError;
        // Null can be reported just for the value as a whole; after some parts have arrived it
        // contradicts them and counts as an error.
        if (ind == SQL_NULL_DATA) return have == 0 ? Got::kNull : Got::kError;
        if (ind < 0 && ind != SQL_NO_TOTAL) return Got::kError;
        // The data bytes that fit beside the terminator. ind gives what was left before this call,
        // so ind greater than part, together with SQL_SUCCESS_WITH_INFO, means that more is to
        // come.
        const std::size_t part = room - term;
        const bool more = r == SQL_SUCCESS_WITH_INFO && (ind == SQL_NO_TOTAL || static_cast<std::size_t>(ind) > part);
        if (!more) {
            std::size_t got = ind == SQL_NO_TOTAL ? part : static_cast<std::size_t>(ind);
            if (got > part) got = part;
            *size = have + got;
            return Got::kValue;
        }
        // Advances by part, without the terminator, so the next call overwrites it.
        have += part;
        // The buffer at most doubles at a time, so that a length the driver
        // only claims never costs more than twice what really arrives.
        if (buf.size() > std::numeric_limits<std::size_t>::max() / 4) throw std::bad_alloc();
        std::size_t need = buf.size() * 2;
        if (ind != SQL_NO_TOTAL) {
            const std::size_t rest = static_cast<std::size_t>(ind) - part;
            // Once the remainder is known and fits the doubled size, the buffer grows just enough.
            // A wide value of 10000 bytes takes 4094, then 4096 from a buffer of 8192; 1810
            // remain, and 8190 + 1810 + 2 gives 10002.
            if (rest < need - have - term) {
                need = have + rest + term;
                need += need % sizeof(SQLWCHAR);
                // The buffer has to grow on every round, or the next call could have no room for
                // data.
                if (need <= buf.size()) need = buf.size() * 2;
            }
        }
        buf.resize(need);
    }
}

bool isBlankChar(char16_t c) { return c == u' ' || c == u'\t'; }

std::u16string_view trimBlanks(std::u16string_view s) {
    while (!s.empty() && isBlankChar(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlankChar(s.back())) s.remove_suffix(1);
    return s;
}

// Accepts blanks around the number and one leading '+'; *out is written on success only.
bool parseUnsigned(std::u16string_view t, std::uint64_t* out) {
    t = trimBlanks(t);
    if (!t.empty() && t.front() == u'+') t.remove_prefix(1);
    if (t.empty()) return false;
    std::uint64_t v = 0;
    for (char16_t c : t) {
        if (c < u'0' || c > u'9') return false;
        const unsigned digit = static_cast<unsigned>(c - u'0');
        // Tests before multiplying, so v cannot wrap. With v at 1844674407370955161 a digit 5
        // gives exactly the largest 64-bit value, and a digit 6 is refused.
        if (v > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return false;
        v = v * 10 + digit;
    }
    *out = v;
    return true;
}

bool parseSigned(std::u16string_view t, std::int64_t* out) {
    t = trimBlanks(t);
    const bool negative = !t.empty() && t.front() == u'-';
    if (negative) t.remove_prefix(1);
    else if (!t.empty() && t.front() == u'+')
        t.remove_prefix(1);
    // parseUnsigned would accept a '+' of its own, so "-+5" and "++5" have to be refused here.
    if (t.empty() || t.front() == u'+') return false;
    std::uint64_t v = 0;
    if (!parseUnsigned(t, &v)) return false;
    // The negative range reaches one further: 9223372036854775808 is allowed with a minus and
    // refused without. The negation is done as 0 - v in unsigned arithmetic, where this magnitude
    // does not overflow.
    const std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
    if (v > limit) return false;
    *out = negative ? static_cast<std::int64_t>(0 - v) : static_cast<std::int64_t>(v);
    return true;
}

// A finite number in decimal or exponent form (C locale).
bool parseDouble(std::u16string_view t, double* out) {
    t = trimBlanks(t);
    char narrow[128];
    // narrow holds 128 characters, and a text of that length or more is not taken as a number.
    if (t.empty() || t.size() >= sizeof narrow) return false;
    for (std::size_t k = 0; k < t.size(); ++k) {
        const char16_t c = t[k];
        // Limiting the characters keeps out the words "inf" and "nan", which from_chars would
        // accept.
        if (!((c >= u'0' && c <= u'9') || c == u'.' || c == u'-' || c == u'+' || c == u'e' || c == u'E')) return false;
        narrow[k] = static_cast<char>(c);
    }
    // from_chars does not take a leading '+', so it is stepped over.
    const char* begin = narrow + (narrow[0] == '+' ? 1 : 0);
    const char* end = narrow + t.size();
    double v = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, v);
    // The whole text must be used up: "1.5e" or "1-2" stops before the end and fails, as does a
    // number out of range.
    if (ec != std::errc() || ptr != end || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

// Any other word or number, "yes" or "2" for example, gives false and leaves *out alone; storeText
// then keeps it as text.
bool parseBool(std::u16string_view t, bool* out) {
    t = trimBlanks(t);
    if (t == u"1" || equalsNoCase(t, u"true") || equalsNoCase(t, u"t")) {
        *out = true;
        return true;
    }
    if (t == u"0" || equalsNoCase(t, u"false") || equalsNoCase(t, u"f")) {
        *out = false;
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------
// The record store: every value as its type code and its payload, one
// record after the other.

void putBytes(std::vector<unsigned char>& d, const void* p, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    d.insert(d.end(), b, b + n);
}

// Appends the bytes of v in the machine's own order and without padding. The store lives in memory
// only, so the order need not be portable, but T has to match what get reads at that place.
template <typename T>
void put(std::vector<unsigned char>& d, T v) {
    putBytes(d, &v, sizeof v);
}

// Copies through memcpy because packed values can start at any address, where a direct typed read
// could be misaligned.
template <typename T>
T get(const unsigned char* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// These three tests decide which 8-byte payload a type code has. The put functions, storedSize and
// loadValue depend on them together: a type sorted into another group must change in all of these,
// or every value after it in the record is misread.
bool isSignedVt(std::uint16_t vt) {
    return vt == kVtI1 || vt == kVtI2 || vt == kVtI4 || vt == kVtI8 || vt == kVtInt || vt == kVtBool || vt == kVtCy;
}
bool isUnsignedVt(std::uint16_t vt) {
    return vt == kVtUi1 || vt == kVtUi2 || vt == kVtUi4 || vt == kVtUi8 || vt == kVtUint;
}
// Dates are kept as a floating-point number and share the payload of the real types.
bool isDoubleVt(std::uint16_t vt) { return vt == kVtR4 || vt == kVtR8 || vt == kVtDate; }

void putSigned(std::vector<unsigned char>& d, std::uint16_t vt, std::int64_t v) {
    put<std::uint16_t>(d, vt);
    put<std::int64_t>(d, v);
}
void putUnsigned(std::vector<unsigned char>& d, std::uint16_t vt, std::uint64_t v) {
    put<std::uint16_t>(d, vt);
    put<std::uint64_t>(d, v);
}
void putDouble(std::vector<unsigned char>& d, std::uint16_t vt, double v) {
    put<std::uint16_t>(d, vt);
    put<double>(d, v);
}
// Fourteen bytes follow the type code: scale at 0, sign at 1, hi at 2 and lo at 6. loadValue reads
// these offsets literally, so the order is fixed.
void putDecimal(std::vector<unsigned char>& d, const Decimal& dec) {
    put<std::uint16_t>(d, kVtDecimal);
    put<std::uint8_t>(d, dec.scale);
    put<std::uint8_t>(d, dec.negative ? 1 : 0);
    put<std::uint32_t>(d, dec.hi);
    put<std::uint64_t>(d, dec.lo);
}
// The count is in UTF-16 units, not bytes, and an odd last byte is dropped so that count and
// payload agree.
void putText(std::vector<unsigned char>& d, const unsigned char* units, std::size_t bytes) {
    put<std::uint16_t>(d, kVtBstr);
    put<std::uint64_t>(d, bytes / sizeof(char16_t));
    putBytes(d, units, bytes - bytes % sizeof(char16_t));
}
// As an object, the value carries a 4-byte kind before its length, which puts the data at offset
// 12 behind the type code instead of 8.
void putBlob(std::vector<unsigned char>& d, bool asObject, const unsigned char* bytes, std::size_t n) {
    put<std::uint16_t>(d, asObject ? kVtDispatch : kVtByteArray);
    if (asObject) put<std::int32_t>(d, kLobBlob);
    put<std::uint64_t>(d, n);
    putBytes(d, bytes, n);
}

// Size of the stored value at p.
std::size_t storedSize(const unsigned char* p) {
    // Works from the type code and, for text and bytes, the stored length. A text of three units
    // takes 2 + 8 + 6 = 16 bytes. p must point at the start of a value, as a wrong start would be
    // read as a code and a length.
    const auto vt = get<std::uint16_t>(p);
    const std::size_t head = sizeof(std::uint16_t);
    if (isSignedVt(vt) || isUnsignedVt(vt) || isDoubleVt(vt)) return head + 8;
    switch (vt) {
    case kVtDecimal:
        return head + 1 + 1 + 4 + 8;
    case kVtBstr:
        return head + 8 + get<std::uint64_t>(p + head) * sizeof(char16_t);
    case kVtByteArray:
        return head + 8 + get<std::uint64_t>(p + head);
    case kVtDispatch:
        return head + 4 + 8 + get<std::uint64_t>(p + head + 4);
    default:
        return head;  // null
    }
}

void loadValue(const unsigned char* p, Value* v) {
    // Cleared first so that nothing of an earlier value of another type remains. A null matches no
    // branch below and keeps just its type code.
    v->clear();
    v->vt = get<std::uint16_t>(p);
    p += sizeof(std::uint16_t);
    if (isSignedVt(v->vt)) {
        v->i = get<std::int64_t>(p);
    } else if (isUnsignedVt(v->vt)) {
        v->u = get<std::uint64_t>(p);
    } else if (isDoubleVt(v->vt)) {
        v->d = get<double>(p);
    } else if (v->vt == kVtDecimal) {
        v->dec.scale = get<std::uint8_t>(p);
        v->dec.negative = get<std::uint8_t>(p + 1) != 0;
        v->dec.hi = get<std::uint32_t>(p + 2);
        v->dec.lo = get<std::uint64_t>(p + 6);
    } else if (v->vt == kVtBstr) {
        const auto n = get<std::uint64_t>(p);
        v->str.resize(n);
        if (n) std::memcpy(v->str.data(), p + 8, n * sizeof(char16_t));
    } else if (v->vt == kVtByteArray) {
        const auto n = get<std::uint64_t>(p);
        v->bytes.assign(p + 8, p + 8 + n);
    } else if (v->vt == kVtDispatch) {
        v->lobKind = get<std::int32_t>(p);
        const auto n = get<std::uint64_t>(p + 4);
        v->bytes.assign(p + 12, p + 12 + n);
    }
}

// How the values of a column are read and typed.
enum class Kind { kText, kBinary, kSigned, kUnsigned, kFloat, kBool, kDecimal, kCurrency, kDate };

// The type wanted for the column. Single values may be stored under another code when they are
// null, do not fit or do not parse (see storeText).
struct Column {
    std::u16string name;
    Kind kind = Kind::kText;
    std::uint16_t vt = kVtBstr;
};

bool isTypeName(std::u16string_view typeName, std::initializer_list<std::u16string_view> names) {
    for (std::u16string_view n : names)
        if (equalsNoCase(typeName, n)) return true;
    return false;
}

Column describe(SQLSMALLINT sqlType, bool isUnsigned, std::u16string_view typeName) {
    Column c;
    // Drivers report money columns as ordinary decimal or double types, so the type name decides;
    // it matters for just those SQL types.
    const bool money = isTypeName(typeName, {u"money", u"smallmoney", u"currency"});
    switch (sqlType) {
    case SQL_BIT:
        c.kind = Kind::kBool, c.vt = kVtBool;
        break;
    case SQL_TINYINT:
        c.kind = isUnsigned ? Kind::kUnsigned : Kind::kSigned, c.vt = isUnsigned ? kVtUi1 : kVtI1;
        break;
    case SQL_SMALLINT:
        c.kind = isUnsigned ? Kind::kUnsigned : Kind::kSigned, c.vt = isUnsigned ? kVtUi2 : kVtI2;
        break;
    case SQL_INTEGER:
        c.kind = isUnsigned ? Kind::kUnsigned : Kind::kSigned, c.vt = isUnsigned ? kVtUi4 : kVtI4;
        break;
    case SQL_BIGINT:
        c.kind = isUnsigned ? Kind::kUnsigned : Kind::kSigned, c.vt = isUnsigned ? kVtUi8 : kVtI8;
        break;
    case SQL_REAL:
        c.kind = Kind::kFloat, c.vt = kVtR4;
        break;
    case SQL_FLOAT:
    case SQL_DOUBLE:
        c.kind = money ? Kind::kCurrency : Kind::kFloat, c.vt = money ? kVtCy : kVtR8;
        break;
    case SQL_DECIMAL:
    case SQL_NUMERIC:
        c.kind = money ? Kind::kCurrency : Kind::kDecimal, c.vt = money ? kVtCy : kVtDecimal;
        break;
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP:
    case SQL_DATE:
    case SQL_TIME:
    case SQL_TIMESTAMP:
        c.kind = Kind::kDate, c.vt = kVtDate;
        break;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
        c.kind = Kind::kBinary, c.vt = kVtByteArray;
        break;
    default:
        // An SQL type not listed above stays text, the default of Column, unless its name says
        // boolean.
        if (isTypeName(typeName, {u"bool", u"boolean"})) c.kind = Kind::kBool, c.vt = kVtBool;
        break;
    }
    return c;
}

// Just the narrower integer types have a range to check; for the 64-bit type, every value
// parseSigned yields fits.
bool fitsSigned(std::uint16_t vt, std::int64_t v) {
    switch (vt) {
    case kVtI1:
        return v >= INT8_MIN && v <= INT8_MAX;
    case kVtI2:
        return v >= INT16_MIN && v <= INT16_MAX;
    case kVtI4:
        return v >= INT32_MIN && v <= INT32_MAX;
    default:
        return true;
    }
}

bool fitsUnsigned(std::uint16_t vt, std::uint64_t v) {
    switch (vt) {
    case kVtUi1:
        return v <= UINT8_MAX;
    case kVtUi2:
        return v <= UINT16_MAX;
    case kVtUi4:
        return v <= UINT32_MAX;
    default:
        return true;
    }
}

// Values of numbers, dates and booleans are read as narrow text: their
// digits are ASCII with any driver, and the narrow call spares the driver
// manager a conversion per value. Anything else is read as UTF-16.
bool readsNarrow(Kind kind) {
    return kind == Kind::kSigned || kind == Kind::kUnsigned || kind == Kind::kFloat || kind == Kind::kBool ||
           kind == Kind::kDecimal || kind == Kind::kDate;
}

// The narrow text of a value as UTF-16: ASCII as it is, anything else (a
// database without fixed column types can hold any text anywhere) as the
// UTF-8 the narrow drivers give.
void widen(const unsigned char* bytes, std::size_t size, std::u16string& out) {
    out.resize(size);
    for (std::size_t k = 0; k < size; ++k) {
        // The first byte outside ASCII abandons the unit-by-unit copy, and the whole text is
        // decoded afresh, replacing what out held so far.
        if (bytes[k] >= 0x80) {
            out = utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(bytes), size));
            return;
        }
        out[k] = bytes[k];
    }
}

// Stores the text the driver gave for a value of column c as c's type, or
// as the text itself when it does not read as that type. narrow: the text
// is narrow (readsNarrow), else UTF-16.
void storeText(std::vector<unsigned char>& d, const Column& c, const unsigned char* bytes, std::size_t size,
               bool narrow, std::u16string& scratch) {
    if (narrow) {
        widen(bytes, size, scratch);
    } else if (c.kind != Kind::kText) {
        // Reached for currency, the one parsed kind that readsNarrow leaves out. Plain text
        // columns skip the copy and go from the read buffer straight into the store.
        scratch.resize(size / sizeof(char16_t));
        if (!scratch.empty()) std::memcpy(scratch.data(), bytes, scratch.size() * sizeof(char16_t));
    }
    if (c.kind != Kind::kText) {
        const std::u16string_view t = scratch;
        switch (c.kind) {
        case Kind::kSigned: {
            std::int64_t v = 0;
            // A number too large for the declared type keeps its value under a wider code: 300 in
            // a one-byte column is stored as kVtI8.
            if (parseSigned(t, &v)) return putSigned(d, fitsSigned(c.vt, v) ? c.vt : std::uint16_t{kVtI8}, v);
            break;
        }
        case Kind::kUnsigned: {
            std::uint64_t v = 0;
            // A negative number in an unsigned column fails here and is tried as signed, so -5 is
            // stored as kVtI8 rather than as text.
            if (parseUnsigned(t, &v)) return putUnsigned(d, fitsUnsigned(c.vt, v) ? c.vt : std::uint16_t{kVtUi8}, v);
            std::int64_t s = 0;
            if (parseSigned(t, &s)) return putSigned(d, kVtI8, s);
            break;
        }
        case Kind::kFloat: {
            double v = 0;
            // Rounded to single precision for kVtR4, so that 0.1 is stored as about
            // 0.100000001490116, the value a real 4-byte float has.
            if (parseDouble(t, &v)) return putDouble(d, c.vt, c.vt == kVtR4 ? static_cast<double>(static_cast<float>(v)) : v);
            break;
        }
        case Kind::kBool: {
            bool v = false;
            // True is stored as -1 and false as 0, the VARIANT_BOOL convention.
            if (parseBool(t, &v)) return putSigned(d, kVtBool, v ? -1 : 0);
            break;
        }
        case Kind::kDecimal: {
            Decimal v;
            if (parseDecimal(trimBlanks(t), &v)) return putDecimal(d, v);
            break;
        }
        case Kind::kCurrency: {
            std::int64_t v = 0;
            if (parseCurrency(trimBlanks(t), &v)) return putSigned(d, kVtCy, v);
            break;
        }
        case Kind::kDate: {
            DateParts parts;
            double v = 0;
            // The text must read as a date and the parts must also convert; if either fails, the
            // original text is kept.
            if (parseDateText(trimBlanks(t), &parts) && oleDateFromParts(parts, &v)) return putDouble(d, kVtDate, v);
            break;
        }
        default:
            break;
        }
    }
    // Reached by text columns and by values that did not parse. Narrow text has to come from
    // scratch, where it is UTF-16 already; otherwise bytes is UTF-16 as the driver gave it.
    if (narrow)
        putText(d, reinterpret_cast<const unsigned char*>(scratch.data()), scratch.size() * sizeof(char16_t));
    else
        putText(d, bytes, size);
}

}  // namespace

// Creates the shared environment if no call has done so yet; it does not try any driver.
bool driverManagerAvailable() { return environment() != SQL_NULL_HENV; }

// ---------------------------------------------------------------------
// Connection

struct Connection::Impl {
    // Also the mark of an open connection: isOpen tests nothing else.
    SQLHDBC dbc = SQL_NULL_HDBC;
    // A statement kept for table lists, allocated by openSession on first use and freed by close.
    SQLHSTMT session = SQL_NULL_HSTMT;
    char16_t quote = 0;  // 0: the driver quotes no identifiers
    // Whether the driver accepts a schema before the table name in data statements; quoteTableName
    // splits names accordingly.
    bool schemaInStatements = false;
    std::vector<std::u16string> secrets;
    std::vector<ErrorRecord> errors;

    // Called at the start of an operation, so that errors describes the latest one and not an
    // earlier failure.
    void begin() {
        errors.clear();
        clearErrorInfo();
    }
    void fail(std::vector<ErrorRecord> records) {
        // The copy for this connection is made first, because the next line moves the records
        // away.
        errors = records;
        setErrorInfo(std::move(records));
    }
    void failOwn(std::u16string text) { fail({ownRecord(std::move(text))}); }
    void failHandle(SQLSMALLINT type, SQLHANDLE h, const char16_t* step) { fail(diagnostics(type, h, secrets, step)); }
    void failMemory() {
        // Building the message needs memory itself. If that fails too, the errors are left empty
        // instead of letting an exception out.
        try {
            failOwn(u"Not enough memory");
        } catch (const std::exception&) {
            errors.clear();
            clearErrorInfo();
        }
    }
};

Connection::Connection() : m(std::make_unique<Impl>()) {}

Connection::~Connection() { close(); }

bool Connection::isOpen() const { return m->dbc != SQL_NULL_HDBC; }

const std::vector<ErrorRecord>& Connection::errors() const { return m->errors; }

void Connection::close() {
    // The order follows ODBC: the statement goes before the disconnect, and the connection handle
    // is freed after it. Handles are set to null on the way, so a second call does nothing to
    // them.
    if (m->session != SQL_NULL_HSTMT) {
        SQLFreeHandle(SQL_HANDLE_STMT, m->session);
        m->session = SQL_NULL_HSTMT;
    }
    if (m->dbc != SQL_NULL_HDBC) {
        SQLDisconnect(m->dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, m->dbc);
        m->dbc = SQL_NULL_HDBC;
    }
    m->quote = 0;
    m->schemaInStatements = false;
    m->secrets.clear();
}

bool Connection::open(std::u16string_view connectionString) {
    close();
    m->begin();
    try {
        // Lives until the end of the try block, which keeps target.accessFile open while
        // SQLDriverConnectW runs and the driver opens the file by its descriptor path.
        DriverConnection target;
        ErrorRecord error;
        if (!toDriverConnection(connectionString, &target, &error)) {
            m->fail({error});
            return false;
        }
        // Stored before the first driver call, so that the diagnostics of a failed connect are
        // masked already.
        m->secrets = target.secrets;
        const SQLHENV env = environment();
        if (env == SQL_NULL_HENV) {
            m->failOwn(u"The ODBC driver manager cannot be started");
            return false;
        }
        SQLHDBC dbc = SQL_NULL_HDBC;
        SQLRETURN r = SQL_ERROR;
        {
            // Covers both the allocation of the handle and the connect, and ends with this block
            // so the caller's locale comes back.
            Utf8CharacterTypes utf8;
            if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))) {
                m->failHandle(SQL_HANDLE_ENV, env, u"connection handle");
                return false;
            }
            r = SQLDriverConnectW(dbc, nullptr, wide(target.odbc), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
        }
        if (!SQL_SUCCEEDED(r)) {
            // The diagnostics belong to the handle and must be read before it is freed.
            m->failHandle(SQL_HANDLE_DBC, dbc, u"connect");
            SQLFreeHandle(SQL_HANDLE_DBC, dbc);
            return false;
        }
        // From here on the handle belongs to the Impl, and close releases it, also when an
        // exception follows.
        m->dbc = dbc;
        // Asked through the narrow call into a zeroed buffer: some narrow
        // drivers leave the text unterminated, which the wide call's
        // conversion would read past.
        SQLCHAR quote[16] = {};
        SQLSMALLINT length = 0;
        // ODBC reports a blank when a driver has no quoting, so a character must be printable
        // ASCII above the space to count. If the question fails, quote stays 0.
        if (SQL_SUCCEEDED(SQLGetInfo(dbc, SQL_IDENTIFIER_QUOTE_CHAR, quote, sizeof quote - 1, &length)) && length > 0 &&
            quote[0] > ' ' && quote[0] < 0x7F)
            m->quote = static_cast<char16_t>(quote[0]);
        SQLUINTEGER usage = 0;
        // If the driver does not answer, the flag stays false and names are quoted whole.
        if (SQL_SUCCEEDED(SQLGetInfoW(dbc, SQL_SCHEMA_USAGE, &usage, sizeof usage, nullptr)))
            m->schemaInStatements = (usage & SQL_SU_DML_STATEMENTS) != 0;
        return true;
    } catch (const std::exception&) {
        close();
        m->failMemory();
        return false;
    }
}

bool Connection::quoteTableName(std::u16string_view name, std::u16string* sql, bool splitSchema) {
    m->begin();
    try {
        if (!isOpen()) {
            m->failOwn(u"The connection is not open");
            return false;
        }
        if (name.empty()) {
            m->failOwn(u"No table name is given");
            return false;
        }
        std::u16string out;
        if (m->quote == 0) {
            // Without quoting the name goes into the statement as written, so just letters,
            // digits, '_', inner dots and characters from 0x80 up are let through. "Order Details"
            // fails because of its blank.
            bool plain = name.front() != u'.' && name.back() != u'.';
            for (char16_t c : name)
                if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_' ||
                      c == u'.' || c >= 0x80))
                    plain = false;
            if (!plain) {
                m->failOwn(u"The driver cannot quote names, and the table name is not a plain name");
                return false;
            }
            *sql = std::u16string(name);
            return true;
        }
        // Doubles the quote character inside a part, so it cannot end the identifier: with '"' as
        // the quote, a"b becomes "a""b".
        auto quotePart = [&](std::u16string_view part) {
            out.push_back(m->quote);
            for (char16_t c : part) {
                out.push_back(c);
                if (c == m->quote) out.push_back(c);
            }
            out.push_back(m->quote);
        };
        const std::size_t dot = name.find(u'.');
        // Splits at the first dot: dbo.Orders becomes "dbo"."Orders", and a.b.c becomes "a"."b.c".
        // A dot at either end, a driver without schemas or splitSchema false leads to one quoted
        // name with the dot inside.
        if (splitSchema && m->schemaInStatements && dot != std::u16string_view::npos && dot > 0 && dot + 1 < name.size()) {
            quotePart(name.substr(0, dot));
            out.push_back(u'.');
            quotePart(name.substr(dot + 1));
        } else {
            quotePart(name);
        }
        *sql = std::move(out);
        return true;
    } catch (const std::exception&) {
        m->failMemory();
        return false;
    }
}

bool Connection::openSession() {
    m->begin();
    if (!isOpen()) {
        m->failOwn(u"The connection is not open");
        return false;
    }
    // An existing statement is reused, so repeated calls cost nothing and leave its state as it
    // is.
    if (m->session != SQL_NULL_HSTMT) return true;
    SQLHSTMT st = SQL_NULL_HSTMT;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, m->dbc, &st))) {
        m->failHandle(SQL_HANDLE_DBC, m->dbc, u"session");
        return false;
    }
    m->session = st;
    return true;
}

bool Connection::listTables(TableKind kind, std::vector<TableName>* out) {
    if (!openSession()) return false;
    m->begin();
    out->clear();
    std::u16string type = kind == TableKind::kTable ? u"TABLE" : u"VIEW";
    // Closes a cursor that an earlier list may have left on the shared statement; executing with
    // one open is an error in ODBC.
    SQLFreeStmt(m->session, SQL_CLOSE);
    try {
        if (!SQL_SUCCEEDED(SQLTablesW(m->session, nullptr, 0, nullptr, 0, nullptr, 0, wide(type), SQL_NTS))) {
            m->failHandle(SQL_HANDLE_STMT, m->session, u"tables");
            SQLFreeStmt(m->session, SQL_CLOSE);
            return false;
        }
        std::vector<unsigned char> buf;
        // Reads one text column of the current row. A null gives an empty string and counts as
        // success, as databases without schemas return null there.
        auto text = [&](SQLUSMALLINT col, std::u16string* s) {
            std::size_t size = 0;
            const Got got = readWhole(m->session, col, SQL_C_WCHAR, buf, &size);
            s->clear();
            if (got == Got::kError) return false;
            if (got == Got::kValue) {
                s->resize(size / sizeof(char16_t));
                if (!s->empty()) std::memcpy(s->data(), buf.data(), s->size() * sizeof(char16_t));
            }
            return true;
        };
        for (;;) {
            const SQLRETURN r = SQLFetch(m->session);
            if (r == SQL_NO_DATA) break;
            TableName t;
            std::u16string rowType;
            // Columns 2, 3 and 4 of SQLTables are schema, name and type. The tests run from left
            // to right, so the columns are read in ascending order, which many drivers require of
            // SQLGetData.
            if (!SQL_SUCCEEDED(r) || !text(2, &t.schema) || !text(3, &t.name) || !text(4, &rowType)) {
                m->failHandle(SQL_HANDLE_STMT, m->session, u"tables");
                SQLFreeStmt(m->session, SQL_CLOSE);
                out->clear();
                return false;
            }
            // Some drivers list every kind whatever was asked for.
            if (equalsNoCase(rowType, type)) out->push_back(std::move(t));
        }
        // Closes the cursor but keeps the statement for the next list.
        SQLFreeStmt(m->session, SQL_CLOSE);
        return true;
    } catch (const std::exception&) {
        SQLFreeStmt(m->session, SQL_CLOSE);
        out->clear();
        m->failMemory();
        return false;
    }
}

// ---------------------------------------------------------------------
// Recordset

struct Recordset::Impl {
    // Not owned. The connection's Impl must outlive the record set or its closing, since move and
    // value clear and set errors through it.
    Connection::Impl* conn = nullptr;
    bool open = false;
    bool hasResult = false;
    std::vector<Column> columns;
    std::vector<unsigned char> data;  // the stored values
    // Records differ in length, so their starts are kept here; the values inside one are found by
    // walking them in move.
    std::vector<std::size_t> rows;    // where each record starts in data
    // -1 until move succeeds; opening a record set does not select a record.
    int current = -1;
    std::vector<std::size_t> cells;   // where each value of the current record starts

    void reset() {
        open = false;
        hasResult = false;
        columns.clear();
        data.clear();
        // clear alone would keep the memory, and a result can be large. conn is left in place so
        // that an error can still be reported after a reset.
        data.shrink_to_fit();
        rows.clear();
        rows.shrink_to_fit();
        current = -1;
        cells.clear();
    }
    // Returns false so that callers can report and leave in one statement. Without a connection
    // there is nowhere to report, and just the false remains.
    bool failOwn(std::u16string text) {
        if (conn) conn->failOwn(std::move(text));
        return false;
    }
};

Recordset::Recordset() : m(std::make_unique<Impl>()) {}

Recordset::~Recordset() { close(); }

void Recordset::close() {
    m->reset();
    m->conn = nullptr;
}

bool Recordset::isOpen() const { return m->open; }

bool Recordset::open(Connection& connection, std::u16string_view source, int options, LargeObjects largeObjects) {
    close();
    Connection::Impl& c = *connection.m;
    m->conn = &c;
    c.begin();
    if (!connection.isOpen()) return m->failOwn(u"The connection is not open");

    SQLHSTMT st = SQL_NULL_HSTMT;
    try {
        std::u16string sql;
        // A direct table name is quoted and wrapped into a SELECT; with any other option the
        // source goes to the driver as the command text.
        if (options == kCmdTableDirect) {
            std::u16string quoted;
            if (!connection.quoteTableName(source, &quoted)) return false;
            sql = u"SELECT * FROM " + quoted;
        } else {
            sql = std::u16string(source);
        }
        // The length is passed as SQLINTEGER below, so a longer text could not be described.
        if (sql.size() > static_cast<std::size_t>(INT32_MAX)) return m->failOwn(u"The command is too long");

        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, c.dbc, &st))) {
            c.failHandle(SQL_HANDLE_DBC, c.dbc, u"statement");
            return false;
        }
        // Shared exit for driver failures. It reads the diagnostics first, then frees the
        // statement they belong to, then drops what was loaded so no half-filled record set
        // remains.
        auto failStatement = [&](const char16_t* step) {
            c.failHandle(SQL_HANDLE_STMT, st, step);
            SQLFreeHandle(SQL_HANDLE_STMT, st);
            m->reset();
            return false;
        };
        const SQLRETURN r = SQLExecDirectW(st, wide(sql), static_cast<SQLINTEGER>(sql.size()));
        // SQL_NO_DATA is no failure here: ODBC returns it for an update or delete that touched no
        // rows. Such a command has no columns, so count stays 0.
        if (r != SQL_NO_DATA && !SQL_SUCCEEDED(r)) return failStatement(u"execute");

        SQLSMALLINT count = 0;
        if (r != SQL_NO_DATA && !SQL_SUCCEEDED(SQLNumResultCols(st, &count))) return failStatement(u"columns");
        // A command without a result also opens the record set; hasResult tells it apart from a
        // query that found nothing.
        m->open = true;
        m->hasResult = count > 0;
        const bool objects = largeObjects == LargeObjects::kObjects;

        std::vector<SQLWCHAR> name(256);
        for (SQLUSMALLINT i = 1; m->hasResult && i <= static_cast<SQLUSMALLINT>(count); ++i) {
            SQLSMALLINT nameLength = 0, sqlType = 0, digits = 0, nullable = 0;
            SQLULEN size = 0;
            SQLRETURN d = SQLDescribeColW(st, i, name.data(), static_cast<SQLSMALLINT>(name.size()), &nameLength,
                                          &sqlType, &size, &digits, &nullable);
            // As with diagnostics, a length that reaches the buffer size means a cut name, so the
            // column is described again with room for the terminator.
            if (SQL_SUCCEEDED(d) && nameLength >= static_cast<SQLSMALLINT>(name.size()) && nameLength < SHRT_MAX) {
                name.resize(static_cast<std::size_t>(nameLength) + 1);
                d = SQLDescribeColW(st, i, name.data(), static_cast<SQLSMALLINT>(name.size()), &nameLength, &sqlType,
                                    &size, &digits, &nullable);
            }
            if (!SQL_SUCCEEDED(d)) return failStatement(u"columns");
            SQLLEN isUnsigned = SQL_FALSE;
            // A driver that cannot say is taken to have signed columns.
            if (!SQL_SUCCEEDED(SQLColAttributeW(st, i, SQL_DESC_UNSIGNED, nullptr, 0, nullptr, &isUnsigned)))
                isUnsigned = SQL_FALSE;
            SQLWCHAR typeName[64] = {};
            SQLSMALLINT typeLength = 0;
            std::u16string type;
            // The size is given in bytes, as SQLColAttributeW expects. The name is used for
            // comparisons only, so a longer one may be cut.
            if (SQL_SUCCEEDED(SQLColAttributeW(st, i, SQL_DESC_TYPE_NAME, typeName, sizeof typeName, &typeLength, nullptr)))
                for (std::size_t k = 0; k + 1 < sizeof typeName / sizeof typeName[0] && typeName[k] != 0; ++k)
                    type.push_back(typeName[k]);
            Column col = describe(sqlType, isUnsigned == SQL_TRUE, type);
            const std::size_t n = nameLength < 0 ? 0 : std::min(static_cast<std::size_t>(nameLength), name.size() - 1);
            for (std::size_t k = 0; k < n && name[k] != 0; ++k) col.name.push_back(name[k]);
            // Keeps the declared type in step with putBlob, which writes an object header when
            // objects is set.
            if (col.kind == Kind::kBinary && objects) col.vt = kVtDispatch;
            m->columns.push_back(std::move(col));
        }

        std::vector<unsigned char> buf;
        std::u16string scratch;
        // All records are read now, so the whole result has to fit in memory, and the record set
        // no longer depends on the statement afterwards.
        while (m->hasResult) {
            const SQLRETURN f = SQLFetch(st);
            if (f == SQL_NO_DATA) break;
            if (!SQL_SUCCEEDED(f)) return failStatement(u"fetch");
            // Counts and positions are handed out as int, so the number of records has to stay
            // within its range.
            if (m->rows.size() >= static_cast<std::size_t>(INT_MAX - 1)) {
                SQLFreeHandle(SQL_HANDLE_STMT, st);
                m->reset();
                return m->failOwn(u"The command gives too many records");
            }
            // Noted before the values are appended: the present end of data is where this record
            // begins.
            m->rows.push_back(m->data.size());
            for (std::size_t i = 0; i < m->columns.size(); ++i) {
                const Column& col = m->columns[i];
                const bool binary = col.kind == Kind::kBinary;
                const bool narrow = readsNarrow(col.kind);
                std::size_t size = 0;
                const Got got = readWhole(st, static_cast<SQLUSMALLINT>(i + 1),
                                          binary ? SQL_C_BINARY : narrow ? SQL_C_CHAR : SQL_C_WCHAR, buf, &size);
                if (got == Got::kError) return failStatement(u"read");
                // A null is its type code alone, two bytes, whatever the column's type.
                if (got == Got::kNull)
                    put<std::uint16_t>(m->data, kVtNull);
                else if (binary)
                    putBlob(m->data, objects, buf.data(), size);
                else
                    storeText(m->data, col, buf.data(), size, narrow, scratch);
            }
        }
        SQLFreeHandle(SQL_HANDLE_STMT, st);
        return true;
    } catch (const std::exception&) {
        // st is null if the exception came before the allocation. Otherwise it is still owned
        // here, because the record set does not keep it.
        if (st != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, st);
        m->reset();
        c.failMemory();
        return false;
    }
}

bool Recordset::recordCount(int* count) {
    if (m->conn) m->conn->begin();
    if (!m->open) return m->failOwn(u"The record set is not open");
    // A query with no matching records succeeds with 0; this failure is for commands that return
    // no columns at all.
    if (!m->hasResult) return m->failOwn(u"The command gave no records");
    *count = static_cast<int>(m->rows.size());
    return true;
}

int Recordset::fieldCount() const { return static_cast<int>(m->columns.size()); }

// at() throws std::out_of_range for a bad index, unlike value, which reports it as an error.
const std::u16string& Recordset::fieldName(int i) const { return m->columns.at(static_cast<std::size_t>(i)).name; }

bool Recordset::move(int index) {
    if (m->conn) m->conn->begin();
    // A bad index leaves the current record selected as it was.
    if (!m->open || index < 0 || static_cast<std::size_t>(index) >= m->rows.size())
        return m->failOwn(u"The record does not exist");
    try {
        m->cells.resize(m->columns.size());
        // Each value starts where the one before it ends. With a record at 100 holding an integer
        // and a three-unit text, the cells are 100 and 110, and the record ends at 126.
        std::size_t pos = m->rows[static_cast<std::size_t>(index)];
        for (std::size_t k = 0; k < m->columns.size(); ++k) {
            m->cells[k] = pos;
            pos += storedSize(m->data.data() + pos);
        }
    } catch (const std::exception&) {
        // cells may no longer match the selected record, so none is current after a failure.
        m->current = -1;
        if (m->conn) m->conn->failMemory();
        return false;
    }
    m->current = index;
    return true;
}

bool Recordset::value(int field, Value* out) {
    if (m->conn) m->conn->begin();
    // cells is filled by move, so there is nothing to look up before it has succeeded.
    if (!m->open || m->current < 0) return m->failOwn(u"No record is current");
    if (field < 0 || static_cast<std::size_t>(field) >= m->columns.size()) return m->failOwn(u"The field does not exist");
    try {
        // Copies out of the store, so *out stays valid after another move or after the record set
        // is closed.
        loadValue(m->data.data() + m->cells[static_cast<std::size_t>(field)], out);
    } catch (const std::exception&) {
        out->clear();
        if (m->conn) m->conn->failMemory();
        return false;
    }
    return true;
}

}  // namespace qvr::db
