// The web control as its container sees it: the interfaces a page
// container uses to make, load, place and drive an instance, and a property
// bag of page parameters. Header only: a container that loads libqvrfp.so
// at run time includes it and gets the class object through
// DllGetClassObject.
//
// A container:
//   1. looks up DllGetClassObject and asks it for the class object of the
//      control class (kQvrfpClassId) with IID_IQvrfpClassFactory;
//   2. makes an instance (CreateInstance: one reference, the caller's);
//   3. tells it where the page came from (SetPageLocation) and hands it the
//      page parameters (Load with a property bag);
//   4. places it (CreateControlWindow under a widget of the page);
//   5. calls IQvrfp through Automation() and receives DQvrfpEvents through
//      an event sink (Advise);
//   6. takes the window away (DestroyControlWindow, or by deleting the
//      parent widget) and releases the instance.
//
// User-interface thread only.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>

#include "platform/automation/dispatch.h"
#include "platform/text/u16string.h"

class QWidget;

// dispids of DQvrfpEvents.
inline constexpr qvr::DISPID kQvrfpDispPrintOut = 1001;

// The web control's interfaces: {74F04536-5AF1-11D4-A7EA-5A3C7D91E2B0}
// (IQvrfp, dual) and the container-side interfaces of this platform.
inline constexpr qvr::Guid IID_IQvrfp = {0x74F04536, 0x5AF1, 0x11D4, {0xA7, 0xEA, 0x5A, 0x3C, 0x7D, 0x91, 0xE2, 0xB0}};
inline constexpr qvr::Guid CLSID_Qvrfp = {0x74F04538, 0x5AF1, 0x11D4, {0xA7, 0xEA, 0x5A, 0x3C, 0x7D, 0x91, 0xE2, 0xB0}};
inline constexpr qvr::Guid IID_IQvrfpClassFactory = {0x74F04538, 0x5AF1, 0x11D4, {0x80, 0, 0, 0, 0, 0, 0, 0x01}};

// IPropertyBag: the page parameters (<param name value>) of the page's
// element.
class IQvrfpPropertyBag {
public:
    // S_OK with *value of the asked type; a failure code when the page
    // gives no such parameter or its value has no form of that type (the
    // bag converts with Variant::ChangeType: a number beyond the 32-bit
    // range is DISP_E_OVERFLOW).
    virtual qvr::HRESULT Read(const char16_t* name, qvr::VarType type, qvr::Variant* value) = 0;

protected:
    ~IQvrfpPropertyBag() = default;
};

// The receiver of DQvrfpEvents (the container's side of the connection
// point). Arguments in their natural order.
class IQvrfpEventSink {
public:
    virtual void Invoke(qvr::DISPID dispid, std::span<const qvr::Variant> args) = 0;

protected:
    ~IQvrfpEventSink() = default;
};

// One instance of the control.
class IQvrfpObject {
public:
    virtual std::uint32_t AddRef() = 0;
    virtual std::uint32_t Release() = 0;
    // IQvrfp (no new reference; it lives as long as the instance).
    virtual qvr::IDispatch* Automation() = 0;
    // Reads the page parameters; S_OK.
    virtual qvr::HRESULT Load(IQvrfpPropertyBag* bag) = 0;
    // Makes the control's window under parent (once; later calls give the
    // same window). Owned by parent; the instance notices its deletion.
    virtual QWidget* CreateControlWindow(QWidget* parent) = 0;
    // Takes the control's window away (the host object goes first).
    virtual void DestroyControlWindow() = 0;
    // The event receiver; null stops the events. Not owned.
    virtual void Advise(IQvrfpEventSink* sink) = 0;
    // The address of the page that holds the control (the client site's
    // document). A page from the network may have the control read only
    // http and https URLs; without an address the page counts as local.
    virtual void SetPageLocation(const char16_t* url) = 0;

protected:
    ~IQvrfpObject() = default;
};

// The class object.
class IQvrfpClassFactory {
public:
    // S_OK with a new instance (one reference) in *out, or E_OUTOFMEMORY.
    virtual qvr::HRESULT CreateInstance(IQvrfpObject** out) = 0;

protected:
    ~IQvrfpClassFactory() = default;
};

// DllGetClassObject's form: class id, interface id, out.
using QvrfpGetClassObjectFn = long (*)(const void* classId, const void* interfaceId, void** object);

// A property bag over name/value texts, as a page's <param> elements give
// them. Names compare without case; values are texts the bag converts.
class QvrfpParamBag final : public IQvrfpPropertyBag {
public:
    void Set(std::u16string name, std::u16string value) { m_values[std::move(name)] = std::move(value); }

    qvr::HRESULT Read(const char16_t* name, qvr::VarType type, qvr::Variant* value) override
    {
        constexpr qvr::HRESULT kInvalidArg = static_cast<qvr::HRESULT>(0x80070057u);
        if (name == nullptr || value == nullptr)
            return qvr::E_POINTER;
        auto it = m_values.find(name);
        if (it == m_values.end())
            return kInvalidArg;
        return qvr::Variant::FromStr(it->second).ChangeType(type, value);
    }

private:
    struct NoCase {
        bool operator()(const std::u16string& a, const std::u16string& b) const
        {
            return qvr::u16icmp(a.c_str(), b.c_str()) < 0;
        }
    };
    std::map<std::u16string, std::u16string, NoCase> m_values;
};
