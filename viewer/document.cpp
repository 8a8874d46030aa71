/*
 * Opens, titles, resets and closes the viewer's one document. The report set works on m_settings,
 * and the title rule consults the same settings. The program's path, OnOpenDocument, takes fresh
 * application settings, opens and creates in one go and shows failures in a message box.
 * Automation calls Load, which keeps the client's settings, and then Create, and both report
 * failures by throwing. OnOpenDocument, Load, Create and the close each end an open print job.
 * Changes reach the frame through the Views callbacks.
 */
#include "viewer/document.h"

#include <cstdlib>

#include "core/download.h"
#include "core/file_path.h"
#include "core/message_table.h"
#include "engine/command_codes.h"
#include "engine/registry_settings.h"
#include "engine/report_doc.h"
#include "platform/automation/dispatch.h"
#include "platform/text/codepage.h"
#include "platform/ui/msgbox.h"
#include "print/print_job.h"
#include "viewer/file_dialog.h"
#include "viewer/viewer_ids.h"

namespace {

std::string untitled()
{
    return qvr::systemCodePage().encode(qvra::kUntitled);
}

CRQraDOC::OpenDialog& openDialog()
{
    static CRQraDOC::OpenDialog dialog;
    return dialog;
}

// The first message of errors framed by 11007, as an automation error.
[[noreturn]] void throwFramed(const CRQcERR& errors)
{
    std::string framed;
    errors.GetMessageA(qvra::kMsgCannotOpen, &framed);
    throw qvr::DispatchError(static_cast<std::int32_t>(qvra::kMsgCannotOpen),
                             qvr::systemCodePage().decode(framed), qvr::DispatchError::kHelpEngineMessage);
}

}  // namespace

CRQraDOC::OpenDialog CRQraDOC::sSetOpenDialog(OpenDialog dialog)
{
    OpenDialog old = std::move(openDialog());
    openDialog() = std::move(dialog);
    return old;
}

CRQraDOC::CRQraDOC(const CRQrcCMD& appSettings, CRQrcREG* registry)
    : m_appSettings(appSettings), m_registry(registry)
{
    m_settings = appSettings;
    m_settings.SetSkipEofMark(appSettings.GetSkipEofMark());
    m_reportSet.SetCmdReg(&m_settings, registry);
    m_reportSet.SetDownloadMode(0);
    m_reportSet.New();
    m_title = untitled();
}

CRQraDOC::~CRQraDOC()
{
    DeleteJob();
}

void CRQraDOC::SetJob(std::unique_ptr<CRQrcPRINT> job)
{
    // Ended first: a plain move assignment would store the new job before it destroyed the old
    // one.
    DeleteJob();
    m_job = std::move(job);
}

void CRQraDOC::DeleteJob()
{
    // The job's destructor ends it as aborted.
    m_job.reset();
}

void CRQraDOC::UpdateViews()
{
    if (m_views.update)
        m_views.update();
}

int CRQraDOC::OnNewDocument()
{
    // Title and views are left to the callers, ResetToNew and Create among them.
    DeleteJob();
    m_reportSet.New();
    m_settings.Init(0);
    m_pathName.clear();
    return 1;
}

void CRQraDOC::ResetToNew()
{
    // The settings are cleared before SetTitle, or a title set in them would win over the untitled
    // name.
    OnNewDocument();
    SetTitle("");
    UpdateViews();
}

int CRQraDOC::OnOpenDocument(const char* path)
{
    m_reportSet.New();
    m_settings = m_appSettings;
    m_settings.SetSkipEofMark(m_appSettings.GetSkipEofMark());
    SetTitle("");
    UpdateViews();
    DeleteJob();

    CRQcERR errors;
    if (m_reportSet.Open(path, &errors) == 1 && m_reportSet.Create(&errors) == 1) {
        m_pathName = path != nullptr ? path : "";
        // The framework names the document after its file.
        SetTitle(path);
        if (m_reportSet.IsSort() == 1 && m_reportSet.GetCurrent() != nullptr &&
            m_settings.SetAttrCreateAfter(&m_reportSet.GetCurrent()->GetReport()) != 0) {
            // The report opens all the same.
            qvr::showMessageBox(qvr::messageText(qvra::kMsgSortInfo) != nullptr ? qvr::messageText(qvra::kMsgSortInfo)
                                                                                 : u"");
        }
        return 1;
    }
    m_reportSet.New();
    m_pathName.clear();
    errors.MessageBoxA(qvra::kMsgCannotOpen);
    return 0;
}

