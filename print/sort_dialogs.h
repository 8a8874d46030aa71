// The sort-print dialogs: the list of destinations with the choice of the
// sort list file (CRQrdSORTPRN, template 15102, "仕分印刷") and the results
// of a run (CRQrdSORTRESULT, template 15103, "仕分印刷結果"). Qt widgets;
// controls are named by their ids (objectName "15314"), as in
// print/print_dialogs.h. Messages go through the message-box sink.
//
// Both list one sort-table row per list row in the 17 columns of
// print/sort_rows.h; rows are table row numbers (from 1) in a CRQcVAR of
// ints.
#pragma once

#include <QDialog>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "core/csv_table.h"
#include "core/var_array.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class CRQrcDOCL;

// What the dialogs need of the report set: the sort list file last given,
// the sort table and its building from a file.
class RQrdSortSet {
public:
    virtual const std::string& GetSortListFile() = 0;
    virtual CRQcTBL& GetSortInfo() = 0;
    // 1 built, 0 failure (code-page path).
    virtual int CreateSortInfo(const char* path) = 0;

protected:
    ~RQrdSortSet() = default;
};

// The report set's sort list file and table (those of its current
// report).
class RQrdReportSortSet final : public RQrdSortSet {
public:
    explicit RQrdReportSortSet(CRQrcDOCL* set) : m_set(set) {}
    const std::string& GetSortListFile() override;
    CRQcTBL& GetSortInfo() override;
    int CreateSortInfo(const char* path) override;

private:
    CRQrcDOCL* m_set;
};

// The open-file dialog of the browse button: filter in the "text|pattern|"
// form, flags (OFN_*), the initial name (code page); true with *chosen set
// when the user chose a file. Tests replace it (below).
using RQrdOpenFileDialog = std::function<bool(QWidget* parent, const char16_t* filter, unsigned flags,
                                              const std::string& initial, std::string* chosen)>;
// Installs the dialog the browse button runs (empty: a QFileDialog);
// returns the previous one.
RQrdOpenFileDialog RQrdSetOpenFileDialog(RQrdOpenFileDialog dialog);

// Empties list and adds one row per table row shown (rows NULL: every row
// from 1); the 17 columns are inserted first when columns is 1. 1, or 0
// without a list or report set.
int FillSortList(QTreeWidget* list, RQrdSortSet* set, const CRQcVAR* rows, int columns);

class CRQrdSORTPRN : public QDialog {
public:
    enum : int {
        kTemplate = 15102,
        kIdClose = 2,
        kIdBrowse = 15303,
        kIdPrintSelected = 15313,
        kIdList = 15314,
        kIdFile = 15315,
        kIdPrintAll = 15316,
    };
    // Flags of the open-file dialog: OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT.
    static constexpr unsigned kOpenFlags = 0x4 | 0x2;
    static constexpr const char16_t* kFilter =
        u"仕分ﾘｽﾄﾌｧｲﾙ (*.csv;*.txt)|*.csv;*.txt|全てのﾌｧｲﾙ(*.*)|*.*||";

    explicit CRQrdSORTPRN(QWidget* parent = nullptr);

    // Stores the report set; whether it is not NULL.
    bool SetReport(RQrdSortSet* set);
    // The same for a report set (borrowed).
    bool SetReport(CRQrcDOCL* set);
    bool SetReport(std::nullptr_t) { return SetReport(static_cast<RQrdSortSet*>(nullptr)); }
    // Shows the list file name and the list, then runs the dialog:
    // kIdPrintAll, kIdPrintSelected (the rows then in GetRows) or
    // IDCANCEL (2).
    int DoModal();
    // The rows chosen by print selected.
    const CRQcVAR& GetRows() const { return m_rows; }

    void OnInitDialog();
    void OnBrowse();
    void OnPrintAll();
    void OnPrintSelected();

private:
    // The checks both print buttons make; false after a message.
    bool CanPrint();

    RQrdSortSet* m_set = nullptr;
    std::unique_ptr<RQrdReportSortSet> m_ownSet;
    CRQcVAR m_rows;
    QPushButton* m_close;
    QPushButton* m_browse;
    QPushButton* m_printSelected;
    QPushButton* m_printAll;
    QTreeWidget* m_list;
    QLineEdit* m_file;
};

class CRQrdSORTRESULT : public QDialog {
public:
    enum : int { kTemplate = 15103, kIdList = 15311, kIdMessage = 15312, kIdClose = 2 };

    explicit CRQrdSORTRESULT(QWidget* parent = nullptr);

    // Stores the report set, the rows shown (NULL: all; not copied, must
    // outlive the dialog) and the message (NULL keeps the present one).
    // 0 without report set, else 1.
    int SetInfo(RQrdSortSet* set, const CRQcVAR* rows, const char16_t* message);
    // The same for a report set (borrowed).
    int SetInfo(CRQrcDOCL* set, const CRQcVAR* rows, const char16_t* message);
    int SetInfo(std::nullptr_t, const CRQcVAR* rows, const char16_t* message)
    {
        return SetInfo(static_cast<RQrdSortSet*>(nullptr), rows, message);
    }
    // Shows the message and the rows, then runs the dialog: IDCANCEL.
    int DoModal();
    void OnInitDialog();

private:
    RQrdSortSet* m_set = nullptr;
    std::unique_ptr<RQrdReportSortSet> m_ownSet;
    const CRQcVAR* m_rows = nullptr;
    std::u16string m_message;
    QLabel* m_messageLabel;
    QTreeWidget* m_list;
};
