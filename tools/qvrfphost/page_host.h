// The web control's page container: a web page in a Qt WebEngine view,
// with a web control (from libqvrfp.so, loaded at run time) standing as a
// native widget where each of the page's <object> elements of the
// control's class id is. The element's <param> values are the control's
// page parameters; page script reaches the control's IQvrfp members on the
// element itself and receives PrintOut through Qt WebChannel:
//
//   el.Init(), el.PrintOutFromDialog(), el.PrintDialogEx(title, count,
//   current, infoFile, printerList, option), el.SetScaleMode(mode),
//   el.QvrEraInfo(text)          methods (each gives a Promise of its result)
//   el.FileName = ..., el.Zoom = ..., el.Data = ..., el.Style = ...
//   el.Title, el.PrintInfoEx, el.PrintInfoEx_Name, el.PrintInfoEx_Printer
//   el.onPrintOut = function (page_count, page_current) {...}, or a global
//   function ID_PrintOut for an element with id ID, or the element's
//   "PrintOut" event (detail.page_count, detail.page_current)
//
// When the controls are bound, the page's function QvrfpReady (if any) is
// called and a "qvrfpready" event goes to the document. PrintDialogEx's
// Promise resolves once PrintInfoEx, PrintInfoEx_Name and
// PrintInfoEx_Printer hold that call's outcome.
//
// Each document gets controls of its own: when the view moves to another
// document the old one's controls go (out of sight at once, gone when the
// new one has loaded), and each control is reachable only from the
// document that made it. The control is told the page's address, so that
// a page from the network reaches only what it may name.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <string>
#include <vector>

#include "webcontrol/qvrfp_object.h"

class QUrl;
class QWebChannel;
class QWebEngineView;
class QWidget;

// One control on the page as page script sees it.
class QvrfpPageBridge : public QObject, public IQvrfpEventSink {
    Q_OBJECT
    Q_PROPERTY(QString Title READ title CONSTANT)
    Q_PROPERTY(QString PrintInfoEx READ printInfoEx NOTIFY resultChanged)
    Q_PROPERTY(QString PrintInfoEx_Name READ printInfoExName NOTIFY resultChanged)
    Q_PROPERTY(QString PrintInfoEx_Printer READ printInfoExPrinter NOTIFY resultChanged)
public:
    explicit QvrfpPageBridge(IQvrfpObject* control) : m_control(control) {}

    // Calls the member named name (kind: 1 method, 4 put) with args;
    // its result (null when there is none or the call failed).
    Q_INVOKABLE QVariant invoke(const QString& name, int kind, const QVariantList& args);
    // PrintInfoEx, PrintInfoEx_Name and PrintInfoEx_Printer as they are now.
    Q_INVOKABLE QVariantList results();

    QString title() { return get(u"Title"); }
    QString printInfoEx() { return get(u"PrintInfoEx"); }
    QString printInfoExName() { return get(u"PrintInfoEx_Name"); }
    QString printInfoExPrinter() { return get(u"PrintInfoEx_Printer"); }

    void Invoke(qvr::DISPID dispid, std::span<const qvr::Variant> args) override;

    // Its page has gone: the bridge goes at once, or when the call under
    // way (a dialog, a message box) has returned.
    void Retire();
    // While the view loads, the document coming may not be its page: the
    // bridge answers no call (Suspend(true)) until its page is known to
    // have stayed (Suspend(false)).
    void Suspend(bool suspended) { m_suspended = suspended; }

signals:
    void PrintOut(int page_count, int page_current);
    void resultChanged();

private:
    QString get(const char16_t* name);
    IQvrfpObject* m_control;
    int m_calls = 0;        // calls under way
    bool m_retired = false;
    bool m_suspended = false;
};

class QvrfpPageHost : public QObject {
    Q_OBJECT
public:
    // library: the path of libqvrfp.so.
    explicit QvrfpPageHost(std::string library);
    ~QvrfpPageHost() override;

    QWebEngineView* View() const { return m_view; }
    // Loads the page; ready() follows once its controls are bound.
    void Open(const QUrl& page);
    int ControlCount() const { return static_cast<int>(m_controls.size()); }
    QWidget* ControlWindow(int i) const;
    // The class object of the library; null (with a message on stderr)
    // when it does not load.
    IQvrfpClassFactory* Factory();

signals:
    void ready(int controls);

private:
    void Discovered(const QVariant& found);
    void Place();
    void Clear();

    std::string m_library;
    QWebEngineView* m_view = nullptr;
    QWebChannel* m_channel = nullptr;
    struct Placed {
        IQvrfpObject* control;
        QvrfpPageBridge* bridge;
        int index;  // of the placeholder
    };
    std::vector<Placed> m_controls;
    IQvrfpClassFactory* m_factory = nullptr;
    int m_pages = 0;  // documents given controls so far
    int m_page = 0;   // the number of the document the controls are of
    // The mark the document the controls are of was given: random, so that
    // no other document can claim to be it.
    QString m_mark;
    bool m_closing = false;  // the host is being destroyed
};
