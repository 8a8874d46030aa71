// Opening the help file a program names (the registry's help file path):
// the desktop's own viewer for its kind of file shows it (`xdg-open`,
// started with the path as its one argument, never through a shell).
// When no help file is installed there, or no viewer can be started, the
// user is told so in a message box.
//
// The help context names the topic asked for (F1 in a window, a help
// command); desktop viewers open a help file as a whole, so the file
// shows from its start whatever the context. User-interface thread only.
#pragma once

#include <string>

namespace qvr {

// The help contexts the windows ask with.
inline constexpr unsigned kHelpFinder = 0;  // the help file's contents

// Opens helpFile (code-page text; a backslash is a folder separator; a
// relative part is matched without regard to case). true when the viewer
// was started; false after the message box.
bool openHelpFile(const std::string& helpFile, unsigned context = kHelpFinder);

// The message texts of the two failures.
inline constexpr const char16_t* kHelpNotInstalled = u"ヘルプファイルがインストールされていません。\n\n[ファイル名]\n<%s>";
inline constexpr const char16_t* kHelpNoViewer = u"ヘルプを表示するプログラムを起動できませんでした。\n\n[ファイル名]\n<%s>";

}  // namespace qvr
