#include "print/preview_pane.h"

#include <QAbstractSlider>
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QRegion>
#include <QScrollBar>
#include <QWidget>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>

#include "core/file_path.h"
#include "engine/report.h"
#include "engine/report_codes.h"
#include "engine/report_doc.h"
#include "engine/report_set.h"
#include "platform/text/codepage.h"
#include "platform/ui/command_router.h"
#include "platform/ui/cursors.h"
#include "platform/ui/popup_menu.h"
#include "platform/ui/system_metrics.h"
#include "platform/ui/window_defs.h"

namespace {

constexpr COLORREF kImageMask = 0xFF00FF;
constexpr int kImageWidth = 16;
constexpr int kPageBarEnd = 150;  // the page bar ends 150 pixels from the left
constexpr int kLineStep = 32;     // a scroll-bar line
constexpr int kKeyStep = 40;      // an arrow key

// Zoom commands of the popup menu and the zoom each stands for.
struct ZoomCommand {
    int zoom;
    int id;
};
constexpr ZoomCommand kZoomCommands[] = {{300, 12001}, {250, 12002}, {200, 12003}, {150, 12004}, {100, 12000},
                                         {75, 12005},  {50, 12006},  {25, 12007},  {-1, 12008},  {-2, 12009}};

// The popup menus. The zoom submenu is the third item of the first
// submenu.
#define QVR_ZOOM_ROWS                                                                                          \
    {0, u"表示倍率(&Z)"}, {12001, u"300%"}, {12002, u"250%"}, {12003, u"200%"}, {12004, u"150%"},            \
        {12000, u"100%"}, {12005, u"75%"}, {12006, u"50%"}, {12007, u"25%"}, {0, nullptr},                   \
        {12008, u"ﾍﾟｰｼﾞ幅を基準"}, {12009, u"ﾍﾟｰｼﾞ全体を表示"}, {-1, nullptr}
constexpr qvr::MenuRow kMenuRows[] = {
    {0, u"ﾌﾟﾚﾋﾞｭｰ"},
    {57607, u"印刷(&P)..."},
    {10015, u"ﾌﾟﾘﾝﾀの設定(&R)..."},
    QVR_ZOOM_ROWS,
    {0, nullptr},
    {12010, u"ﾊﾞｰｼﾞｮﾝ情報(&A)..."},
    {-1, nullptr},
};
constexpr qvr::MenuRow kSortMenuRows[] = {
    {0, u"ﾌﾟﾚﾋﾞｭｰ"},
    {57607, u"印刷(&P)..."},
    {10015, u"ﾌﾟﾘﾝﾀの設定(&R)..."},
    QVR_ZOOM_ROWS,
    {32774, u"仕分印刷(&S)..."},
    {0, nullptr},
    {12010, u"ﾊﾞｰｼﾞｮﾝ情報(&A)..."},
    {-1, nullptr},
};
#undef QVR_ZOOM_ROWS

QRect toQRect(const RECT& r)
{
    return QRect(r.left, r.top, std::max(0, r.right - r.left), std::max(0, r.bottom - r.top));
}

void fillDevice(CDC* dc, const RECT& r, COLORREF colour)
{
    if (r.right <= r.left || r.bottom <= r.top)
        return;
    const HBRUSH brush = dc->CreateSolidBrush(colour);
    if (brush == 0)
        return;
    dc->FillRect(&r, brush);
    dc->DeleteObject(brush);
}

// Pixels of a paper length at zoom 100.
int pixelsAt100(int length, double scale)
{
    return static_cast<int>(length * scale * 0.01 + 0.5);
}

// A fitted zoom: area * 100 / extent. A deliberate departure: an extent
// of 0 pixels (a paper without size) would divide by zero, and an area of
// 0 pixels would give a zoom of 0, which the way back from pixels divides
// by; the first keeps 100 and the zoom is never below 1.
int fitZoom(int area, int extent)
{
    if (extent <= 0)
        return 100;
    return std::max(1, area * 100 / extent);
}

}  // namespace

