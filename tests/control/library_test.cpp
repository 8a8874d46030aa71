// The control library as a program loads it: its registration entries (and
// the registration tool over them) against the registry files, and the
// loader of drawing libraries that its start-up installs.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "control/control_app.h"
#include "control/identifiers.h"
#include "platform/automation/class_factory.h"
#include "platform/registry/registry.h"
#include "support/command_output.h"
#include "control/control_test_env.h"

namespace {

using qvr::testsupport::commandOutput;
using qvr::testsupport::controlFunction;
using qvr::testsupport::controlLibrary;
namespace ids = qvr::control;

using Entry = long (*)();

std::string realLibraryPath()
{
    char buf[PATH_MAX];
    // The registry is expected to hold the path with links and relative parts resolved. An empty
    // string means that it could not be resolved.
    return realpath(QVR_CONTROL_LIBRARY, buf) != nullptr ? std::string(buf) : std::string();
}

// A string value under HKEY_CLASSES_ROOT, or "<none>".
std::string value(const std::string& key, const char* name = nullptr)
{
    qvr::HKEY k = nullptr;
    if (qvr::regOpenKey(qvr::HKEY_CLASSES_ROOT, key.c_str(), qvr::KEY_READ, &k) != qvr::ERROR_SUCCESS)
        return "<none>";
    char buf[1024];
    std::uint32_t size = sizeof buf;
    const long r = qvr::regQueryValue(k, name, nullptr, buf, &size);
    // The key is closed before the result is looked at, so a failed read leaves no key open.
    qvr::regCloseKey(k);
    return r == qvr::ERROR_SUCCESS ? std::string(buf) : "<none>";
}

// The names of the subkeys, or {"<none>"} when the key is missing.
std::vector<std::string> subkeys(const std::string& key)
{
    qvr::HKEY k = nullptr;
    // A missing key must differ from a key without subkeys, which gives an empty list.
    if (qvr::regOpenKey(qvr::HKEY_CLASSES_ROOT, key.c_str(), qvr::KEY_READ, &k) != qvr::ERROR_SUCCESS)
        return {"<none>"};
    std::vector<std::string> names;
    char name[256];
    for (std::uint32_t i = 0;; ++i) {
        // The call replaces the length by that of the name found, so the buffer's full size has to
        // be set again for each index.
        std::uint32_t len = sizeof name;
        if (qvr::regEnumKey(k, i, name, &len) != qvr::ERROR_SUCCESS)
            break;
        names.emplace_back(name, len);
    }
    qvr::regCloseKey(k);
    return names;
}

// Runs the two entries of the loaded library against an empty registry folder and keeps the key
// paths that the tests look up.
class ControlRegistration : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(controlLibrary(), nullptr) << dlerror();
        // A folder of each test's own: tests may run at the same time.
        const std::string folder = std::string(QVR_TEST_REGISTRY_DIR) + "/" +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Files of an earlier run would spoil the checks for missing keys.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        // This replaces the folder set at program start. The library shares this process's
        // environment and a tool started from here inherits it, so all of them work on the same
        // files.
        setenv("QVR_REGISTRY_DIR", folder.c_str(), 1);
        registerServer = controlFunction<Entry>("DllRegisterServer");
        unregisterServer = controlFunction<Entry>("DllUnregisterServer");
        ASSERT_NE(registerServer, nullptr);
        ASSERT_NE(unregisterServer, nullptr);
    }
    Entry registerServer = nullptr;
    Entry unregisterServer = nullptr;
    const std::string control = std::string("CLSID\\") + ids::kControlClassId;
    const std::string page = std::string("CLSID\\") + ids::kPropPageClassId;
    const std::string typeLib = std::string("TypeLib\\") + ids::kTypeLibId;
};

