// Self-registration: the keys a control framework writes for an in-process
// control, its property page and its type library, and the component
// categories of the control.
#include "control/registration.h"

#include <cstdio>
#include <string>

#include "control/control.h"
#include "control/identifiers.h"
#include "platform/automation/class_factory.h"
#include "platform/lib/library.h"
#include "platform/registry/registry.h"
#include "platform/text/codepage.h"

namespace {

using namespace qvr::control;
using qvr::HKEY;

// Dispatch interfaces are marshalled by the system's dispatch proxy.
constexpr const char* kDispatchProxy = "{00020420-0000-0000-C000-000000000046}";
// A success code in COM terms, so a caller must compare with it and not just test for failure.
constexpr long kSFalse = 1;

// This library's own file, code-page text; empty when unknown.
std::string moduleFile()
{
    // An address inside this library picks its own file, not that of the program that loaded it.
    const std::string file = qvr::lib::ModuleFile(reinterpret_cast<const void*>(&DllRegisterServer));
    return file.empty() ? file : qvr::utf8ToAnsi(file);
}

// Writes one text value under HKEY_CLASSES_ROOT and creates the key when it is missing; a null
// name means the key's default value. Callers rely on intermediate keys being created as well:
// "\0\win32" is written without "\0" being written first.
bool setString(const std::string& key, const char* name, const std::string& value)
{
    HKEY k = nullptr;
    if (qvr::regCreateKey(qvr::HKEY_CLASSES_ROOT, key.c_str(), qvr::KEY_ALL_ACCESS, &k) != qvr::ERROR_SUCCESS)
        return false;
    // The size counts the terminating NUL, as REG_SZ data does: "Apartment" has 9 characters and
    // is stored with size 10.
    const long r =
        qvr::regSetValue(k, name, qvr::REG_SZ, value.c_str(), static_cast<std::uint32_t>(value.size() + 1));
    // Closed before the result is looked at, so that a failed write does not leave the key open.
    qvr::regCloseKey(k);
    return r == qvr::ERROR_SUCCESS;
}

// Gone afterwards (also when it was not there).
bool removeTree(const std::string& key)
{
    const long r = qvr::regDeleteTree(qvr::HKEY_CLASSES_ROOT, key.c_str());
    return r == qvr::ERROR_SUCCESS || r == qvr::ERROR_FILE_NOT_FOUND;
}

// Opens for reading only, so that asking never creates the key.
bool keyExists(const std::string& key)
{
    HKEY k = nullptr;
    if (qvr::regOpenKey(qvr::HKEY_CLASSES_ROOT, key.c_str(), qvr::KEY_READ, &k) != qvr::ERROR_SUCCESS)
        return false;
    qvr::regCloseKey(k);
    return true;
}

std::string classKey(const char* classId) { return std::string("CLSID\\") + classId; }
std::string typeLibKey() { return std::string("TypeLib\\") + kTypeLibId; }
std::string typeLibVersionKey() { return typeLibKey() + "\\" + kTypeLibVersion; }

// Writes the library's version key and then the two interface keys that refer to it. It stops at
// the first failure and leaves what has been written so far.
bool registerTypeLib(const std::string& module)
{
    // The folder keeps its final slash: "/opt/q/lib.so" gives "/opt/q/". Without a slash the
    // search gives npos, npos + 1 wraps to 0, and the folder is empty.
    const std::string folder = module.substr(0, module.find_last_of('/') + 1);
    const std::string lib = typeLibVersionKey();
    if (!setString(lib, nullptr, kTypeLibName) || !setString(lib + "\\0\\win32", nullptr, module) ||
        !setString(lib + "\\FLAGS", nullptr, "0") || !setString(lib + "\\HELPDIR", nullptr, folder))
        return false;
    for (auto [iid, name] : {std::pair{kDispatchId, "_DQvrfc"}, std::pair{kEventsId, "_DQvrfcEvents"}}) {
        const std::string key = std::string("Interface\\") + iid;
        if (!setString(key, nullptr, name) || !setString(key + "\\ProxyStubClsid", nullptr, kDispatchProxy) ||
            !setString(key + "\\ProxyStubClsid32", nullptr, kDispatchProxy) ||
            !setString(key + "\\TypeLib", nullptr, kTypeLibId) ||
            !setString(key + "\\TypeLib", "Version", kTypeLibVersion))
            return false;
    }
    return true;
}

bool unregisterTypeLib()
{
    // Tested separately because removeTree counts a missing key as removed, while a type library
    // that is not registered has to be reported as a failure.
    if (!keyExists(typeLibVersionKey()))
        return false;
    if (!removeTree(typeLibVersionKey()))
        return false;
    // The identifier's key goes with its last version.
    HKEY k = nullptr;
    // Another version registered under the same identifier keeps this key: it is removed only when
    // no subkey is left. If the key cannot be opened or queried, it is left alone and the removal
    // goes on.
    if (qvr::regOpenKey(qvr::HKEY_CLASSES_ROOT, typeLibKey().c_str(), qvr::KEY_READ, &k) == qvr::ERROR_SUCCESS) {
        std::uint32_t subKeys = 0;
        const long r = qvr::regQueryInfoKey(k, &subKeys, nullptr, nullptr, nullptr, nullptr);
        // Closed before removeTree below may delete the same key.
        qvr::regCloseKey(k);
        if (r == qvr::ERROR_SUCCESS && subKeys == 0 && !removeTree(typeLibKey()))
            return false;
    }
    // The events interface is removed only when the dispatch interface's key is gone.
    return removeTree(std::string("Interface\\") + kDispatchId) && removeTree(std::string("Interface\\") + kEventsId);
}

// What a control framework writes for the control class and for the
// property page class.
bool registerClasses(const std::string& module)
{
    // An unsigned 32-bit number has at most 10 digits, so 16 bytes hold it with its NUL. The
    // bitmap text below needs at most 2 characters for the comma and blank, 11 for the number and
    // 1 for the NUL.
    char misc[16];
    std::snprintf(misc, sizeof misc, "%u", kControlMiscStatus);
    char bitmap[16];
    std::snprintf(bitmap, sizeof bitmap, ", %d", kToolboxBitmap);
    const std::string control = classKey(kControlClassId);
    const std::string page = classKey(kPropPageClassId);
    // One chain that ends at the first failed write. Each class key names its ProgID, and the
    // ProgID's CLSID subkey names the class again, so a lookup works in both directions; a change
    // of either identifier must reach both places.
    return setString(control, nullptr, kControlTypeName) && setString(control + "\\InprocServer32", nullptr, module) &&
           setString(control + "\\InprocServer32", "ThreadingModel", "Apartment") &&
           setString(control + "\\ProgID", nullptr, kControlProgId) && setString(control + "\\Control", nullptr, "") &&
           setString(control + "\\MiscStatus", nullptr, "0") && setString(control + "\\MiscStatus\\1", nullptr, misc) &&
           setString(control + "\\ToolboxBitmap32", nullptr, module + bitmap) &&
           setString(control + "\\TypeLib", nullptr, kTypeLibId) &&
           setString(control + "\\Version", nullptr, kTypeLibVersion) &&
           setString(kControlProgId, nullptr, kControlTypeName) &&
           setString(std::string(kControlProgId) + "\\CLSID", nullptr, kControlClassId) &&
           setString(page, nullptr, kPropPageName) && setString(page + "\\InprocServer32", nullptr, module) &&
           setString(page + "\\InprocServer32", "ThreadingModel", "Apartment") &&
           setString(page + "\\ProgID", nullptr, kPropPageProgId) &&
           setString(kPropPageProgId, nullptr, kPropPageName) &&
           setString(std::string(kPropPageProgId) + "\\CLSID", nullptr, kPropPageClassId);
}

// Tries all four trees even after a failure: each removal stands to the left of the && and
// therefore runs whatever ok holds. The answer is true only when all of them are gone.
bool unregisterClasses()
{
    bool ok = removeTree(classKey(kControlClassId));
    ok = removeTree(kControlProgId) && ok;
    ok = removeTree(classKey(kPropPageClassId)) && ok;
    return removeTree(kPropPageProgId) && ok;
}

// The control's class key marked as implementing both categories; the
// categories themselves are not described. Failures are passed over.
void markCategories()
{
    // The class key is opened, not created, so registerClasses must have written it before.
    HKEY cls = nullptr;
    if (qvr::regOpenKey(qvr::HKEY_CLASSES_ROOT, classKey(kControlClassId).c_str(), qvr::KEY_ALL_ACCESS, &cls) !=
        qvr::ERROR_SUCCESS)
        return;
    HKEY implemented = nullptr;
    if (qvr::regCreateKey(cls, "Implemented Categories", qvr::KEY_ALL_ACCESS, &implemented) == qvr::ERROR_SUCCESS) {
        for (const char* category : {kCatSafeForScripting, kCatSafeForInitializing}) {
            HKEY k = nullptr;
            // The key's existence is the mark; it gets no value and is closed at once.
            if (qvr::regCreateKey(implemented, category, qvr::KEY_ALL_ACCESS, &k) == qvr::ERROR_SUCCESS)
                qvr::regCloseKey(k);
        }
        qvr::regCloseKey(implemented);
    }
    qvr::regCloseKey(cls);
}

// Undoes markCategories from the inside out. A missing class key or category key simply ends the
// work.
void unmarkCategories()
{
    HKEY cls = nullptr;
    if (qvr::regOpenKey(qvr::HKEY_CLASSES_ROOT, classKey(kControlClassId).c_str(), qvr::KEY_ALL_ACCESS, &cls) !=
        qvr::ERROR_SUCCESS)
        return;
    HKEY implemented = nullptr;
    if (qvr::regOpenKey(cls, "Implemented Categories", qvr::KEY_ALL_ACCESS, &implemented) == qvr::ERROR_SUCCESS) {
        // The two marks go first, so that their parent key can be empty when it is deleted below.
        qvr::regDeleteKey(implemented, kCatSafeForScripting);
        qvr::regDeleteKey(implemented, kCatSafeForInitializing);
        qvr::regCloseKey(implemented);
        qvr::regDeleteKey(cls, "Implemented Categories");
    }
    qvr::regCloseKey(cls);
}

}  // namespace

