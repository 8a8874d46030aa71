// The viewer's frame and view on a real X server (Xvfb, started here on a
// free display): a report page with its toolbar on the screen, zoom
// through the combo and the zoom commands, page keys, the status text of
// sort destinations, and the sort-destination rule over a table.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "core/csv_table.h"
#include "engine/command_codes.h"
#include "engine/report_codes.h"
#include "engine/report_doc.h"
#include "engine/sort_list.h"
#include "platform/fs/file_open.h"
#include "platform/text/codepage.h"
#include "platform/ui/command_router.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/qt_translations.h"
#include "platform/ui/window_defs.h"
#include "print/zoom_combo.h"
#include "support/list_report.h"
#include "support/dialog_button.h"
#include "support/recording_program.h"
#include "support/temp_dir.h"
#include "support/xvfb_server.h"
#include "viewer/app.h"
#include "viewer/document.h"
#include "viewer/frame.h"
#include "viewer/sort_status.h"
#include "viewer/view.h"
#include "viewer/viewer_ids.h"
// Last: Xlib defines macros of common names.
#include "support/x_input.h"

namespace {

namespace fs = std::filesystem;
using qvr::testsupport::TempDir;
using qvr::testsupport::XvfbServer;

// libxkbcommon-x11 hands strndup a length longer than the buffer it reads
// (the copy itself stops at the terminator); the sanitizer's own strndup
// check would stop every test on a real X server at start-up.
extern "C" const char* __asan_default_options() { return "intercept_strndup=0"; }

class ViewerFrame : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_xvfb = new XvfbServer;
        if (!s_xvfb->Start())
            return;
        setenv("DISPLAY", s_xvfb->Display().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        static int argc = 1;
        static char name[] = "frame_test";
        static char* argv[] = {name, nullptr};
        s_app = new QApplication(argc, argv);
    }
    static void TearDownTestSuite()
    {
        delete s_app;
        s_app = nullptr;
        delete s_xvfb;
        s_xvfb = nullptr;
    }
    void SetUp() override
    {
        if (s_app == nullptr)
            GTEST_SKIP() << "Xvfb is not installed";
        m_sink = qvr::setMessageBoxSink([this](const std::u16string& text, const std::u16string&, unsigned) {
            m_messages.push_back(text);
            return qvr::kIdOk;
        });
        fs::create_directories(m_dir.path() + "/reg");
        setenv("QVR_REGISTRY_DIR", (m_dir.path() + "/reg").c_str(), 1);
        CRQrcDOCL set;
        ASSERT_TRUE(qvr::testsupport::makeListReport(set, m_dir.path()));
        ASSERT_EQ(set.GetCurrent()->Save(m_report.c_str()), 1);
    }
    void TearDown() override
    {
        if (s_app != nullptr)
            qvr::setMessageBoxSink(std::move(m_sink));
    }
    // Starts the viewer on the report, shown, with the further arguments.
    void Start(CRQraMAIN& app, std::vector<std::string> args)
    {
        args.insert(args.begin(), {"qvrfv10", m_report});
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ASSERT_TRUE(app.InitInstance(static_cast<int>(args.size()), argv.data()));
        ASSERT_NE(app.MainFrame(), nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(app.MainFrame()));
        Settle();
    }
    static void Settle()
    {
        for (int i = 0; i < 5; ++i) {
            QApplication::processEvents();
            qvr::deliverPostedCommands();
            QTest::qWait(20);
        }
    }

    inline static XvfbServer* s_xvfb = nullptr;
    inline static QApplication* s_app = nullptr;
    TempDir m_dir{"qvr_viewer_frame_"};
    std::string m_report = m_dir.path() + "/list.qvd";
    qvr::MessageBoxSink m_sink;
    std::vector<std::u16string> m_messages;
};

bool hasColour(const QImage& image, const QRect& box, QRgb colour)
{
    for (int y = box.top(); y <= box.bottom(); y += 2)
        for (int x = box.left(); x <= box.right(); x += 2)
            if ((image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF))
                return true;
    return false;
}

bool hasInk(const QImage& image, const QRect& box)
{
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            if (qGray(image.pixel(x, y)) < 80)
                return true;
    return false;
}

