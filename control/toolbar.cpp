/*
 * Draws a toolbar with flat buttons and a zoom list and turns their use into calls on a host
 * object. A button released over itself, or a choice in the list, sends a command to the toolbar;
 * its registered handler, OnCommand, picks the host call. The zoom buttons work out their next
 * step from both the host's zoom setting and the percentage really shown. All child positions
 * follow from the button size, which depends on the caption flag, so a change of that flag places
 * the children anew. Create must run first, since it stores the host and builds the children.
 */
#include "control/toolbar.h"

#include <QMouseEvent>
#include <QPainter>

#include <cstring>

#include "platform/gdi/gdi_constants.h"
#include "platform/text/codepage.h"
#include "platform/ui/system_metrics.h"
#include "print/widget_font.h"

namespace {

constexpr int kImageSize = 24;
constexpr COLORREF kMaskColour = 0xFF00FF;
// The height of the combo box's selection field; the drop-down list below
// it reaches to the bottom of the child rectangle.
constexpr int kComboFieldHeight = 20;
// The zoom ladder of the buttons.
constexpr int kLadder[] = {25, 50, 75, 100, 150, 200, 250, 300};

// The font of the toolbar and of the button captions.
QFont toolbarFont()
{
    // Zeroed first, so the copy of at most LF_FACESIZE - 1 bytes below leaves the name terminated.
    // The negative height asks for a character height of 12 and not a cell height.
    LOGFONTA lf{};
    lf.lfHeight = -12;
    lf.lfCharSet = SHIFTJIS_CHARSET;
    const std::string face = qvr::utf8ToAnsi("ＭＳ Ｐゴシック");
    std::strncpy(lf.lfFaceName, face.c_str(), LF_FACESIZE - 1);
    return qvr::widgetFont(lf);
}

QRect toQRect(const RECT& r)
{
    // RECT excludes its right and bottom edge, so plain differences give the size: {1, 1, 41, 38}
    // becomes 40 by 37 pixels.
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

// A one-pixel line from (x0, y0) to (x1, y1) inclusive, along one axis.
void pixelLine(QPainter& p, int x0, int y0, int x1, int y1, COLORREF colour)
{
    // A QRect made from two points includes both, and min and max let the ends come in either
    // order, as in the upward line of the button edge.
    p.fillRect(QRect(QPoint(std::min(x0, x1), std::min(y0, y1)), QPoint(std::max(x0, x1), std::max(y0, y1))),
               qvr::toQColor(colour));
}

}  // namespace

//----- tool buttons

RQraToolButton::RQraToolButton() = default;

bool RQraToolButton::Create(QWidget* parent, int id, const qvr::ImageList* images, int image, const QString& caption)
{
    if (parent == nullptr)
        return false;
    setParent(parent);
    setWindowTitle(QStringLiteral("QVR"));
    setObjectName(QString::number(id));
    setGeometry(0, 0, 16, 16);
    // Without tracking, moves arrive only while a mouse button is held, and hovering could not
    // raise the edge.
    setMouseTracking(true);
    m_id = id;
    // Borrowed: the list must live as long as the button paints. The toolbar passes its own
    // member.
    m_images = images;
    m_image = image;
    show();
    // The title doubles as the caption text that paintEvent draws.
    setWindowTitle(caption);
    return true;
}

void RQraToolButton::SetCaption(int flag)
{
    m_caption = flag;
    update();
}

void RQraToolButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), qvr::toQColor(qvr::sysColor(COLOR_BTNFACE)));
    if (m_caption == 1) {
        // Made at the first captioned paint and shared by all buttons.
        static const QFont font = toolbarFont();
        p.setFont(font);
        p.setPen(qvr::toQColor(qvr::sysColor(COLOR_BTNTEXT)));
        p.drawText(QRect(1, 0, width() - 2, height() - 1), Qt::AlignBottom | Qt::AlignHCenter | Qt::TextSingleLine,
                   windowTitle());
    }
    if (m_images != nullptr && m_image >= 0)
        m_images->draw(p, m_image, (width() - kImageSize) / 2, 0);
    // The edge on the client rectangle less its last column and row.
    COLORREF a = qvr::sysColor(COLOR_BTNFACE), b = a;
    // A flat edge keeps both colours equal to the face, so the lines below are still drawn but
    // cannot be seen.
    if (m_edge == kRaised) {
        a = qvr::sysColor(COLOR_BTNHIGHLIGHT);
        b = qvr::sysColor(COLOR_BTNSHADOW);
    } else if (m_edge == kPressed) {
        a = qvr::sysColor(COLOR_BTNSHADOW);
        b = qvr::sysColor(COLOR_BTNHIGHLIGHT);
    }
    // A button less than two pixels wide or high has no room for an edge and gets none.
    const int r = width() - 1, bottom = height() - 1;
    if (r < 1 || bottom < 1)
        return;
    // Bottom-left up to top-left, across to top-right (each end left out
    // as a drawn line leaves it), then down and back in the other colour.
    pixelLine(p, 0, bottom, 0, 1, a);
    pixelLine(p, 0, 0, r - 1, 0, a);
    pixelLine(p, r, 0, r, bottom - 1, b);
    pixelLine(p, r, bottom, 1, bottom, b);
}

