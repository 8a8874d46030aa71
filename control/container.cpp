/*
 * Hosts a control inside a Qt widget and passes most calls straight to it. The container acts as
 * the control's site: the control asks it for ambient properties and sends it events, which go on
 * to the advised sinks. Show and resize events create the control's window when there is none and
 * keep it fitted.
 */
#include "control/container.h"

#include <QResizeEvent>

#include <algorithm>

#include "control/control.h"

QvrfcContainer::QvrfcContainer(QWidget* parent) : QWidget(parent)
{
    m_dispatch = CRQraCTRL::Make();
    // Raw pointer into the object that m_dispatch holds; that reference keeps it valid for the
    // container's lifetime.
    m_control = CRQraCTRL::From(m_dispatch.get());
    m_control->SetClientSite(this);
    m_ambient[qvr::DISPID_AMBIENT_USERMODE] = qvr::Variant::FromBool(true);
}

QvrfcContainer::~QvrfcContainer()
{
    // The control may outlive the container in a client's references; it
    // loses its window and its site here.
    m_sinks.clear();
    m_control->OnEventAdvise(false);
    m_control->SetClientSite(nullptr);
}

qvr::DispatchPtr QvrfcContainer::Dispatch() const
{
    return m_dispatch;
}

bool QvrfcContainer::CreateControlWindow()
{
    return m_control->CreateControlWindow();
}

void QvrfcContainer::DestroyControlWindow()
{
    m_control->DestroyControlWindow();
}

bool QvrfcContainer::LoadProperties(std::span<const std::uint8_t> data)
{
    return m_control->LoadFromStream(data);
}

void QvrfcContainer::SaveProperties(std::vector<std::uint8_t>& out)
{
    m_control->SaveToStream(out);
}

bool QvrfcContainer::DoVerb(int verb)
{
    return m_control->DoVerb(verb);
}

int QvrfcContainer::Advise(qvr::EventSink* sink)
{
    if (sink == nullptr)
        return 0;
    const int cookie = m_nextCookie++;
    m_sinks.emplace_back(cookie, sink);
    // The control is told only when the list goes from empty to one sink; Unadvise reports the
    // opposite change. A sink advised twice gets two cookies and hears each event twice.
    if (m_sinks.size() == 1)
        m_control->OnEventAdvise(true);
    return cookie;
}

void QvrfcContainer::Unadvise(int cookie)
{
    const auto it = std::find_if(m_sinks.begin(), m_sinks.end(), [cookie](const auto& s) { return s.first == cookie; });
    if (it == m_sinks.end())
        return;
    m_sinks.erase(it);
    if (m_sinks.empty())
        m_control->OnEventAdvise(false);
}

void QvrfcContainer::LoadProperties(qvr::PropertyBag& bag)
{
    m_control->ExchangeProperties(bag, true);
}

void QvrfcContainer::SaveProperties(qvr::PropertyBag& bag)
{
    m_control->ExchangeProperties(bag, false);
}

bool QvrfcContainer::GetAmbientProperty(qvr::DISPID dispid, qvr::Variant* value)
{
    // An unset property returns false and leaves value untouched; a null value just asks whether
    // it is set.
    const auto it = m_ambient.find(dispid);
    if (it == m_ambient.end())
        return false;
    if (value != nullptr)
        *value = it->second;
    return true;
}

void QvrfcContainer::FireEvent(qvr::DISPID dispid, std::span<const qvr::Variant> args)
{
    // A sink may unadvise itself while it hears the event.
    const auto sinks = m_sinks;
    for (const auto& [cookie, sink] : sinks) {
        // Checks the live list by cookie: if sink 1 unadvises sink 2, the copy still holds 2 but
        // it is skipped, and 3 is called.
        const bool still = std::any_of(m_sinks.begin(), m_sinks.end(), [c = cookie](const auto& s) { return s.first == c; });
        if (still)
            sink->OnEvent(dispid, args);
    }
}

void QvrfcContainer::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // The control is activated when it becomes visible.
    if (m_control->ControlWindow() == nullptr)
        m_control->CreateControlWindow();
}

void QvrfcContainer::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // There may be no window yet when a resize arrives.
    if (QWidget* window = m_control->ControlWindow())
        window->setGeometry(rect());
}