extern "C" long DllRegisterServer()
{
    // An empty path would register a library that nobody can load, so it is reported like a type
    // library failure before anything is written.
    const std::string module = moduleFile();
    if (module.empty() || !registerTypeLib(module))
        return kSelfRegTypeLib;
    if (!registerClasses(module))
        return kSelfRegClass;
    // Comes last because it needs the class key that registerClasses has just written.
    markCategories();
    return kSOk;
}

extern "C" long DllUnregisterServer()
{
    // Comes first, while the class key still exists. The marks therefore go even when the type
    // library step below returns early and the classes stay registered.
    unmarkCategories();
    if (!unregisterTypeLib())
        return kSelfRegTypeLib;
    return unregisterClasses() ? kSOk : kSelfRegClass;
}

extern "C" long DllGetClassObject(const void* classId, const void* interfaceId, void** object)
{
    // Tested before all else because each later path writes through object, the refusals included.
    if (object == nullptr)
        return qvr::E_POINTER;
    *object = nullptr;
    qvr::Guid control;
    qvr::Guid::Parse(kControlClassId, &control);
    // The class is checked before the interface, so a call that is wrong in both gets the class
    // error. A null classId counts as another class.
    if (classId == nullptr || !(*static_cast<const qvr::Guid*>(classId) == control))
        return qvr::CLASS_E_CLASSNOTAVAILABLE;
    // A null interfaceId is replaced by a default Guid, so the comparisons below have a value to
    // read. The reference keeps the temporary alive until the function ends.
    const auto& iid = interfaceId != nullptr ? *static_cast<const qvr::Guid*>(interfaceId) : qvr::Guid{};
    if (!(iid == qvr::IID_IClassFactory) && !(iid == qvr::IID_IUnknown))
        return qvr::E_NOINTERFACE;
    *object = qvr::ClassFactory::Make([] { return CRQraCTRL::Make(); });
    return kSOk;
}

extern "C" long DllCanUnloadNow()
{
    // No count of live objects is consulted; the answer is the same when none exists.
    return kSFalse;
}
