// Key presses by virtual-key code, for windows that are handed a key to
// act on as if the user had pressed it.
#pragma once

class QObject;

namespace qvr {

// Posts the press of a virtual key to receiver, with the character it
// types when it types one (digits, letters in lower case, space); nothing
// for 0 or a key without a counterpart. Returns whether a press was posted.
bool postVirtualKey(QObject* receiver, int virtualKey);

}  // namespace qvr
