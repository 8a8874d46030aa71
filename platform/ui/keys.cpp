/*
 * Translates a virtual-key code into a toolkit key press, with its key, text and modifiers, and
 * queues it for the receiver. The receiver gets it when the event loop next runs, after this call
 * has returned; no release is posted.
 */
#include "platform/ui/keys.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include "platform/ui/window_defs.h"

namespace qvr {

bool postVirtualKey(QObject* receiver, int vk)
{
    if (receiver == nullptr || vk <= 0)
        return false;
    int key = 0;
    QString text;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    if (vk >= '0' && vk <= '9') {
        key = Qt::Key_0 + (vk - '0');
        text = QChar(vk);
    } else if (vk >= 'A' && vk <= 'Z') {
        key = Qt::Key_A + (vk - 'A');
        // Letter codes are those of the capitals. As no Shift is reported, the text is the small
        // letter: 'C' gives Key_C with "c".
        text = QChar(vk - 'A' + 'a');
    } else if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) {
        key = Qt::Key_0 + (vk - VK_NUMPAD0);
        text = QChar('0' + (vk - VK_NUMPAD0));
        // Keypad digits share their keys and texts with the main row; this modifier alone tells
        // them apart.
        modifiers = Qt::KeypadModifier;
    } else {
        switch (vk) {
        case VK_BACK: key = Qt::Key_Backspace; break;
        case VK_TAB: key = Qt::Key_Tab; break;
        case VK_RETURN: key = Qt::Key_Return; break;
        case VK_ESCAPE: key = Qt::Key_Escape; break;
        case VK_SPACE: key = Qt::Key_Space; text = QStringLiteral(" "); break;
        case VK_PRIOR: key = Qt::Key_PageUp; break;
        case VK_NEXT: key = Qt::Key_PageDown; break;
        case VK_END: key = Qt::Key_End; break;
        case VK_HOME: key = Qt::Key_Home; break;
        case VK_LEFT: key = Qt::Key_Left; break;
        case VK_UP: key = Qt::Key_Up; break;
        case VK_RIGHT: key = Qt::Key_Right; break;
        case VK_DOWN: key = Qt::Key_Down; break;
        case VK_DELETE: key = Qt::Key_Delete; break;
        case VK_F4: key = Qt::Key_F4; break;
        default: return false;
        }
    }
    // The event queue takes ownership and deletes the event after delivery, so it must come from
    // the heap.
    QCoreApplication::postEvent(receiver, new QKeyEvent(QEvent::KeyPress, key, modifiers, text));
    return true;
}

}  // namespace qvr
