// A window holding one page view pane: it forwards its paint, size,
// mouse, wheel and key events to the pane, as the viewer's view and the
// preview control's window do. Commands from the pane (15007 after every
// page change, the popup menu's commands) come to this window through the
// command router.
#pragma once

#include <QWidget>

#include "print/preview_pane.h"

namespace qvr {

class PreviewWindow : public QWidget {
public:
    explicit PreviewWindow(QWidget* parent = nullptr);
    ~PreviewWindow() override;

    CRQrcPREVIEW& Pane() { return m_pane; }

    // The virtual key of a toolkit key, 0 for none the pane knows.
    static int VirtualKey(int qtKey);

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool focusNextPrevChild(bool next) override;

private:
    CRQrcPREVIEW m_pane;
};

}  // namespace qvr
