// The C interface as a program uses it: the library loaded with dlopen,
// the functions looked up by name, a parent window of this program. Open,
// data line, zoom, page count, style, the print handover to the parent,
// and printing to the private scheduler through the print dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "control/identifiers.h"
#include "control/qvrfc10.h"
#include "core/fpi.h"
#include "platform/automation/class_factory.h"
#include "engine/report_doc.h"
#include "engine/report_set.h"
#include "platform/text/codepage.h"
#include "platform/ui/window_command.h"
#include "support/command_output.h"
#include "support/list_report.h"
#include "support/pdf_pages.h"
#include "support/temp_dir.h"
#include "support/widget_printer_suite.h"
#include "support/test_printers.h"
#include "control/control_test_env.h"

namespace {

namespace fs = std::filesystem;
using namespace qvr::testsupport;

constexpr const char* kCapture = "qvr_cap_control";


// The sixteen functions, from the loaded library.
struct Api {
    decltype(&QvrCreateObject) create = controlFunction<decltype(create)>("QvrCreateObject");
    decltype(&QvrDeleteObject) destroy = controlFunction<decltype(destroy)>("QvrDeleteObject");
    decltype(&QvrOnSize) onSize = controlFunction<decltype(onSize)>("QvrOnSize");
    decltype(&QvrOpen) open = controlFunction<decltype(open)>("QvrOpen");
    decltype(&QvrInit) init = controlFunction<decltype(init)>("QvrInit");
    decltype(&QvrPrintOutFromDialog) print = controlFunction<decltype(print)>("QvrPrintOutFromDialog");
    decltype(&QvrZoom) zoom = controlFunction<decltype(zoom)>("QvrZoom");
    decltype(&QvrData) data = controlFunction<decltype(data)>("QvrData");
    decltype(&QvrStyle) style = controlFunction<decltype(style)>("QvrStyle");
    decltype(&QvrGetPageCount) pageCount = controlFunction<decltype(pageCount)>("QvrGetPageCount");
    decltype(&QvrGetPageCurrent) pageCurrent = controlFunction<decltype(pageCurrent)>("QvrGetPageCurrent");
};

class ControlApi : public WidgetPrinterSuite {
protected:
    static void SetUpTestSuite() { SetUpWidgetSuite("control_api_test", kCapture); }
    void SetUp() override
    {
        ASSERT_NE(controlLibrary(), nullptr) << dlerror();
        ASSERT_NE(api.create, nullptr);
        parent.resize(640, 480);
        parent.show();
        handle = api.create(&parent);
        ASSERT_NE(handle, nullptr);
        // A report of three pages, 40 records each, and a shorter data file.
        CRQrcDOCL set;
        ASSERT_TRUE(makeListReport(set, dir.path()));
        report = dir.path() + "/list.qvd";
        ASSERT_EQ(set.GetCurrent()->Save(report.c_str()), 1);
        std::string rows = "all,grp,id,name,qty,price,note\n";
        for (int r = 0; r < 50; ++r)
            rows += "x,G" + std::to_string(r / 40) + ",S" + std::to_string(r) + ",n,1,2,3\n";
        std::ofstream(dir.path() + "/short.csv") << rows;
    }
    void TearDown() override { api.destroy(handle); }

    std::u16string u16(const std::string& s) { return qvr::utf8ToUtf16(s); }
    QWidget* child(int id) { return parent.findChild<QWidget*>(QString::number(id), Qt::FindDirectChildrenOnly); }

