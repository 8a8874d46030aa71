#include "print/page_button.h"

#include <QMouseEvent>
#include <QPainter>

#include "platform/ui/command_router.h"
#include "platform/ui/image_list.h"
#include "platform/ui/system_metrics.h"
#include "platform/ui/ui_timer.h"
#include "platform/ui/window_defs.h"

CRQrcPAGEBTN::CRQrcPAGEBTN() : QWidget(nullptr)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CRQrcPAGEBTN::~CRQrcPAGEBTN() = default;

int CRQrcPAGEBTN::Create(std::uint32_t style, const RECT& rect, QWidget* parent, int commandId,
                         const qvr::ImageList* images, int imageIndex)
{
    if (parent == nullptr || commandId == 0)
        return 0;
    setParent(parent);
    setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    m_commandId = commandId;
    m_parent = parent;
    m_images = images;
    m_imageIndex = imageIndex;
    setVisible((style & WS_VISIBLE) != 0);
    return 1;
}

int CRQrcPAGEBTN::SetCallback(Callback callback, void* userData)
{
    if (!callback)
        return -1;
    m_callback = std::move(callback);
    m_userData = userData;
    return 0;
}

int CRQrcPAGEBTN::Fire()
{
    if (m_callback)
        return m_callback(m_commandId, m_userData);
    if (m_parent != nullptr) {
        qvr::sendCommand(m_parent, m_commandId, 0, nullptr);
        return 0;
    }
    return -1;
}

void CRQrcPAGEBTN::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), qvr::toQColor(qvr::sysColor(COLOR_BTNFACE)));
    if (m_images != nullptr && m_imageIndex >= 0)
        m_images->draw(painter, m_imageIndex, 0, 0);
    qvr::drawEdge(painter, RECT{0, 0, width(), height()}, m_pressed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
}

void CRQrcPAGEBTN::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        Press();
}

void CRQrcPAGEBTN::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        Press();
}

void CRQrcPAGEBTN::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        Release();
}

void CRQrcPAGEBTN::Press()
{
    // The toolkit keeps the mouse on the pressed widget until release.
    m_pressed = 1;
    repaint();
    if (m_commandId != 0 && m_autoRepeat == 1) {
        Fire();
        if (!m_timer)
            m_timer = qvr::createUiTimer();
        m_timer->start(kRepeatMs, [this] {
            if (m_pressed)
                Fire();
        });
    }
}

void CRQrcPAGEBTN::Release()
{
    if (!m_pressed)
        return;
    if (m_autoRepeat)
        StopTimer();
    else
        Fire();  // wherever the pointer is
    m_pressed = 0;
    repaint();
}

void CRQrcPAGEBTN::StopTimer()
{
    if (m_timer)
        m_timer->stop();
}

void CRQrcPAGEBTN::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::EnabledChange) {
        StopTimer();
        m_pressed = 0;
        update();
    }
}
