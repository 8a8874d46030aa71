// Sending the open report by mail (command 57612): the report set's print
// image is written as a package into a private temporary folder and
// handed to the desktop's mail program as an attachment (`xdg-email
// --attach FILE`, argv, never a shell). Without pages to send, when the
// package cannot be written, or when no mail program can be started, a
// message box says so.
//
// The copies stay until the program ends (the mail program reads them
// after the command returned); RemoveMailCopies removes them then.
// User-interface thread only.
#pragma once

#include <string>

class CRQrcDOCL;

namespace qvra {

inline constexpr const char16_t* kMsgNothingToSend = u"送信する帳票がありません。";
inline constexpr const char16_t* kMsgNoMailProgram = u"メールを送信するプログラムを起動できませんでした。";

// title: the document title (code page), the attachment's name. true when
// the mail program was started.
bool SendPrintImage(CRQrcDOCL& set, const std::string& title);

// Removes the folders of the attachments made so far.
void RemoveMailCopies();

}  // namespace qvra
