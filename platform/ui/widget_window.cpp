/*
 * Answers the Windows window calls for a toolkit widget: its rectangles and its device contexts.
 * beginPaint and endPaint bracket one paint event; only between them do GetUpdateRect and
 * CreatePaintDC succeed. The client and window contexts work at other times too, being memory
 * devices.
 */
#include "platform/ui/widget_window.h"

#include <QPainter>
#include <QWidget>

#include "platform/gdi/forwarding_device.h"
#include "platform/gdi/qpainter_device.h"

namespace qvr {
namespace {

// The painter of one paint event and the device drawing through it; the
// device goes before the painter ends.
class WidgetPaintDevice final : public gdi::ForwardingDevice {
public:
    explicit WidgetPaintDevice(QWidget* widget) : m_painter(widget)
    {
        // If the painter could not begin on the widget, m_device stays null and ok() tells
        // CreatePaintDC to give up.
        if (m_painter.isActive())
            m_device = gdi::CreatePainterDevice(&m_painter);
    }
    ~WidgetPaintDevice() override
    {
        // The device was made with a pointer to m_painter, so it goes while the painter is still
        // active.
        m_device.reset();
        if (m_painter.isActive())
            m_painter.end();
    }
    bool ok() const { return m_device != nullptr; }

protected:
    CDC* forwardTarget() override { return m_device.get(); }

private:
    QPainter m_painter;
    std::unique_ptr<CDC> m_device;
};

}  // namespace

void WidgetWindow::beginPaint(const QRect& rect)
{
    m_painting = true;
    m_paintRect = rect;
}

void WidgetWindow::endPaint()
{
    m_painting = false;
    m_paintRect = QRect();
}

// QRect's right() and bottom() name the last pixel inside, RECT's the first one outside. An update
// at (10, 20) of 30 by 40 has right() 39 and bottom() 59 and gives {10, 20, 40, 60}.
bool WidgetWindow::GetUpdateRect(RECT* rect)
{
    if (rect == nullptr || !m_painting || m_paintRect.isEmpty())
        return false;
    *rect = RECT{m_paintRect.left(), m_paintRect.top(), m_paintRect.right() + 1, m_paintRect.bottom() + 1};
    return true;
}

bool WidgetWindow::GetClientRect(RECT* rect)
{
    if (rect == nullptr || m_widget == nullptr)
        return false;
    *rect = RECT{0, 0, m_widget->width(), m_widget->height()};
    return true;
}

bool WidgetWindow::GetWindowRect(RECT* rect)
{
    if (rect == nullptr || m_widget == nullptr)
        return false;
    const QRect frame = m_widget->frameGeometry();
    // A child's frameGeometry is relative to its parent, so its corner is mapped to the screen; a
    // top-level window's frame is in screen coordinates already.
    const QPoint topLeft = m_widget->isWindow() ? frame.topLeft() : m_widget->mapToGlobal(QPoint(0, 0));
    *rect = RECT{topLeft.x(), topLeft.y(), topLeft.x() + frame.width(), topLeft.y() + frame.height()};
    return true;
}

std::unique_ptr<CDC> WidgetWindow::CreatePaintDC()
{
    if (m_widget == nullptr || !m_painting)
        return nullptr;
    // This opens a painter on the widget, and the toolkit allows one at a time, so an earlier
    // paint context must be gone first.
    auto device = std::make_unique<WidgetPaintDevice>(m_widget);
    if (!device->ok())
        return nullptr;
    return device;
}

// The device receives only the widget's resolution: it serves for measuring, and drawing on it
// does not reach the widget.
std::unique_ptr<CDC> WidgetWindow::metricsDevice() const
{
    if (m_widget == nullptr)
        return nullptr;
    return gdi::CreateMemoryDevice(m_widget->logicalDpiX(), m_widget->logicalDpiY());
}

std::unique_ptr<CDC> WidgetWindow::CreateClientDC()
{
    return metricsDevice();
}

std::unique_ptr<CDC> WidgetWindow::CreateWindowDC()
{
    return metricsDevice();
}

}  // namespace qvr