// A command file places the window (its corners), titles it and names
// the report; the screen then shows the toolbar with the zoom combo and
// the first page on the desk.
TEST_F(ViewerFrame, ShowsTheReportPageWithItsToolbar)
{
    const std::string cmd = m_dir.path() + "/window.txt";
    // Command files are in the system code page.
    std::ofstream(cmd, std::ios::binary) << qvr::systemCodePage().encode(qvr::utf8ToUtf16(
        "FileName," + m_report + "\nSetWindowPos,10,20,810,620\nTitle,売上一覧\n"));
    CRQraMAIN app;
    std::string program = "qvrfv10", c = "/c";
    char* argv[] = {program.data(), c.data(), const_cast<char*>(cmd.c_str()), nullptr};
    ASSERT_TRUE(app.InitInstance(3, argv));
    CRQraFRAME& frame = *app.MainFrame();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    Settle();
    EXPECT_EQ(frame.GetResourceId(), qvra::kTemplateDocument);
    EXPECT_EQ(frame.windowTitle(), QStringLiteral("売上一覧"));
    // x, y, width and height from the corners.
    EXPECT_EQ(frame.pos(), QPoint(10, 20));
    EXPECT_EQ(frame.size(), QSize(800, 600));
    // The toolbar of a document: print, the combo, background.
    QToolBar* bar = frame.ToolBar();
    ASSERT_NE(bar, nullptr);
    QStringList ids;
    for (QAction* a : bar->actions())
        ids << (a->isSeparator() ? QStringLiteral("-") : a->data().toString());
    EXPECT_EQ(ids.join(u' '), QStringLiteral("57607 - 32771 - 32773"));
    ASSERT_NE(frame.ZoomCombo(), nullptr);
    EXPECT_TRUE(frame.ZoomCombo()->isVisible());
    EXPECT_EQ(frame.ZoomCombo()->currentText(), QStringLiteral("100%"));
    EXPECT_EQ(frame.StatusText(), QStringLiteral("ﾚﾃﾞｨ"));

    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    if (const char* shots = std::getenv("QVR_UI_SHOTS"))
        shot.save(QString::fromUtf8(shots) + QStringLiteral("/viewer_frame.png"));
    // The view's area on the screen: the desk, the paper and text on it.
    CRQraVIEW* view = frame.View();
    const QRect area(view->mapTo(&frame, QPoint(0, 0)) + frame.pos(), view->size());
    EXPECT_TRUE(hasColour(shot, area, 0x5C5C5C));
    EXPECT_TRUE(hasColour(shot, area, 0xFFFFFF));
    EXPECT_TRUE(hasInk(shot, area.adjusted(40, 40, -40, -40)));
    // The toolbar above it, with the combo's text drawn.
    const QRect toolbar(bar->mapTo(&frame, QPoint(0, 0)) + frame.pos(), bar->size());
    EXPECT_TRUE(hasInk(shot, toolbar));
    frame.close();
}

TEST_F(ViewerFrame, ZoomThroughTheComboAndCommandsAndPageKeys)
{
    CRQraMAIN app;
    Start(app, {});
    CRQraFRAME& frame = *app.MainFrame();
    CRQraVIEW& view = *frame.View();
    CRQrcZOOM& combo = *frame.ZoomCombo();
    // The user's choice of "ﾍﾟｰｼﾞ幅を基準" in the combo.
    const int pageWidth = combo.findText(QString::fromStdU16String(CRQrcZOOM::kPageWidth));
    ASSERT_GE(pageWidth, 0);
    combo.setCurrentIndex(pageWidth);
    emit combo.activated(pageWidth);
    EXPECT_EQ(view.Pane().GetZoom(), -1);
    // The zoom commands set the combo and the pane, not the run settings.
    const struct {
        int command, zoom;
        const char* shown;
    } cases[] = {{12000, 100, "100%"}, {12001, 300, "300%"}, {12007, 25, "25%"}, {12009, -2, "ﾍﾟｰｼﾞ全体を表示"}};
    for (const auto& c : cases) {
        qvr::sendCommand(&frame, c.command);
        EXPECT_EQ(view.Pane().GetZoom(), c.zoom) << c.command;
        EXPECT_EQ(combo.currentText(), QString::fromUtf8(c.shown)) << c.command;
    }
    int stored = 0;
    EXPECT_NE(app.Document()->Settings().GetI(RQRC_CMD_ZOOM, &stored), 0);

    // Page keys go from the view to the pane.
    view.setFocus();
    EXPECT_EQ(view.Pane().GetPage(), 0);
    QTest::keyClick(&view, Qt::Key_PageDown);
    EXPECT_EQ(view.Pane().GetPage(), 1);
    QTest::keyClick(&view, Qt::Key_End);
    EXPECT_EQ(view.Pane().GetPage(), 2);
    QTest::keyClick(&view, Qt::Key_Home);
    EXPECT_EQ(view.Pane().GetPage(), 0);
    Settle();
    // Not sort-enabled: the idle text.
    EXPECT_EQ(frame.StatusText(), QStringLiteral("ﾚﾃﾞｨ"));
    frame.close();
}

