#include "viewer/app.h"

#include <unistd.h>

#include <QApplication>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/date.h"
#include "core/download.h"
#include "core/error_list.h"
#include "core/file_path.h"
#include "engine/command_codes.h"
#include "platform/text/codepage.h"
#include "platform/ui/command_router.h"
#include "platform/ui/help_file.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/win_help.h"
#include "print/print_job.h"
#include "viewer/about_dialog.h"
#include "viewer/document.h"
#include "viewer/frame.h"
#include "viewer/registration.h"
#include "viewer/send_mail.h"
#include "viewer/view.h"
#include "viewer/viewer_ids.h"

namespace {

CRQraMAIN* g_app = nullptr;

CRQraMAIN::AutomationStarter& automationStarter()
{
    static CRQraMAIN::AutomationStarter starter;
    return starter;
}

CRQraMAIN::AboutRunner& aboutRunner()
{
    static CRQraMAIN::AboutRunner runner;
    return runner;
}

std::string programPath()
{
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return {};
    buf[n] = '\0';
    return buf;
}

bool isSwitch(int argc, char** argv, const char* name)
{
    return argc == 2 && argv[1] != nullptr && ::strcasecmp(argv[1], name) == 0;
}

void showText(const std::string& utf8)
{
    qvr::showMessageBox(qvr::utf8ToUtf16(utf8), u"", qvr::kMbOk | qvr::kMbIconError);
}

}  // namespace

CRQraMAIN* RQraGetApp()
{
    return g_app;
}

void CRQraMAIN::sSetAutomationStarter(AutomationStarter starter)
{
    automationStarter() = std::move(starter);
}

CRQraMAIN::AboutRunner CRQraMAIN::sSetAboutRunner(AboutRunner runner)
{
    AboutRunner old = std::move(aboutRunner());
    aboutRunner() = std::move(runner);
    return old;
}

CRQraMAIN::CRQraMAIN()
{
    g_app = this;
}

CRQraMAIN::~CRQraMAIN()
{
    delete m_frame;
    m_frame = nullptr;
    m_doc.reset();
    qvra::RemoveMailCopies();
    if (g_app == this)
        g_app = nullptr;
}

bool CRQraMAIN::Fail(int code)
{
    m_exitCode = code;
    return false;
}

bool CRQraMAIN::InitInstance(int argc, char** argv)
{
    // The arguments come as UTF-8; the run settings read code-page text.
    std::vector<std::string> ansiArgs;
    for (int i = 0; i < argc; ++i)
        ansiArgs.push_back(argv[i] != nullptr ? qvr::utf8ToAnsi(argv[i]) : std::string());
    std::vector<const char*> args;
    for (const std::string& a : ansiArgs)
        args.push_back(a.c_str());

    // 1. Registration: the whole command line is the switch.
    if (isSwitch(argc, argv, "/regserver") || isSwitch(argc, argv, "/unregserver")) {
        std::string error;
        const bool ok = ::strcasecmp(argv[1], "/regserver") == 0 ? qvra::RegisterViewer(programPath(), &error)
                                                                 : qvra::UnregisterViewer(&error);
        // A registration that could not be written says so and fails.
        // (A deliberate departure from ending silently as if it had
        // succeeded.)
        if (!ok) {
            showText("登録情報を書き込めませんでした。\n\n" + error);
            return Fail();
        }
        m_exitCode = 0;
        return false;
    }

    // 2. Registry settings and the default era table.
    m_reg.LoadRegstoryEx();
    CRQcDATE::LoadEra(nullptr);
    m_helpFile = m_reg.Get(7);
    // The print dialogs' Help buttons ask for the same help file.
    qvr::setHelpSink([](unsigned, std::uint32_t context) {
        if (const CRQraMAIN* app = RQraGetApp())
            qvr::openHelpFile(app->HelpFile(), context);
    });

    // 3. The automation layer needs no start of its own here.

    // 4. The command line, and a command file named there.
    CRQcERR errors;
    if (m_cmd.AnalyzeCommand(argc, args.data(), &errors) != 0) {
        errors.MessageBoxA("");
        return Fail();
    }
    m_cmd.SetReg(&m_reg);

    // 5. The template.
    const bool automation = m_cmd.IsAutomation() == 1;
    const int runType = m_cmd.GetRunType();
    m_templateId = automation || runType != 1 ? qvra::kTemplateDocument : qvra::kTemplateEmpty;

    // 6. Started for automation: the client controls the program.
    if (automation) {
        if (!automationStarter() || !CreateTemplate(m_templateId) || !automationStarter()(*this)) {
            showText("オートメーションを開始できませんでした。");
            return Fail();
        }
        return true;
    }

    // 7. The document name.
    std::string document;
    if (runType == 2 || runType == 3) {
        const char16_t* name = m_cmd.GetDocumentName();
        document = qvr::systemCodePage().encode(name != nullptr ? name : u"");
        if (CRQcOBJ__GetUrlType(document.c_str()) == 0) {
            char* found = GetFilePath(document.c_str(), m_reg.Get(3), nullptr);
            if (found == nullptr) {
                CRQcERR missing;
                missing.Add(qvra::kMsgFileNotFound, document.c_str());
                missing.MessageBoxA(qvra::kMsgCannotOpen);
                return Fail();
            }
            document = found;
            std::free(found);
        }
    }

    // 8. The show state.
    int show = 0;
    if (m_cmd.GetI(RQRC_CMD_SHOW_WINDOW, &show) == 0)
        m_showState = show;

    // 9. By run type.
    switch (runType) {
    case 1:
        if (!OnFileNew())
            return Fail();
        return Finish();
    case 2:
        if (!OpenDocumentFile(document.c_str()))
            return Fail();
        return Finish();
    default: {
        m_showState = 0;
        if (!OpenDocumentFile(document.c_str()))
            return Fail();
        qvr::sendCommand(m_frame, qvra::ID_FILE_PRINT_DIRECT);
        // Print-and-exit tells how the print went: the first error is
        // shown and the exit status is not 0 when it failed. (A
        // deliberate departure from ending silently whatever happened.)
        const int result = m_doc->ResultCode();
        if (result == 0) {
            m_exitCode = 0;
        } else if (result == 1) {
            m_exitCode = 2;
        } else {
            if (m_doc->Errors().GetCount() > 0)
                m_doc->Errors().MessageBoxA("");
            else
                showText("印刷できませんでした。 (" + std::to_string(result) + ")");
            m_exitCode = 1;
        }
        return false;
    }
    }
}

