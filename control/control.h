// CRQraCTRL: the preview control. A container embeds it (through a
// qvr::ControlSite, see control/container.h) to show reports page by page
// inside its own window and to print them. The control owns one report
// set, the run settings and registry settings it is bound to, the page
// view pane of its window and at most one page-by-page print job.
//
// Its automation interface _DQvrfc is the control's own member table
// (dispids as listed below); its one event, OnCreate (dispid 1 of
// _DQvrfcEvents), fires 500 ms after both its window exists and a sink is
// advised, once per window (timer 201, made through qvr::createUiTimer so
// that tests drive it).
//
// Report states: empty (after construction, Close or a failed open) and
// created (after a successful Create). Data definitions, item values,
// command files and data objects are taken only while empty; printing
// needs a created report.
//
// While a print, a sort print or one of the control's dialogs runs, the
// event loop runs inside it; any automation call arriving meanwhile is
// refused with 11053, and the window's commands are ignored.
//
// User-interface thread only.
#pragma once

#include <QMetaObject>
#include <QPointer>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "control/pane_window.h"
#include "engine/command.h"
#include "engine/registry_settings.h"
#include "engine/report_set.h"
#include "platform/automation/dispatch.h"
#include "platform/ui/control_site.h"
#include "platform/ui/ui_timer.h"

class CRQcERR;
class CRQcVAR;
class CRQrcPREVIEW;
class CRQrcPRINT;

// The control's interface and event interface ids.
extern const qvr::Guid IID_DQvrfc;
extern const qvr::Guid IID_DQvrfcEvents;

class CRQraCTRL final : public qvr::CCmdTarget, public qvr::EmbeddedControl, public RQraPaneClient {
public:
    static constexpr int kCreateTimer = 201;
    static constexpr int kCreateDelayMs = 500;
    static constexpr qvr::DISPID kEventOnCreate = 1;
    static constexpr int kDefaultDownloadMode = 17;
    static constexpr int kDefaultPrintDialogVersion = 2;
    // The stored version of the persisted properties (1.1).
    static constexpr int kStoredVersion = 0x10001;
    // Window commands.
    static constexpr int kCmdPrintDialog = 57607;
    static constexpr int kCmdPrint = 57608;
    static constexpr int kCmdSortPrint = 32774;
    static constexpr int kCmdPrinterSetup = 10015;
    static constexpr int kCmdVersion = 12010;
    // The window style bit that asks for print dialog version 2.
    static constexpr int kStyleDialogVersion2 = 0x20000;
    static constexpr const char16_t* kProgId = u"Qvrfc.Ctrl.1";
    static constexpr unsigned kHelpContext = 0x10001;

    // The members of _DQvrfc.
    enum : qvr::DISPID {
        kZoom = 1, kOpen, kClose, kPrintOut, kFileOut, kLoadCommand, kSetDataText, kSetDataDbTable,
        kSetDataDbCommand, kSetItemValue, kSetDefaultPath, kSetBitmapPath, kReportCount, kReports, kPrintZoom,
        kPrintPaper, kPrintTray, kPrinterName, kLoad, kCreate, kTitle, kPageCount, kPageCurrent, kSetDataAdo,
        kSetDataOracle, kSetDataAccessMdb, kPrintOutFromDialog, kPrintPaperOrientation, kPrintOffsetX,
        kPrintOffsetY, kWindowStyle, kPrintStart, kPrintEnd, kPrintCancel, kPrintPage, kResultCode, kResultInfo1,
        kCreateData, kDownloadMode, kSortListFile, kPrintDivision, kSortPrintOut, kSortPrintOutFromDialog,
        kAddReport, kSaveImage, kImageAutoSaveAddKeyword, kImageAutoSave, kImageSaveFolder, kImageAutoSaveOption,
        kSetItemProperty, kPaperName, kPaperOrient, kPaperWidth, kPaperHeight, kSetDataQvdb, kSelectPrinterList,
        kPrintOutFromDialogEx, kPrintCopies, kPrintCollate, kProgressDlg, kSetScaleMode, kSetQvrEraInfo,
        kAboutBox = -552,
    };

    // A new control with its creation reference.
    static qvr::DispatchPtr Make();
    // The control behind a dispatch pointer that Make returned, or NULL.
    static CRQraCTRL* From(qvr::IDispatch* object);

