// The web control's own message boxes: the program's modal boxes
// (platform/ui/window_message_box.h) owned by the window they are about
// (the control's dialog or the page's window), with only an OK button.
// Without a widget application there is no one to answer: the text goes
// to standard error.
#pragma once

class QWidget;

void QvrfpMessageBox(QWidget* owner, const char16_t* text, const char16_t* caption);