TEST_F(ControlRegistration, TwiceLeavesOneCategoryKeyWithBothCategories)
{
    EXPECT_EQ(registerServer(), 0);
    // A second registration must succeed over the entries of the first and add no duplicates.
    EXPECT_EQ(registerServer(), 0);
    const std::vector<std::string> children = subkeys(control);
    EXPECT_EQ(std::count(children.begin(), children.end(), "Implemented Categories"), 1);
    // The whole list is compared, so the order in which the keys are enumerated counts too.
    EXPECT_EQ(subkeys(control + "\\Implemented Categories"),
              (std::vector<std::string>{ids::kCatSafeForScripting, ids::kCatSafeForInitializing}));
    // The categories themselves are not described.
    EXPECT_EQ(subkeys("Component Categories"), std::vector<std::string>{"<none>"});
}

TEST_F(ControlRegistration, WritesTheLibrarysRealPathAndTheParts)
{
    ASSERT_EQ(registerServer(), 0);
    const std::string path = realLibraryPath();
    // An empty path would make the expected values below meaningless, so the test stops here.
    ASSERT_FALSE(path.empty());
    // A null name stands for the default value. The path is expected in four places: both class
    // servers, the toolbox bitmap with ", 1" added, and the type library.
    const struct {
        std::string key;
        const char* name;
        std::string expected;
    } cases[] = {
        {control, nullptr, "Quorvel Report 2000 Preview Control"},
        {control + "\\InprocServer32", nullptr, path},
        {control + "\\InprocServer32", "ThreadingModel", "Apartment"},
        {control + "\\ProgID", nullptr, "Qvrfc.Ctrl.1"},
        {control + "\\MiscStatus\\1", nullptr, "131473"},  // 0x20191
        {control + "\\ToolboxBitmap32", nullptr, path + ", 1"},
        {control + "\\TypeLib", nullptr, ids::kTypeLibId},
        {control + "\\Version", nullptr, "1.1"},
        {"Qvrfc.Ctrl.1\\CLSID", nullptr, ids::kControlClassId},
        {page, nullptr, "Quorvel Report 2000 Control Property"},
        {page + "\\InprocServer32", nullptr, path},
        {"Qvrfc.PropPage.1\\CLSID", nullptr, ids::kPropPageClassId},
        {typeLib + "\\1.1", nullptr, "QVRFCLib"},
        {typeLib + "\\1.1\\0\\win32", nullptr, path},
        {std::string("Interface\\") + ids::kDispatchId, nullptr, "_DQvrfc"},
        {std::string("Interface\\") + ids::kEventsId + "\\TypeLib", nullptr, ids::kTypeLibId},
    };
    for (const auto& c : cases)
        EXPECT_EQ(value(c.key, c.name), c.expected) << c.key << " " << (c.name ? c.name : "");
}

TEST_F(ControlRegistration, UnregisteringRemovesEverythingAndFailsOnceGone)
{
    ASSERT_EQ(registerServer(), 0);
    // Categories already missing do not stop the rest.
    ASSERT_EQ(qvr::regDeleteTree(qvr::HKEY_CLASSES_ROOT, (control + "\\Implemented Categories").c_str()),
              qvr::ERROR_SUCCESS);
    // The tree removed just above must not turn this call into a failure.
    EXPECT_EQ(unregisterServer(), 0);
    // Each key must be missing altogether; one left behind empty would give an empty list and
    // fail.
    for (const std::string& key : {control, page, typeLib, std::string("Qvrfc.Ctrl.1"), std::string("Qvrfc.PropPage.1"),
                                   std::string("Interface\\") + ids::kDispatchId})
        EXPECT_EQ(subkeys(key), std::vector<std::string>{"<none>"}) << key;
    // No type library left to unregister.
    EXPECT_EQ(static_cast<unsigned long>(unregisterServer()), 0x80040200ul);
}

