// System metrics, system colours and the 3-D edges of controls, taken
// from the application's style and palette. Tests fix metrics and
// colours to known values, since every layout and zoom built on them
// depends on the style in use.
//
// User-interface thread only.
#pragma once

#include "platform/types/win_types.h"

class QColor;
class QPainter;

// GetSystemMetrics indexes.
inline constexpr int SM_CXVSCROLL = 2;  // width of a vertical scroll bar
inline constexpr int SM_CYHSCROLL = 3;  // height of a horizontal scroll bar

// GetSysColor indexes.
inline constexpr int COLOR_WINDOW = 5;
inline constexpr int COLOR_WINDOWTEXT = 8;
inline constexpr int COLOR_BTNFACE = 15;
inline constexpr int COLOR_BTNSHADOW = 16;
inline constexpr int COLOR_BTNTEXT = 18;
inline constexpr int COLOR_BTNHIGHLIGHT = 20;
inline constexpr int COLOR_3DDKSHADOW = 21;
inline constexpr int COLOR_3DLIGHT = 22;

// DrawEdge edges and borders.
inline constexpr unsigned BDR_RAISEDOUTER = 0x1;
inline constexpr unsigned BDR_SUNKENOUTER = 0x2;
inline constexpr unsigned BDR_RAISEDINNER = 0x4;
inline constexpr unsigned BDR_SUNKENINNER = 0x8;
inline constexpr unsigned EDGE_RAISED = BDR_RAISEDOUTER | BDR_RAISEDINNER;
inline constexpr unsigned EDGE_SUNKEN = BDR_SUNKENOUTER | BDR_SUNKENINNER;
inline constexpr unsigned BF_LEFT = 0x1;
inline constexpr unsigned BF_TOP = 0x2;
inline constexpr unsigned BF_RIGHT = 0x4;
inline constexpr unsigned BF_BOTTOM = 0x8;
inline constexpr unsigned BF_RECT = BF_LEFT | BF_TOP | BF_RIGHT | BF_BOTTOM;

namespace qvr {

// A metric: the fixed value when one is set, else from the style
// (SM_CXVSCROLL and SM_CYHSCROLL: the scroll-bar extent), else 0.
int systemMetric(int index);
// Fixes a metric (value below 0 lets the style answer again); returns the
// previous fixed value or -1.
int fixSystemMetric(int index, int value);

// A colour (0x00BBGGRR): the fixed one when set, else from the palette.
COLORREF sysColor(int index);
// The toolkit colour of a colour reference (0x00BBGGRR).
QColor toQColor(COLORREF colour);
// Fixes a colour; returns whether one was fixed before.
bool fixSysColor(int index, COLORREF colour);
// Lets the palette answer for every colour and the style for every metric.
void unfixSystemMetrics();

// Draws the edge of rect (the rectangle's last row and column included,
// as a Windows rectangle leaves them out: right and bottom exclusive)
// with the system colours: raised or sunken, outer and inner lines.
void drawEdge(QPainter& painter, const RECT& rect, unsigned edge, unsigned borders);

}  // namespace qvr