void RQraToolButton::DrawEdge(Edge edge)
{
    // Mouse moves call this again and again; only a real change costs a repaint.
    if (m_edge != edge) {
        m_edge = edge;
        update();
    }
}

// Hovering is tracked by the mouse capture: the first move over the button takes it and raises the
// edge, so that the move which leaves the button still arrives here, flattens the edge and gives
// the capture back. When another widget holds the capture, nothing happens.
void RQraToolButton::OnMouseMove(int x, int y)
{
    QWidget* holder = QWidget::mouseGrabber();
    if (holder == nullptr) {
        grabMouse();
        DrawEdge(kRaised);
    } else if (holder == this && !rect().contains(x, y)) {
        DrawEdge(kFlat);
        releaseMouse();
    }
}

void RQraToolButton::OnLButtonDown(int, int)
{
    m_pressed = true;
    DrawEdge(kPressed);
}

void RQraToolButton::OnLButtonUp(int x, int y)
{
    // A deliberate departure: the command goes out only when the button
    // was pressed on itself and is released over itself. A release that
    // comes without a press (the capture taken by hovering) or away from
    // the button does nothing.
    const bool fire = m_pressed && rect().contains(x, y);
    // Cleared before the command goes out, because the command may open a dialog and handle
    // further events before it returns.
    m_pressed = false;
    // The command may destroy the toolbar and this button with it; the guarded pointer tells
    // whether the edge may still be touched.
    const QPointer<RQraToolButton> self(this);
    if (fire)
        qvr::sendCommand(parentWidget(), m_id, 0, nullptr);
    // While some widget still holds the capture the edge is shown raised, otherwise flat.
    if (self)
        DrawEdge(QWidget::mouseGrabber() != nullptr ? kRaised : kFlat);
}

void RQraToolButton::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint p = e->position().toPoint();
    OnMouseMove(p.x(), p.y());
}

void RQraToolButton::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) {
        const QPoint p = e->position().toPoint();
        OnLButtonDown(p.x(), p.y());
    }
}

void RQraToolButton::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) {
        const QPoint p = e->position().toPoint();
        OnLButtonUp(p.x(), p.y());
    }
}

//----- the toolbar

const char16_t* const RQraToolBar::kZoomTexts[kZoomEntries] = {
    u"300%", u"250%", u"200%", u"150%", u"100%", u"75%", u"50%", u"25%", u"標準", u"幅を基準", u"全体を表示"};
// Runs parallel to kZoomTexts: the list index selects from both, and ZoomIndex returns the
// position of 0 as a plain 8. Reordering one means changing all three.
const int RQraToolBar::kZoomValues[kZoomEntries] = {300, 250, 200, 150, 100, 75, 50, 25, 0, -1, -2};

RQraToolBar::RQraToolBar() = default;

RQraToolBar::~RQraToolBar()
{
    // The handler's callback holds this toolbar, so it is dropped before the members it would use.
    m_handler.reset();
}

bool RQraToolBar::Create(QWidget* parent, const RECT& rect, RQraToolBarHost* host)
{
    if (parent == nullptr)
        return false;
    setParent(parent);
    setWindowTitle(QStringLiteral("QVR"));
    setObjectName(QString::number(kControlId));
    setGeometry(toQRect(rect));
    hide();
    // Set before OnCreate, which asks the host for the zoom to select.
    m_host = host;
    m_handler = qvr::registerCommandHandler(this, [this](const qvr::Command& c) { return OnCommand(c); });
    OnCreate();
    return true;
}