// A sort-enabled report: each page names the destination of its row.
TEST_F(ViewerFrame, StatusBarNamesTheSortDestinationOfThePage)
{
    CRQraMAIN app;
    Start(app, {});
    CRQraFRAME& frame = *app.MainFrame();
    CRQraVIEW& view = *frame.View();
    CRQrcDOCL& set = app.Document()->ReportSet();
    CRQcATTRL* data = qvr::testsupport::listOf(&set.GetCurrent()->GetReport(), RQRC_LIST_DATA);
    data->Get(0)->SetS(RQRC_DATA_SORT_KEY, u"grp");
    ASSERT_EQ(set.IsSort(), 1);
    CRQcTBL& table = set.GetSortInfo();
    table.Create(kSortColumns);
    for (int r = 0; r < 3; ++r)
        table.AddRow();
    table.SetText(kSortMethod, 1, u"prn");
    table.SetText(kSortPrinter, 1, u"LBP-5000");
    table.SetText(kSortFirstPage, 1, u"1");
    table.SetText(kSortLastPage, 1, u"1");
    table.SetText(kSortMethod, 2, u"FAX");
    table.SetText(kSortFaxName, 2, u"山田");
    table.SetText(kSortFaxArea, 2, u"03");
    table.SetText(kSortFaxNumber, 2, u"1234");
    table.SetText(kSortFaxCompany, 2, u"北商事");
    table.SetText(kSortFaxDepartment, 2, u"営業部");
    table.SetText(kSortFirstPage, 2, u"2");
    table.SetText(kSortLastPage, 2, u"2");
    view.setFocus();
    const char* expected[] = {"仕分先：印刷 [LBP-5000]", "仕分先：FAX [031234] 北商事 営業部 山田", "仕分先：なし"};
    for (int page = 0; page < 3; ++page) {
        view.Pane().GoPage(page);
        Settle();
        EXPECT_EQ(frame.StatusText(), QString::fromUtf8(expected[page])) << page;
    }
    // The sort commands are enabled now.
    frame.UpdateCommandUI();
    for (QAction* a : frame.findChildren<QAction*>()) {
        if (a->data().toInt() == qvra::ID_SORT_PRINT) {
            EXPECT_TRUE(a->isEnabled());
        }
    }
    frame.close();
}

// One wheel turn over the vertical scroll bar, given by the X server as a
// user's mouse gives it, moves the page as a position: the uncovered strip
// and every page after it are drawn in full, not left as plain paper.
TEST_F(ViewerFrame, AWheelTurnOnTheScrollBarLeavesThePagesDrawn)
{
    qvr::testsupport::XInput input;
    ASSERT_TRUE(input.Ok());
    CRQraMAIN app;
    Start(app, {});
    CRQraFRAME& frame = *app.MainFrame();
    CRQrcPREVIEW& pane = frame.View()->Pane();
    QScrollBar* bar = pane.VerticalBar();
    ASSERT_NE(bar, nullptr);
    ASSERT_GT(bar->maximum(), 0);
    const auto screen = [] {
        return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    };
    const auto press = [&input](QWidget* w) {
        const QPoint at = w->mapToGlobal(w->rect().center());
        input.MoveTo(at.x(), at.y());
        QTest::qWait(50);
        input.Click(qvr::testsupport::XInput::kLeft);
    };
    const QPoint middle = bar->mapToGlobal(bar->rect().center());
    input.MoveTo(middle.x(), middle.y());
    QTest::qWait(50);
    input.Click(qvr::testsupport::XInput::kWheelDown);
    ASSERT_TRUE(QTest::qWaitFor([&pane] { return pane.GetScrollY() > 0; }, 10000));
    Settle();
    EXPECT_FALSE(pane.IsPaperOnly());

    // The next page through the page bar's button: its rows are drawn.
    press(&pane.PageBar()->NextButton());
    ASSERT_TRUE(QTest::qWaitFor([&pane] { return pane.GetPage() == 1; }, 10000));
    Settle();
    const QImage shot = screen();
    if (const char* shots = std::getenv("QVR_UI_SHOTS"))
        shot.save(QString::fromUtf8(shots) + QStringLiteral("/viewer_wheel_next_page.png"));
    CRQraVIEW* view = frame.View();
    RECT area{};
    pane.GetPageRect(&area);
    const QPoint origin = view->mapToGlobal(QPoint(0, 0));
    // The rows run down the left of the paper, 60 mm wide.
    const QRect rows(origin.x() + pane.GetMarginX() - pane.GetScrollX() + 30, origin.y(), 200, area.bottom - 20);
    EXPECT_TRUE(hasColour(shot, rows, 0xFFFFFF));
    EXPECT_TRUE(hasInk(shot, rows));
    frame.close();
}

