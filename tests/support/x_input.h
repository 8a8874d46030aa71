// Input through the X server itself (its XTEST extension), as a user's
// mouse gives it: the pointer moves, and buttons and wheel turns go to the
// window under it, through the toolkit's whole event path. Header only;
// the test links Xtst and X11.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

// Xlib's macros that clash with names of other libraries.
#undef Bool
#undef None
#undef Status
#undef Unsorted
#undef CursorShape
#undef Expose
#undef KeyPress
#undef KeyRelease
#undef FocusIn
#undef FocusOut

namespace qvr::testsupport {

class XInput {
public:
    // Buttons: 1 the left one, 4 and 5 the wheel turned away from and
    // towards the user.
    static constexpr unsigned kLeft = 1, kWheelUp = 4, kWheelDown = 5;

    XInput() : m_display(XOpenDisplay(nullptr)) {}
    ~XInput()
    {
        if (m_display != nullptr)
            XCloseDisplay(m_display);
    }
    XInput(const XInput&) = delete;
    XInput& operator=(const XInput&) = delete;

    // False when the server of $DISPLAY cannot be reached or has no XTEST.
    bool Ok() const
    {
        int event = 0, error = 0, major = 0, minor = 0;
        return m_display != nullptr && XTestQueryExtension(m_display, &event, &error, &major, &minor);
    }
    // Moves the pointer to a point of the screen.
    void MoveTo(int x, int y)
    {
        XTestFakeMotionEvent(m_display, -1, x, y, CurrentTime);
        XFlush(m_display);
    }
    // Presses and releases a button where the pointer is.
    void Click(unsigned button)
    {
        XTestFakeButtonEvent(m_display, button, True, CurrentTime);
        XTestFakeButtonEvent(m_display, button, False, CurrentTime);
        XFlush(m_display);
    }

private:
    Display* m_display;
};

}  // namespace qvr::testsupport