void RQraToolBar::OnCreate()
{
    // The images are loaded before the buttons, which keep a pointer to m_images. Buttons and list
    // become children of the toolbar and are destroyed with it.
    m_images.clear();
    m_images.load(qvr::kBitmapHostToolbar, kImageSize, kMaskColour);
    m_font = toolbarFont();
    const auto button = [this](int id, int image, const char16_t* caption) {
        auto* b = new RQraToolButton();
        b->Create(this, id, &m_images, image, QString::fromUtf16(caption));
        return b;
    };
    m_print = button(kIdPrint, 0, u"印刷");
    m_combo = new QComboBox(this);
    m_combo->setObjectName(QString::number(kIdZoomCombo));
    m_combo->setFont(m_font);
    for (const char16_t* text : kZoomTexts)
        m_combo->addItem(QString::fromUtf16(text));
    m_combo->setMaxVisibleItems(kZoomEntries);
    // The activated signal comes from a choice by the user and not from setCurrentIndex, so
    // SelectZoom can follow the host's zoom without sending a command back.
    QObject::connect(m_combo, &QComboBox::activated, this,
                     [this](int) { qvr::sendCommand(this, kIdZoomCombo, kCbnSelChange, m_combo.data()); });
    m_combo->show();
    SelectZoom(m_host != nullptr ? m_host->CurrentZoom() : 0);
    m_zoomIn = button(kIdZoomIn, 2, u"拡大");
    m_zoomOut = button(kIdZoomOut, 3, u"縮小");
    m_version = button(kIdVersion, 1, u"ﾊﾞｰｼﾞｮﾝ");
    // Hands the stored flag to the new buttons and moves all children from their provisional
    // places.
    SetCaption(m_caption);
}

void RQraToolBar::SetCaption(int flag)
{
    // Reduced to 0 or 1 because a button draws its caption for exactly 1.
    m_caption = flag ? 1 : 0;
    for (RQraToolButton* b : {m_print.data(), m_version.data(), m_zoomIn.data(), m_zoomOut.data()}) {
        if (b != nullptr)
            b->SetCaption(m_caption);
    }
    MoveChildren();
    update();
}

// Rectangles for button size s and toolbar width w. With s = 40 and w = 600, a is 43: print {1, 1,
// 41, 38}, list {45, 3, 163, 120}, zoom in {163, 1, 203, 38}, zoom out {205, 1, 245, 38}, version
// {558, 1, 598, 38}. An unknown id gives an empty rectangle.
RECT RQraToolBar::ChildRect(int id, int s, int w)
{
    const int a = s + 3;
    switch (id) {
    case kIdPrint: return RECT{1, 1, s + 1, s - 2};
    case kIdZoomCombo: return RECT{a + 2, 3, a + 120, 120};
    case kIdZoomIn: return RECT{a + 120, 1, a + 120 + s, s - 2};
    case kIdZoomOut: return RECT{a + 122 + s, 1, a + 122 + 2 * s, s - 2};
    case kIdVersion: return RECT{w - s - 2, 1, w - 2, s - 2};
    default: return RECT{0, 0, 0, 0};
    }
}

void RQraToolBar::Place(QWidget* child, int id, int s)
{
    if (child == nullptr)
        return;
    QRect r = toQRect(ChildRect(id, s, width()));
    // The list's rectangle is 117 pixels high with its drop-down part; the widget itself takes
    // only the selection field.
    if (id == kIdZoomCombo)
        r.setHeight(kComboFieldHeight);
    child->setGeometry(r);
}

void RQraToolBar::MoveChildren()
{
    const int s = ButtonSize(m_caption);
    Place(m_print, kIdPrint, s);
    Place(m_combo, kIdZoomCombo, s);
    Place(m_zoomIn, kIdZoomIn, s);
    Place(m_zoomOut, kIdZoomOut, s);
    Place(m_version, kIdVersion, s);
}

void RQraToolBar::resizeEvent(QResizeEvent*)
{
    // Only the version button hangs on the right edge; the other places do not depend on the
    // width.
    if (m_version && !m_version->isHidden())
        Place(m_version, kIdVersion, ButtonSize(m_caption));
}

void RQraToolBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const int s = ButtonSize(m_caption);
    const int w = width(), h = height();
    p.fillRect(rect(), qvr::toQColor(qvr::sysColor(COLOR_BTNFACE)));
    pixelLine(p, 0, 0, w - 1, 0, qvr::sysColor(COLOR_BTNHIGHLIGHT));
    pixelLine(p, 0, h - 1, w - 1, h - 1, qvr::sysColor(COLOR_BTNSHADOW));
    // The groove between the print button and the zoom group. With s = 40 the print button covers
    // columns 1 to 40, the groove 41 and 42, and the label below starts at 43.
    if (h - 4 > 0) {
        p.fillRect(QRect(s + 1, 2, 1, h - 4), qvr::toQColor(qvr::sysColor(COLOR_BTNSHADOW)));
        p.fillRect(QRect(s + 2, 2, 1, h - 4), qvr::toQColor(qvr::sysColor(COLOR_BTNHIGHLIGHT)));
    }
    p.setFont(m_font);
    p.setPen(qvr::toQColor(qvr::sysColor(COLOR_BTNTEXT)));
    p.drawText(QRect(s + 3, 0, 119, h - 3), Qt::AlignBottom | Qt::AlignHCenter | Qt::TextSingleLine,
               QString::fromUtf16(u"倍率"));
}

// A zoom that is not in the list, such as 120, selects the same entry as 0.
int RQraToolBar::ZoomIndex(int zoom)
{
    for (int i = 0; i < kZoomEntries; ++i) {
        if (kZoomValues[i] == zoom && zoom != 0)
            return i;
    }
    return 8;  // "標準"
}

void RQraToolBar::SelectZoom(int zoom)
{
    if (m_combo)
        m_combo->setCurrentIndex(ZoomIndex(zoom));
}

// The step after z when z is on the ladder: 100 gives 150, and 300 stays. A fitted z goes by the
// percentage shown: -1 shown at 120 gives 150. When nothing is larger, z comes back and the caller
// does nothing.
int RQraToolBar::NextZoomIn(int z, int effective)
{
    for (std::size_t i = 0; i < std::size(kLadder); ++i) {
        if (kLadder[i] == z)
            return i + 1 < std::size(kLadder) ? kLadder[i + 1] : z;
    }
    // A fitted zoom: the next step above what is shown.
    for (int step : kLadder) {
        if (step > effective)
            return step;
    }
    return z;
}

// The counterpart downwards: 100 gives 75, and 25 stays. A fitted zoom goes to the next step
// strictly below what is shown: 120 gives 100, exactly 100 gives 75, and 25 or less gives z back.
int RQraToolBar::NextZoomOut(int z, int effective)
{
    for (std::size_t i = 0; i < std::size(kLadder); ++i) {
        if (kLadder[i] == z)
            return i > 0 ? kLadder[i - 1] : z;
    }
    const int p = effective;
    if (p > 300) return 300;
    if (p > 250) return 250;
    if (p > 200) return 200;
    if (p > 150) return 150;
    if (p >= 101) return 100;
    if (p > 75) return 75;
    if (p > 50) return 50;
    if (p >= 26) return 25;
    return z;
}

int RQraToolBar::OnCommand(const qvr::Command& command)
{
    // Without a host every command is ignored.
    if (m_host == nullptr)
        return 0;
    switch (command.id) {
    case kIdPrint:
        if (command.code == 0)
            m_host->PrintOutFromDialog();
        break;
    case kIdVersion:
        if (command.code == 0)
            m_host->ShowVersionDialog();
        break;
    case kIdZoomCombo:
        // The list sends its command with this code; an index of -1, when nothing is selected, is
        // passed over.
        if (command.code == kCbnSelChange && m_combo) {
            const int index = m_combo->currentIndex();
            if (index >= 0 && index < kZoomEntries)
                m_host->Zoom(kZoomValues[index]);
        }
        break;
    case kIdZoomIn:
    case kIdZoomOut:
        if (command.code == 0) {
            const int z = m_host->CurrentZoom();
            const int effective = m_host->EffectiveZoom();
            const int next = command.id == kIdZoomIn ? NextZoomIn(z, effective) : NextZoomOut(z, effective);
            // An unchanged value means the end of the ladder, so the host is not asked to zoom
            // again.
            if (next != z)
                m_host->Zoom(next);
        }
        break;
    default: break;
    }
    return 0;
}

// The zoom list is not a tool button, so its id gives null like an unknown one.
RQraToolButton* RQraToolBar::Button(int id) const
{
    switch (id) {
    case kIdPrint: return m_print;
    case kIdVersion: return m_version;
    case kIdZoomIn: return m_zoomIn;
    case kIdZoomOut: return m_zoomOut;
    default: return nullptr;
    }
}
