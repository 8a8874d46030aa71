// CRQrdPROGRESS: the modeless dialog a print run shows while it prints
// (template 10001, "印刷中"): the document, the printer and where the
// output goes, the first and last page, the page being printed with a
// progress bar, and a cancel button. Cancel only raises the cancel flag;
// the print job reads it between pages and the dialog stays open.
//
// Every control is named by its control id (objectName "10004"). The
// window exists only from Create on (which needs the application object);
// the setters do nothing before.
#pragma once

#include <QPointer>

#include <memory>

class QDialog;
class QLabel;
class QWidget;
class QLineEdit;
class QProgressBar;

class CRQrdPROGRESS {
public:
    enum : int {
        kTemplate = 10001,
        kIdProgress = 10003,
        kIdName = 10004,
        kIdPrinter = 10005,
        kIdPage = 10006,
        kIdFirst = 10007,
        kIdLast = 10008,
        kIdOutput = 10009,
        kIdCancel = 2,
    };

    CRQrdPROGRESS();
    ~CRQrdPROGRESS();
    CRQrdPROGRESS(const CRQrdPROGRESS&) = delete;
    CRQrdPROGRESS& operator=(const CRQrdPROGRESS&) = delete;

    // Builds the dialog as a child window of parent (may be NULL): true,
    // or false without a widget application.
    bool Create(QWidget* parent);
    bool IsCreated() const { return m_window != nullptr; }
    // The dialog window, NULL before Create.
    QDialog* Window() const { return m_window.get(); }
    // Shows and enables the window.
    void Show();

    void SetName(const char16_t* text);
    void SetPrinter(const char16_t* text);
    void SetOutput(const char16_t* text);
    // "開始ﾍﾟｰｼﾞ: %d", "終了ﾍﾟｰｼﾞ: %d" and the bar's range.
    void SetRange(int first, int last);
    // "%d ﾍﾟｰｼﾞの印刷中" and the bar's position.
    void SetPos(int page);

    // TRUE.
    int OnInitDialog();
    // Sets the cancel flag; the dialog stays open.
    void OnCancel();
    int& CancelFlag() { return m_cancel; }

private:
    class ProgressWindow;
    std::unique_ptr<QDialog> m_window;
    int m_cancel = 0;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_printer = nullptr;
    QLineEdit* m_output = nullptr;
    QLabel* m_first = nullptr;
    QLabel* m_last = nullptr;
    QLabel* m_page = nullptr;
    QProgressBar* m_bar = nullptr;
};
