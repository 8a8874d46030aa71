// The dispatch layer: the engine's only automation. It stands in for
// IDispatch: objects expose a table of members (dispid, name, kind,
// argument types) that a transport calls by name or dispid with Variant
// arguments. The transports (D-Bus for the viewer's document, the C API of
// the preview control) sit on top and call IDispatch; the objects know
// none of them.
//
// - Variant: empty, I4, R8, BOOL (VARIANT_TRUE is -1), UTF-16 text, or a
//   counted reference to a dispatch object.
// - IDispatch: reference counting, QueryInterface by interface id,
//   case-blind GetIDsOfNames and Invoke.
// - CCmdTarget: the base of automation objects. It holds the reference
//   count and implements IDispatch from the object's member table; the
//   object supplies the table, its own interface id and one Call function
//   that receives the arguments already converted to the declared types.
// - DispatchError: what a member throws to refuse a call. Invoke turns it
//   into DISP_E_EXCEPTION with an exception record: the code (a message id
//   of the message table), the description (its text) and the help
//   context (-1 for a message-table text, 0 for an engine message with its
//   own formatted text).
//
// Reference counting: an object starts with one reference, the creation
// reference, which its creator hands to the client (DispatchPtr::Adopt);
// the last Release deletes it. Objects are always heap-allocated.
//
// Arguments travel in their natural order (the first argument first), not
// reversed as in a raw DISPPARAMS. A put takes its value as the only
// argument. Calls arrive on one thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace qvr {

using HRESULT = std::int32_t;
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = static_cast<HRESULT>(0x80020003u);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005u);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = static_cast<HRESULT>(0x80020006u);
inline constexpr HRESULT DISP_E_EXCEPTION = static_cast<HRESULT>(0x80020009u);
inline constexpr HRESULT DISP_E_OVERFLOW = static_cast<HRESULT>(0x8002000Au);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = static_cast<HRESULT>(0x8002000Eu);

using DISPID = std::int32_t;
inline constexpr DISPID DISPID_UNKNOWN = -1;

// Kinds of a call (the values of the DISPATCH_ flags).
enum : unsigned {
    DISPATCH_METHOD = 1,
    DISPATCH_PROPERTYGET = 2,
    DISPATCH_PROPERTYPUT = 4,
    DISPATCH_PROPERTYPUTREF = 8,
};

inline constexpr std::int16_t VARIANT_TRUE = -1;
inline constexpr std::int16_t VARIANT_FALSE = 0;

// An interface or class id.
struct Guid {
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::uint8_t data4[8] = {};

    // From the registry form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
    // (hex digits of either case); false, with *out untouched, for any
    // other text.
    static bool Parse(std::string_view text, Guid* out);
    // The registry form, upper case.
    std::string ToString() const;
    friend bool operator==(const Guid&, const Guid&) = default;
};

// {00000000-0000-0000-C000-000000000046} and {00020400-0000-0000-C000-000000000046}.
extern const Guid IID_IUnknown;
extern const Guid IID_IDispatch;

class IDispatch;

// A counted reference to a dispatch object (empty = NULL).
class DispatchPtr {
public:
    DispatchPtr() = default;
    // Takes a new reference (AddRef).
    explicit DispatchPtr(IDispatch* object);
    // Takes over the reference the caller holds (no AddRef): the form for
    // the creation reference of a new object.
    static DispatchPtr Adopt(IDispatch* object);
    DispatchPtr(const DispatchPtr& other);
    DispatchPtr(DispatchPtr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    DispatchPtr& operator=(DispatchPtr other) noexcept;
    ~DispatchPtr();

    IDispatch* get() const { return m_p; }
    IDispatch* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    // Hands the reference to the caller; the pointer becomes empty.
    IDispatch* Detach() { return std::exchange(m_p, nullptr); }

private:
    IDispatch* m_p = nullptr;
};

// Value types of a Variant (the VT_ numbers).
enum class VarType : std::uint16_t {
    Empty = 0,
    I4 = 3,
    R8 = 5,
    Str = 8,
    Dispatch = 9,
    Bool = 11,
};

// The types a member table declares; OLE_COLOR travels as I4.
class Variant {
public:
    Variant() = default;
    static Variant FromI4(std::int32_t v);
    static Variant FromR8(double v);
    static Variant FromBool(bool v);
    static Variant FromStr(std::u16string_view text);
    static Variant FromDispatch(DispatchPtr object);

    VarType Type() const { return m_type; }
    std::int32_t I4() const { return m_i4; }
    double R8() const { return m_r8; }
    // VARIANT_TRUE (-1) or VARIANT_FALSE (0).
    std::int16_t BoolValue() const { return m_bool; }
    const std::u16string& Str() const { return m_str; }
    const DispatchPtr& Dispatch() const { return m_dispatch; }