// A scroll-bar control with the ranges of a Windows scroll bar: positions
// run from the minimum to maximum - page size + 1, and the position the
// pane keeps may lie outside what the toolkit's bar can show.
struct CRQrcPREVIEW::ScrollBar {
    QPointer<QScrollBar> bar;
    int minimum = 0;
    int maximum = 0;
    int pageSize = 0;
    int position = 0;
    int track = 0;

    ~ScrollBar() { delete bar.data(); }
    void apply()
    {
        if (!bar)
            return;
        const QSignalBlocker block(bar.data());
        bar->setRange(minimum, std::max(minimum, maximum - pageSize + 1));
        bar->setPageStep(std::max(0, pageSize));
        bar->setSingleStep(kLineStep);
        bar->setSliderPosition(position);
        bar->setValue(position);
    }
};

CRQrcPREVIEW::CRQrcPREVIEW() = default;

CRQrcPREVIEW::~CRQrcPREVIEW()
{
    m_images.clear();
    m_background.Clear();
    m_hBar.reset();
    m_vBar.reset();
    delete m_pageBar.data();
    delete m_backButton.data();
    delete m_menuButton.data();
}

QScrollBar* CRQrcPREVIEW::HorizontalBar() const
{
    return m_hBar ? m_hBar->bar.data() : nullptr;
}

QScrollBar* CRQrcPREVIEW::VerticalBar() const
{
    return m_vBar ? m_vBar->bar.data() : nullptr;
}

int CRQrcPREVIEW::Create(QWidget* owner)
{
    if (owner == nullptr || m_owner != nullptr)
        return -1;
    if (!m_images.load(qvr::kBitmapPreview, kImageWidth, kImageMask))
        return -1;
    const auto visibleUnless = [this](int bit) { return WS_CHILD | ((m_hide & bit) ? 0u : WS_VISIBLE); };
    m_menuButton = new CRQrcPAGEBTN;
    if (m_menuButton->Create(visibleUnless(kNoMenuButton), RECT{}, owner, kMenuButtonId, &m_images, 0) == 0)
        return -1;
    m_menuButton->SetCallback([this](int, void*) { return TrackMenu(); }, nullptr);
    m_menuButton->m_autoRepeat = 0;
    m_backButton = new CRQrcPAGEBTN;
    if (m_backButton->Create(visibleUnless(kNoBackgroundButton), RECT{}, owner, kBackgroundButtonId, &m_images,
                             1) == 0)
        return -1;
    m_backButton->SetCallback([this](int, void*) { return OnBackground(); }, nullptr);
    m_backButton->m_autoRepeat = 0;
    m_pageBar = new CRQrcPAGEBAR;
    if (m_pageBar->Create(visibleUnless(kNoPageBar), RECT{}, owner, 0) != 0)
        return -1;
    m_pageBar->SetCallback([this](int page, void*) { return OnPageBar(page); }, nullptr);

    // The bars tell the pane their codes directly, as the owner would
    // forward them.
    for (const Qt::Orientation o : {Qt::Horizontal, Qt::Vertical}) {
        auto bar = std::make_unique<ScrollBar>();
        bar->bar = new QScrollBar(o, owner);
        bar->bar->setGeometry(0, 0, 0, 0);
        bar->bar->setVisible(true);
        bar->bar->setTracking(true);
        bar->apply();
        const bool horizontal = o == Qt::Horizontal;
        ScrollBar* raw = bar.get();
        QObject::connect(raw->bar.data(), &QAbstractSlider::actionTriggered, raw->bar.data(),
                         [this, raw, horizontal](int action) {
                             int code = -1;
                             switch (action) {
                             case QAbstractSlider::SliderSingleStepAdd: code = SB_LINEDOWN; break;
                             case QAbstractSlider::SliderSingleStepSub: code = SB_LINEUP; break;
                             case QAbstractSlider::SliderPageStepAdd: code = SB_PAGEDOWN; break;
                             case QAbstractSlider::SliderPageStepSub: code = SB_PAGEUP; break;
                             case QAbstractSlider::SliderToMinimum: code = SB_TOP; break;
                             case QAbstractSlider::SliderToMaximum: code = SB_BOTTOM; break;
                             case QAbstractSlider::SliderMove:
                                 // Only the user dragging the thumb tracks it;
                                 // a wheel turn over the bar or a middle click
                                 // moves it to a position at once.
                                 raw->track = raw->bar->sliderPosition();
                                 if (!raw->bar->isSliderDown()) {
                                     OnBarPosition(horizontal, raw->track);
                                     return;
                                 }
                                 code = SB_THUMBTRACK;
                                 break;
                             default: break;
                             }
                             if (code < 0)
                                 return;
                             if (horizontal)
                                 OnHScroll(code);
                             else
                                 OnVScroll(code);
                         });
        // A value set without an action (the bar's "Scroll here") is a
        // position as well; the pane's own updates come with signals blocked.
        QObject::connect(raw->bar.data(), &QAbstractSlider::valueChanged, raw->bar.data(),
                         [this, raw, horizontal](int value) {
                             if (!raw->bar->isSliderDown() && value != raw->position)
                                 OnBarPosition(horizontal, value);
                         });
        QObject::connect(raw->bar.data(), &QAbstractSlider::sliderReleased, raw->bar.data(),
                         [this, horizontal] { horizontal ? OnHScroll(SB_THUMBPOSITION) : OnVScroll(SB_THUMBPOSITION); });
        (horizontal ? m_hBar : m_vBar) = std::move(bar);
    }

    // The pane paints every pixel of its area, so that the toolkit may
    // move them when it scrolls.
    owner->setAttribute(Qt::WA_OpaquePaintEvent);
    m_window.setWidget(owner);
    // The screen's pixels per millimetre, from a device of the client area.
    if (CreateDCA(RQCDC_KIND_CLIENT, &m_window, 1, 1) != 0) {
        DeleteDC();
        return -1;
    }
    DeleteDC();
    m_owner = owner;
    return 0;
}

