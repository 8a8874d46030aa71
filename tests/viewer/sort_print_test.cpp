// The viewer's print commands against a private scheduler: the sort
// print's result dialog and the message it shows for each outcome, found
// as the windows that appear, and print commands queued behind a running
// print, each printed whole after it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/command_codes.h"
#include "engine/sort_list.h"
#include "platform/text/codepage.h"
#include "platform/ui/command_router.h"
#include "platform/ui/msgbox.h"
#include "print/progress_dialog.h"
#include "print/sort_dialogs.h"
#include "support/pdf_pages.h"
#include "support/sort_report.h"
#include "support/temp_dir.h"
#include "support/widget_printer_suite.h"
#include "viewer/app.h"
#include "viewer/document.h"
#include "viewer/frame.h"
#include "viewer/view.h"
#include "viewer/viewer_ids.h"

namespace {

namespace fs = std::filesystem;
using namespace qvr::testsupport;

constexpr const char* kCapture = "qvr_cap_viewer_sort";

class ViewerPrintCommands : public WidgetPrinterSuite {
protected:
    static void SetUpTestSuite() { SetUpWidgetSuite("viewer_sort_print_test", kCapture); }
    void SetUp() override
    {
        TestPrinterSuite::SetUp();
        std::error_code ec;
        fs::remove_all(s_scheduler->captureDir(kCapture), ec);
        m_sink = qvr::setMessageBoxSink([](const std::u16string&, const std::u16string&, unsigned) {
            return qvr::kIdOk;
        });
        fs::create_directories(m_dir.path() + "/reg");
        setenv("QVR_REGISTRY_DIR", (m_dir.path() + "/reg").c_str(), 1);
        char program[] = "qvrfv10";
        char* argv[] = {program, nullptr};
        ASSERT_TRUE(m_app.InitInstance(1, argv));
        ASSERT_NE(m_app.MainFrame(), nullptr);
    }
    void TearDown() override { qvr::setMessageBoxSink(std::move(m_sink)); }

    CRQrcDOCL& Set() { return m_app.Document()->ReportSet(); }
    // The document shows a report of one page per value.
    void Load(const std::vector<std::string>& values)
    {
        ASSERT_TRUE(makeSortReport(Set(), m_dir.path(), values));
        m_app.MainFrame()->View()->OnInitialUpdate();
    }
    // A row of the sort table: method, printer, pages.
    void AddRow(const char* method, const char* printer, int first, int last)
    {
        // The dialog prints only from a list file; the rows are made here.
        Set().GetSortListFile() = m_dir.path() + "/sort.csv";
        CRQcTBL& t = Set().GetSortInfo();
        if (t.GetCount() == 0) {
            t.Create(kSortColumns);
            t.AddRow();
        }
        t.AddRow();
        const int row = t.GetCount() - 1;
        t.SetText(kSortKey, row, u"k");
        t.SetText(kSortMethod, row, qvr::utf8ToUtf16(method).c_str());
        t.SetText(kSortPrinter, row, qvr::utf8ToUtf16(printer).c_str());
        t.SetText(kSortFirstPage, row, qvr::utf8ToUtf16(std::to_string(first)).c_str());
        t.SetText(kSortLastPage, row, qvr::utf8ToUtf16(std::to_string(last)).c_str());
    }
    // Runs sort print through the menu command, pressing button in the
    // sort-print dialog; the message of the result dialog, or "<none>"
    // when none showed.
    std::string SortPrint(int button)
    {
        std::string message = "<none>";
        bool pressed = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (!w->isVisible())
                    continue;
                if (w->objectName() == QString::number(CRQrdSORTPRN::kTemplate) && !pressed) {
                    pressed = true;
                    w->findChild<QPushButton*>(QString::number(button))->click();
                } else if (w->objectName() == QString::number(CRQrdSORTRESULT::kTemplate)) {
                    message = w->findChild<QLabel*>(QString::number(CRQrdSORTRESULT::kIdMessage))->text().toStdString();
                    static_cast<QDialog*>(w)->reject();
                }
            }
        });
        poll.start(20);
        qvr::sendCommand(m_app.MainFrame(), qvra::ID_SORT_PRINT);
        return message;
    }
    // The number of jobs the capture queue finished, waiting for count.
    int CapturedJobs(int count)
    {
        const std::string dir = s_scheduler->captureDir(kCapture);
        int n = 0;
        for (int i = 0; i < 600; ++i) {
            n = 0;
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(dir, ec))
                n += e.path().extension() == ".done" ? 1 : 0;
            if (n >= count)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            QApplication::processEvents();
        }
        return n;
    }

    TempDir m_dir{"qvr_viewer_sortprint_"};
    qvr::MessageBoxSink m_sink;
    CRQraMAIN m_app;
};