    TempDir dir{"qvr_control_api_"};
    Api api;
    QWidget parent;
    void* handle = nullptr;
    std::string report;
};

TEST_F(ControlApi, OpensWithDataLinesAndRefusesWhileShown)
{
    EXPECT_EQ(api.pageCount(handle), 0);
    EXPECT_EQ(api.open(handle, u16(report).c_str()), 1);
    EXPECT_EQ(api.pageCount(handle), 3);
    EXPECT_EQ(api.pageCurrent(handle), 0);
    // A shown report must be closed first; data lines are refused meanwhile.
    EXPECT_EQ(api.open(handle, u16(report).c_str()), 0);
    EXPECT_EQ(api.data(handle, u16("rows," + dir.path() + "/short.csv").c_str()), 0);
    EXPECT_EQ(api.pageCount(handle), 3);
    api.init(handle);
    EXPECT_EQ(api.pageCount(handle), 0);
    const struct {
        const char16_t* line;
        int result;
    } lines[] = {{u"", 0}, {nullptr, 0}, {u"rows", 0}};
    for (const auto& l : lines)
        EXPECT_EQ(api.data(handle, l.line), l.result);
    EXPECT_EQ(api.data(handle, u16("rows," + dir.path() + "/short.csv,,,1").c_str()), 1);
    EXPECT_EQ(api.open(handle, u16(report).c_str()), 1);
    EXPECT_EQ(api.pageCount(handle), 2);
    // A failed open leaves the object empty, the data line gone; its
    // message is one box over this program's window.
    api.init(handle);
    {
        BoxAnswerer answer;
        EXPECT_EQ(api.open(handle, u"no_such_report.qvd"), 0);
        ASSERT_EQ(answer.boxes.size(), 1u);
        const Box& box = answer.boxes[0];
        EXPECT_EQ(box.title, QStringLiteral("Quorvel Report 2000 Web Control"));
        EXPECT_EQ(box.text, QString::fromUtf16(u"帳票を開くことができませんでした。\n\n"
                                               u"ファイルが見つかりません。\n\n[ファイル名]\n<no_such_report.qvd>"));
        EXPECT_EQ(box.buttons.size(), 1);
        EXPECT_EQ(box.owner, child(1235));
    }
    EXPECT_EQ(api.pageCount(handle), 0);
    EXPECT_EQ(api.open(handle, u16(report).c_str()), 1);
    EXPECT_EQ(api.pageCount(handle), 3);
}

TEST_F(ControlApi, ZoomStyleAndTheHandoverReachThisProgramsWindows)
{
    auto* combo = child(1234)->findChild<QComboBox*>("3");
    ASSERT_NE(combo, nullptr);
    api.zoom(handle, 120);
    EXPECT_EQ(combo->currentText(), QString::fromUtf16(u"標準"));
    api.zoom(handle, -2);
    EXPECT_EQ(combo->currentText(), QString::fromUtf16(u"全体を表示"));
    EXPECT_EQ(child(1234)->geometry(), QRect(0, 0, 640, 42));
    EXPECT_EQ(child(1235)->geometry(), QRect(0, 42, 640, 438));
    CommandEvents events;
    parent.installEventFilter(&events);
    api.style(handle, 0x11);
    EXPECT_EQ(child(1234)->geometry(), QRect(0, 0, 640, 24));
    EXPECT_EQ(api.print(handle), 1);
    EXPECT_EQ(events.received, (std::vector<std::pair<int, int>>{{QVR_PRINT_HANDOVER_ID, QVR_PRINT_HANDOVER_CODE}}));
    EXPECT_EQ(QVR_PRINT_HANDOVER, (QVR_PRINT_HANDOVER_CODE << 16) | QVR_PRINT_HANDOVER_ID);
    EXPECT_EQ(QvrCommandEvent::kType, QEvent::User + 0xC01);
    parent.removeEventFilter(&events);
    parent.resize(800, 300);
    api.onSize(handle);
    EXPECT_EQ(child(1235)->geometry(), QRect(0, 24, 800, 276));
}

TEST_F(ControlApi, PrintsThroughThePrintDialog)
{
    ASSERT_EQ(api.open(handle, u16(report).c_str()), 1);
    fs::remove_all(s_scheduler->captureDir(kCapture));
    // The dialog is answered from the event loop that runs inside it: the
    // capture queue chosen, OK pressed. A call meanwhile is refused.
    int refused = -2;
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
        refused = api.pageCount(handle);
        const int index = printers->findText(kCapture);
        printers->setCurrentIndex(index);
        emit printers->activated(index);  // as the user's choice
        ok->click();
    });
    timer.start();
    EXPECT_EQ(api.print(handle), 1);
    timer.stop();
    EXPECT_TRUE(answered);
    EXPECT_EQ(refused, -1);
    // The job's PDF at the capture queue.
    const std::string data = waitForCapturedJob(s_scheduler->captureDir(kCapture));
    ASSERT_FALSE(data.empty()) << "no job reached " << kCapture << ": "
                               << commandOutput("lpstat -W all -o 2>&1; lpstat -p 2>&1");
    EXPECT_EQ(pdfFirstWords(data), (std::vector<std::string>{"R0", "R40", "R80"}));
}

