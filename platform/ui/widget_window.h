// A toolkit widget as the drawing context sees a window: its rectangles
// and its devices. The toolkit lets a widget be painted only inside its
// paint event, so the paint device exists only between beginPaint and
// endPaint (the owner's paint event); the client and window devices carry
// the widget's metrics (its dots per inch) and draw nowhere.
//
// User-interface thread only.
#pragma once

#include <QRect>

#include <memory>

#include "platform/gdi/device.h"

class QWidget;

namespace qvr {

class WidgetWindow final : public CWnd {
public:
    explicit WidgetWindow(QWidget* widget = nullptr) : m_widget(widget) {}
    void setWidget(QWidget* widget) { m_widget = widget; }
    QWidget* widget() const { return m_widget; }

    // The widget's paint event runs over rect (widget coordinates).
    void beginPaint(const QRect& rect);
    void endPaint();
    bool isPainting() const { return m_painting; }

    // The rectangle of the running paint event; false outside one.
    bool GetUpdateRect(RECT* rect) override;
    bool GetClientRect(RECT* rect) override;
    bool GetWindowRect(RECT* rect) override;
    // A device drawing on the widget; null outside its paint event.
    std::unique_ptr<CDC> CreatePaintDC() override;
    std::unique_ptr<CDC> CreateClientDC() override;
    std::unique_ptr<CDC> CreateWindowDC() override;

private:
    std::unique_ptr<CDC> metricsDevice() const;

    QWidget* m_widget = nullptr;
    bool m_painting = false;
    QRect m_paintRect;
};

}  // namespace qvr
