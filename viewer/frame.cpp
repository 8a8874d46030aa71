/*
 * Builds the viewer's main window and routes its commands. LoadFrame makes the view the central
 * widget and builds menus, toolbar and status bar for one of two templates, with or without a
 * document. Menu items, buttons and F1 do no work themselves; they send a command id that comes
 * back to OnCommand, which handles the window's own commands and passes the rest to the view.
 * UpdateCommandUI works the other way and sets enabled and checked states from the view and the
 * bars. Closing depends on the document's auto-close flag.
 */
#include "viewer/frame.h"

#include <QAction>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QShortcut>
#include <QStatusBar>
#include <QToolBar>
#include <QUrl>

#include "engine/command_codes.h"
#include "platform/text/codepage.h"
#include "platform/ui/help_file.h"
#include "print/zoom_combo.h"
#include "viewer/app.h"
#include "viewer/document.h"
#include "viewer/send_mail.h"
#include "viewer/view.h"
#include "viewer/viewer_ids.h"

namespace {

QString qText(const char16_t* text)
{
    return QString::fromStdU16String(text);
}

// A toolbar's buttons: command ids, 0 for a separator.
constexpr int kButtonsWithDocument[] = {qvra::ID_FILE_PRINT, 0, qvra::ID_ZOOM_COMBO, 0, qvra::ID_BACKGROUND};
// The zoom id's index in these lists, 2 above and 4 here, is repeated in LoadFrame where the combo
// is created; a change to a list must be carried over there.
constexpr int kButtonsEmpty[] = {qvra::ID_FILE_OPEN, 0, qvra::ID_FILE_PRINT, 0, qvra::ID_ZOOM_COMBO, 0,
                                 qvra::ID_BACKGROUND};

// A toolbar button's icon: the desktop theme's where it has one that
// fits, the program's own otherwise.
QIcon buttonIcon(int id)
{
    const char* themed = nullptr;
    const char* own = nullptr;
    switch (id) {
    case qvra::ID_FILE_OPEN:
        themed = "document-open";
        own = ":/qvrfv/qvr-open.svg";
        break;
    case qvra::ID_FILE_PRINT:
        themed = "document-print";
        own = ":/qvrfv/qvr-print.svg";
        break;
    default:
        own = ":/qvrfv/qvr-background.svg";
        break;
    }
    if (themed != nullptr) {
        QIcon icon = QIcon::fromTheme(QString::fromLatin1(themed));
        // The fallback name is set for the whole program, and the comparison keeps a second
        // missing icon from setting it again.
        if (icon.isNull() && QIcon::fallbackThemeName() != QStringLiteral("Adwaita")) {
            // Outside a desktop session the theme is the bare default:
            // look in the common desktop theme as well.
            QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
            icon = QIcon::fromTheme(QString::fromLatin1(themed));
        }
        if (!icon.isNull())
            return icon;
    }
    return QIcon(QString::fromLatin1(own));
}

const char16_t* buttonText(int id)
{
    switch (id) {
    case qvra::ID_FILE_OPEN: return u"開く";
    case qvra::ID_FILE_PRINT: return u"印刷";
    case qvra::ID_ZOOM_COMBO: return u"ｽﾞｰﾑ";
    case qvra::ID_BACKGROUND: return u"背景";
    default: return u"";
    }
}

}  // namespace

CRQraFRAME::CRQraFRAME()
{
    m_commands = qvr::registerCommandHandler(this, [this](const qvr::Command& c) { return OnCommand(c); });
}

CRQraFRAME::~CRQraFRAME()
{
    // Cleared only if it is this frame, so another window registered since keeps its place.
    if (qvr::mainCommandWindow() == this)
        qvr::setMainCommandWindow(nullptr);
}

QAction* CRQraFRAME::AddCommand(QMenu* menu, const char16_t* text, int id)
{
    QAction* action = menu->addAction(qText(text));
    // UpdateCommandUI recognises the action by this number; without it the action would keep its
    // state.
    action->setData(id);
    action->setObjectName(QString::number(id));
    connect(action, &QAction::triggered, this, [this, id] { qvr::sendCommand(this, id); });
    return action;
}

