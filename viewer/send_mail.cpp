/*
 * Saves a report set's print image into a new temporary folder and starts the mail program on it
 * without waiting for it. SendPrintImage records each folder in a list shared with
 * RemoveMailCopies, which deletes them all and empties the list. Each failure shows a message box
 * and returns false.
 */
#include "viewer/send_mail.h"

#include <stdlib.h>

#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/message_table.h"
#include "engine/report_set.h"
#include "platform/text/codepage.h"
#include "platform/ui/msgbox.h"
#include "viewer/viewer_ids.h"

namespace qvra {
namespace {

constexpr unsigned kMsgOutput = 11063;

std::vector<std::string>& copies()
{
    static std::vector<std::string> folders;
    return folders;
}

void tell(const char16_t* text)
{
    qvr::showMessageBox(text != nullptr ? text : u"", u"", qvr::kMbOk | qvr::kMbIconWarning);
}

// The attachment's file name: the title without folder separators.
std::string attachmentName(const std::string& title)
{
    std::string name = qvr::ansiToUtf8(title);
    // A NUL is replaced too, as it would cut the path short in a C string. "a/b" becomes
    // "a_b.qvd"; an empty title, "." and ".." fall back to the untitled name.
    for (char& c : name) {
        if (c == '/' || c == '\\' || c == '\0')
            c = '_';
    }
    if (name.empty() || name == "." || name == "..")
        name = qvr::utf16ToUtf8(kUntitled);
    return name + ".qvd";
}

}  // namespace

bool SendPrintImage(CRQrcDOCL& set, const std::string& title)
{
    if (set.IsCreate() != 1 || set.GetPageCount() < 1) {
        tell(kMsgNothingToSend);
        return false;
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/qvr2000_mail_XXXXXX";
    // mkdtemp fills in the X characters in place, so the pattern must be a writable string; it
    // then holds the folder's real name, open to its owner only.
    if (::mkdtemp(pattern.data()) == nullptr) {
        tell(qvr::messageText(kMsgOutput));
        return false;
    }
    // Recorded before anything is written, so that the folder is removed later even if saving or
    // starting the mail program fails.
    copies().push_back(pattern);
    const std::string file = pattern + "/" + attachmentName(title);
    if (set.SaveImage(qvr::utf8ToAnsi(file).c_str(), nullptr, nullptr) == 0) {
        tell(qvr::messageText(kMsgOutput));
        return false;
    }
    // The file is one argument of the program itself: no shell sees it.
    if (!QProcess::startDetached(QStringLiteral("xdg-email"),
                                 QStringList{QStringLiteral("--attach"), QString::fromStdString(file)})) {
        tell(kMsgNoMailProgram);
        return false;
    }
    return true;
}

void RemoveMailCopies()
{
    for (const std::string& folder : copies()) {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    copies().clear();
}

}  // namespace qvra