bool CRQraMAIN::Finish()
{
    const char16_t* title = m_cmd.GetTitle();
    if (title != nullptr && m_frame != nullptr)
        m_frame->setWindowTitle(QString::fromStdU16String(title));
    ApplyShowState(false);
    if (m_frame != nullptr)
        m_frame->setAcceptDrops(true);
    // The document has taken its copy; the files listed for removal go.
    m_cmd.Init(0);
    m_exitCode = 0;
    return true;
}

void CRQraMAIN::ApplyShowState(bool hidden)
{
    if (m_frame == nullptr || hidden || m_showState == 0)
        return;
    switch (m_showState) {
    case 2:
    case 6:
    case 7:
        m_frame->showMinimized();
        break;
    case 3:
        m_frame->showMaximized();
        break;
    case 8:
    case 4:
        m_frame->setAttribute(Qt::WA_ShowWithoutActivating);
        m_frame->show();
        break;
    default:
        m_frame->show();
        break;
    }
    m_frame->update();
}

bool CRQraMAIN::CreateTemplate(int resourceId)
{
    if (m_doc != nullptr)
        return true;
    m_doc = std::make_unique<CRQraDOC>(m_cmd, &m_reg);
    m_frame = new CRQraFRAME;
    m_frame->setAttribute(Qt::WA_DeleteOnClose, false);
    auto* view = new CRQraVIEW(m_doc.get());
    if (!m_frame->LoadFrame(resourceId, view)) {
        delete m_frame;
        m_frame = nullptr;
        m_doc.reset();
        return false;
    }
    qvr::setMainCommandWindow(m_frame);
    CRQraFRAME* frame = m_frame;
    CRQraDOC::Views views;
    views.update = [view] { view->OnInitialUpdate(); };
    views.setWindowText = [frame](const char* text) {
        frame->setWindowTitle(QString::fromStdString(qvr::ansiToUtf8(text != nullptr ? text : "")));
    };
    views.mainWindowEnabledAndHidden = [frame] { return frame->isEnabled() && !frame->isVisible(); };
    views.close = [frame] { frame->close(); };
    m_doc->SetViews(std::move(views));
    return true;
}

bool CRQraMAIN::OnFileNew()
{
    if (!CreateTemplate(m_templateId != 0 ? m_templateId : qvra::kTemplateEmpty))
        return false;
    m_doc->OnNewDocument();
    m_doc->SetTitle("");
    m_frame->View()->OnInitialUpdate();
    m_frame->OnUpdateFrameTitle();
    return true;
}

bool CRQraMAIN::OpenDocumentFile(const char* path)
{
    if (!CreateTemplate(m_templateId != 0 ? m_templateId : qvra::kTemplateDocument))
        return false;
    const bool ok = m_doc->OnOpenDocument(path) == 1;
    m_frame->View()->OnInitialUpdate();
    m_frame->OnUpdateFrameTitle();
    return ok;
}

void CRQraMAIN::OnAppAbout()
{
    if (aboutRunner()) {
        aboutRunner()(*this);
        return;
    }
    CRQraABOUT about(m_frame);
    about.exec();
}

void CRQraMAIN::OnFileOpen()
{
    if (m_doc == nullptr)
        return;
    m_doc->OnFileOpen(m_frame, [this](const char* path) { OpenDocumentFile(path); });
}