TEST_F(ControlRegistration, ToolCallsTheEntries)
{
    const std::string tool = std::string(QVR_TOOLS_DIR) + "/qvrfcreg";
    // Starts as a failure, so a status that is never filled in does not pass for success.
    int status = -1;
    EXPECT_EQ(commandOutput(tool + " '" + QVR_CONTROL_LIBRARY + "'", &status), "DllRegisterServer: 0x00000000\n");
    EXPECT_EQ(status, 0);
    // The tool wrote this entry from its own process; it is read back here through the shared
    // registry folder.
    EXPECT_EQ(value(control + "\\InprocServer32"), realLibraryPath());
    EXPECT_EQ(commandOutput(tool + " -u '" + QVR_CONTROL_LIBRARY + "'", &status), "DllUnregisterServer: 0x00000000\n");
    EXPECT_EQ(status, 0);
    // The same command again finds nothing registered. The tool prints the entry's code and also
    // has to end with a nonzero status.
    EXPECT_EQ(commandOutput(tool + " -u '" + QVR_CONTROL_LIBRARY + "'", &status), "DllUnregisterServer: 0x80040200\n");
    EXPECT_NE(status, 0);
    // Without a library to work on, only the exit status is checked; the error text is thrown
    // away.
    commandOutput(tool + " 2>/dev/null", &status);
    EXPECT_NE(status, 0);
}

// The control by its class id, as a container makes it: the class object,
// then a control through it, driven by its dispatch interface.
TEST(ControlLibrary, ServesTheControlsClassObjectAndStaysLoaded)
{
    ASSERT_NE(controlLibrary(), nullptr);
    using GetClassObject = long (*)(const void*, const void*, void**);
    const auto getClassObject = controlFunction<GetClassObject>("DllGetClassObject");
    qvr::Guid control, page, dispatchId;
    ASSERT_TRUE(qvr::Guid::Parse(ids::kControlClassId, &control));
    ASSERT_TRUE(qvr::Guid::Parse(ids::kPropPageClassId, &page));
    ASSERT_TRUE(qvr::Guid::Parse(ids::kDispatchId, &dispatchId));
    // An unknown class and an unsupported interface have different codes. The property page is
    // registered as a class, yet this entry gives out no class object for it.
    const struct {
        const qvr::Guid* classId;
        const qvr::Guid* iid;
        std::uint32_t result;
    } refused[] = {
        {nullptr, &qvr::IID_IClassFactory, 0x80040111u},
        {&page, &qvr::IID_IClassFactory, 0x80040111u},
        {&control, &qvr::IID_IDispatch, 0x80004002u},
        {&control, nullptr, 0x80004002u},
    };
    for (const auto& r : refused) {
        // Starts as its own address, so it is null afterwards only if the entry cleared it on
        // refusal.
        void* object = &object;
        // The entry returns a long; cutting it to 32 bits compares the code whatever its sign
        // became.
        EXPECT_EQ(static_cast<std::uint32_t>(getClassObject(r.classId, r.iid, &object)), r.result);
        EXPECT_EQ(object, nullptr);
    }

    void* object = nullptr;
    ASSERT_EQ(getClassObject(&control, &qvr::IID_IClassFactory, &object), 0);
    auto* factory = static_cast<qvr::IClassFactory*>(object);
    ASSERT_NE(factory, nullptr);
    // Again a filler that is not null and is never called through: the refused creation has to
    // clear it.
    qvr::IDispatch* made = reinterpret_cast<qvr::IDispatch*>(&object);
    // Only the address matters: an outer object that is not null asks for aggregation, which the
    // factory refuses.
    int outer = 0;
    EXPECT_EQ(factory->CreateInstance(&outer, qvr::IID_IDispatch, &made), qvr::CLASS_E_NOAGGREGATION);
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(factory->CreateInstance(nullptr, qvr::IID_IClassFactory, &made), qvr::E_NOINTERFACE);
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(factory->LockServer(true), qvr::S_OK);
    ASSERT_EQ(factory->CreateInstance(nullptr, dispatchId, &made), qvr::S_OK);
    // The test held the factory's only reference, so the count falls to 0. The control made from
    // it must go on working.
    EXPECT_EQ(factory->Release(), 0u);
    ASSERT_NE(made, nullptr);
    // The reference that came with the new control passes to ctrl, so made gets no Release of its
    // own.
    qvr::DispatchPtr ctrl = qvr::DispatchPtr::Adopt(made);
    // The control's own members: a zoom put, a refusal with its message id.
    qvr::DISPID zoom = qvr::DISPID_UNKNOWN, printOut = qvr::DISPID_UNKNOWN;
    // The name is looked up in lower case and must give the fixed id 1.
    ASSERT_EQ(ctrl->GetIDsOfNames(u"zoom", &zoom), qvr::S_OK);
    EXPECT_EQ(zoom, 1);
    ASSERT_EQ(ctrl->GetIDsOfNames(u"PrintOut", &printOut), qvr::S_OK);
    const qvr::Variant fifty[] = {qvr::Variant::FromI4(50)};
    qvr::Variant got;
    EXPECT_EQ(ctrl->Invoke(zoom, qvr::DISPATCH_PROPERTYPUT, fifty, nullptr), qvr::S_OK);
    qvr::ExcepInfo excep;
    const qvr::Variant printArgs[] = {qvr::Variant::FromStr(u""), qvr::Variant::FromI4(0), qvr::Variant::FromI4(0)};
    // The return value says only that the control raised an error; its own message number comes in
    // excep.
    EXPECT_EQ(ctrl->Invoke(printOut, qvr::DISPATCH_METHOD, printArgs, &got, &excep), qvr::DISP_E_EXCEPTION);
    EXPECT_EQ(excep.code, 11055);
    // 1 means that the library must stay loaded; the control is still alive here and the server
    // lock is still held.
    EXPECT_EQ(controlFunction<Entry>("DllCanUnloadNow")(), 1);
}

