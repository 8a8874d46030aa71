/*
 * Writes the web control's entries under HKEY_CLASSES_ROOT and takes them away again. Registration
 * finds the path of its own module, writes the program id, class, type library and interface keys
 * one by one, and last the component categories, whose outcome is ignored. Removal deletes those
 * keys as whole trees and goes on after a failure. Both sides build key names from the same
 * constants, so after an id or name is changed, removal no longer finds keys written under the old
 * one.
 */
#include "webcontrol/registration.h"

#include <cstdio>
#include <string>

#include "platform/lib/library.h"
#include "platform/registry/registry.h"
#include "platform/text/codepage.h"

namespace {

using qvr::HKEY;

constexpr long kSOk = 0;
constexpr long kEFail = static_cast<long>(0x80004005L);
// The categories' descriptions are cut to this many characters.
constexpr std::size_t kMaxCategoryText = 127;
// Marshalling of dual interfaces through their type library.
constexpr const char* kTypeLibMarshaler = "{00020424-0000-0000-C000-000000000046}";

std::string moduleFile()
{
    // The address of a function in this library tells which module to look up. An empty result
    // makes DllRegisterServer fail.
    const std::string file = qvr::lib::ModuleFile(reinterpret_cast<const void*>(&DllRegisterServer));
    return file.empty() ? file : qvr::utf8ToAnsi(file);
}

// A null name writes the key's default value. The key is closed whether or not the write succeeds.
bool setString(const std::string& key, const char* name, const std::string& value)
{
    HKEY k;
    if (qvr::regCreateKey(qvr::HKEY_CLASSES_ROOT, key.c_str(), qvr::KEY_ALL_ACCESS, &k) != qvr::ERROR_SUCCESS)
        return false;
    // The size counts the terminating zero: "1.0" is written as 4 bytes.
    const long r = qvr::regSetValue(k, name, qvr::REG_SZ, value.c_str(), static_cast<std::uint32_t>(value.size() + 1));
    qvr::regCloseKey(k);
    return r == qvr::ERROR_SUCCESS;
}

// Deletes key below root with everything under it; true when it is gone.
bool deleteTree(HKEY root, const std::string& key)
{
    const long r = qvr::regDeleteTree(root, key.c_str());
    // A key that was not there counts as deleted, so unregistering twice, or after a registration
    // that stopped halfway, still succeeds.
    return r == qvr::ERROR_SUCCESS || r == qvr::ERROR_FILE_NOT_FOUND;
}

// Gives "Qvrfp.Quorvel Report 2000 Preview Web Control". The id of the current version adds ".1",
// and CurVer under the plain id points to it.
std::string progId() { return std::string(kQvrfpLibraryName) + "." + kQvrfpObjectName; }
std::string classKey() { return std::string("CLSID\\") + kQvrfpClassId; }

// What the control framework writes for a control class.
bool registerFramework(const std::string& module)
{
    const std::string text = std::string(kQvrfpObjectName) + " Object";
    const std::string current = progId() + ".1";
    const std::string cls = classKey();
    // Sixteen bytes hold any 32-bit number: 0x20191 becomes "131473", and the bitmap number
    // becomes ", 101" behind the module path.
    char misc[16];
    std::snprintf(misc, sizeof misc, "%u", kQvrfpMiscStatus);
    char bitmap[16];
    std::snprintf(bitmap, sizeof bitmap, ", %d", kQvrfpToolboxBitmap);
    // Keeps the trailing '/'. In a path without one, npos + 1 wraps to 0 and the folder is empty.
    const std::string folder = module.substr(0, module.find_last_of('/') + 1);
    // The chain stops at the first value that cannot be written. Nothing is rolled back: the keys
    // written until then stay until DllUnregisterServer removes them.
    return setString(current, nullptr, text) && setString(current + "\\CLSID", nullptr, kQvrfpClassId) &&
           setString(progId(), nullptr, text) && setString(progId() + "\\CLSID", nullptr, kQvrfpClassId) &&
           setString(progId() + "\\CurVer", nullptr, current) && setString(cls, nullptr, text) &&
           setString(cls + "\\ProgID", nullptr, current) &&
           setString(cls + "\\VersionIndependentProgID", nullptr, progId()) &&
           setString(cls + "\\InprocServer32", nullptr, module) &&
           setString(cls + "\\InprocServer32", "ThreadingModel", "Apartment") &&
           setString(cls + "\\Control", nullptr, "") && setString(cls + "\\MiscStatus", nullptr, "0") &&
           setString(cls + "\\MiscStatus\\1", nullptr, misc) &&
           setString(cls + "\\ToolboxBitmap32", nullptr, module + bitmap) &&
           setString(cls + "\\TypeLib", nullptr, kQvrfpTypeLibId) && setString(cls + "\\Version", nullptr, "1.0") &&
           setString(std::string("TypeLib\\") + kQvrfpTypeLibId + "\\1.0", nullptr, "QvrfpLib") &&
           setString(std::string("TypeLib\\") + kQvrfpTypeLibId + "\\1.0\\0\\win32", nullptr, module) &&
           setString(std::string("TypeLib\\") + kQvrfpTypeLibId + "\\1.0\\FLAGS", nullptr, "0") &&
           setString(std::string("TypeLib\\") + kQvrfpTypeLibId + "\\1.0\\HELPDIR", nullptr, folder) &&
           [&] {
               for (auto [iid, name] : {std::pair{kQvrfpInterfaceId, "IQvrfp"}, std::pair{kQvrfpEventsId, "DQvrfpEvents"}}) {
                   const std::string key = std::string("Interface\\") + iid;
                   if (!setString(key, nullptr, name) || !setString(key + "\\ProxyStubClsid32", nullptr, kTypeLibMarshaler) ||
                       !setString(key + "\\TypeLib", nullptr, kQvrfpTypeLibId) ||
                       !setString(key + "\\TypeLib", "Version", "1.0"))
                       return false;
               }
               return true;
           }();
}

// The component categories manager's part: the category with its English
// description (locale 0x409), and the class marked as implementing it.
void registerCategory(const char* category, const char* description)
{
    setString(std::string("Component Categories\\") + category, "409",
              std::string(description).substr(0, kMaxCategoryText));
    setString(classKey() + "\\Implemented Categories\\" + category, nullptr, "");
}

}  // namespace

