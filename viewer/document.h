// CRQraDOC: the viewer's one document. It holds the report set with the
// open report or reports, its own copy of the run settings, the error
// list of the last print run an automation client started, the print job
// such a client may open page by page, and the result of the last print
// run. It opens reports for the program (File Open, the shell, the
// command line) and for automation (Load, Create).
//
// Texts of paths and titles are code-page text. User-interface thread
// only.
#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include "core/error_list.h"
#include "engine/command.h"
#include "engine/report_set.h"

class CRQrcPRINT;
class CRQrcREG;

class CRQraDOC {
public:
    // What the document tells its frame and view.
    struct Views {
        std::function<void()> update;                        // the report set changed: show it anew
        std::function<void(const char* text)> setWindowText;  // the main window's text (code page)
        std::function<bool()> mainWindowEnabledAndHidden;     // for the final release
        std::function<void()> close;                          // the framework's close of the document
    };

    // A copy of the application's run settings (with its skip-EOF-mark
    // switch); the report set bound to them and to the registry settings,
    // packed download mode 0, reset to one empty report.
    CRQraDOC(const CRQrcCMD& appSettings, CRQrcREG* registry);
    ~CRQraDOC();
    CRQraDOC(const CRQraDOC&) = delete;
    CRQraDOC& operator=(const CRQraDOC&) = delete;

    void SetViews(Views views) { m_views = std::move(views); }

    // The job opened by the automation method PrintStart (owned; ended as
    // aborted when deleted), or null.
    void SetJob(std::unique_ptr<CRQrcPRINT> job);
    CRQrcPRINT* GetJob() const { return m_job.get(); }
    void DeleteJob();

    //----- the framework's operations

    // Deletes the open job, resets the report set, clears the run
    // settings. 1.
    int OnNewDocument();
    // Opens a report file (code page) with a fresh copy of the
    // application's run settings; a failure shows the collected errors
    // framed by 11007 and leaves an empty report set. 1 or 0.
    int OnOpenDocument(const char* path);
    // The title rule: the run setting title when set and not empty, else
    // the base name of text without folder and extension, "無題" for an
    // empty text.
    void SetTitle(const char* text);
    const std::string& GetTitle() const { return m_title; }
    // Deletes the open job; true when the document may close (auto-close
    // flag 1), and then the close goes ahead.
    bool OnCloseDocument();
    // The last automation reference went: auto-close := 1; a main window
    // that is enabled and not visible closes with the document.
    void OnFinalRelease();
    // The viewer never asks to save.
    bool SaveModified() const { return true; }

    //----- automation

    // Opens a report for automation; throws qvr::DispatchError (11007 and
    // the framed first message) after resetting to an empty document.
    void Load(const char* path);
    // Builds the page information of the open report; throws like Load.
    void Create();

    // Command 57601: the open-file dialog; OK opens the chosen path
    // through open (the application's OpenDocumentFile).
    void OnFileOpen(QWidget* parent, const std::function<void(const char* path)>& open);

    //----- members

    CRQrcDOCL& ReportSet() { return m_reportSet; }
    CRQrcCMD& Settings() { return m_settings; }
    CRQcERR& Errors() { return m_errors; }
    const std::string& GetPathName() const { return m_pathName; }
    int& AutoClose() { return m_autoClose; }
    int& ResultCode() { return m_resultCode; }
    int& ResultInfo() { return m_resultInfo; }

    // The open-file dialog of the File Open command (tests replace it):
    // filter, initial name or folder (code page); true with *chosen.
    using OpenDialog = std::function<bool(QWidget* parent, const char16_t* filter, const std::string& initial,
                                          std::string* chosen)>;
    static OpenDialog sSetOpenDialog(OpenDialog dialog);

private:
    void UpdateViews();
    void ResetToNew();

    CRQcERR m_errors;
    CRQrcCMD m_settings;
    CRQrcDOCL m_reportSet;
    int m_autoClose = 1;
    std::unique_ptr<CRQrcPRINT> m_job;
    int m_resultCode = 0;
    int m_resultInfo = 0;

    const CRQrcCMD& m_appSettings;
    CRQrcREG* m_registry;
    std::string m_title;
    std::string m_pathName;
    Views m_views;
};
