// RQraHostWnd: the object behind a handle of the C interface. Under a
// window of the caller (the parent, borrowed: never destroyed here) it
// puts a toolbar along the top (RQraToolBar, id 1234) and below it the
// host window (id 1235) with the page view pane, and it owns the report
// set, run settings and registry settings that the pane shows.
//
// While the object runs a print, printer setup or the version dialog it is
// busy: the event loop runs inside them, so the caller may call in again;
// the C interface refuses such calls, and a deletion asked for meanwhile
// is carried out from the event loop once the object is idle.
//
// User-interface thread only.
#pragma once

#include <QPointer>
#include <QWidget>

#include "control/pane_window.h"
#include "control/toolbar.h"
#include "engine/command.h"
#include "engine/registry_settings.h"
#include "engine/report_set.h"

class CRQrcPREVIEW;

class RQraHostWnd final : public RQraToolBarHost, public RQraPaneClient {
public:
    static constexpr int kHostId = 1235;
    static constexpr int kLayoutFlags = 0x19;
    static constexpr int kLayoutToolbarOnTop = 0x10;
    static constexpr int kDefaultStyle = 0x20000;
    static constexpr int kStyleNoCaptions = 0x1;
    static constexpr int kStyleParentPrints = 0x10;
    static constexpr int kStyleDialogVersion2 = 0x20000;
    static constexpr int kDefaultDownloadMode = 17;
    // WM_COMMAND wParam of the print handover: id 0x1001, code 0x1001.
    static constexpr int kHandoverId = 0x1001;
    static constexpr int kHandoverCode = 0x1001;
    static constexpr const char16_t* kMessageCaption = u"Quorvel Report 2000 Web Control";

    RQraHostWnd();
    ~RQraHostWnd();
    RQraHostWnd(const RQraHostWnd&) = delete;
    RQraHostWnd& operator=(const RQraHostWnd&) = delete;

    // The object and its windows under parent; false when parent is null
    // or a window cannot be made (the caller then deletes the object).
    bool Create(QWidget* parent);

    // The functions of the C interface.
    void OnSize();
    int Open(const char16_t* fileName);
    void Init();
    int PrintOutFromDialog() override;
    void Zoom(int zoom) override;
    int Data(const char16_t* line);
    void Style(int style);
    void DownloadMode(int mode);
    int GetPageCount();
    int GetPageCurrent();

    // The zoom value the C interface passes on: the values of the toolbar's
    // list stay, any other becomes 0.
    static int NormalZoom(int zoom);

    // Busy state and deferred deletion (see above).
    bool IsBusy() const { return m_busy > 0; }
    // Deletes the object now, or once it is idle again.
    static void Release(RQraHostWnd* host);

    // For the toolbar.
    int CurrentZoom() override;
    int EffectiveZoom() override;
    void ShowVersionDialog() override;

    // For the host window's popup-menu commands.
    void OnPrintCommand() override { PrintOutFromDialog(); }
    void OnPrinterSetup() override;
    void OnVersionCommand() override { ShowVersionDialog(); }

    QWidget* Parent() const { return m_parent; }
    RQraPaneWindow* Window() const { return m_window; }
    RQraToolBar* ToolBar() const { return m_toolbar; }
    CRQrcPREVIEW* Pane() const;
    CRQrcDOCL& ReportSet() { return m_set; }
    CRQrcCMD& Settings() { return m_cmd; }
    int GetStyle() const { return m_style; }

private:
    class Busy;
    int OpenFailed(CRQcERR& errors);
    void ShowErrors(const CRQcERR& errors);
    void Layout();

    QPointer<QWidget> m_parent;
    QPointer<RQraPaneWindow> m_window;
    QPointer<RQraToolBar> m_toolbar;
    int m_layoutFlags = kLayoutFlags;
    int m_style = kDefaultStyle;
    CRQrcDOCL m_set;
    CRQrcCMD m_cmd;
    CRQrcREG m_reg;
    int m_busy = 0;
    bool m_deletePending = false;
};