    //----- embedding
    void SetClientSite(qvr::ControlSite* site) override;
    bool CreateControlWindow() override;
    void DestroyControlWindow() override;
    QWidget* ControlWindow() const override;
    void OnEventAdvise(bool advised) override;
    void ExchangeProperties(qvr::PropertyBag& bag, bool loading) override;
    // The stream form holds what the control framework keeps of every
    // control: the stored version and the extent (0.01 mm), each a
    // little-endian 32-bit integer, kStreamBytes in all. The two properties
    // of the property bag are not part of it, and loading applies no era.
    static constexpr std::size_t kStreamBytes = 12;
    void SaveToStream(std::vector<std::uint8_t>& out) override;
    bool LoadFromStream(std::span<const std::uint8_t> data) override;
    qvr::DispatchPtr GetDispatch() override { return qvr::DispatchPtr(this); }
    // OLEIVERB_PROPERTIES shows the property page CRQraPRO in a modal frame
    // over the control's window.
    bool DoVerb(int verb) override;

    //----- opening (failures raise qvr::DispatchError)
    void Load(const std::u16string& fileName);
    void Create();
    void Open(const std::u16string& fileName);
    void Close();

    //----- the window's commands; 0 when not handled
    int OnWindowCommand(int id);
    // WM_COMMANDHELP: the help file set at the library's start-up, for
    // context kHelpContext; when none is installed a message says so.
    // TRUE (1).
    int OnCommandHelp();

    //----- state, for the container and tests
    CRQrcDOCL& ReportSet() { return m_set; }
    CRQrcCMD& Settings() { return m_cmd; }
    CRQrcREG& Registry() { return m_reg; }
    CRQrcPREVIEW* Pane() const;
    RQraPaneWindow* Window() const { return m_window.data(); }
    bool IsBusy() const { return m_busy > 0; }
    int PrintDialogVersion() const { return m_printDialogVersion; }
    const std::u16string& EraInfo() const { return m_eraInfo; }
    int ResultCode() const { return m_resultCode; }
    int ResultInfo() const { return m_resultInfo; }
    bool HasPrintJob() const { return m_job != nullptr; }

    // RQraPaneClient: the commands of the pane's popup menu.
    void OnPrintCommand() override { OnWindowCommand(kCmdPrintDialog); }
    void OnPrinterSetup() override { OnWindowCommand(kCmdPrinterSetup); }
    void OnVersionCommand() override { OnWindowCommand(kCmdVersion); }
    void OnHelpCommand() override { OnCommandHelp(); }
    int OnOtherCommand(const qvr::Command& command) override { return OnWindowCommand(command.id); }

protected:
    std::span<const qvr::DispatchMember> Members() const override;
    const qvr::Guid& InterfaceId() const override { return IID_DQvrfc; }
    void Call(const qvr::DispatchMember& member, unsigned kind, std::span<const qvr::Variant> args,
              qvr::Variant& result) override;

private:
    class Busy;
    CRQraCTRL();
    ~CRQraCTRL() override;

    void OnCreateTimer();
    void WindowGone();
    // The extent to persist: the window's, else the one last loaded.
    std::pair<int, int> Extent() const;
    void DeleteJob();
    // Raises the open failure: 11007 framing the first message (11024 with
    // step when nothing was collected).
    [[noreturn]] void RaiseOpenFailure(CRQcERR& errors, int step);
    [[noreturn]] void LoadFailed(CRQcERR& errors, int step);
    void ShowReportSet();
    void RunPrint(int showDialog);
    int RunSortPrint(const CRQcVAR* rows);
    void OnSortPrintCommand();

    // Automation helpers.
    qvr::Variant Get(qvr::DISPID dispid);
    void Put(qvr::DISPID dispid, const qvr::Variant& value);
    qvr::Variant Method(qvr::DISPID dispid, std::span<const qvr::Variant> args);
    void RequireEmpty() const;
    void RequireCreatedForPrint();
    void RunWindowCommand(int id);
    void Store(int code, const std::u16string& text, int failure);
    void StoreI(int code, int value, int failure);
    void DataCall(int result, std::span<const qvr::Variant> args, std::initializer_list<unsigned> required);
    CRQcATTRL* ReportList() const;

    qvr::ControlSite* m_site = nullptr;
    QPointer<RQraPaneWindow> m_window;
    QMetaObject::Connection m_windowGone;
    QPointer<QWidget> m_mainWindow;
    CRQrcDOCL m_set;
    std::unique_ptr<CRQrcPRINT> m_job;
    CRQrcCMD m_cmd;
    CRQrcREG m_reg;
    std::unique_ptr<qvr::UiTimer> m_createTimer;
    int m_created = 0;
    int m_advised = 0;
    int m_fired = 0;
    std::u16string m_eraInfo;
    int m_printDialogVersion = kDefaultPrintDialogVersion;
    // The extent last loaded from a stream, saved again while there is no
    // window to measure.
    int m_extentX = 0;
    int m_extentY = 0;
    int m_resultCode = 0;
    int m_resultInfo = 0;
    int m_busy = 0;
};
