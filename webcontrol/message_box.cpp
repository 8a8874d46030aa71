/*
 * Shows a message in a modal box, or writes it to standard error as UTF-8 when no QApplication
 * exists; null text or caption counts as empty.
 */
#include "webcontrol/message_box.h"

#include <QApplication>

#include <cstdio>

#include "platform/text/codepage.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/window_message_box.h"

void QvrfpMessageBox(QWidget* owner, const char16_t* text, const char16_t* caption)
{
    const std::u16string body = text != nullptr ? text : u"";
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        std::fprintf(stderr, "%s\n", qvr::utf16ToUtf8(body).c_str());
        return;
    }
    qvr::showWindowMessageBox(body, caption != nullptr ? caption : u"", qvr::kMbOk, owner);
}
