/*
 * Exercises variant conversion, GUID text and calls by dispid, the last through one small object
 * defined here. That object describes its members in a static table; Invoke checks a call against
 * the table, converts the arguments and then runs the object's Call, whose exceptions come back as
 * result codes. Call keeps the arguments it received, so a test can see them after conversion. The
 * object lives as long as references to it remain, and its destructor sets a flag owned by the
 * test, so each test declares that flag before the pointer.
 */
#include "platform/automation/dispatch.h"

#include <gtest/gtest.h>

#include <vector>

using namespace qvr;

namespace {

// A small object: a read-write I4 property, a read-only text, a method
// taking (I4, BOOL) and one that always refuses.
const Guid kTestIid = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};

class TestObject final : public CCmdTarget {
public:
    // A new object starts with one reference, and Adopt takes that one over without adding
    // another. The counts in the last test depend on this.
    static DispatchPtr Make(bool* deleted) { return DispatchPtr::Adopt(new TestObject(deleted)); }

    int value = 7;
    std::vector<Variant> lastArgs;

protected:
    std::span<const DispatchMember> Members() const override
    {
        // Each row gives dispid, name, kind and result type, then the argument count and types
        // where there are arguments. The table is static because the returned span only points at
        // it. The dispids must match the cases in Call.
        static const DispatchMember kMembers[] = {
            {1, u"Value", DispatchMember::kGetPut, VarType::I4},
            {2, u"Label", DispatchMember::kReadOnly, VarType::Str},
            {3, u"Join", DISPATCH_METHOD, VarType::Str, 2, {VarType::I4, VarType::Bool}},
            {4, u"Refuse", DISPATCH_METHOD, VarType::Empty},
            {5, u"Need", DISPATCH_METHOD, VarType::Empty, 5,
             {VarType::Str, VarType::Str, VarType::Str, VarType::Str, VarType::Str}},
        };
        return kMembers;
    }
    const Guid& InterfaceId() const override { return kTestIid; }
    void Call(const DispatchMember& m, unsigned kind, std::span<const Variant> args, Variant& result) override
    {
        // Copied before the switch, so the arguments are on record even when the member throws.
        lastArgs.assign(args.begin(), args.end());
        switch (m.dispid) {
        case 1:
            // The equality relies on Invoke passing a single kind. A call made with method and
            // property-get flags together has to arrive as a plain get, or the put branch would
            // read args[0] of an empty list.
            if (kind == DISPATCH_PROPERTYGET)
                result = Variant::FromI4(value);
            else
                value = args[0].I4();
            break;
        case 2: result = Variant::FromStr(u"label"); break;
        case 3: result = Variant::FromStr(std::u16string(u"joined")); break;
        // Leaves Call as a C++ exception; the caller of Invoke sees DISP_E_EXCEPTION and a filled
        // record instead.
        case 4: throw DispatchError(11052, u"gone");
        case 5:
            // The throw ends the loop, so only the first empty text is reported, by its zero-based
            // position.
            for (std::size_t i = 0; i < args.size(); ++i) {
                if (args[i].Str().empty())
                    throw DispatchArgumentError(static_cast<unsigned>(i));
            }
            break;
        }
    }

private:
    // With constructor and destructor private, an object can only come from Make and end through
    // its last Release, never on the stack.
    explicit TestObject(bool* deleted) : m_deleted(deleted) {}
    // Writes through the test's pointer, so the flag has to outlive the last reference.
    ~TestObject() override { *m_deleted = true; }
    bool* m_deleted;
};

}  // namespace

