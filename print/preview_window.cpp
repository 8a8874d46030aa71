/*
 * Forwards one widget's Qt events to the pane it holds, turning them into client coordinates,
 * scroll codes and virtual keys. The constructor creates the pane on this widget, so its controls
 * become children here; painting, layout and scrolling are then left to the pane.
 */
#include "print/preview_window.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QWheelEvent>

#include "platform/ui/window_defs.h"

namespace qvr {

PreviewWindow::PreviewWindow(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, Qt sends moves only while a button is held, and the cursor could not
    // follow a hovering mouse.
    setMouseTracking(true);
    m_pane.Create(this);
}

PreviewWindow::~PreviewWindow() = default;

// Returns 0 for a key outside the table, which keyPressEvent takes as not meant for the pane.
int PreviewWindow::VirtualKey(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Down: return VK_DOWN;
    default: return 0;
    }
}

void PreviewWindow::paintEvent(QPaintEvent* e)
{
    m_pane.Paint(e->rect());
}

void PreviewWindow::resizeEvent(QResizeEvent*)
{
    m_pane.Layout();
}

void PreviewWindow::mousePressEvent(QMouseEvent* e)
{
    const QPoint p = e->position().toPoint();
    if (e->button() == Qt::LeftButton)
        m_pane.OnLButtonDown(0, p.x(), p.y());
    else if (e->button() == Qt::RightButton)
        m_pane.OnRButtonDown(0, p.x(), p.y());
}

void PreviewWindow::mouseReleaseEvent(QMouseEvent* e)
{
    const QPoint p = e->position().toPoint();
    if (e->button() == Qt::LeftButton)
        m_pane.OnLButtonUp(0, p.x(), p.y());
    else if (e->button() == Qt::RightButton)
        m_pane.OnRButtonUp(0, p.x(), p.y());
}

void PreviewWindow::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint p = e->position().toPoint();
    if (m_pane.IsDragging()) {
        m_pane.OnMouseMove(0, p.x(), p.y());
        return;
    }
    // A result of 0 means the pane chose no cursor here, so one set earlier must not linger.
    if (m_pane.OnSetCursor(p.x(), p.y()) == 0)
        unsetCursor();
}

void PreviewWindow::wheelEvent(QWheelEvent* e)
{
    // Two line steps a turn: horizontally with Shift alone, else
    // vertically; a turn away from the user scrolls up (or left).
    const QPoint angle = e->angleDelta();
    // The vertical angle wins; the horizontal one counts only when that is 0. For example, (0,
    // 120) gives 120 and thus two SB_LINEUP calls.
    const int delta = angle.y() != 0 ? angle.y() : angle.x();
    const bool horizontal = e->modifiers() == Qt::ShiftModifier;
    const int code = delta >= 1 ? SB_LINEUP : SB_LINEDOWN;
    for (int i = 0; i < 2; ++i) {
        if (horizontal)
            m_pane.OnHScroll(code);
        else
            m_pane.OnVScroll(code);
    }
    e->accept();
}

void PreviewWindow::keyPressEvent(QKeyEvent* e)
{
    const int vk = VirtualKey(e->key());
    if (vk == 0) {
        // The base class ignores the key, so it can travel on to the parent widget.
        QWidget::keyPressEvent(e);
        return;
    }
    // Passing 1 or 0 uses the event's own Ctrl state; -1 would make the pane ask the keyboard.
    m_pane.OnKeyDown(vk, (e->modifiers() & Qt::ControlModifier) ? 1 : 0);
}

// On false Qt leaves the focus where it is and passes Tab on to keyPressEvent.
bool PreviewWindow::focusNextPrevChild(bool)
{
    // Arrow, page and tab keys stay with the pane.
    return false;
}

}  // namespace qvr
