// The class object of the web control: it makes instances that load the
// preview control library from the web control's own folder.
#include <new>

#include "webcontrol/qvrfp_control.h"
#include "webcontrol/qvrfp_object.h"
#include "webcontrol/registration.h"

namespace {

constexpr long kClassNotAvailable = static_cast<long>(0x80040111L);

class QvrfpClassFactory final : public IQvrfpClassFactory {
public:
    // Allocates without exceptions, so a shortage of memory reaches the caller as E_OUTOFMEMORY.
    // Each successful call makes a new control.
    qvr::HRESULT CreateInstance(IQvrfpObject** out) override
    {
        if (out == nullptr)
            return qvr::E_POINTER;
        *out = new (std::nothrow) QvrfpControl(QvrfpControl::OwnFolder());
        return *out != nullptr ? qvr::S_OK : qvr::E_OUTOFMEMORY;
    }
};

}  // namespace

extern "C" long DllGetClassObject(const void* classId, const void* interfaceId, void** object)
{
    if (object == nullptr)
        return qvr::E_POINTER;
    *object = nullptr;
    // The class is checked before the interface, so a foreign class id gives kClassNotAvailable
    // whatever interface is asked for.
    if (classId == nullptr || !(*static_cast<const qvr::Guid*>(classId) == CLSID_Qvrfp))
        return kClassNotAvailable;
    if (interfaceId == nullptr || !(*static_cast<const qvr::Guid*>(interfaceId) == IID_IQvrfpClassFactory))
        return qvr::E_NOINTERFACE;
    // One static factory serves every request, so the pointer handed out stays valid after the
    // call.
    static QvrfpClassFactory factory;
    *object = static_cast<IQvrfpClassFactory*>(&factory);
    return qvr::S_OK;
}

extern "C" long DllCanUnloadNow()
{
    // 0 allows unloading; 1 keeps the library while controls live.
    return QvrfpLiveControls() == 0 ? 0 : 1;
}