bool CRQrcPREVIEW::HasPages()
{
    return m_report != nullptr && m_report->GetPageCount() > 0;
}

int CRQrcPREVIEW::SetReport(CRQrcDOCL* reportSet)
{
    m_scrollX = m_scrollY = 0;
    m_page = 0;
    if (m_pageBar) {
        m_pageBar->SetPageCount(1);
        m_pageBar->SetPage(1, 0);
    }
    m_report = reportSet;
    if (reportSet == nullptr)
        return -1;
    const int count = reportSet->GetPageCount();
    if (count <= 0) {
        Invalidate();
        return 0;
    }
    if (m_pageBar)
        m_pageBar->SetPageCount(count);
    GoPage(0);
    return Layout();
}

int CRQrcPREVIEW::SetZoom(int zoom)
{
    m_zoom = zoom;
    return UpdateScroll();
}

int CRQrcPREVIEW::GoPage(int page)
{
    if (m_report == nullptr)
        return -1;
    // A deliberate departure: the lower bound is applied last, so that a
    // set without pages stays on page 0 instead of going to page -1.
    page = std::max(0, std::min(page, m_report->GetPageCount() - 1));
    if (page != m_page) {
        m_page = page;
        if (m_pageBar)
            m_pageBar->SetPage(page + 1, 0);
        UpdateScroll();
    }
    qvr::sendCommand(m_owner.data(), kPageChangedCommand, 0, nullptr);
    return 0;
}

int CRQrcPREVIEW::GetPageCount()
{
    return m_report != nullptr ? m_report->GetPageCount() : -1;
}

int CRQrcPREVIEW::ShowWindow(int showCommand)
{
    const bool show = showCommand != SW_HIDE;
    const struct {
        QWidget* control;
        int bit;
    } controls[] = {{m_menuButton, kNoMenuButton}, {m_backButton, kNoBackgroundButton}, {m_pageBar, kNoPageBar}};
    for (const auto& c : controls) {
        if (c.control != nullptr)
            c.control->setVisible(show && (m_hide & c.bit) == 0);
    }
    for (QScrollBar* bar : {HorizontalBar(), VerticalBar()}) {
        if (bar != nullptr)
            bar->setVisible(show);
    }
    m_visible = showCommand == SW_SHOW ? 1 : 0;
    if (showCommand == SW_SHOW)
        Layout();
    return 0;
}

