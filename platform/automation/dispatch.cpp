/*
 * Carries out calls on objects by member number, with arguments converted to the types that each
 * member declares. CCmdTarget::GetIDsOfNames turns a name into a dispid, and Invoke finds that
 * dispid in the Members() table, picks the form to run, converts the arguments with
 * Variant::ChangeType and hands them to Call. Exceptions of the kinds it catches come back as
 * result codes. DispatchPtr holds the references that AddRef and Release count, and Guid reads and
 * writes interface ids as text.
 */
#include "platform/automation/dispatch.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <new>
#include <vector>

#include "platform/text/u16string.h"

namespace qvr {

const Guid IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const Guid IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// n hex digits at text[at]; false when one is missing.
bool hexAt(std::string_view text, std::size_t at, int n, std::uint32_t* out)
{
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
        // There is no length check here; Guid::Parse has made sure of 38 characters before it
        // calls.
        const int d = hexDigit(text[at + i]);
        if (d < 0)
            return false;
        v = v << 4 | static_cast<std::uint32_t>(d);
    }
    *out = v;
    return true;
}

std::u16string ascii(std::string_view s) { return std::u16string(s.begin(), s.end()); }

// The text of a string Variant as ASCII for the number readers; false
// when it holds anything else.
bool asciiText(const std::u16string& s, std::string* out)
{
    out->clear();
    for (char16_t c : s) {
        if (c > 0x7F)
            return false;
        out->push_back(static_cast<char>(c));
    }
    return true;
}

// A decimal number (blanks around it allowed); false for anything else.
bool parseNumber(const std::u16string& text, double* out)
{
    std::string s;
    if (!asciiText(text, &s))
        return false;
    std::size_t b = s.find_first_not_of(" \t");
    std::size_t e = s.find_last_not_of(" \t");
    if (b == std::string::npos)
        return false;
    const char* first = s.data() + b;
    const char* last = s.data() + e + 1;
    // from_chars does not accept a leading plus sign, so it is stepped over.
    if (*first == '+')
        ++first;
    for (const char* p = first; p != last; ++p) {
        if (!((*p >= '0' && *p <= '9') || *p == '.' || *p == '-' || *p == 'e' || *p == 'E' || *p == '+'))
            return false;  // no "inf", "nan" or hex
    }
    // The whole text must be used up: "1.5.2" stops after "1.5" and is refused. A number too large
    // for a double, such as "1e999", fails here too, so ChangeType reports a type mismatch for it
    // and not an overflow.
    auto [end, ec] = std::from_chars(first, last, *out, std::chars_format::general);
    return ec == std::errc() && end == last;
}

HRESULT doubleToI4(double v, std::int32_t* out)
{
    if (!std::isfinite(v))
        return DISP_E_OVERFLOW;
    const double r = std::nearbyint(v);  // the default rounding: half to even
    // Tested after rounding: 2147483647.4 becomes 2147483647 and fits, while 2147483647.5 becomes
    // 2147483648 and overflows. The test must come before the cast, which is undefined for a value
    // out of range.
    if (r < -2147483648.0 || r > 2147483647.0)
        return DISP_E_OVERFLOW;
    *out = static_cast<std::int32_t>(r);
    return S_OK;
}

std::u16string numberText(double v)
{
    char buffer[32];
    // Without a precision, to_chars writes the shortest text that reads back as the same double,
    // 0.1 as "0.1". That takes at most 24 characters, so the buffer is large enough.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
    return ec == std::errc() ? ascii(std::string_view(buffer, static_cast<std::size_t>(end - buffer))) : u"";
}

}  // namespace

bool Guid::Parse(std::string_view text, Guid* out)
{
    // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
    if (out == nullptr || text.size() != 38 || text[0] != '{' || text[37] != '}' || text[9] != '-' ||
        text[14] != '-' || text[19] != '-' || text[24] != '-')
        return false;
    // Filled first and copied at the end, so *out keeps its old value when the text is malformed.
    Guid g;
    std::uint32_t v = 0;
    if (!hexAt(text, 1, 8, &g.data1) || !hexAt(text, 10, 4, &v))
        return false;
    g.data2 = static_cast<std::uint16_t>(v);
    if (!hexAt(text, 15, 4, &v))
        return false;
    g.data3 = static_cast<std::uint16_t>(v);
    // Where the eight two-digit bytes start; the step from 22 to 25 passes over the dash at 24.
    static constexpr std::size_t kBytes[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (int i = 0; i < 8; ++i) {
        if (!hexAt(text, kBytes[i], 2, &v))
            return false;
        g.data4[i] = static_cast<std::uint8_t>(v);
    }
    *out = g;
    return true;
}

std::string Guid::ToString() const
{
    // The text takes 38 characters and a terminating zero. Parse reads it back.
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", data1, data2, data3,
                  data4[0], data4[1], data4[2], data4[3], data4[4], data4[5], data4[6], data4[7]);
    return buffer;
}

