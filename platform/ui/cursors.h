// Cursor resources built into the program, drawn for it: black outlines
// on white, the rest transparent.
#pragma once

#include <QCursor>
#include <QPoint>

namespace qvr {

inline constexpr int kCursorPan = 15009;   // the page view while the user pans it: a closed hand
inline constexpr int kCursorPage = 15010;  // the page view over its page: an open hand

// The cursor of a resource, made once for the application; the arrow for
// an unknown id.
QCursor cursorResource(int id);
// The hot spot of a resource's cursor within its 32 x 32 image.
QPoint cursorHotSpot(int id);

}  // namespace qvr