int CRQrcPREVIEW::SetWindowStyle(int hideBits)
{
    m_hide = hideBits;
    const struct {
        QWidget* control;
        int bit;
    } controls[] = {{m_menuButton, kNoMenuButton}, {m_pageBar, kNoPageBar}, {m_backButton, kNoBackgroundButton}};
    for (const auto& c : controls) {
        if (c.control != nullptr)
            c.control->setVisible((hideBits & c.bit) == 0);
    }
    Layout();
    return 1;
}

int CRQrcPREVIEW::Layout()
{
    if (m_owner == nullptr || m_report == nullptr)
        return 0;
    RECT c{};
    m_window.GetClientRect(&c);
    const int v = qvr::systemMetric(SM_CXVSCROLL);
    const int h = qvr::systemMetric(SM_CYHSCROLL);
    int x = 0;
    if ((m_hide & kNoMenuButton) == 0 && m_menuButton) {
        m_menuButton->setGeometry(0, c.bottom - h, h, h);
        x = h;
    }
    if ((m_hide & kNoPageBar) == 0 && m_pageBar) {
        m_pageBar->setGeometry(x, c.bottom - h, std::max(0, kPageBarEnd - x), h);
        x = kPageBarEnd;
    }
    if (QScrollBar* bar = HorizontalBar())
        bar->setGeometry(x, c.bottom - h, std::max(0, c.right - x - v), h);
    if (QScrollBar* bar = VerticalBar())
        bar->setGeometry(c.right - v, 0, v, std::max(0, c.bottom - h));
    if ((m_hide & kNoBackgroundButton) == 0 && m_backButton)
        m_backButton->setGeometry(c.right - v, c.bottom - h, h, h);
    UpdateScroll();
    return 0;
}

int CRQrcPREVIEW::UpdateScroll()
{
    if (m_owner == nullptr || m_report == nullptr)
        return 0;
    if (m_report->GetPageCount() <= 0)
        return 0;
    _RQRCRPT_PAPERINFO_ info{};
    if (m_report->GetPaperInformation(m_page, &info) != 0)
        return 0;
    const RECT paper = info.paper;
    RECT area{};
    GetPageRect(&area);
    const int w100 = pixelsAt100(paper.right, m_dev.scaleX);
    const int h100 = pixelsAt100(paper.bottom, m_dev.scaleY);
    int z = m_zoom;
    if (m_zoom == 0)
        z = fitZoom(area.right, w100);
    else if (m_zoom == -1)
        z = fitZoom(area.right, w100 + 2 * kMargin);
    else if (m_zoom < -1)
        z = std::min(fitZoom(area.right, w100 + 2 * kMargin), fitZoom(area.bottom, h100 + 2 * kMargin));
    DevSetZoom(z);

    const auto axis = [this](ScrollBar* bar, double scale, int length, int areaEnd, int areaStart, int* margin) {
        if (bar == nullptr || !bar->bar)
            return;
        const int extent = static_cast<int>(m_dev.factor * scale * length + 0.5);
        if (m_zoom == 0)
            *margin = 0;
        else if (extent < areaEnd)
            *margin = (areaEnd - extent) / 2;
        else
            *margin = kMargin;
        bar->pageSize = areaEnd - areaStart;
        bar->maximum = extent + 2 * *margin;
        bar->apply();
    };
    axis(m_hBar.get(), m_dev.scaleX, paper.right, area.right, area.left, &m_marginX);
    axis(m_vBar.get(), m_dev.scaleY, paper.bottom, area.bottom, area.top, &m_marginY);
    return ScrollTo(m_scrollX, m_scrollY, 1);
}