// The loader given an address inside the control library, as its start-up
// installs it: which copy of a drawing library it loads (1 the one beside
// the control library, 0 none).
int loadedOrigin(const char* name)
{
    // The address of any exported function tells the loader which library is meant, and so which
    // folder to look in.
    const auto module = reinterpret_cast<unsigned long>(dlsym(controlLibrary(), "QvrCreateObject"));
    void* library = CRQraAPP::LoadLibraryHook(name, module);
    if (library == nullptr)
        return 0;
    auto origin = reinterpret_cast<int (*)()>(dlsym(library, "qvr_test_draw_origin"));
    // -1 marks a library that loaded but lacks the function, apart from 0 for none loaded.
    return origin != nullptr ? origin() : -1;
}

TEST(ControlLoader, TakesBareNamesFromTheControlLibrarysFolderOnly)
{
    ASSERT_NE(controlLibrary(), nullptr);
    // The search path of this program holds a copy of the same name (2) and
    // a library found only there (3): the system's search would take them.
    void* searched = dlopen("qvrdrawtest.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(searched, nullptr) << "LD_LIBRARY_PATH should name the test folder";
    // Copy 2 is now loaded under the same file name. A loader passing on the bare name would get
    // it, so an answer of 1 proves that the folder was used.
    EXPECT_EQ(reinterpret_cast<int (*)()>(dlsym(searched, "qvr_test_draw_origin"))(), 2);
    ASSERT_NE(dlopen("qvrdrawonly.so", RTLD_NOW | RTLD_LOCAL), nullptr);

    const std::string folder = std::filesystem::path(realLibraryPath()).parent_path().string();
    // Any name with a folder in it is refused, even where it would lead to the right copy, as "./"
    // or "../control/" might.
    const struct {
        const char* name;
        int origin;
    } cases[] = {
        {"qvrdrawtest.so", 1},   // the copy beside the control library wins
        {"qvrdrawtest.dll", 1},  // the Windows name of the same library
        {"qvrdrawonly.so", 0},   // no fall back to the search path
        {"", 0},
        {nullptr, 0},
        {"../control/qvrdrawtest.so", 0},
        {"./qvrdrawtest.so", 0},
        {"sub/qvrdrawtest.so", 0},
        {"missing.so", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(loadedOrigin(c.name), c.origin) << (c.name ? c.name : "(null)");
    // The full path names the very file that the bare name loads, and is refused all the same.
    const std::string absolute = folder + "/qvrdrawtest.so";
    EXPECT_EQ(loadedOrigin(absolute.c_str()), 0);
}

}  // namespace