TEST_F(ViewerPrintCommands, SortPrintResultNamesTheOutcome)
{
    Load({"A", "B"});
    ASSERT_EQ(Set().IsSort(), 1);
    m_app.Document()->Settings().SetI(RQRC_CMD_PROGRESS, 0);
    // Cancelling the sort-print dialog runs nothing and shows no result.
    AddRow("PRN", kCapture, 1, 2);
    EXPECT_EQ(SortPrint(CRQrdSORTPRN::kIdClose), "<none>");
    const struct {
        const char* method;
        const char* printer;
        const char* message;
        int rows;
    } cases[] = {
        {"PRN", kCapture, "仕分印刷が正常に終了しました。", 1},
        {"PRN", "qvr_no_such_printer", "仕分印刷中にエラーが発生しました。", 0},
        {"NON", "", "印刷するページがありませんでした。", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.printer);
        Set().GetSortInfo().Create(0);
        AddRow(c.method, c.printer, 1, 2);
        EXPECT_EQ(SortPrint(CRQrdSORTPRN::kIdPrintAll), c.message);
        EXPECT_EQ(m_app.Document()->ResultInfo(), c.rows);
    }
    EXPECT_EQ(CapturedJobs(1), 1);

    // Cancelled from the progress dialog the moment it shows: the run ends
    // there and the result says so.
    struct CancelOnShow : QObject {
        bool eventFilter(QObject* o, QEvent* e) override
        {
            auto* w = qobject_cast<QWidget*>(o);
            if (e->type() == QEvent::Show && w != nullptr && w->isWindow() &&
                w->objectName() == QString::number(CRQrdPROGRESS::kTemplate))
                if (auto* b = w->findChild<QPushButton*>(QString::number(CRQrdPROGRESS::kIdCancel)))
                    QTimer::singleShot(0, b, &QPushButton::click);
            return false;
        }
    } cancel;
    qApp->installEventFilter(&cancel);
    m_app.Document()->Settings().SetI(RQRC_CMD_PROGRESS, 1);
    Set().GetSortInfo().Create(0);
    AddRow("PRN", kCapture, 1, 2);
    EXPECT_EQ(SortPrint(CRQrdSORTPRN::kIdPrintAll), "ユーザによりキャンセルされました。");
    qApp->removeEventFilter(&cancel);
}

// Two background print commands posted at once: the second arrives while
// the first prints, waits for it, and then prints whole.
TEST_F(ViewerPrintCommands, PrintCommandsQueuedBehindARunningPrintPrintAfterIt)
{
    Load({"A", "B", "C"});
    m_app.MainFrame()->show();
    CRQrcCMD& settings = m_app.Document()->Settings();
    settings.SetS(RQRC_CMD_PRINTER, qvr::utf8ToUtf16(kCapture).c_str());
    settings.SetI(RQRC_CMD_PROGRESS, 1);
    qvr::postCommand(m_app.MainFrame(), qvra::ID_PRINT_AND_END);
    qvr::postCommand(m_app.MainFrame(), qvra::ID_PRINT_AND_END);
    ASSERT_EQ(CapturedJobs(2), 2);
    const std::string dir = s_scheduler->captureDir(kCapture);
    for (const auto& e : fs::directory_iterator(dir)) {
        if (e.path().extension() == ".data") {
            EXPECT_EQ(pdfPages(e.path().string()).size(), 3u) << e.path();
        }
    }
    EXPECT_EQ(m_app.Document()->ResultCode(), 0);
    EXPECT_TRUE(m_app.MainFrame()->isVisible());
    m_app.MainFrame()->close();
}

}  // namespace
