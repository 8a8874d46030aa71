/*
 * Builds dispatch objects through a stored maker function and counts the references that keep the
 * factory itself alive. CreateInstance runs the maker, then lets the new object's QueryInterface
 * decide whether the client gets it.
 */
#include "platform/automation/class_factory.h"

#include <new>
#include <utility>

namespace qvr {

const Guid IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

IClassFactory* ClassFactory::Make(Maker maker)
{
    return new ClassFactory(std::move(maker));
}

std::uint32_t ClassFactory::AddRef()
{
    return ++m_refs;
}

std::uint32_t ClassFactory::Release()
{
    // The count is copied because m_refs no longer exists after delete this.
    const std::uint32_t left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

HRESULT ClassFactory::CreateInstance(const void* outer, const Guid& iid, IDispatch** out)
{
    if (out == nullptr)
        return E_POINTER;
    *out = nullptr;
    if (outer != nullptr)
        return CLASS_E_NOAGGREGATION;
    DispatchPtr object;
    try {
        object = m_maker();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // An empty pointer from the maker is reported like a failed allocation.
    if (!object)
        return E_OUTOFMEMORY;
    // The creation reference goes when object does; the client keeps the
    // one QueryInterface adds.
    return object->QueryInterface(iid, out);
}

}  // namespace qvr