// Every toolbar button carries an icon of its own, its text as tooltip;
// the About box shows the program's own icon.
TEST_F(ViewerFrame, ToolbarButtonsAndAboutShowIcons)
{
    CRQraMAIN app;
    Start(app, {});
    CRQraFRAME& frame = *app.MainFrame();
    QToolBar* bar = frame.ToolBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->toolButtonStyle(), Qt::ToolButtonIconOnly);
    std::vector<QImage> icons;
    for (QAction* a : bar->actions()) {
        if (a->isSeparator() || a->data().toInt() == qvra::ID_ZOOM_COMBO)
            continue;
        EXPECT_FALSE(a->icon().isNull()) << a->data().toInt();
        EXPECT_EQ(a->toolTip(), a->text()) << a->data().toInt();
        EXPECT_FALSE(a->text().isEmpty());
        const QImage image = a->icon().pixmap(16, 16).toImage();
        EXPECT_TRUE(hasInk(image.convertToFormat(QImage::Format_RGB32), image.rect()));
        for (const QImage& other : icons)
            EXPECT_NE(image, other) << a->data().toInt();
        icons.push_back(image);
    }
    EXPECT_EQ(icons.size(), 2u);
    EXPECT_FALSE(frame.windowIcon().isNull());

    const QImage toolbarShot = bar->grab().toImage();
    if (const char* shots = std::getenv("QVR_UI_SHOTS"))
        toolbarShot.save(QString::fromUtf8(shots) + QStringLiteral("/viewer_toolbar.png"));

    // The About box, found as the window that shows.
    QImage aboutIcon;
    QString aboutTitle;
    CRQraMAIN::AboutRunner old = CRQraMAIN::sSetAboutRunner(nullptr);
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->isVisible() && w->objectName() == QStringLiteral("100")) {
                EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
                aboutTitle = w->windowTitle();
                if (auto* label = w->findChild<QLabel*>(QStringLiteral("icon")))
                    aboutIcon = label->pixmap().toImage();
                if (const char* shots = std::getenv("QVR_UI_SHOTS"))
                    w->grab().save(QString::fromUtf8(shots) + QStringLiteral("/viewer_about.png"));
                static_cast<QDialog*>(w)->accept();
            }
        }
    });
    qvr::sendCommand(&frame, qvra::ID_APP_ABOUT);
    CRQraMAIN::sSetAboutRunner(std::move(old));
    EXPECT_EQ(aboutTitle, QStringLiteral("ﾊﾞｰｼﾞｮﾝ情報"));
    ASSERT_FALSE(aboutIcon.isNull());
    const QImage own = QIcon(QString::fromLatin1(qvra::kIconResource)).pixmap(32, 32).toImage();
    EXPECT_EQ(aboutIcon.convertToFormat(QImage::Format_ARGB32), own.convertToFormat(QImage::Format_ARGB32));
    frame.close();
}

// File Open: the dialog titled "開く", each filter shown as its text
// alone, Qt's own buttons in Japanese.
TEST_F(ViewerFrame, OpenDialogShowsItsFilterOnce)
{
    qvr::loadQtTranslations();
    CRQraMAIN app;
    Start(app, {});
    CRQraFRAME& frame = *app.MainFrame();
    QString title;
    QStringList filters;
    QStringList buttons;
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            if (dialog == nullptr || !dialog->isVisible())
                continue;
            EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog));
            title = dialog->windowTitle();
            if (auto* combo = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
                for (int i = 0; i < combo->count(); ++i)
                    filters << combo->itemText(i);
            for (QPushButton* b : dialog->findChildren<QPushButton*>())
                buttons << b->text();
            if (const char* shots = std::getenv("QVR_UI_SHOTS"))
                dialog->grab().save(QString::fromUtf8(shots) + QStringLiteral("/viewer_open_dialog.png"));
            dialog->reject();
        }
    });
    CRQraDOC::OpenDialog old = CRQraDOC::sSetOpenDialog(nullptr);
    qvr::sendCommand(&frame, qvra::ID_FILE_OPEN);
    CRQraDOC::sSetOpenDialog(std::move(old));
    EXPECT_EQ(title, QStringLiteral("開く"));
    EXPECT_EQ(filters, (QStringList{QStringLiteral("Quorvel Report ﾌｧｲﾙ (*.qvd)"), QStringLiteral("全てのﾌｧｲﾙ(*.*)")}));
    EXPECT_TRUE(buttons.contains(QStringLiteral("キャンセル"))) << buttons.join(u',').toStdString();
    frame.close();
}

