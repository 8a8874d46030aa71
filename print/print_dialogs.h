// The print dialogs: the system's own print settings (CRQrdPRN_CHILD,
// embedded in each of the others), the print dialog of the framework path
// (CRQrdPRN), printer setup (CRQrdPRNSET) and the system's own print
// dialog (CRQrdPRNDLG). Qt widgets; every control is named by its control
// id (objectName "15022"), so that owners and tests find it by the id.
//
// Printer lists can be narrowed to a comma-separated list of printer
// names (the run setting 0xF0034); a name counts only when it equals an
// installed printer's name byte for byte. Printer settings are copies of
// DEVMODE and DEVNAMES blocks owned by the dialog; OK hands copies of them
// to the application printer, cancel leaves it alone.
//
// Messages go through the message-box sink (platform/ui/msgbox.h).
#pragma once

#include <QDialog>
#include <QWidget>

#include <functional>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "engine/command.h"
#include "platform/memory/global_memory.h"
#include "platform/print/devmode.h"
#include "platform/print/printer_device.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;
class QSpinBox;
class QLabel;
class QPushButton;

// Dialog answers of DoModal.
inline constexpr int kRqrdIdOk = 1;
inline constexpr int kRqrdIdCancel = 2;

// The texts the dialogs show.
inline constexpr const char16_t* kRqrdNoPrinter = u"選択できるプリンターがありません。";
inline constexpr const char16_t* kRqrdBadPageRange = u"ページ番号の指定に誤りがあります。";

// The printer's own settings sheet: shows what the printer offers (paper,
// tray, orientation, copies) for the settings in *devMode and writes the
// choice back. IDOK (1) when the user accepted, else IDCANCEL (2); *devMode
// is written only for IDOK. Tests replace it (below).
using RQrdPropertiesSheet = std::function<int(QWidget* parent, const char* printerName, DEVMODE* devMode)>;
int RQrdRunPropertiesSheet(QWidget* parent, const char* printerName, DEVMODE* devMode);
// Installs the sheet the dialogs run (empty: the one above); returns the
// previous one.
RQrdPropertiesSheet RQrdSetPropertiesSheet(RQrdPropertiesSheet sheet);

// The print settings of this system: paper, tray, orientation, reduce and
// enlarge to the paper, the offsets and the split of the spool by sort
// value. A borderless child (template 15018, group box "印刷設定").
class CRQrdPRN_CHILD : public QWidget {
public:
    enum : int {
        kTemplate = 15018,
        kIdSplit = 15301,
        kIdReduce = 15026,
        kIdOffsetY = 15028,
        kIdOffsetX = 15027,
        kIdEnlarge = 15025,
        kIdOrientation = 15023,
        kIdTray = 15024,
        kIdPaper = 15022,
    };

    explicit CRQrdPRN_CHILD(QWidget* parent = nullptr);

    // The members (RQrcPrintSettings: paper, tray, orientation, reduce,
    // enlarge, offsets, split), filled and read by CRQrcCMD's
    // GetPrinterInfo and SetPrinterInfo, and whether the report has sort
    // keys (enables the split box).
    RQrcPrintSettings& Settings() { return m_settings; }
    const RQrcPrintSettings& Settings() const { return m_settings; }
    int& SplitAllowed() { return m_splitAllowed; }

    // Shows the members (the paper and tray lists stay empty until
    // FillPaperTray).
    void OnInitDialog();
    // Refills the paper and tray lists for the printer (code-page name)
    // and selects the members' entries; 1, or 0 when the printer cannot be
    // opened or its lists cannot be read (both lists then empty).
    int FillPaperTray(const char* printerName);
    // Reads every control into the members; 0.
    int Save();
    void OnSelChangePaper();
    void OnSelChangeTray();

private:
    static void FillList(QComboBox* box, const char16_t* first,
                         const std::vector<std::pair<std::string, std::uint16_t>>& entries, std::string& member);
    static void ReadSelection(const QComboBox* box, std::string& member);

