// Class objects: how a library hands out the objects of a class that a
// client names by its class id (the library's DllGetClassObject answers
// with one). A class object makes new dispatch objects of its class.
//
// User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/automation/dispatch.h"

namespace qvr {

// {00000001-0000-0000-C000-000000000046}
extern const Guid IID_IClassFactory;

inline constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);

class IClassFactory {
public:
    virtual std::uint32_t AddRef() = 0;
    // The count left; the class object is deleted when it reaches 0.
    virtual std::uint32_t Release() = 0;
    // A new object: S_OK with its reference in *out when it answers iid
    // (IUnknown, IDispatch or its own interface); E_NOINTERFACE when it
    // does not (the object is dropped again); CLASS_E_NOAGGREGATION for
    // an outer object (no object of this system is aggregated); E_POINTER
    // for a null out. *out is NULL on every failure.
    virtual HRESULT CreateInstance(const void* outer, const Guid& iid, IDispatch** out) = 0;
    // Keeps the library loaded; libraries are never unloaded here: S_OK.
    virtual HRESULT LockServer(bool lock) = 0;

protected:
    ~IClassFactory() = default;
};

// A class object over a function that makes one new object (its creation
// reference), with one reference for its creator.
class ClassFactory final : public IClassFactory {
public:
    using Maker = std::function<DispatchPtr()>;
    // A new class object; the caller holds its only reference.
    static IClassFactory* Make(Maker maker);

    std::uint32_t AddRef() override;
    std::uint32_t Release() override;
    HRESULT CreateInstance(const void* outer, const Guid& iid, IDispatch** out) override;
    HRESULT LockServer(bool) override { return S_OK; }

private:
    explicit ClassFactory(Maker maker) : m_maker(std::move(maker)) {}
    ~ClassFactory() = default;
    Maker m_maker;
    std::uint32_t m_refs = 1;
};

}  // namespace qvr