int CRQrcPREVIEW::ScrollTo(int x, int y, int redraw)
{
    if (m_owner == nullptr || m_report == nullptr)
        return -1;
    if (m_report->GetPageCount() <= 0)
        return 0;
    x = x / kStep * kStep;
    y = y / kStep * kStep;
    const auto clamp = [](ScrollBar* bar, int* value) {
        if (bar == nullptr || !bar->bar)
            return;
        // The lower bound first: a page larger than the range ends at
        // maximum - page size + 1 even below the minimum.
        *value = std::max(*value, bar->minimum);
        *value = std::min(*value, bar->maximum - bar->pageSize + 1);
        bar->position = bar->track = *value;
        bar->apply();
    };
    clamp(m_hBar.get(), &x);
    clamp(m_vBar.get(), &y);
    if (redraw == 1) {
        m_scrollX = x;
        m_scrollY = y;
        Invalidate();
        return 0;
    }
    if (x == m_scrollX && y == m_scrollY)
        return 0;
    RECT area{};
    GetPageRect(&area);
    const QRect r = toQRect(area);
    const int dx = m_scrollX - x, dy = m_scrollY - y;
    m_scrollX = x;
    m_scrollY = y;
    // The pixels move; only the strip they uncover is painted, at once.
    m_owner->scroll(dx, dy, r);
    const QRegion uncovered = QRegion(r).subtracted(QRegion(r.translated(dx, dy)));
    if (!uncovered.isEmpty())
        m_owner->repaint(uncovered);
    return 0;
}

int CRQrcPREVIEW::Invalidate()
{
    if (m_owner == nullptr)
        return -1;
    RECT area{};
    GetPageRect(&area);
    m_owner->repaint(toQRect(area));
    return 0;
}

int CRQrcPREVIEW::GetPageRect(RECT* rect)
{
    if (rect == nullptr || m_owner == nullptr)
        return -1;
    m_window.GetClientRect(rect);
    rect->right -= qvr::systemMetric(SM_CXVSCROLL);
    rect->bottom -= qvr::systemMetric(SM_CYHSCROLL);
    return 0;
}

int CRQrcPREVIEW::Paint(const QRect& rect, int flags)
{
    m_window.beginPaint(rect);
    const int result = Draw(flags);
    m_window.endPaint();
    return result;
}

void CRQrcPREVIEW::FillDesk(const RECT& client, const RECT& paper)
{
    if (m_zoom == 0) {
        fillDevice(m_dc, client, RGB(255, 255, 255));
        const int bottom = mmTOdtY(paper.bottom);
        fillDevice(m_dc, RECT{client.left, std::max(client.top, bottom), client.right, client.bottom}, kDeskColour);
        return;
    }
    const RECT c = RdtTOmm(RECT{client.left - 1, client.top - 1, client.right + 1, client.bottom + 1});
    FillSolidRect(c.left, c.top, 0, c.bottom, kDeskColour);
    FillSolidRect(paper.right, c.top, c.right, c.bottom, kDeskColour);
    FillSolidRect(0, c.top, paper.right, 0, kDeskColour);
    FillSolidRect(0, paper.bottom, paper.right, c.bottom, kDeskColour);
    FillSolidRect(0, 0, paper.right, paper.bottom, RGB(255, 255, 255));
}

void CRQrcPREVIEW::DrawBackground(const RECT& paper)
{
    int on = 0;
    _RQRCRPT_PAPERINFO_ info{};
    const char16_t* name = nullptr;
    if (m_report->GetI(m_page, RQRC_SHOW_BACK_IMAGE, &on) != 0 || on != 1)
        return;
    if (m_report->GetPaperInformation(m_page, &info) != 0 || info.owner == nullptr ||
        info.owner->GetS(RQRC_BACK_IMAGE, &name) != 0 || name == nullptr || *name == 0) {
        m_background.Clear();
        return;
    }
    const std::string ansi = qvr::systemCodePage().encode(name);
    const char* docFile = m_report->GetDocFile(m_page);
    char* path = GetFilePath(ansi.c_str(), docFile, nullptr);
    if (path == nullptr) {
        m_background.Clear();
        return;
    }
    // A deliberate departure: the name comes from the report, so only a
    // regular file of a bounded size is read, and it is decoded once per
    // path and modification time instead of at every paint.
    CRQcBMP* image = m_background.Load(path);
    std::free(path);
    if (image == nullptr)
        return;
    RECT r{};
    info.owner->GetI(RQRC_BACK_LEFT, reinterpret_cast<int*>(&r.left));
    info.owner->GetI(RQRC_BACK_TOP, reinterpret_cast<int*>(&r.top));
    info.owner->GetI(RQRC_BACK_RIGHT, reinterpret_cast<int*>(&r.right));
    info.owner->GetI(RQRC_BACK_BOTTOM, reinterpret_cast<int*>(&r.bottom));
    if (r.left != 0 || r.top != 0 || r.right != 0 || r.bottom != 0) {
        r.right = std::min(r.right, paper.right);
        r.bottom = std::min(r.bottom, paper.bottom);
    } else {
        r = paper;
    }
    SetI(RQCDC_IMAGE_FIT, 2);
    CRQcDC::DrawBitmap(&r, image);
}