// A command file's PrinterName read by a control that the library made by
// its class id chooses the printer of the whole library: the print dialog
// of the C interface then offers that printer, OK prints there, and a
// package saved without a printer of its own names it.
TEST_F(ControlApi, ACommandFilesPrinterNameChoosesThePrinterThatPackagesName)
{
    ASSERT_EQ(api.open(handle, u16(report).c_str()), 1);
    fs::remove_all(s_scheduler->captureDir(kCapture));
    const std::string command = dir.path() + "/printer.txt";
    std::ofstream(command) << "PrinterName," << kCapture << "\n";

    using GetClassObject = long (*)(const void*, const void*, void**);
    qvr::Guid classId;
    ASSERT_TRUE(qvr::Guid::Parse(qvr::control::kControlClassId, &classId));
    void* object = nullptr;
    ASSERT_EQ(controlFunction<GetClassObject>("DllGetClassObject")(&classId, &qvr::IID_IClassFactory, &object), 0);
    auto* factory = static_cast<qvr::IClassFactory*>(object);
    qvr::IDispatch* made = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, qvr::IID_IDispatch, &made), qvr::S_OK);
    factory->Release();
    qvr::DispatchPtr control = qvr::DispatchPtr::Adopt(made);
    qvr::DISPID loadCommand = qvr::DISPID_UNKNOWN;
    ASSERT_EQ(control->GetIDsOfNames(u"LoadCommand", &loadCommand), qvr::S_OK);
    const qvr::Variant args[] = {qvr::Variant::FromStr(u16(command))};
    ASSERT_EQ(control->Invoke(loadCommand, qvr::DISPATCH_METHOD, args, nullptr), qvr::S_OK);

    QString offered;
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        auto* printers = dialog != nullptr ? dialog->findChild<QComboBox*>("15316") : nullptr;
        auto* ok = dialog != nullptr ? dialog->findChild<QPushButton*>("1") : nullptr;
        if (printers == nullptr || ok == nullptr || !offered.isNull())
            return;
        offered = printers->currentText();
        ok->click();
    });
    timer.start();
    EXPECT_EQ(api.print(handle), 1);
    timer.stop();
    EXPECT_EQ(offered, QString::fromLatin1(kCapture));
    const std::string data = waitForCapturedJob(s_scheduler->captureDir(kCapture));
    EXPECT_FALSE(data.empty()) << "no job reached " << kCapture;

    // A package saved with option bit 0x1 and no printer of its own names
    // the application printer.
    const auto invoke = [&](const char16_t* name, unsigned kind, std::vector<qvr::Variant> values) {
        qvr::DISPID id = qvr::DISPID_UNKNOWN;
        EXPECT_EQ(control->GetIDsOfNames(name, &id), qvr::S_OK);
        return control->Invoke(id, kind, values, nullptr);
    };
    const std::string package = dir.path() + "/saved.qvi";
    ASSERT_EQ(invoke(u"Open", qvr::DISPATCH_METHOD, {qvr::Variant::FromStr(u16(report))}), qvr::S_OK);
    ASSERT_EQ(invoke(u"ImageAutoSaveOption", qvr::DISPATCH_PROPERTYPUT, {qvr::Variant::FromI4(1)}), qvr::S_OK);
    ASSERT_EQ(invoke(u"SaveImage", qvr::DISPATCH_METHOD, {qvr::Variant::FromStr(u16(package))}), qvr::S_OK);
    CRQcFPI container;
    ASSERT_EQ(container.Open("QVR_IMG ", u16(package).c_str()), 1);
    const std::string script = dir.path() + "/script.txt";
    ASSERT_EQ(container.ReadEntryFile(container.GetCount() - 1, u16(script).c_str(), 1), 1);
    std::ifstream in(script, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::u16string text;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
        text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8);
    EXPECT_NE(text.find(u"SetDefaultPrinter," + u16(kCapture) + u"\r\n"), std::u16string::npos) << qvr::utf16ToUtf8(text);
}

}  // namespace
