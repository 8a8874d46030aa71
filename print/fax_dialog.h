// The FAX dialog: a small modeless dialog (template 15100, "まいとーくFAX")
// that holds the FAX control (item 15300) through which sort print sends
// FAX rows. CMfRemote wraps the control and makes its dispatch calls;
// CRQrdFAX hands it a row's recipient and send options.
//
// The control comes from platform/fax (createFaxControl): the program's
// HylaFAX back end, or what a test installs.
#pragma once

#include <QDialog>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include "platform/fax/fax_control.h"
#include "platform/types/win_types.h"

class QLabel;

// The control window: every operation is one dispatch call. Strings are
// code-page text; NULL passes a null string, "" an empty one. Without a
// control every call answers 0 (or an empty name).
class CMfRemote : public QWidget {
public:
    enum : int { kId = 15300 };

    explicit CMfRemote(QWidget* parent = nullptr);
    ~CMfRemote() override;

    // Binds the control (owned); false for NULL.
    bool Attach(std::unique_ptr<qvr::fax::FaxControl> control);
    qvr::fax::FaxControl* GetControl() const { return m_control.get(); }

    // 30; the control window shows the answer (with the control's reason
    // when it is not ready).
    short IsConnected();
    QString StateText() const;
    std::string GetPrinterName();                          // 32
    int SetCoverSheet(const char* sheet);                 // 7
    int SetMemo(const char* memo);                        // 8
    int SetDate(const char* date);                        // 5
    int SetTime(const char* time);                        // 6
    short SetDestination(long kind, const char* area, const char* number, const char* a3, int flag,
                         const char* name, const char* a6, const char* company, const char* department,
                         const char* a9, const char* tArea, const char* tNumber, const char* a12);  // 37
    // Any call by dispatch id; an empty value without a control.
    qvr::fax::FaxValue Invoke(int dispid, const std::vector<qvr::fax::FaxValue>& args);

private:
    std::unique_ptr<qvr::fax::FaxControl> m_control;
    QLabel* m_state;
};

class CRQrdFAX : public QDialog {
public:
    enum : int { kTemplate = 15100 };

    // The dialog, its control not yet made.
    explicit CRQrdFAX(QWidget* parent = nullptr);
    ~CRQrdFAX() override;

    // Makes the modeless dialog and its control (the parent given here
    // replaces the constructor's when not NULL); 0 when no control can
    // be made.
    int Create(QWidget* parent = nullptr);

    // The printer the row's pages go to (dispid 32).
    std::string GetPrinterName();
    // The file the row's pages are printed into instead, for a control
    // that sends them itself; empty when the printer takes them.
    std::string GetPageFile();
    // Hands one row to the control, in this order, stopping at the first
    // refusal: ready (30); the cover sheet when not empty (7; "なし" passes
    // a null string); the memo (8, also when empty); the date and the time
    // when not empty (5, 6); the destination (37) as (81, area code,
    // number, null, false, name, null, company, department, null, T area
    // code, T number, null). Texts are code-page text; NULL counts as
    // empty. 1 when the control took everything, else 0.
    int SetDestination(const char* name, const char* area, const char* number, const char* company,
                       const char* department, const char* date, const char* time, const char* cover,
                       const char* memo, const char* tArea, const char* tNumber);
    // Ends the row (dispid 1). Deliberate departure: 0 when the control
    // answers that the row could not be sent, so that a failed send is not
    // taken for success; 1 otherwise.
    int EndRow();
    // Why the control refused the row or could not send it (the control's
    // words), empty when it gives none.
    std::u16string FailureText() const;
    // The check the control asks while it waits for a send; true ends it.
    void SetCancelCheck(std::function<bool()> check);
    // Moves the dialog beside other (a shown window) so that neither
    // covers the other, on the screen's free area.
    void PlaceBeside(const QWidget* other);

    CMfRemote& Remote() { return *m_remote; }

private:
    CMfRemote* m_remote;
    bool m_created = false;
};