bool CRQraFRAME::LoadFrame(int resourceId, CRQraVIEW* view)
{
    using namespace qvra;
    m_resourceId = resourceId;
    m_view = view;
    setWindowTitle(qText(kAppName));
    setWindowIcon(QIcon(QString::fromLatin1(kIconResource)));
    setCentralWidget(view);
    view->SetFrame(this);

    // The menus of the template.
    const bool empty = resourceId == kTemplateEmpty;
    QMenu* file = menuBar()->addMenu(qText(u"ﾌｧｲﾙ(&F)"));
    if (empty)
        AddCommand(file, u"開く(&O)...", ID_FILE_OPEN);
    AddCommand(file, u"印刷(&P)...", ID_FILE_PRINT);
    AddCommand(file, u"印刷ﾌﾟﾚﾋﾞｭｰ(&V)", ID_FILE_PRINT_PREVIEW);
    AddCommand(file, u"ﾌﾟﾘﾝﾀの設定(&R)...", ID_PRINTER_SETUP);
    file->addSeparator();
    AddCommand(file, u"仕分印刷(&S)...", ID_SORT_PRINT);
    AddCommand(file, u"仕分ﾘｽﾄﾌｧｲﾙ(&L)...", ID_SORT_LIST_FILE);
    file->addSeparator();
    AddCommand(file, u"送信(&D)...", ID_FILE_SEND_MAIL);
    file->addSeparator();
    AddCommand(file, empty ? u"ｱﾌﾟﾘｹｰｼｮﾝの終了(&X)" : u"閉じる(&X)", ID_APP_EXIT);
    QMenu* show = menuBar()->addMenu(qText(u"表示(&V)"));
    QAction* toolbarToggle = AddCommand(show, u"ﾂｰﾙ ﾊﾞｰ(&T)", ID_VIEW_TOOLBAR);
    QAction* statusToggle = AddCommand(show, u"ｽﾃｰﾀｽ ﾊﾞｰ(&S)", ID_VIEW_STATUS_BAR);
    QMenu* help = menuBar()->addMenu(qText(u"ﾍﾙﾌﾟ(&H)"));
    AddCommand(help, u"ﾊﾞｰｼﾞｮﾝ情報(&A)...", ID_APP_ABOUT);
    auto* helpKey = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(helpKey, &QShortcut::activated, this, [this] { qvr::sendCommand(this, qvra::ID_HELP); });
    // States are worked out as a menu opens, so the view need not announce each change.
    for (QMenu* menu : {file, show, help})
        connect(menu, &QMenu::aboutToShow, this, [this] { UpdateCommandUI(); });

    // The toolbar of the template, with the zoom combo in place of its
    // button.
    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName(QString::number(0xE800));
    m_toolBar->setIconSize(QSize(16, 15));
    m_toolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    const int* buttons = empty ? kButtonsEmpty : kButtonsWithDocument;
    const int count = empty ? static_cast<int>(std::size(kButtonsEmpty)) : static_cast<int>(std::size(kButtonsWithDocument));
    for (int i = 0; i < count; ++i) {
        const int id = buttons[i];
        if (id == 0) {
            m_toolBar->addSeparator();
            continue;
        }
        QAction* action = m_toolBar->addAction(buttonIcon(id), qText(buttonText(id)));
        action->setToolTip(qText(buttonText(id)));
        action->setData(id);
        action->setObjectName(QString::number(id));
        if (id == ID_BACKGROUND)
            action->setCheckable(true);
        connect(action, &QAction::triggered, this, [this, id] { qvr::sendCommand(this, id); });
    }
    m_zoom = new CRQrcZOOM;
    // Nonzero means the combo was not created; LoadFrame then stops before the status bar and the
    // window's placement.
    if (m_zoom->Create(m_toolBar, ID_ZOOM_COMBO, empty ? 4 : 2) != 0)
        return false;
    m_zoom->setObjectName(QString::number(ID_ZOOM_COMBO));
    addToolBar(Qt::TopToolBarArea, m_toolBar);
    m_toolBar->setAllowedAreas(Qt::AllToolBarAreas);
    toolbarToggle->setCheckable(true);
    toolbarToggle->setChecked(true);
    statusToggle->setCheckable(true);
    statusToggle->setChecked(true);

    // The status bar with its one pane, the message pane.
    m_statusBar = new QStatusBar(this);
    m_statusBar->setObjectName(QString::number(ID_VIEW_STATUS_BAR));
    m_message = new QLabel(this);
    m_statusBar->addWidget(m_message, 1);
    setStatusBar(m_statusBar);
    ShowMessage(AFX_IDS_IDLEMESSAGE);

    // The window rectangle of the run settings: x, y, width and height,
    // whichever source stored it (the command file's reader turns its
    // corners into the same form).
    CRQraMAIN* app = RQraGetApp();
    RECT place{};
    // right and bottom hold width and height: 100, 50, 640, 480 puts a 640 by 480 window at 100,
    // 50, not one of 540 by 430. Sizes below 1 are raised to 1.
    if (app != nullptr && app->CommandSettings().GetR(RQRC_CMD_WINDOW_RECT, &place) == 0) {
        move(place.left, place.top);
        resize(std::max(1, static_cast<int>(place.right)), std::max(1, static_cast<int>(place.bottom)));
    } else {
        resize(800, 600);
    }
    return true;
}

