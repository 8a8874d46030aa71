// QvrfcContainer: a widget that embeds the preview control, for any Qt
// application. It makes the control, gives it its site (this widget), makes
// the control's window when the container is first shown (or when asked),
// keeps the control's window filling it, holds the event sinks a client
// advises, and loads and saves the control's persisted properties through
// a property bag.
//
//     QvrfcContainer box(parent);
//     qvr::DispatchPtr control = box.Dispatch();   // _DQvrfc
//     control->Invoke(...);
//
// User-interface thread only.
#pragma once

#include <QWidget>

#include <map>
#include <utility>
#include <vector>

#include "platform/automation/dispatch.h"
#include "platform/ui/control_site.h"

class CRQraCTRL;

class QvrfcContainer : public QWidget, public qvr::ControlSite {
public:
    explicit QvrfcContainer(QWidget* parent = nullptr);
    ~QvrfcContainer() override;

    // The control's dispatch interface (a new reference).
    qvr::DispatchPtr Dispatch() const;
    CRQraCTRL& Control() const { return *m_control; }

    // Makes (or destroys) the control's window now; false when it cannot
    // be made.
    bool CreateControlWindow();
    void DestroyControlWindow();

    // Event sinks: a cookie above 0; Unadvise of an unknown cookie does
    // nothing. The sink is borrowed until it is unadvised.
    int Advise(qvr::EventSink* sink);
    void Unadvise(int cookie);

    // A verb of the control (OLEIVERB_PROPERTIES: its property page).
    bool DoVerb(int verb);

    // The persisted properties, through a property bag or in the binary
    // stream form (false when data is no such stream).
    void LoadProperties(qvr::PropertyBag& bag);
    void SaveProperties(qvr::PropertyBag& bag);
    bool LoadProperties(std::span<const std::uint8_t> data);
    void SaveProperties(std::vector<std::uint8_t>& out);

    // The ambient properties the control reads.
    void SetAmbientProperty(qvr::DISPID dispid, const qvr::Variant& value) { m_ambient[dispid] = value; }

    // ControlSite.
    QWidget* SiteWidget() override { return this; }
    bool GetAmbientProperty(qvr::DISPID dispid, qvr::Variant* value) override;
    void FireEvent(qvr::DISPID dispid, std::span<const qvr::Variant> args) override;

protected:
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    CRQraCTRL* m_control;
    qvr::DispatchPtr m_dispatch;
    std::vector<std::pair<int, qvr::EventSink*>> m_sinks;
    int m_nextCookie = 1;
    std::map<qvr::DISPID, qvr::Variant> m_ambient;
};
