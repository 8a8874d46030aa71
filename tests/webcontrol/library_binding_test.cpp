// libqvrfp.so as a page container uses it: loaded with dlopen, instances
// made through its class object, with the real preview control library
// beside it. An example report opens through page parameters and prints
// to the private scheduler; printing handed to the page fires PrintOut; a
// copy of the web control in a folder of its own finds no library.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/text/codepage.h"
#include "support/command_output.h"
#include "support/pdf_pages.h"
#include "support/printer_suite.h"
#include "support/temp_dir.h"
#include "support/test_printers.h"
#include "webcontrol/qvrfp_object.h"

namespace {

namespace fs = std::filesystem;
using namespace qvr::testsupport;
using qvr::Variant;

constexpr const char* kCapture = "qvr_cap_webcontrol";

// An instance from the web control library at path; null when it does not
// load.
IQvrfpObject* makeInstance(const std::string& path)
{
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr)
        return nullptr;
    auto get = reinterpret_cast<QvrfpGetClassObjectFn>(dlsym(lib, "DllGetClassObject"));
    void* factory = nullptr;
    if (get == nullptr || get(&CLSID_Qvrfp, &IID_IQvrfpClassFactory, &factory) != 0)
        return nullptr;
    IQvrfpObject* object = nullptr;
    static_cast<IQvrfpClassFactory*>(factory)->CreateInstance(&object);
    return object;
}

class Events final : public IQvrfpEventSink {
public:
    void Invoke(qvr::DISPID dispid, std::span<const Variant> args) override
    {
        fired.push_back({dispid, args.size() == 2 ? args[0].I4() : -99, args.size() == 2 ? args[1].I4() : -99});
    }
    std::vector<std::vector<int>> fired;
};

class WebControlLibrary : public TestPrinterSuite {
protected:
    static void SetUpTestSuite()
    {
        if (QApplication::instance() == nullptr) {
            setenv("QT_QPA_PLATFORM", "offscreen", 0);
            static int argc = 1;
            static char name[] = "webcontrol_library_binding_test";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);
        }
        TestPrinterSuite::SetUpTestSuite();
        if (s_ok)
            s_ok = s_scheduler->addCaptureQueue(kCapture, trayQueuePpd(true));
    }
    // The sales example through page parameters, as its page gives them.
    static QvrfpParamBag salesPage(const std::u16string& style)
    {
        const std::string dir = std::string(QVR_EXAMPLES_DIR) + "/sales/";
        QvrfpParamBag bag;
        bag.Set(u"FileName", qvr::utf8ToUtf16(dir + "sales.qvd"));
        bag.Set(u"Data1", qvr::utf8ToUtf16("売上," + dir + "sales.csv,\",\",\"\"\"\",2"));
        bag.Set(u"Zoom", u"-2");
        if (!style.empty())
            bag.Set(u"Style", style);
        return bag;
    }
    static Variant get(IQvrfpObject* o, const char16_t* name)
    {
        qvr::DISPID id = 0;
        o->Automation()->GetIDsOfNames(name, &id);
        Variant r;
        o->Automation()->Invoke(id, qvr::DISPATCH_PROPERTYGET, {}, &r);
        return r;
    }
    static void call(IQvrfpObject* o, const char16_t* name)
    {
        qvr::DISPID id = 0;
        ASSERT_EQ(o->Automation()->GetIDsOfNames(name, &id), qvr::S_OK);
        EXPECT_EQ(o->Automation()->Invoke(id, qvr::DISPATCH_METHOD, {}, nullptr), qvr::S_OK);
    }
};

TEST_F(WebControlLibrary, OpensTheExampleFromPageParametersAndPrints)
{
    IQvrfpObject* object = makeInstance(QVRFP_LIBRARY);
    ASSERT_NE(object, nullptr) << dlerror();
    QvrfpParamBag bag = salesPage(u"");
    ASSERT_EQ(object->Load(&bag), qvr::S_OK);
    QWidget page;
    page.resize(640, 480);
    QWidget* window = object->CreateControlWindow(&page);
    window->setGeometry(0, 0, 640, 480);
    page.show();
    // The host object's toolbar and page view live in the control's window.
    EXPECT_NE(window->findChild<QWidget*>("1234"), nullptr);
    EXPECT_NE(window->findChild<QWidget*>("1235"), nullptr);

    fs::remove_all(s_scheduler->captureDir(kCapture));
    bool answered = false;
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (dialog == nullptr || answered)
            return;
        auto* printers = dialog->findChild<QComboBox*>("15316");
        auto* ok = dialog->findChild<QPushButton*>("1");
        if (printers == nullptr || ok == nullptr)
            return;
        answered = true;
        const int index = printers->findText(kCapture);
        printers->setCurrentIndex(index);
        emit printers->activated(index);
        ok->click();
    });
    timer.start();
    call(object, u"PrintOutFromDialog");
    timer.stop();
    EXPECT_TRUE(answered);
    const std::string capture = s_scheduler->captureDir(kCapture);
    std::string done;
    for (int i = 0; i < 200 && done.empty(); ++i) {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(capture, ec)) {
            if (e.path().extension() == ".done")
                done = e.path().string();
        }
        if (done.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_FALSE(done.empty()) << "no job reached " << kCapture << ": "
                               << commandOutput("lpstat -W all -o 2>&1; lpstat -p 2>&1");
    // All thirteen pages of the sales list, from the first.
    const std::vector<PdfPage> pages = pdfPages(done.substr(0, done.size() - 5) + ".data");
    EXPECT_EQ(pages.size(), 13u);
    object->Release();
}

TEST_F(WebControlLibrary, PrintingHandedToThePageFiresPrintOut)
{
    IQvrfpObject* object = makeInstance(QVRFP_LIBRARY);
    ASSERT_NE(object, nullptr);
    Events events;
    object->Advise(&events);
    QvrfpParamBag bag = salesPage(u"ToolButtonNameOff,PrintOutEvent=on");
    object->Load(&bag);
    QWidget page;
    page.resize(640, 480);
    object->CreateControlWindow(&page)->resize(640, 480);
    call(object, u"PrintOutFromDialog");
    EXPECT_EQ(events.fired, (std::vector<std::vector<int>>{{1001, 13, 1}}));
    EXPECT_EQ(get(object, u"PrintInfoEx").Str(), u"");
    // Taking the window away deletes the host object first; the instance
    // outlives it.
    object->DestroyControlWindow();
    EXPECT_EQ(page.findChild<QWidget*>("1234"), nullptr);
    object->Release();
}

TEST_F(WebControlLibrary, OnlyItsOwnFolderIsSearched)
{
    // A copy of the web control alone in a folder: the preview control
    // library beside the original is not found, and the control is silent.
    TempDir dir("qvr_webcontrol_alone_");
    const std::string copy = dir.path() + "/libqvrfp.so";
    fs::copy_file(QVRFP_LIBRARY, copy);
    IQvrfpObject* object = makeInstance(copy);
    ASSERT_NE(object, nullptr) << dlerror();
    QvrfpParamBag bag = salesPage(u"PrintOutEvent=on");
    object->Load(&bag);
    QWidget page;
    QWidget* window = object->CreateControlWindow(&page);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->findChildren<QWidget*>().isEmpty());
    call(object, u"PrintOutFromDialog");
    call(object, u"Init");
    object->Release();
}

}  // namespace