TEST(Variant, ChangeTypeFollowsTheAutomationRules)
{
    struct Case {
        Variant from;
        VarType to;
        HRESULT hr;
        Variant expected;
    };
    // Rows that fail carry an empty Variant as a filler that is not compared. 3e9 lies above the
    // I4 maximum of 2147483647 and has to be reported as overflow, not wrapped.
    const Case cases[] = {
        // Doubles round half to even.
        {Variant::FromR8(2.5), VarType::I4, S_OK, Variant::FromI4(2)},
        {Variant::FromR8(3.5), VarType::I4, S_OK, Variant::FromI4(4)},
        {Variant::FromR8(-2.5), VarType::I4, S_OK, Variant::FromI4(-2)},
        {Variant::FromR8(3e9), VarType::I4, DISP_E_OVERFLOW, Variant()},
        {Variant::FromStr(u" 12 "), VarType::I4, S_OK, Variant::FromI4(12)},
        {Variant::FromStr(u"1.5"), VarType::R8, S_OK, Variant::FromR8(1.5)},
        // C locale only; no inf, nan or hex.
        {Variant::FromStr(u"1,5"), VarType::I4, DISP_E_TYPEMISMATCH, Variant()},
        {Variant::FromStr(u"inf"), VarType::R8, DISP_E_TYPEMISMATCH, Variant()},
        {Variant::FromStr(u"0x10"), VarType::I4, DISP_E_TYPEMISMATCH, Variant()},
        {Variant::FromStr(u""), VarType::I4, DISP_E_TYPEMISMATCH, Variant()},
        // TRUE is -1.
        {Variant::FromBool(true), VarType::I4, S_OK, Variant::FromI4(-1)},
        {Variant::FromBool(true), VarType::Str, S_OK, Variant::FromStr(u"-1")},
        {Variant::FromI4(2), VarType::Bool, S_OK, Variant::FromBool(true)},
        {Variant::FromStr(u"TRUE"), VarType::Bool, S_OK, Variant::FromBool(true)},
        {Variant::FromStr(u"0"), VarType::Bool, S_OK, Variant::FromBool(false)},
        {Variant(), VarType::I4, S_OK, Variant::FromI4(0)},
        {Variant(), VarType::Str, S_OK, Variant::FromStr(u"")},
        {Variant::FromI4(-42), VarType::Str, S_OK, Variant::FromStr(u"-42")},
        {Variant::FromR8(0.25), VarType::Str, S_OK, Variant::FromStr(u"0.25")},
        {Variant::FromI4(1), VarType::Dispatch, DISP_E_TYPEMISMATCH, Variant()},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        Variant out;
        // The index in the message is the only pointer to the failing row, as the rows have no
        // names.
        ASSERT_EQ(c.from.ChangeType(c.to, &out), c.hr) << "case " << i;
        if (c.hr != S_OK)
            continue;
        // With the type settled first, the row is compared through all four accessors, which saves
        // a switch on the target type.
        ASSERT_EQ(out.Type(), c.to) << "case " << i;
        EXPECT_EQ(out.I4(), c.expected.I4()) << "case " << i;
        EXPECT_EQ(out.R8(), c.expected.R8()) << "case " << i;
        EXPECT_EQ(out.BoolValue(), c.expected.BoolValue()) << "case " << i;
        EXPECT_EQ(out.Str(), c.expected.Str()) << "case " << i;
    }
    // The stored value is the automation -1, not the 1 that a C++ true converts to.
    EXPECT_EQ(Variant::FromBool(true).BoolValue(), -1);
}

TEST(Guid, ParsesAndPrintsTheRegistryForm)
{
    Guid g;
    // The input mixes cases on purpose: parsing accepts both, while printing below gives capitals
    // only.
    ASSERT_TRUE(Guid::Parse("{9992b2d6-44DF-11D4-A7AC-5A3C7D91E2B0}", &g));
    EXPECT_EQ(g.data1, 0x9992B2D6u);
    EXPECT_EQ(g.data4[7], 0xB0);
    EXPECT_EQ(g.ToString(), "{9992B2D6-44DF-11D4-A7AC-5A3C7D91E2B0}");
    EXPECT_EQ(IID_IDispatch.ToString(), "{00020400-0000-0000-C000-000000000046}");
    // Each text breaks one rule: nothing at all, no braces, a digit that is not hex, a plus in
    // place of a dash, and no closing brace.
    for (const char* bad : {"", "9992B2D6-44DF-11D4-A7AC-5A3C7D91E2B0", "{9992B2D6-44DF-11D4-A7AC-5A3C7D91E2BG}",
                            "{9992B2D6-44DF-11D4+A7AC-5A3C7D91E2B0}", "{9992B2D6-44DF-11D4-A7AC-5A3C7D91E2B0"}) {
        // Starts as a copy of a valid id, so the comparison shows that a failed parse leaves its
        // output alone.
        Guid untouched = g;
        EXPECT_FALSE(Guid::Parse(bad, &untouched)) << bad;
        EXPECT_EQ(untouched, g);
    }
}

TEST(Dispatch, NamesAreFoundWithoutCase)
{
    bool deleted = false;
    DispatchPtr p = TestObject::Make(&deleted);
    DISPID id = 0;
    EXPECT_EQ(p->GetIDsOfNames(u"vALUE", &id), S_OK);
    EXPECT_EQ(id, 1);
    EXPECT_EQ(p->GetIDsOfNames(u"join", &id), S_OK);
    EXPECT_EQ(id, 3);
    EXPECT_EQ(p->GetIDsOfNames(u"Valu", &id), DISP_E_UNKNOWNNAME);
    // The failed lookup overwrites the 3 left by the call before, so a caller who ignores the
    // result does not hold a stale dispid.
    EXPECT_EQ(id, DISPID_UNKNOWN);
}

