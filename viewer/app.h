// CRQraMAIN: the viewer program's application object. It owns the run
// settings of the command line, the registry settings, and the one
// document with its frame and view. Its start-up registers or
// unregisters the program, or reads the command line and then waits
// empty for a file, opens a report, serves its document to an automation
// client, or opens a report hidden, prints it and ends.
//
// User-interface thread only; one object per process (RQraGetApp).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/command.h"
#include "engine/registry_settings.h"

class CRQraDOC;
class CRQraFRAME;
class CRQraVIEW;

class CRQraMAIN {
public:
    CRQraMAIN();
    ~CRQraMAIN();
    CRQraMAIN(const CRQraMAIN&) = delete;
    CRQraMAIN& operator=(const CRQraMAIN&) = delete;

    // The start-up, in its order. true runs the event loop; false ends
    // the program at once with ExitCode().
    bool InitInstance(int argc, char** argv);
    // 0 for a run that went well (registration, a print that was done, a
    // window that was closed), 1 for a failure, 2 when the user cancelled
    // the print of a print-and-exit run.
    int ExitCode() const { return m_exitCode; }

    // An empty document (run type 1 and File New).
    bool OnFileNew();
    // Opens a report (code page) into the document, creating the
    // document, frame and view first when there are none.
    bool OpenDocumentFile(const char* path);
    // Command 57664.
    void OnAppAbout();
    // Command 57601.
    void OnFileOpen();

    CRQrcCMD& CommandSettings() { return m_cmd; }
    CRQrcREG& RegistrySettings() { return m_reg; }
    CRQraDOC* Document() const { return m_doc.get(); }
    CRQraFRAME* MainFrame() const { return m_frame; }
    const std::string& HelpFile() const { return m_helpFile; }

    // Starts serving the document to an automation client (installed by
    // the automation layer); without one an automation start fails.
    using AutomationStarter = std::function<bool(CRQraMAIN& app)>;
    static void sSetAutomationStarter(AutomationStarter starter);

    // The about dialog's runner (tests replace it); returns the previous.
    using AboutRunner = std::function<void(CRQraMAIN& app)>;
    static AboutRunner sSetAboutRunner(AboutRunner runner);

private:
    // The template: document, frame (hidden until shown) and view.
    bool CreateTemplate(int resourceId);
    void ApplyShowState(bool hidden);
    bool Finish();
    bool Fail(int code = 1);

    CRQrcCMD m_cmd;
    CRQrcREG m_reg;
    std::string m_helpFile;
    int m_templateId = 0;
    int m_showState = -1;  // -1: the default
    int m_exitCode = 0;
    std::unique_ptr<CRQraDOC> m_doc;
    CRQraFRAME* m_frame = nullptr;  // deleted on close
};

// The application object of the process, or null.
CRQraMAIN* RQraGetApp();