std::u16string CRQraFRAME::GetMessageString(int id) const
{
    // The override replaces only the idle text. Other ids give an empty string, so ShowMessage
    // clears the pane for them.
    if (id == qvra::AFX_IDS_IDLEMESSAGE)
        return m_statusOverride.empty() ? std::u16string(qvra::kReady) : m_statusOverride;
    return {};
}

QString CRQraFRAME::StatusText() const
{
    return m_message != nullptr ? m_message->text() : QString();
}

void CRQraFRAME::ShowMessage(int id)
{
    if (m_message != nullptr)
        m_message->setText(QString::fromStdU16String(GetMessageString(id)));
}

void CRQraFRAME::OnUpdateFrameTitle()
{
    CRQraMAIN* app = RQraGetApp();
    CRQraDOC* doc = m_view != nullptr ? m_view->GetDocument() : nullptr;
    if (doc == nullptr) {
        setWindowTitle(qText(qvra::kAppName));
        return;
    }
    const QString title = QString::fromStdString(qvr::ansiToUtf8(doc->GetTitle()));
    // Under automation, or with a run type other than 1, the caption is the title alone; otherwise
    // the application name follows it after a dash. Without an application object the name is
    // appended too.
    const bool alone = app != nullptr && (app->CommandSettings().IsAutomation() == 1 ||
                                          app->CommandSettings().GetRunType() != 1);
    setWindowTitle(alone ? title : title + QStringLiteral(" - ") + qText(qvra::kAppName));
}

void CRQraFRAME::UpdateCommandUI()
{
    if (m_view == nullptr)
        return;
    bool checked = false;
    const bool background = m_view->CanToggleBackground(&checked);
    const bool sort = m_view->CanSortPrint();
    // The search covers all descendants, so it finds menu items and toolbar buttons alike. Actions
    // without an id read as 0 and fall to the default.
    const QList<QAction*> actions = findChildren<QAction*>();
    for (QAction* action : actions) {
        switch (action->data().toInt()) {
        case qvra::ID_BACKGROUND:
            action->setEnabled(background);
            // setChecked has no effect on an action that is not checkable. It also emits no
            // triggered signal, so this refresh sends no commands.
            action->setCheckable(true);
            action->setChecked(checked);
            break;
        case qvra::ID_SORT_PRINT:
        case qvra::ID_SORT_LIST_FILE:
            action->setEnabled(sort);
            break;
        case qvra::ID_VIEW_TOOLBAR:
            // isVisibleTo leaves aside whether the frame itself is shown; isVisible would read
            // false for both bars while the viewer is hidden.
            action->setChecked(m_toolBar != nullptr && m_toolBar->isVisibleTo(this));
            break;
        case qvra::ID_VIEW_STATUS_BAR:
            action->setChecked(m_statusBar != nullptr && m_statusBar->isVisibleTo(this));
            break;
        default:
            break;
        }
    }
}