void CRQraDOC::SetTitle(const char* text)
{
    const char16_t* own = m_settings.GetTitle();
    if (own != nullptr && own[0] != u'\0') {
        m_reportSet.SetTitle(qvr::systemCodePage().encode(own).c_str());
    } else if (text == nullptr || text[0] == '\0') {
        m_reportSet.SetTitle(untitled().c_str());
    } else {
        std::string name = text;
        // Folder first, then the last extension: C:\data\list.v1.qvr gives list.v1. A dot in first
        // place starts no extension, so .qvr stays whole.
        const std::size_t slash = name.find_last_of("/\\");
        if (slash != std::string::npos)
            name.erase(0, slash + 1);
        const std::size_t dot = name.rfind('.');
        if (dot != std::string::npos && dot > 0)
            name.erase(dot);
        m_reportSet.SetTitle(name.c_str());
    }
    const char* title = m_reportSet.GetTitle();
    m_title = title != nullptr ? title : "";
}

bool CRQraDOC::OnCloseDocument()
{
    // The job ends even when the flag then keeps the document open.
    DeleteJob();
    if (m_autoClose != 1)
        return false;
    if (m_views.close)
        m_views.close();
    return true;
}

void CRQraDOC::OnFinalRelease()
{
    // Set first, since OnCloseDocument refuses to close without it. With a visible window nothing
    // closes here, but the frame accepts a close by the user from now on.
    m_autoClose = 1;
    if (m_views.mainWindowEnabledAndHidden && m_views.mainWindowEnabledAndHidden())
        OnCloseDocument();
}

void CRQraDOC::Load(const char* path)
{
    // A new open ends a job that is still open first: the report set is
    // not opened anew under a running print.
    DeleteJob();
    CRQcERR errors;
    bool ok = true;
    // A null or empty path keeps the document name already in the settings; either way the name is
    // read back from them below.
    if (path != nullptr && path[0] != '\0' &&
        m_settings.SetS(RQRC_CMD_DOCUMENT, qvr::systemCodePage().decode(path).c_str()) < 0) {
        errors.Add(qvra::kMsgUnknownError, 980);
        ok = false;
    }
    std::string name;
    if (ok) {
        const char16_t* document = m_settings.GetDocumentName();
        if (document == nullptr || document[0] == u'\0') {
            errors.Add(qvra::kMsgNoFileName);
            ok = false;
        } else {
            name = qvr::systemCodePage().encode(document);
        }
    }
    // Only names of URL type 0 are looked up as files; others go to Open as they are.
    if (ok && CRQcOBJ__GetUrlType(name.c_str()) == 0) {
        char* found = GetFilePath(name.c_str(), m_registry != nullptr ? m_registry->Get(3) : nullptr, nullptr);
        if (found == nullptr) {
            errors.Add(qvra::kMsgFileNotFound, name.c_str());
            ok = false;
        } else {
            // The result of GetFilePath is a malloc buffer owned here, so it is copied into name
            // before it is freed.
            name = found;
            std::free(found);
        }
    }
    if (ok) {
        // Asked before Open changes the set. If it is not 1, the report still opens, but path
        // name, title and window text stay as they were.
        const bool first = m_reportSet.IsFirst() == 1;
        if (m_reportSet.Open(name.c_str(), &errors) == 1) {
            if (first) {
                m_pathName = name;
                SetTitle(path);
                if (m_views.setWindowText)
                    m_views.setWindowText(m_title.c_str());
            }
            return;
        }
    }
    // errors is local, so the reset leaves its messages for the exception.
    ResetToNew();
    throwFramed(errors);
}

void CRQraDOC::Create()
{
    DeleteJob();
    CRQcERR errors;
    if (m_reportSet.Create(&errors) != 1) {
        OnNewDocument();
        SetTitle("");
    } else if (m_reportSet.IsSort() == 1 && m_reportSet.GetCurrent() != nullptr &&
               m_settings.SetAttrCreateAfter(&m_reportSet.GetCurrent()->GetReport()) != 0) {
        // This error does not undo the open: the report stays, yet the client gets an exception.
        errors.Add(qvra::kMsgSortInfo);
    }
    // Comes before the throw, so the views match the set in the failing cases too.
    UpdateViews();
    if (errors.GetCount() > 0)
        throwFramed(errors);
}

void CRQraDOC::OnFileOpen(QWidget* parent, const std::function<void(const char* path)>& open)
{
    // The current document's file, else the default folder.
    std::string initial = m_pathName;
    if (initial.empty() && m_registry != nullptr)
        initial = m_registry->Get(3);
    std::string chosen;
    bool ok = false;
    if (openDialog()) {
        ok = openDialog()(parent, qvra::kFileFilter, initial, &chosen);
    } else {
        ok = qvra::RunOpenFileDialog(parent, qvra::kFileFilter, initial, &chosen);
    }
    if (ok && open)
        open(chosen.c_str());
}