// 送信: the print image as an attachment of the desktop's mail program;
// nothing to send is said so.
TEST_F(ViewerFrame, SendHandsThePrintImageToTheMailProgram)
{
    qvr::testsupport::RecordingProgram mail(m_dir.path(), "xdg-email");
    std::string folder;
    {
        CRQraMAIN app;
        Start(app, {});
        qvr::sendCommand(app.MainFrame(), qvra::ID_FILE_SEND_MAIL);
        const std::string args = mail.Arguments();
        ASSERT_EQ(args.rfind("--attach\n", 0), 0u) << args;
        const std::string file = args.substr(9, args.size() - 10);
        EXPECT_EQ(fs::path(file).filename().string(), "list.qvd");
        std::ifstream in(file, std::ios::binary);
        char head[8] = {};
        in.read(head, sizeof head);
        EXPECT_EQ(std::string(head, sizeof head), "QVR_IMG ");
        folder = fs::path(file).parent_path().string();
        EXPECT_TRUE(m_messages.empty());
        // An empty document has nothing to send.
        app.Document()->OnNewDocument();
        qvr::sendCommand(app.MainFrame(), qvra::ID_FILE_SEND_MAIL);
        EXPECT_FALSE(mail.Ran());
        EXPECT_EQ(m_messages, std::vector<std::u16string>{u"送信する帳票がありません。"});
        app.MainFrame()->close();
    }
    // The copy goes with the program.
    EXPECT_FALSE(fs::exists(folder));
}

// Help and F1 open the registry's help file with the desktop's viewer, or
// say that none is installed.
TEST_F(ViewerFrame, HelpOpensTheHelpFile)
{
    qvr::testsupport::RecordingProgram opener(m_dir.path(), "xdg-open");
    CRQraMAIN app;
    Start(app, {});
    CRQraFRAME& frame = *app.MainFrame();
    const std::string help = qvr::osPathFromAnsi(app.HelpFile());
    ASSERT_FALSE(fs::exists(help)) << help;
    qvr::sendCommand(&frame, qvra::ID_HELP_FINDER);
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0], u"ヘルプファイルがインストールされていません。\n\n[ファイル名]\n<" +
                                 qvr::utf8ToUtf16(help) + u">");
    std::ofstream(help) << "help";
    qvr::sendCommand(&frame, qvra::ID_HELP_FINDER);
    EXPECT_EQ(opener.Arguments(), help + "\n");
    // F1 in the window, a real key press.
    frame.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
    QTest::keyClick(frame.View(), Qt::Key_F1);
    EXPECT_EQ(opener.Arguments(), help + "\n");
    fs::remove(help);
    EXPECT_EQ(m_messages.size(), 1u);
    // The printer setup's Help button, pressed in the dialog the viewer
    // shows, opens the same file.
    std::ofstream(help) << "help";
    EXPECT_TRUE(qvr::testsupport::pressDialogButton(QStringLiteral("9"),
                                                    [&] { qvr::sendCommand(&frame, qvra::ID_PRINTER_SETUP); }));
    EXPECT_EQ(opener.Arguments(), help + "\n");
    fs::remove(help);
    frame.close();
}

// The rule over a table alone: the first row whose range holds the page.
TEST(ViewerSortStatus, FirstRowWhoseRangeHoldsThePage)
{
    CRQcTBL table;
    EXPECT_EQ(qvra::SortDestinationText(table, 1), u"");
    table.Create(kSortColumns);
    table.AddRow();
    EXPECT_EQ(qvra::SortDestinationText(table, 1), u"");  // the title row alone
    table.AddRow();
    table.SetText(kSortMethod, 1, u"NON");
    table.SetText(kSortFirstPage, 1, u"1");
    table.SetText(kSortLastPage, 1, u"4");
    table.AddRow();
    table.SetText(kSortMethod, 2, u"PRN");
    table.SetText(kSortFirstPage, 2, u"3");
    table.SetText(kSortLastPage, 2, u"5");
    EXPECT_EQ(qvra::SortDestinationText(table, 3), u"仕分先：なし");  // row 1 comes first
    EXPECT_EQ(qvra::SortDestinationText(table, 5), u"仕分先：印刷 []");
    EXPECT_EQ(qvra::SortDestinationText(table, 6), u"仕分先：なし");
}

}  // namespace