    // Conversion to another type as VariantChangeType does it, in the C
    // locale: S_OK with *out set; DISP_E_TYPEMISMATCH when the value has
    // no form of that type (text that is no decimal number, an object as a
    // number); DISP_E_OVERFLOW for a number outside the I4 range. Doubles
    // become integers rounded half to even; BOOL becomes -1 or 0 as a
    // number and "-1" or "0" as text ("True" and "False", in any case,
    // are read back as BOOL); empty becomes 0, "" or FALSE.
    HRESULT ChangeType(VarType type, Variant* out) const;

private:
    VarType m_type = VarType::Empty;
    std::int32_t m_i4 = 0;
    double m_r8 = 0;
    std::int16_t m_bool = VARIANT_FALSE;
    std::u16string m_str;
    DispatchPtr m_dispatch;
};

// The exception record of DISP_E_EXCEPTION.
struct ExcepInfo {
    std::int32_t code = 0;          // the message id
    std::u16string description;     // its text
    std::int32_t helpContext = 0;   // see DispatchError
};

// Thrown by a member to refuse a call.
class DispatchError {
public:
    // The help context of a refusal whose text is the message table's
    // text of the code, and of one that carries an engine message (an
    // error collected while running, framed or formatted).
    static constexpr std::int32_t kHelpMessageTable = -1;
    static constexpr std::int32_t kHelpEngineMessage = 0;

    DispatchError(std::int32_t code, std::u16string description, std::int32_t helpContext = kHelpMessageTable)
        : m_info{code, std::move(description), helpContext}
    {
    }
    const ExcepInfo& Info() const { return m_info; }

private:
    ExcepInfo m_info;
};

// Thrown by a member for an argument it cannot take (a required text left
// empty): Invoke answers E_INVALIDARG with *argErr the argument's index.
class DispatchArgumentError {
public:
    explicit DispatchArgumentError(unsigned index) : m_index(index) {}
    unsigned Index() const { return m_index; }

private:
    unsigned m_index;
};

// The automation interface every object exposes.
class IDispatch {
public:
    virtual std::uint32_t AddRef() = 0;
    // The count left; the object is deleted when it reaches 0.
    virtual std::uint32_t Release() = 0;
    // S_OK with a new reference in *out for IUnknown, IDispatch and the
    // object's own interface; E_NOINTERFACE (and *out NULL) otherwise.
    virtual HRESULT QueryInterface(const Guid& iid, IDispatch** out) = 0;
    // The dispid of the member named name (ASCII letters compare without
    // case); DISP_E_UNKNOWNNAME with *dispid DISPID_UNKNOWN when none.
    virtual HRESULT GetIDsOfNames(std::u16string_view name, DISPID* dispid) = 0;
    // Calls member dispid. kinds is a set of DISPATCH_ flags (a get may
    // also be asked as METHOD | PROPERTYGET). result may be NULL. On
    // DISP_E_EXCEPTION *excep (when given) holds the refusal; on
    // DISP_E_TYPEMISMATCH *argErr (when given) is the index of the
    // argument that could not be converted.
    virtual HRESULT Invoke(DISPID dispid, unsigned kinds, std::span<const Variant> args, Variant* result,
                           ExcepInfo* excep = nullptr, unsigned* argErr = nullptr) = 0;

protected:
    ~IDispatch() = default;
};

// One entry of a member table.
struct DispatchMember {
    // Kinds a member answers to: a set of the DISPATCH_ flags, plus
    // kIgnorePut for members whose put and putref forms are accepted and do
    // nothing (read-only properties, the object lists).
    static constexpr unsigned kIgnorePut = 0x100;
    static constexpr unsigned kGetPut = DISPATCH_PROPERTYGET | DISPATCH_PROPERTYPUT;
    static constexpr unsigned kReadOnly = DISPATCH_PROPERTYGET | kIgnorePut;

    DISPID dispid;
    const char16_t* name;
    unsigned kinds;
    VarType type;                 // of a property's value, or of a method's result (Empty: none)
    std::uint8_t argCount = 0;    // arguments of a method or of a get
    VarType args[5] = {};
    // The object's own: what the member does, for classes that share one
    // Call among several tables.
    int tag = 0;
};

// The base of automation objects.
class CCmdTarget : public IDispatch {
public:
    CCmdTarget(const CCmdTarget&) = delete;
    CCmdTarget& operator=(const CCmdTarget&) = delete;

    std::uint32_t AddRef() override;
    std::uint32_t Release() override;
    HRESULT QueryInterface(const Guid& iid, IDispatch** out) override;
    HRESULT GetIDsOfNames(std::u16string_view name, DISPID* dispid) override;
    // Finds the member, checks the kind and the number of arguments
    // (DISP_E_MEMBERNOTFOUND, DISP_E_BADPARAMCOUNT), converts the
    // arguments to the declared types, and runs Call. A DispatchError
    // becomes DISP_E_EXCEPTION, running out of memory E_OUTOFMEMORY. An
    // ignored put returns S_OK without calling Call.
    HRESULT Invoke(DISPID dispid, unsigned kinds, std::span<const Variant> args, Variant* result,
                   ExcepInfo* excep = nullptr, unsigned* argErr = nullptr) override;

    // The member of that dispid, or NULL.
    const DispatchMember* FindMember(DISPID dispid) const;

protected:
    CCmdTarget() = default;
    virtual ~CCmdTarget() = default;

    // The object's members and its own interface id.
    virtual std::span<const DispatchMember> Members() const = 0;
    virtual const Guid& InterfaceId() const = 0;
    // Runs one member. kind is DISPATCH_PROPERTYGET, DISPATCH_PROPERTYPUT
    // or DISPATCH_METHOD; args hold the declared types (a put's value is
    // args[0]); result is set for a get and a method with a result.
    virtual void Call(const DispatchMember& member, unsigned kind, std::span<const Variant> args,
                      Variant& result) = 0;

private:
    std::uint32_t m_refs = 1;  // the creation reference
};

}  // namespace qvr