int CRQrcPREVIEW::Draw(int flags)
{
    (void)flags;  // the set's page drawing takes no flags
    if (m_owner == nullptr || m_report == nullptr)
        return -1;
    bool own = false;
    if (m_dc == nullptr) {
        if (CreateDCA(RQCDC_KIND_PAINT, &m_window, 1, 1) != 0 || m_dc == nullptr) {
            DeleteDC();
            return -1;
        }
        own = true;
    }
    RECT client{};
    m_window.GetClientRect(&client);
    // A paint of the bottom row alone (a control there repainting) leaves
    // the page as it is.
    RECT area{};
    GetPageRect(&area);
    const RECT update = GetUpdateRect();
    const bool pageExposed = own ? update.left < area.right && update.right > area.left &&
                                       update.top < area.bottom && update.bottom > area.top
                                 : true;
    int result = 0;
    if (m_visible == 0) {
        result = -1;
    } else if (pageExposed && HasPages()) {
        DevSetBasePositionDT(m_marginX - m_scrollX, m_marginY - m_scrollY);
        _RQRCRPT_PAPERINFO_ info{};
        const bool paper = m_report->GetPaperInformation(m_page, &info) == 0;
        if (paper)
            FillDesk(client, info.paper);
        if (paper && m_paperOnly == 0) {
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
            DrawBackground(info.paper);
            result = m_report->DrawPage(this, m_page, nullptr);
            QGuiApplication::restoreOverrideCursor();
        }
    } else if (pageExposed) {
        fillDevice(m_dc, client, kDeskColour);
    }
    const int h = qvr::systemMetric(SM_CYHSCROLL);
    fillDevice(m_dc, RECT{client.left, client.bottom - h, client.right, client.bottom},
               qvr::sysColor(COLOR_BTNFACE));
    if (own)
        DeleteDC();
    return result;
}

//----- input

int CRQrcPREVIEW::OnLButtonDown(int, int x, int y)
{
    if (m_owner == nullptr || m_dragging)
        return -1;
    // The toolkit keeps the mouse on the owner until the button goes up.
    m_owner->setFocus(Qt::MouseFocusReason);
    m_owner->setCursor(qvr::cursorResource(qvr::kCursorPan));
    m_dragX = x;
    m_dragY = y;
    m_dragScrollX = m_scrollX;
    m_dragScrollY = m_scrollY;
    m_dragging = 1;
    m_paperOnly = 1;
    return 0;
}

int CRQrcPREVIEW::OnLButtonUp(int, int x, int y)
{
    if (!m_dragging)
        return 0;
    m_dragging = 0;
    if (m_owner != nullptr && OnSetCursor(x, y) == 0)
        m_owner->unsetCursor();
    if (m_paperOnly) {
        m_paperOnly = 0;
        Invalidate();
    }
    return 0;
}

int CRQrcPREVIEW::OnMouseMove(int, int x, int y)
{
    if (!m_dragging)
        return 0;
    return ScrollTo(m_dragScrollX + m_dragX - x, m_dragScrollY + m_dragY - y, 0);
}

int CRQrcPREVIEW::OnRButtonDown(int, int, int)
{
    if (m_hide & kNoPopupMenu)
        return 0;
    return TrackMenu();
}

int CRQrcPREVIEW::OnRButtonUp(int, int, int)
{
    return 0;
}

int CRQrcPREVIEW::OnSetCursor(int x, int y)
{
    RECT area{};
    if (GetPageRect(&area) != 0)
        return 0;
    if (x < area.left || x >= area.right || y < area.top || y >= area.bottom)
        return 0;
    m_owner->setCursor(qvr::cursorResource(qvr::kCursorPage));
    return 1;
}

