// One sink for every message box the engine shows. The widget layer
// installs a sink that shows a real box; tests install one that records.
// Without a sink the text goes to standard error and the default answer
// is returned.
#pragma once

#include <functional>
#include <string>

class QWidget;

namespace qvr {

// Button and icon bits, and the answers, as the Windows message box uses them.
enum : unsigned {
    kMbOk = 0x0, kMbOkCancel = 0x1, kMbYesNoCancel = 0x3, kMbYesNo = 0x4,
    kMbIconError = 0x10, kMbIconQuestion = 0x20, kMbIconWarning = 0x30, kMbIconInformation = 0x40,
};
enum : int { kIdOk = 1, kIdCancel = 2, kIdYes = 6, kIdNo = 7 };

using MessageBoxSink = std::function<int(const std::u16string& text, const std::u16string& caption, unsigned style)>;

// Installs a sink; returns the previous one.
MessageBoxSink setMessageBoxSink(MessageBoxSink sink);
// Shows a message box through the sink; returns the answer.
int showMessageBox(const std::u16string& text, const std::u16string& caption = u"", unsigned style = kMbOk);
// What happens without a sink: the text (after the caption) on standard
// error; the default answer (OK, or Yes for the yes/no kinds).
int messageToStandardError(const std::u16string& text, const std::u16string& caption, unsigned style);

// The window that boxes shown during its lifetime belong to (the window a
// module works for just now); nested owners restore the outer one. The
// innermost owner still alive, or null.
class MessageBoxOwner {
public:
    explicit MessageBoxOwner(QWidget* owner);
    ~MessageBoxOwner();
    MessageBoxOwner(const MessageBoxOwner&) = delete;
    MessageBoxOwner& operator=(const MessageBoxOwner&) = delete;
};
QWidget* messageBoxOwner();

}  // namespace qvr
