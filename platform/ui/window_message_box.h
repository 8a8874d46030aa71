// Message boxes as real windows: the sink a module installs so that its
// messages reach the user of the program it runs in. While the process
// runs a widget application, a box is a modal window of the toolkit owned
// by the window the message is about: the modal dialog open just now, else
// the innermost qvr::MessageBoxOwner, else the active window. Without a
// widget application (a console program, another thread) the text goes to
// standard error as without a sink.
//
// User-interface thread only.
#pragma once

#include <string>

class QWidget;

namespace qvr {

// Installs the sink into this module's message boxes. defaultCaption: the
// title of a box shown without a caption of its own.
void installWindowMessageBoxes(std::u16string defaultCaption);

// Shows one box now (modal, owner may be null); the answer as
// showMessageBox gives it. An owner that goes while the box is up takes
// the box with it (the answer is then OK).
int showWindowMessageBox(const std::u16string& text, const std::u16string& caption, unsigned style, QWidget* owner);

}  // namespace qvr