int CRQrcPREVIEW::ScrollBy(ScrollBar& bar, int code)
{
    int value = bar.position;
    switch (code) {
    case SB_LINEUP: value -= kLineStep; break;
    case SB_LINEDOWN: value += kLineStep; break;
    case SB_PAGEUP: value -= bar.pageSize; break;
    case SB_PAGEDOWN: value += bar.pageSize; break;
    case SB_THUMBPOSITION: Invalidate(); break;
    case SB_THUMBTRACK:
        value = bar.track;
        m_paperOnly = 1;
        break;
    default: break;
    }
    return value;
}

int CRQrcPREVIEW::OnBarPosition(bool horizontal, int position)
{
    m_paperOnly = 0;
    return horizontal ? ScrollTo(position, m_scrollY, 0) : ScrollTo(m_scrollX, position, 0);
}

int CRQrcPREVIEW::OnVScroll(int code)
{
    m_paperOnly = 0;
    if (!m_vBar || !m_vBar->bar)
        return -1;
    const int y = ScrollBy(*m_vBar, code);
    return ScrollTo(m_scrollX, y, 0);
}

int CRQrcPREVIEW::OnHScroll(int code)
{
    m_paperOnly = 0;
    if (!m_hBar || !m_hBar->bar)
        return -1;
    const int x = ScrollBy(*m_hBar, code);
    return ScrollTo(x, m_scrollY, 0);
}

int CRQrcPREVIEW::OnKeyDown(int virtualKey, int control)
{
    if (control < 0)
        control = (QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier) ? 1 : 0;
    switch (virtualKey) {
    case VK_PRIOR: return GoPage(m_page - 1);
    case VK_NEXT: return GoPage(m_page + 1);
    case VK_HOME: return GoPage(0);
    case VK_END: return GoPage(GetPageCount());
    case VK_LEFT: return ScrollTo(control ? 0 : m_scrollX - kKeyStep, m_scrollY, 0);
    case VK_RIGHT: return ScrollTo(control ? INT_MAX : m_scrollX + kKeyStep, m_scrollY, 0);
    case VK_UP: return ScrollTo(m_scrollX, control ? 0 : m_scrollY - kKeyStep, 0);
    case VK_DOWN: return ScrollTo(m_scrollX, control ? INT_MAX : m_scrollY + kKeyStep, 0);
    default: return 0;
    }
}

//----- child controls

int CRQrcPREVIEW::TrackMenu()
{
    // The same test as the owner's own sort-print command.
    const bool sorts = m_report != nullptr && m_report->IsSort() == 1;
    const std::unique_ptr<QMenu> menu =
        sorts ? qvr::buildMenu(kSortMenuRows, static_cast<int>(std::size(kSortMenuRows)), m_owner.data())
              : qvr::buildMenu(kMenuRows, static_cast<int>(std::size(kMenuRows)), m_owner.data());
    QMenu* popup = qvr::subMenuAt(*menu, 0);
    if (popup == nullptr)
        return -1;
    if (QMenu* zoom = qvr::subMenuAt(*popup, 2)) {
        qvr::checkMenuCommand(*zoom, 0, false);
        for (const ZoomCommand& z : kZoomCommands) {
            if (z.zoom == m_zoom)
                qvr::checkMenuCommand(*zoom, z.id, true);
        }
    }
    const int command = qvr::trackPopupMenu(*popup, QCursor::pos());
    if (command != 0 && m_owner != nullptr)
        qvr::postCommand(m_owner.data(), command, 0, nullptr);
    return 0;
}

int CRQrcPREVIEW::OnPageBar(int page)
{
    return GoPage(page - 1);
}

int CRQrcPREVIEW::OnBackground()
{
    if (m_report == nullptr)
        return -1;
    int on = 0;
    if (m_report->GetI(m_page, RQRC_SHOW_BACK_IMAGE, &on) != 0)
        return -1;
    if (m_report->SetI(m_page, RQRC_SHOW_BACK_IMAGE, on == 1 ? 0 : 1) < 0)
        return -1;
    Invalidate();
    return 0;
}