int CRQraFRAME::OnCommand(const qvr::Command& command)
{
    using namespace qvra;
    CRQraMAIN* app = RQraGetApp();
    switch (command.id) {
    case WM_SETMESSAGESTRING:
        ShowMessage(command.code);
        return 1;
    case ID_FILE_OPEN:
        if (app != nullptr)
            app->OnFileOpen();
        return 1;
    case ID_APP_ABOUT:
        if (app != nullptr)
            app->OnAppAbout();
        return 1;
    case ID_APP_EXIT:
        // Goes through closeEvent, so the menu's exit obeys the auto-close flag like the window's
        // own button.
        close();
        return 1;
    case ID_VIEW_TOOLBAR:
        // A click has already flipped the action's check mark, but the same command sent from
        // elsewhere has not. The bar is therefore switched by its real visibility, and
        // UpdateCommandUI then sets the mark to match.
        if (m_toolBar != nullptr)
            m_toolBar->setVisible(!m_toolBar->isVisibleTo(this));
        UpdateCommandUI();
        return 1;
    case ID_VIEW_STATUS_BAR:
        if (m_statusBar != nullptr)
            m_statusBar->setVisible(!m_statusBar->isVisibleTo(this));
        UpdateCommandUI();
        return 1;
    case ID_HELP_FINDER:
        qvr::openHelpFile(app != nullptr ? app->HelpFile() : std::string(), qvr::kHelpFinder);
        return 1;
    case ID_HELP:
        // The help topic depends on the template: the base plus the resource id given to
        // LoadFrame.
        qvr::openHelpFile(app != nullptr ? app->HelpFile() : std::string(),
                          kHelpBaseResource + static_cast<unsigned>(m_resourceId));
        return 1;
    case ID_FILE_SEND_MAIL:
        if (CRQraDOC* doc = m_view != nullptr ? m_view->GetDocument() : nullptr)
            qvra::SendPrintImage(doc->ReportSet(), doc->GetTitle());
        return 1;
    default:
        // Ids not listed above, such as those for printing and sorting, go to the view; without a
        // view the result is 0.
        return m_view != nullptr ? m_view->OnCommand(command.id) : 0;
    }
}

void CRQraFRAME::closeEvent(QCloseEvent* e)
{
    // A document held by an automation client stays open until the
    // client releases it.
    CRQraDOC* doc = m_view != nullptr ? m_view->GetDocument() : nullptr;
    // With the flag off, OnCloseDocument ends the job and returns false without calling the close
    // callback, so the event must be ignored to keep the window.
    if (doc != nullptr && doc->AutoClose() != 1) {
        doc->OnCloseDocument();
        e->ignore();
        return;
    }
    // DeleteJob rather than OnCloseDocument, which would call the document's close callback from
    // inside this close.
    if (doc != nullptr)
        doc->DeleteJob();
    e->accept();
}

void CRQraFRAME::dragEnterEvent(QDragEnterEvent* e)
{
    // Any URL is let in here; dropEvent picks out the local files.
    if (e->mimeData()->hasUrls())
        e->acceptProposedAction();
}

void CRQraFRAME::dropEvent(QDropEvent* e)
{
    // The first local file dropped opens as the document.
    for (const QUrl& url : e->mimeData()->urls()) {
        // Web links are skipped: of a link and two files, the first file opens and the second is
        // ignored.
        if (!url.isLocalFile())
            continue;
        e->acceptProposedAction();
        if (CRQraMAIN* app = RQraGetApp())
            app->OpenDocumentFile(qvr::utf8ToAnsi(url.toLocalFile().toStdString()).c_str());
        return;
    }
}
