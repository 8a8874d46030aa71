/*
 * Answers metrics and colours from a table of fixed values first and from the toolkit's style or
 * palette second, and draws 3-D edges in those colours. The table is shared by all callers, so a
 * fixed colour also shows in drawEdge.
 */
#include "platform/ui/system_metrics.h"

#include <QApplication>
#include <QColor>
#include <QPainter>
#include <QPalette>
#include <QStyle>

#include <map>

namespace qvr {
namespace {

// An index is present only while it is fixed; a missing one means that the toolkit is asked.
struct Fixed {
    std::map<int, int> metrics;
    std::map<int, COLORREF> colours;
};

Fixed& fixed()
{
    static Fixed f;
    return f;
}

COLORREF fromQColor(const QColor& c)
{
    return RGB(static_cast<unsigned>(c.red()), static_cast<unsigned>(c.green()), static_cast<unsigned>(c.blue()));
}

QPalette::ColorRole roleOf(int index)
{
    switch (index) {
    // The window colour is the toolkit's Base, the ground of text fields, and not its role named
    // Window.
    case COLOR_WINDOW: return QPalette::Base;
    case COLOR_WINDOWTEXT: return QPalette::Text;
    case COLOR_BTNSHADOW: return QPalette::Dark;
    case COLOR_BTNTEXT: return QPalette::ButtonText;
    case COLOR_BTNHIGHLIGHT: return QPalette::Light;
    case COLOR_3DDKSHADOW: return QPalette::Shadow;
    case COLOR_3DLIGHT: return QPalette::Midlight;
    case COLOR_BTNFACE:
    default: return QPalette::Button;
    }
}

}  // namespace

QColor toQColor(COLORREF c)
{
    return QColor(static_cast<int>(GetRValue(c)), static_cast<int>(GetGValue(c)), static_cast<int>(GetBValue(c)));
}

int systemMetric(int index)
{
    const auto it = fixed().metrics.find(index);
    if (it != fixed().metrics.end())
        return it->second;
    if (index != SM_CXVSCROLL && index != SM_CYHSCROLL)
        return 0;
    // A style exists only with an application object of the widget kind.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
        return 0;
    // One extent serves both indexes: the thickness of a bar is the width of a vertical one and
    // the height of a horizontal one.
    return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
}

int fixSystemMetric(int index, int value)
{
    auto& metrics = fixed().metrics;
    const auto it = metrics.find(index);
    // Negative values are not stored, so -1 can stand for "none", and passing the result back in
    // restores the earlier state either way.
    const int old = it == metrics.end() ? -1 : it->second;
    if (value < 0)
        metrics.erase(index);
    else
        metrics[index] = value;
    return old;
}

COLORREF sysColor(int index)
{
    const auto it = fixed().colours.find(index);
    if (it != fixed().colours.end())
        return it->second;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
        return index == COLOR_WINDOW ? RGB(255, 255, 255) : RGB(240, 240, 240);
    // The Active group is named outright, so the colour does not change when a window loses the
    // focus.
    return fromQColor(QGuiApplication::palette().color(QPalette::Active, roleOf(index)));
}

bool fixSysColor(int index, COLORREF colour)
{
    const bool had = fixed().colours.count(index) != 0;
    fixed().colours[index] = colour;
    return had;
}

void unfixSystemMetrics()
{
    fixed().metrics.clear();
    fixed().colours.clear();
}

// The edge bits choose the colours of each line and the border bits the sides it is drawn on. The
// lines go from the outside in, the rectangle shrinking between them.
void drawEdge(QPainter& painter, const RECT& rect, unsigned edge, unsigned borders)
{
    // Outer line: raised is light above and left, dark shadow below and
    // right; sunken the other way round with the button shadow. Inner
    // line the same one pixel inside, with the lighter pair.
    struct Line {
        unsigned raisedBit, sunkenBit;
        int raisedTopLeft, raisedBottomRight, sunkenTopLeft, sunkenBottomRight;
    };
    const Line lines[] = {
        {BDR_RAISEDOUTER, BDR_SUNKENOUTER, COLOR_3DLIGHT, COLOR_3DDKSHADOW, COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT},
        {BDR_RAISEDINNER, BDR_SUNKENINNER, COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW, COLOR_3DDKSHADOW, COLOR_3DLIGHT},
    };
    // From exclusive to inclusive bounds: a rectangle from 0 to 10 has its outer lines at 0 and 9
    // and its inner ones at 1 and 8.
    int left = rect.left, top = rect.top, right = rect.right - 1, bottom = rect.bottom - 1;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (const Line& line : lines) {
        // No room is left for this line: with all borders, a rectangle 2 pixels wide has left 1
        // and right 0 after the outer pass.
        if (left > right || top > bottom)
            break;
        // With neither bit set, -1 stays and nothing is drawn, yet the rectangle still shrinks
        // below, so an inner line alone keeps its place. If both bits are set, raised wins.
        int topLeft = -1, bottomRight = -1;
        if (edge & line.raisedBit) {
            topLeft = line.raisedTopLeft;
            bottomRight = line.raisedBottomRight;
        } else if (edge & line.sunkenBit) {
            topLeft = line.sunkenTopLeft;
            bottomRight = line.sunkenBottomRight;
        }
        if (topLeft >= 0) {
            painter.setPen(toQColor(sysColor(bottomRight)));
            if (borders & BF_BOTTOM)
                painter.drawLine(left, bottom, right, bottom);
            if (borders & BF_RIGHT)
                painter.drawLine(right, top, right, bottom);
            painter.setPen(toQColor(sysColor(topLeft)));
            // The top line leaves the corner to the right line, as the left line does to the
            // bottom one: with bounds 0 and 9 it ends at 8. Without a right border it runs on to
            // 9.
            if (borders & BF_TOP)
                painter.drawLine(left, top, right - ((borders & BF_RIGHT) ? 1 : 0), top);
            if (borders & BF_LEFT)
                painter.drawLine(left, top, left, bottom - ((borders & BF_BOTTOM) ? 1 : 0));
        }
        // A side without a border does not move, so the inner line also runs to the open end.
        if (borders & BF_LEFT) ++left;
        if (borders & BF_TOP) ++top;
        if (borders & BF_RIGHT) --right;
        if (borders & BF_BOTTOM) --bottom;
    }
    painter.restore();
}

}  // namespace qvr