    RQrcPrintSettings m_settings;
    int m_splitAllowed = 0;
    QCheckBox* m_split;
    QCheckBox* m_reduce;
    QLineEdit* m_offsetY;
    QLineEdit* m_offsetX;
    QCheckBox* m_enlarge;
    QComboBox* m_orientation;
    QComboBox* m_tray;
    QComboBox* m_paper;
};

// What the printer dialogs share: the child, the allowed printer names,
// the owned DEVMODE and DEVNAMES copies and the printer combo box.
class RQrdPrinterDialog : public QDialog {
public:
    ~RQrdPrinterDialog() override;

    CRQrdPRN_CHILD& Child() { return *m_child; }
    qvr::HGlobal DevMode() const { return m_devMode; }
    qvr::HGlobal DevNames() const { return m_devNames; }
    const std::vector<std::string>& AllowedNames() const { return m_allowed; }

    // Builds the dialog's state (OnInitDialog), then runs it modally:
    // kRqrdIdOk or kRqrdIdCancel.
    int DoModal();
    virtual void OnInitDialog() = 0;
    virtual void OnOK() = 0;
    virtual void OnSelChangePrinter();
    virtual void OnProperties();

protected:
    RQrdPrinterDialog(QWidget* parent, int printerComboId);

    // Splits list at ',' into the allowed names (empty pieces dropped).
    void SetAllowed(const char16_t* list);
    void FreeHandles();
    void SetHandleCopies(qvr::HGlobal devMode, qvr::HGlobal devNames);
    // Copies of the application printer's handles become the dialog's.
    void TakeApplicationPrinter();
    // Fills the printer combo box and selects the starting printer
    // (reverse: without allowed names, in reverse enumeration order).
    // false when no printer can be listed: the message is shown and the
    // dialog ends as cancelled.
    bool FillPrinters(bool reverse, bool* selectedFromHandles);
    std::string SelectedPrinter() const;
    // Properties: copies and collate into the DEVMODE copy before the
    // sheet and back after it (only CRQrdPRNDLG in mode 2 has them).
    virtual void BeforeProperties(DEVMODE*) {}
    virtual void AfterProperties(const DEVMODE&) {}
    void PlaceChild(QWidget* placeholder);

    CRQrdPRN_CHILD* m_child;
    std::vector<std::string> m_allowed;
    qvr::HGlobal m_devMode = nullptr;
    qvr::HGlobal m_devNames = nullptr;
    QComboBox* m_printers;
};

// Printer setup (template 10014, "プリンタの設定").
class CRQrdPRNSET : public RQrdPrinterDialog {
public:
    enum : int { kTemplate = 10014, kIdPrinter = 15329, kIdProperties = 15330, kIdPlaceholder = 15029, kIdHelp = 9 };
    // The help context of the dialog (0x20000 + 10014).
    static constexpr int kHelpContext = 0x2271E;

    explicit CRQrdPRNSET(QWidget* parent = nullptr);

    // 1. With a non-empty list: the allowed names and copies of the two
    // handles (when both are given). Without a list: copies of the
    // application printer's handles.
    int SetPrinterList(const char16_t* list, qvr::HGlobal devMode, qvr::HGlobal devNames);
    void OnInitDialog() override;
    void OnOK() override;
};

// The system's own print dialog (template 15104, "印刷"). Mode 1: the
// printer list of an automation call (no collate, no print to file);
// mode 2: the ordinary print dialog, preloaded from the run settings.
class CRQrdPRNDLG : public RQrdPrinterDialog {
public:
    enum : int {
        kTemplate = 15104,
        kIdAll = 15318,
        kIdPages = 15319,
        kIdCurrent = 15320,
        kIdFromLabel = 15325,
        kIdFirst = 15321,
        kIdToLabel = 15326,
        kIdLast = 15322,
        kIdCopies = 15323,
        kIdUpDown = 15324,
        kIdPrinter = 15316,
        kIdPlaceholder = 15327,
        kIdCollate = 15331,
        kIdPrintToFile = 15332,
        kIdProperties = 15317,
    };

    explicit CRQrdPRNDLG(QWidget* parent = nullptr);

