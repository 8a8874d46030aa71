// CRQrcPREVIEW: the page view pane. It shows one page of a report set
// inside an owner window that it does not own (the viewer's view, the
// preview control's window): the owner forwards its paint, size, mouse
// and key events to it. The pane is the screen's drawing context itself,
// so the report set draws the page straight into it with the pane's zoom
// and origin.
//
// In the owner's bottom row the pane places a menu button, the page bar,
// a horizontal scroll bar and a background button, and a vertical scroll
// bar at the right. The page lies on a dark grey desk, centred while it
// is smaller than the page area, else with a margin of 20 pixels that
// scrolls with it. Positions move in steps of 8 pixels; while the user
// drags or tracks a thumb only the uncovered strip is painted, and in it
// only desk and paper.
//
// The owner is told through the command router: 15007 after every page
// change (sent), and the popup menu's commands 57607, 10015, 12000 to
// 12010 and 32774 (posted, as a menu does).
//
// Results: -1 when not created (no owner) or without a report set where
// that matters. User-interface thread only.
#pragma once

#include <QPointer>
#include <QRect>

#include <memory>

#include "platform/ui/image_list.h"
#include "platform/ui/widget_window.h"
#include "print/background_image.h"
#include "print/page_bar.h"
#include "print/page_button.h"
#include "render/dc.h"

class CRQrcDOCL;
class QScrollBar;
class QWidget;

// Scroll-bar codes.
inline constexpr int SB_LINEUP = 0;
inline constexpr int SB_LINEDOWN = 1;
inline constexpr int SB_PAGEUP = 2;
inline constexpr int SB_PAGEDOWN = 3;
inline constexpr int SB_THUMBPOSITION = 4;
inline constexpr int SB_THUMBTRACK = 5;
inline constexpr int SB_TOP = 6;
inline constexpr int SB_BOTTOM = 7;
inline constexpr int SB_ENDSCROLL = 8;

class CRQrcPREVIEW : public CRQcDC {
public:
    static constexpr int kMenuButtonId = 15012;
    static constexpr int kBackgroundButtonId = 15017;
    static constexpr int kPageChangedCommand = 15007;
    static constexpr COLORREF kDeskColour = 0x5C5C5C;
    static constexpr int kMargin = 20;
    static constexpr int kStep = 8;
    // Hide bits.
    static constexpr int kNoMenuButton = 1;
    static constexpr int kNoPageBar = 2;
    static constexpr int kNoBackgroundButton = 4;
    static constexpr int kNoPopupMenu = 8;
    // The popup menus: without and with the sort-print command.
    static constexpr int kMenu = 10000;
    static constexpr int kSortMenu = 10002;

    CRQrcPREVIEW();
    ~CRQrcPREVIEW() override;

    // Places the controls into owner and takes the screen's resolution.
    // -1 for a null owner or when a control cannot be made; 0.
    int Create(QWidget* owner);
    // Shows the report set (null: -1) from its first page, scrolled to 0.
    int SetReport(CRQrcDOCL* reportSet);
    CRQrcDOCL* GetReport() const { return m_report; }
    // A percentage above 0, or 0 page width, -1 page width with room, -2
    // (or below) the whole page.
    int SetZoom(int zoom);
    int GetZoom() const { return m_zoom; }
    // Goes to a page (0-based, kept within the set) and tells the owner.
    int GoPage(int page);
    int GetPage() const { return m_page; }
    int GetPageCount();
    int ShowWindow(int showCommand);
    int SetWindowStyle(int hideBits);
    int GetWindowStyle() const { return m_hide; }
    int Layout();
    int UpdateScroll();
    // Scrolls to (x, y) cut to steps of 8 and kept within the scroll
    // ranges; redraw 1 paints the whole area anew, 0 moves the pixels
    // and paints only the uncovered strip.
    int ScrollTo(int x, int y, int redraw);
    int Invalidate();
    // The owner's client area less the scroll bars' strips.
    int GetPageRect(RECT* rect);
    // Paints the page area; the flags go to the page drawing.
    int Draw(int flags);
    // The owner's paint event over rect: draws through a device of it.
    int Paint(const QRect& rect, int flags = 0);

    //----- input from the owner (client coordinates)

    int OnLButtonDown(int flags, int x, int y);
    int OnLButtonUp(int flags, int x, int y);
    int OnMouseMove(int flags, int x, int y);
    int OnRButtonDown(int flags, int x, int y);
    int OnRButtonUp(int flags, int x, int y);
    int OnVScroll(int code);
    int OnHScroll(int code);
    // control: whether Ctrl is held; -1 asks the keyboard.
    int OnKeyDown(int virtualKey, int control = -1);
    int OnSetCursor(int x, int y);

    //----- callbacks of the child controls

    int TrackMenu();
    int OnPageBar(int page);
    int OnBackground();

    //----- state, for the owner and tests

    QWidget* GetOwner() const { return m_owner.data(); }
    int GetScrollX() const { return m_scrollX; }
    int GetScrollY() const { return m_scrollY; }
    int GetMarginX() const { return m_marginX; }
    int GetMarginY() const { return m_marginY; }
    bool IsPaperOnly() const { return m_paperOnly != 0; }
    bool IsDragging() const { return m_dragging != 0; }
    bool IsVisible() const { return m_visible != 0; }
    // The child controls; null once the owner window has deleted them.
    CRQrcPAGEBAR* PageBar() const { return m_pageBar; }
    CRQrcPAGEBTN* MenuButton() const { return m_menuButton; }
    CRQrcPAGEBTN* BackgroundButton() const { return m_backButton; }
    QScrollBar* HorizontalBar() const;
    QScrollBar* VerticalBar() const;
    qvr::BackgroundImage& Background() { return m_background; }

private:
    struct ScrollBar;

    int ScrollBy(ScrollBar& bar, int code);
    // A scroll bar moved to a position other than by dragging its thumb:
    // the page follows, drawn in full.
    int OnBarPosition(bool horizontal, int position);
    void FillDesk(const RECT& client, const RECT& paper);
    void DrawBackground(const RECT& paper);
    bool HasPages();

    qvr::ImageList m_images;
    CRQrcDOCL* m_report = nullptr;
    QPointer<QWidget> m_owner;  // null again once the window is gone
    // Children of the owner once created: held by guarded pointers, since
    // an owner window going first takes its children with it.
    QPointer<CRQrcPAGEBTN> m_menuButton;
    QPointer<CRQrcPAGEBTN> m_backButton;
    QPointer<CRQrcPAGEBAR> m_pageBar;
    std::unique_ptr<ScrollBar> m_hBar;
    std::unique_ptr<ScrollBar> m_vBar;
    int m_zoom = 100;
    int m_visible = 0;
    int m_hide = 0;
    qvr::BackgroundImage m_background;
    int m_marginX = kMargin;
    int m_marginY = kMargin;
    int m_scrollX = 0;
    int m_scrollY = 0;
    int m_page = 0;
    int m_dragging = 0;
    int m_dragX = 0, m_dragY = 0, m_dragScrollX = 0, m_dragScrollY = 0;
    int m_paperOnly = 0;
    qvr::WidgetWindow m_window;
};