extern "C" long DllRegisterServer()
{
    const std::string module = moduleFile();
    if (module.empty() || !registerFramework(module))
        return kEFail;
    // The categories hook reports success whatever the manager answers.
    registerCategory(kCatSafeForScripting, "Controls that are safely scriptable");
    registerCategory(kCatSafeForInitializing, "Controls safely initializable from persistent data");
    return kSOk;
}

extern "C" long DllUnregisterServer()
{
    // These results are not looked at, because deleting the class key below takes the subkeys too,
    // and that result counts.
    deleteTree(qvr::HKEY_CLASSES_ROOT, classKey() + "\\Implemented Categories\\" + kCatSafeForScripting);
    deleteTree(qvr::HKEY_CLASSES_ROOT, classKey() + "\\Implemented Categories\\" + kCatSafeForInitializing);
    bool ok = deleteTree(qvr::HKEY_CLASSES_ROOT, classKey());
    // The call stands to the left of "&& ok" so that it runs even when an earlier deletion failed.
    ok = deleteTree(qvr::HKEY_CLASSES_ROOT, progId() + ".1") && ok;
    ok = deleteTree(qvr::HKEY_CLASSES_ROOT, progId()) && ok;
    ok = deleteTree(qvr::HKEY_CLASSES_ROOT, std::string("TypeLib\\") + kQvrfpTypeLibId) && ok;
    ok = deleteTree(qvr::HKEY_CLASSES_ROOT, std::string("Interface\\") + kQvrfpInterfaceId) && ok;
    ok = deleteTree(qvr::HKEY_CLASSES_ROOT, std::string("Interface\\") + kQvrfpEventsId) && ok;
    return ok ? kSOk : kEFail;
}
