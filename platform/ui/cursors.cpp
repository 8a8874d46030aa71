#include "platform/ui/cursors.h"

#include <QCoreApplication>
#include <QPixmap>

#include <map>

namespace {
#include "resources/cursors/15009.xpm"
#include "resources/cursors/15010.xpm"

// The cursors made so far, by id. A cursor is set on every mouse move
// over the page, and the platform keeps its own cursor by the pixmap's
// key, so each is made once; they go when the application ends, before
// the platform they were made for.
std::map<int, QCursor>& madeCursors()
{
    static std::map<int, QCursor> made;
    return made;
}

void forgetCursors() { madeCursors().clear(); }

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
    std::map<int, QCursor>& made = madeCursors();
    if (const auto it = made.find(id); it != made.end())
        return it->second;
    if (made.empty())
        qAddPostRoutine(forgetCursors);
    const QPoint hot = cursorHotSpot(id);
    return made.emplace(id, QCursor(QPixmap(image), hot.x(), hot.y())).first->second;
}

}  // namespace qvr