// ----- DispatchPtr

DispatchPtr::DispatchPtr(IDispatch* object) : m_p(object)
{
    if (m_p != nullptr)
        m_p->AddRef();
}

// Takes over a reference that the caller already owns. The public constructor would add a second
// one, and the object would never be freed.
DispatchPtr DispatchPtr::Adopt(IDispatch* object)
{
    DispatchPtr p;
    p.m_p = object;
    return p;
}

DispatchPtr::DispatchPtr(const DispatchPtr& other) : DispatchPtr(other.m_p) {}

DispatchPtr& DispatchPtr::operator=(DispatchPtr other) noexcept
{
    // The parameter is already a copy with its own reference. After the swap it carries the old
    // object, which is released when it goes out of scope, so assigning a pointer to itself works
    // as well.
    std::swap(m_p, other.m_p);
    return *this;
}

DispatchPtr::~DispatchPtr()
{
    if (m_p != nullptr)
        m_p->Release();
}

// ----- Variant

Variant Variant::FromI4(std::int32_t v)
{
    Variant r;
    r.m_type = VarType::I4;
    r.m_i4 = v;
    return r;
}

Variant Variant::FromR8(double v)
{
    Variant r;
    r.m_type = VarType::R8;
    r.m_r8 = v;
    return r;
}

Variant Variant::FromBool(bool v)
{
    Variant r;
    r.m_type = VarType::Bool;
    // Stored as the COM constants, where true is -1; a later change to I4, R8 or text therefore
    // gives -1, not 1.
    r.m_bool = v ? VARIANT_TRUE : VARIANT_FALSE;
    return r;
}

Variant Variant::FromStr(std::u16string_view text)
{
    Variant r;
    r.m_type = VarType::Str;
    r.m_str.assign(text);
    return r;
}

Variant Variant::FromDispatch(DispatchPtr object)
{
    Variant r;
    r.m_type = VarType::Dispatch;
    r.m_dispatch = std::move(object);
    return r;
}

// *out is written only on success. An Empty value becomes the zero of the type asked for: 0,
// false, an empty text or a null object. An object changes to no other type except Empty.
HRESULT Variant::ChangeType(VarType type, Variant* out) const
{
    if (type == m_type) {
        *out = *this;
        return S_OK;
    }
    switch (type) {
    case VarType::Empty:
        *out = Variant();
        return S_OK;
    case VarType::I4: {
        std::int32_t v = 0;
        double d = 0;
        switch (m_type) {
        case VarType::Empty: break;
        case VarType::R8: if (HRESULT hr = doubleToI4(m_r8, &v); hr != S_OK) return hr; break;
        case VarType::Bool: v = m_bool; break;
        case VarType::Str:
            if (!parseNumber(m_str, &d))
                return DISP_E_TYPEMISMATCH;
            if (HRESULT hr = doubleToI4(d, &v); hr != S_OK)
                return hr;
            break;
        default: return DISP_E_TYPEMISMATCH;
        }
        *out = FromI4(v);
        return S_OK;
    }
    case VarType::R8: {
        double d = 0;
        switch (m_type) {
        case VarType::Empty: break;
        case VarType::I4: d = m_i4; break;
        case VarType::Bool: d = m_bool; break;
        case VarType::Str: if (!parseNumber(m_str, &d)) return DISP_E_TYPEMISMATCH; break;
        default: return DISP_E_TYPEMISMATCH;
        }
        *out = FromR8(d);
        return S_OK;
    }
    case VarType::Bool: {
        bool b = false;
        double d = 0;
        switch (m_type) {
        case VarType::Empty: break;
        case VarType::I4: b = m_i4 != 0; break;
        case VarType::R8: b = m_r8 != 0; break;
        case VarType::Str:
            // The two words are tried first, in any case, then a number: "TRUE" and "0.5" give
            // true, "0" gives false, and "yes" is a type mismatch.
            if (u16icmp(m_str.c_str(), u"true") == 0)
                b = true;
            else if (u16icmp(m_str.c_str(), u"false") == 0)
                b = false;
            else if (parseNumber(m_str, &d))
                b = d != 0;
            else
                return DISP_E_TYPEMISMATCH;
            break;
        default: return DISP_E_TYPEMISMATCH;
        }
        *out = FromBool(b);
        return S_OK;
    }
    case VarType::Str:
        switch (m_type) {
        case VarType::Empty: *out = FromStr(u""); return S_OK;
        case VarType::I4: *out = FromStr(ascii(std::to_string(m_i4))); return S_OK;
        case VarType::R8: *out = FromStr(numberText(m_r8)); return S_OK;
        case VarType::Bool: *out = FromStr(m_bool ? u"-1" : u"0"); return S_OK;
        default: return DISP_E_TYPEMISMATCH;
        }
    case VarType::Dispatch:
        if (m_type != VarType::Empty)
            return DISP_E_TYPEMISMATCH;
        *out = FromDispatch(DispatchPtr());
        return S_OK;
    }
    return DISP_E_TYPEMISMATCH;
}