TEST(Dispatch, InvokeChecksKindsCountsAndTypes)
{
    bool deleted = false;
    DispatchPtr p = TestObject::Make(&deleted);
    Variant r;
    // Text for an I4 property: the put has to convert it. As value starts at 7, reading 12 back
    // proves that both the conversion and the store took place.
    const Variant text12[] = {Variant::FromStr(u"12")};
    ASSERT_EQ(p->Invoke(1, DISPATCH_PROPERTYPUT, text12, nullptr), S_OK);
    ASSERT_EQ(p->Invoke(1, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {}, &r), S_OK);
    EXPECT_EQ(r.Type(), VarType::I4);
    EXPECT_EQ(r.I4(), 12);

    // A put of a read-only property is accepted and does nothing.
    EXPECT_EQ(p->Invoke(2, DISPATCH_PROPERTYPUT, text12, nullptr), S_OK);
    EXPECT_EQ(p->Invoke(2, DISPATCH_PROPERTYGET, {}, &r), S_OK);
    EXPECT_EQ(r.Str(), u"label");
    // A method is not a property to put; an unknown dispid is not found.
    EXPECT_EQ(p->Invoke(3, DISPATCH_PROPERTYPUT, text12, nullptr), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(p->Invoke(99, DISPATCH_METHOD, {}, &r), DISP_E_MEMBERNOTFOUND);

    // Arguments arrive in order, converted to the declared types.
    auto* object = static_cast<TestObject*>(p.get());
    // Neither argument has its declared type: 4.0 becomes the I4 4, and 5 becomes the BOOL -1, as
    // any nonzero number counts as true.
    const Variant args[] = {Variant::FromR8(4.0), Variant::FromI4(5)};
    ASSERT_EQ(p->Invoke(3, DISPATCH_METHOD, args, &r), S_OK);
    ASSERT_EQ(object->lastArgs.size(), 2u);
    EXPECT_EQ(object->lastArgs[0].Type(), VarType::I4);
    EXPECT_EQ(object->lastArgs[0].I4(), 4);
    EXPECT_EQ(object->lastArgs[1].BoolValue(), VARIANT_TRUE);
    EXPECT_EQ(p->Invoke(3, DISPATCH_METHOD, std::span(args, 1), &r), DISP_E_BADPARAMCOUNT);
    const Variant badSecond[] = {Variant::FromI4(1), Variant::FromStr(u"maybe")};
    // Starts at a value no argument here could have, so the 1 below must have been written by
    // Invoke. It is zero-based and names the second argument.
    unsigned argErr = 99;
    EXPECT_EQ(p->Invoke(3, DISPATCH_METHOD, badSecond, &r, nullptr, &argErr), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(argErr, 1u);
}

TEST(Dispatch, RefusalBecomesAnExceptionRecord)
{
    bool deleted = false;
    DispatchPtr p = TestObject::Make(&deleted);
    ExcepInfo e;
    EXPECT_EQ(p->Invoke(4, DISPATCH_METHOD, {}, nullptr, &e), DISP_E_EXCEPTION);
    EXPECT_EQ(e.code, 11052);
    EXPECT_EQ(e.description, u"gone");
    EXPECT_EQ(e.helpContext, DispatchError::kHelpMessageTable);
    EXPECT_EQ(DispatchError::kHelpMessageTable, -1);
    // The help context depends on the constructor's third argument: left out, as in Refuse, it is
    // -1; with kHelpEngineMessage it is 0.
    EXPECT_EQ(DispatchError(11007, u"x", DispatchError::kHelpEngineMessage).Info().helpContext, 0);
}

TEST(Dispatch, AnArgumentRefusedIsInvalidWithItsIndex)
{
    bool deleted = false;
    DispatchPtr p = TestObject::Make(&deleted);
    const Variant a = Variant::FromStr(u"a"), none = Variant::FromStr(u"");
    // The fourth of five is the empty one, hence index 3 below. The result is E_INVALIDARG even
    // though an exception record was passed.
    const Variant args[] = {a, a, a, none, a};
    unsigned argErr = 0;
    ExcepInfo e;
    EXPECT_EQ(p->Invoke(5, DISPATCH_METHOD, args, nullptr, &e, &argErr), E_INVALIDARG);
    EXPECT_EQ(argErr, 3u);
    const Variant all[] = {a, a, a, a, a};
    EXPECT_EQ(p->Invoke(5, DISPATCH_METHOD, all, nullptr), S_OK);
}

TEST(Dispatch, CreationReferenceAndQueryInterface)
{
    bool deleted = false;
    DispatchPtr p = TestObject::Make(&deleted);
    IDispatch* raw = nullptr;
    for (const Guid* iid : {&IID_IUnknown, &IID_IDispatch, &kTestIid}) {
        ASSERT_EQ(p->QueryInterface(*iid, &raw), S_OK);
        EXPECT_EQ(raw, p.get());
        // Every successful query adds a reference, so it is given back here; otherwise the counts
        // below would be too high.
        raw->Release();
    }
    Guid other = kTestIid;
    // Flipping the lowest bit turns 0x12345678 into 0x12345679, an id the object does not have.
    other.data1 ^= 1;
    // Set to a real pointer first, so the check below shows that a refused query clears it.
    raw = p.get();
    EXPECT_EQ(p->QueryInterface(other, &raw), E_NOINTERFACE);
    EXPECT_EQ(raw, nullptr);

    DispatchPtr copy = p;  // a second reference
    // p and copy hold one reference each, so this makes three and the Release after it returns to
    // two.
    EXPECT_EQ(p->AddRef(), 3u);
    EXPECT_EQ(p->Release(), 2u);
    p = DispatchPtr();
    EXPECT_FALSE(deleted);
    // A variant holds a reference too.
    Variant held = Variant::FromDispatch(copy);
    copy = DispatchPtr();
    EXPECT_FALSE(deleted);
    held = Variant();
    EXPECT_TRUE(deleted);  // the last release deleted it
}
