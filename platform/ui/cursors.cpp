#include "platform/ui/cursors.h"

#include <QPixmap>

namespace {
#include "resources/cursors/15009.xpm"
#include "resources/cursors/15010.xpm"
}  // namespace

namespace qvr {

QPoint cursorHotSpot(int id)
{
    // The middle of the palm: the point the hand holds the page by.
    switch (id) {
    case kCursorPan: return QPoint(17, 20);
    case kCursorPage: return QPoint(17, 18);
    default: return QPoint(0, 0);
    }
}

QCursor cursorResource(int id)
{
    const char* const* image = nullptr;
    switch (id) {
    case kCursorPan: image = pan_cursor; break;
    case kCursorPage: image = hand_cursor; break;
    default: return QCursor(Qt::ArrowCursor);
    }
    const QPoint hot = cursorHotSpot(id);
    return QCursor(QPixmap(image), hot.x(), hot.y());
}

}  // namespace qvr