// ----- CCmdTarget

std::uint32_t CCmdTarget::AddRef() { return ++m_refs; }

std::uint32_t CCmdTarget::Release()
{
    // Kept in a local because the object, and m_refs with it, may be gone at the return.
    const std::uint32_t left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

HRESULT CCmdTarget::QueryInterface(const Guid& iid, IDispatch** out)
{
    if (out == nullptr)
        return E_POINTER;
    // One pointer serves all three ids, since each of them is answered through IDispatch. The
    // reference added here belongs to the caller.
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == InterfaceId()) {
        AddRef();
        *out = this;
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

HRESULT CCmdTarget::GetIDsOfNames(std::u16string_view name, DISPID* dispid)
{
    if (dispid == nullptr)
        return E_POINTER;
    // A string_view need not end in a zero, which the comparison of C strings needs, hence the
    // copy.
    const std::u16string key(name);
    for (const DispatchMember& m : Members()) {
        if (u16icmp(m.name, key.c_str()) == 0) {
            *dispid = m.dispid;
            return S_OK;
        }
    }
    *dispid = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
}

const DispatchMember* CCmdTarget::FindMember(DISPID dispid) const
{
    for (const DispatchMember& m : Members()) {
        if (m.dispid == dispid)
            return &m;
    }
    return nullptr;
}

// All arguments are converted before Call runs, so a wrong count or type leaves the object
// untouched. *result is written only on success, and result, excep and argErr may each be null.
HRESULT CCmdTarget::Invoke(DISPID dispid, unsigned kinds, std::span<const Variant> args, Variant* result,
                           ExcepInfo* excep, unsigned* argErr)
{
    const DispatchMember* m = FindMember(dispid);
    if (m == nullptr)
        return DISP_E_MEMBERNOTFOUND;

    // Which form runs: a put or putref, else a get, else a method.
    unsigned kind = 0;
    const unsigned puts = DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF;
    if (kinds & puts) {
        // Such a member accepts a put and drops the value, even before the number of arguments is
        // looked at.
        if (m->kinds & DispatchMember::kIgnorePut)
            return S_OK;
        // The member must have the kind of put that was asked for, but Call sees
        // DISPATCH_PROPERTYPUT for both kinds.
        if ((m->kinds & kinds & puts) == 0)
            return DISP_E_MEMBERNOTFOUND;
        kind = DISPATCH_PROPERTYPUT;
    } else if ((kinds & DISPATCH_PROPERTYGET) && (m->kinds & DISPATCH_PROPERTYGET)) {
        kind = DISPATCH_PROPERTYGET;
    } else if ((kinds & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)) && (m->kinds & DISPATCH_METHOD)) {
        // A request for a get alone also runs a method. When both are asked for and the member has
        // a get, the branch above has already chosen it.
        kind = DISPATCH_METHOD;
    } else {
        return DISP_E_MEMBERNOTFOUND;
    }

    // A put takes just the new value, whatever argCount says, and converts it to the member's own
    // type.
    const std::size_t wanted = kind == DISPATCH_PROPERTYPUT ? 1 : m->argCount;
    if (args.size() != wanted)
        return DISP_E_BADPARAMCOUNT;
    try {
        std::vector<Variant> converted(args.size());
        for (std::size_t i = 0; i < args.size(); ++i) {
            const VarType type = kind == DISPATCH_PROPERTYPUT ? m->type : m->args[i];
            const HRESULT hr = args[i].ChangeType(type, &converted[i]);
            if (hr != S_OK) {
                if (argErr != nullptr)
                    *argErr = static_cast<unsigned>(i);
                return hr;
            }
        }
        Variant value;
        Call(*m, kind, converted, value);
        // A put has no result, so anything Call left in value is dropped.
        if (result != nullptr)
            *result = kind == DISPATCH_PROPERTYPUT ? Variant() : std::move(value);
        return S_OK;
    } catch (const DispatchError& e) {
        if (excep != nullptr)
            *excep = e.Info();
        return DISP_E_EXCEPTION;
    } catch (const DispatchArgumentError& e) {
        // Call can refuse an argument after its conversion; the index travels in the exception and
        // returns the same way as for a failed conversion.
        if (argErr != nullptr)
            *argErr = e.Index();
        return E_INVALIDARG;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace qvr
