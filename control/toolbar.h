// RQraToolBar and RQraToolButton: the toolbar of the C interface's host
// window. It lies along the top of the caller's parent window (it is a
// child of that window, control id 1234) and holds a print button, the
// zoom combo box with zoom-in and zoom-out buttons, and a version button
// at the right edge; the buttons show a 24-pixel picture and, unless
// captions are hidden, a caption under it. With captions the buttons and
// the bar are 42 pixels high, without 24.
//
// The buttons are drawn by the toolbar's own code: flat until the pointer
// comes over them (the button then holds the mouse capture and draws a
// raised edge), pressed while the left button is down. A button reports a
// click to the toolbar as a command with its id through the command
// router; the toolbar answers its commands by calling its host.
//
// User-interface thread only.
#pragma once

#include <QComboBox>
#include <QFont>
#include <QPointer>
#include <QWidget>

#include "platform/types/win_types.h"
#include "platform/ui/command_router.h"
#include "platform/ui/image_list.h"

// What the toolbar asks of its host.
class RQraToolBarHost {
public:
    // Printing as the host's print function does it.
    virtual int PrintOutFromDialog() = 0;
    // The host's zoom path (pane, combo box and run settings).
    virtual void Zoom(int zoom) = 0;
    // The pane's zoom value and the percentage it shows at present.
    virtual int CurrentZoom() = 0;
    virtual int EffectiveZoom() = 0;
    // The version dialog, modal.
    virtual void ShowVersionDialog() = 0;

protected:
    ~RQraToolBarHost() = default;
};

class RQraToolButton : public QWidget {
public:
    enum Edge { kFlat = 0, kRaised = 1, kPressed = 2 };

    RQraToolButton();

    // A child of parent, window text "QVR", rectangle (0, 0, 16, 16),
    // shown; then caption becomes its window text. The image list is
    // borrowed. false for a null parent.
    bool Create(QWidget* parent, int id, const qvr::ImageList* images, int image, const QString& caption);
    void SetCaption(int flag);
    int Id() const { return m_id; }
    int ImageIndex() const { return m_image; }
    int CaptionFlag() const { return m_caption; }
    Edge CurrentEdge() const { return m_edge; }

    // The mouse in client coordinates, as the toolkit's events bring it.
    void OnMouseMove(int x, int y);
    void OnLButtonDown(int x, int y);
    void OnLButtonUp(int x, int y);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void DrawEdge(Edge edge);

    const qvr::ImageList* m_images = nullptr;
    int m_image = -1;
    int m_caption = 1;
    int m_id = 0;
    Edge m_edge = kFlat;
    bool m_pressed = false;
};

class RQraToolBar : public QWidget {
public:
    enum : int { kIdPrint = 1, kIdVersion = 2, kIdZoomCombo = 3, kIdZoomIn = 4, kIdZoomOut = 5 };
    static constexpr int kControlId = 1234;
    static constexpr int kZoomEntries = 11;
    static constexpr int kCbnSelChange = 1;
    // The combo box entries: texts and zoom values, in list order.
    static const char16_t* const kZoomTexts[kZoomEntries];
    static const int kZoomValues[kZoomEntries];

    RQraToolBar();
    ~RQraToolBar() override;

    // A child of parent (window text "QVR", id 1234) over rect, not shown
    // yet; builds the buttons and the zoom combo box, selects the entry of
    // the host's zoom and lays the children out. false for a null parent.
    bool Create(QWidget* parent, const RECT& rect, RQraToolBarHost* host);

    // 1 shows the captions (bar and buttons 42 high), 0 hides them (24).
    void SetCaption(int flag);
    int CaptionFlag() const { return m_caption; }
    int BarHeight() const { return ButtonSize(m_caption); }
    static int ButtonSize(int captions) { return captions ? 42 : 24; }

    // Selects the combo box entry of a zoom value ("標準" for any value
    // the list does not hold).
    void SelectZoom(int zoom);
    static int ZoomIndex(int zoom);

    // The zoom ladder from zoom z (effective: the percentage shown when z
    // is a fitted mode): the new value, z itself when nothing changes.
    static int NextZoomIn(int z, int effective);
    static int NextZoomOut(int z, int effective);

    // The rectangle (left, top, right, bottom) the toolbar gives a child
    // for button size s and toolbar width w.
    static RECT ChildRect(int id, int s, int w);

    // The toolbar's command handling (also what the buttons send).
    int OnCommand(const qvr::Command& command);

    RQraToolButton* Button(int id) const;
    QComboBox* ZoomCombo() const { return m_combo; }
    const QFont& ToolbarFont() const { return m_font; }
    const qvr::ImageList& Images() const { return m_images; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void OnCreate();
    void MoveChildren();
    void Place(QWidget* child, int id, int s);

    QPointer<RQraToolButton> m_print;
    QPointer<RQraToolButton> m_version;
    QPointer<QComboBox> m_combo;
    QPointer<RQraToolButton> m_zoomIn;
    QPointer<RQraToolButton> m_zoomOut;
    RQraToolBarHost* m_host = nullptr;
    qvr::ImageList m_images;
    int m_caption = 1;
    QFont m_font;
    qvr::CommandHandler m_handler;
};