    // 1: copies of both handles when both are given, the page count and
    // current page, and the allowed names of list.
    int SetPrinterList(const char16_t* list, qvr::HGlobal devMode, qvr::HGlobal devNames, int pageCount,
                       int currentPage);
    // A new printer device for the handles, or NULL when one is missing or
    // cannot be read (the caller deletes it).
    static std::unique_ptr<qvr::PrinterDevice> CreatePrinterDC(qvr::HGlobal devMode, qvr::HGlobal devNames);

    void OnInitDialog() override;
    void OnOK() override;
    void OnRange();
    void OnChangeCopies();

    // Set before DoModal (mode 2), read after IDOK.
    int m_pageCount = 1;
    int m_currentPage = 1;
    int m_firstPage = 1;
    int m_lastPage = 1;
    int m_mode = 1;
    int m_rangeKind = 0;  // 0 all, 1 current page, 2 first..last
    int m_copies = 1;
    int m_collate = 0;
    int m_printToFile = 0;
    std::string m_deviceName, m_portName;
    int m_copiesLimit = 0x7FFFFFFF;
    int m_copiesGuard = 0;

protected:
    void OnSelChangePrinter() override;
    void BeforeProperties(DEVMODE* dm) override;
    void AfterProperties(const DEVMODE& dm) override;

private:
    void UpdateCopiesLimit();
    int CopiesTyped() const;

    QRadioButton* m_all;
    QRadioButton* m_pages;
    QRadioButton* m_current;
    QLabel* m_fromLabel;
    QLineEdit* m_first;
    QLabel* m_toLabel;
    QLineEdit* m_last;
    QLineEdit* m_copiesEdit;
    QCheckBox* m_collateBox;
    QCheckBox* m_printToFileBox;
};

// The print dialog of the framework print path: printer (combo box 1139),
// properties, page range, copies, collate and print to file, with the
// child below them and OK and Cancel 8 pixels below the child.
class CRQrdPRN : public RQrdPrinterDialog {
public:
    enum : int {
        kIdPrinter = 1139,
        kIdProperties = 1025,
        kIdAll = 1056,
        kIdSelection = 1057,
        kIdPages = 1058,
        kIdFrom = 1152,
        kIdTo = 1153,
        kIdCopies = 1154,
        kIdPrintToFile = 1040,
        kIdCollate = 1041,
    };
    // PRINTDLG flags the dialog honours.
    enum : unsigned {
        PD_ALLPAGES = 0x0,
        PD_SELECTION = 0x1,
        PD_PAGENUMS = 0x2,
        PD_NOSELECTION = 0x4,
        PD_NOPAGENUMS = 0x8,
        PD_COLLATE = 0x10,
        PD_PRINTTOFILE = 0x20,
        PD_PRINTSETUP = 0x40,
        PD_USEDEVMODECOPIESANDCOLLATE = 0x40000,
        PD_DISABLEPRINTTOFILE = 0x80000,
        PD_HIDEPRINTTOFILE = 0x100000,
    };

    CRQrdPRN(bool printSetupOnly, unsigned flags, QWidget* parent = nullptr);

    // As CRQrdPRNDLG's: the allowed names and copies of the handles; with
    // no handles the application printer's.
    int SetPrinterList(const char16_t* list, qvr::HGlobal devMode, qvr::HGlobal devNames);

    void OnInitDialog() override;
    void OnOK() override;

    // The standard part: range, copies, collate, print to file (flags as
    // above), kept in the PRINTDLG manner.
    unsigned m_flags;
    int m_fromPage = 1, m_toPage = 1, m_minPage = 1, m_maxPage = 1;
    int m_copies = 1;

protected:
    void OnSelChangePrinter() override;

private:
    QWidget* m_standard;
    QRadioButton* m_all;
    QRadioButton* m_selection;
    QRadioButton* m_pages;
    QLineEdit* m_from;
    QLineEdit* m_to;
    QSpinBox* m_copiesBox;
    QCheckBox* m_collateBox;
    QCheckBox* m_printToFileBox;
    QPushButton* m_ok;
    QPushButton* m_cancel;
};
