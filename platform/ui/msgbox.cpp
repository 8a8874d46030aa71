/*
 * Routes message boxes to one process-wide sink, or to standard error when none is set, and keeps
 * a stack of owner windows. The sink is not handed an owner; it can ask messageBoxOwner for one.
 */
#include "platform/ui/msgbox.h"

#include <QPointer>
#include <QWidget>

#include <cstdio>
#include <vector>

#include "platform/text/codepage.h"

namespace qvr {
namespace {

MessageBoxSink& sink() {
    static MessageBoxSink s;
    return s;
}

int defaultAnswer(unsigned style) {
    // The low four bits hold the button kind, the icon lies above: 0x24 gives 4, so Yes.
    switch (style & 0xF) {
    case kMbYesNo:
    case kMbYesNoCancel: return kIdYes;
    default: return kIdOk;
    }
}

std::vector<QPointer<QWidget>>& owners() {
    static std::vector<QPointer<QWidget>> s;
    return s;
}

}  // namespace

MessageBoxSink setMessageBoxSink(MessageBoxSink s) {
    MessageBoxSink old = std::move(sink());
    sink() = std::move(s);
    return old;
}

int showMessageBox(const std::u16string& text, const std::u16string& caption, unsigned style) {
    if (sink()) return sink()(text, caption, style);
    return messageToStandardError(text, caption, style);
}

int messageToStandardError(const std::u16string& text, const std::u16string& caption, unsigned style) {
    std::string line = utf16ToUtf8(caption.empty() ? text : caption + u": " + text);
    std::fprintf(stderr, "%s\n", line.c_str());
    return defaultAnswer(style);
}

MessageBoxOwner::MessageBoxOwner(QWidget* owner) { owners().emplace_back(owner); }

// Removes the newest entry, whichever it is, so owners must end in the reverse order of their
// creation.
MessageBoxOwner::~MessageBoxOwner() { owners().pop_back(); }

QWidget* messageBoxOwner() {
    // An entry turns null when its widget is destroyed; the search then falls back to the next
    // outer one.
    for (auto it = owners().rbegin(); it != owners().rend(); ++it)
        if (*it) return it->data();
    return nullptr;
}

}  // namespace qvr
