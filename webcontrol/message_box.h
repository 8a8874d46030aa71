// The web control's own message boxes: shown on the screen, modal to the
// window that owns them (the control's dialog or the page's window), with
// only an OK button. Without a widget application there is no one to
// answer: the text goes to standard error.
#pragma once

class QWidget;

void QvrfpMessageBox(QWidget* owner, const char16_t* text, const char16_t* caption);
