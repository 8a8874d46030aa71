// Registration of the viewer: the file type ".qvd", its shell verbs and
// the document's automation class under HKEY_CLASSES_ROOT of the registry
// emulation, and the desktop's own entries that let file managers open
// and print reports with the viewer: a desktop entry with Open and Print
// actions and the program's icon, and a shared-mime-info type for ".qvd",
// under $XDG_DATA_HOME (default ~/.local/share).
#pragma once

#include <string>

namespace qvra {

// The program path as the registry's command values hold it: CSV-quoted
// with '"' when it holds a blank, a comma, a quote or a line feed.
std::u16string QuotedProgramPath(const std::u16string& path);

// Writes every key and the desktop entries for the program at programPath
// (UTF-8, absolute). true, or false with *error saying what could not be
// written (nothing already written is undone).
bool RegisterViewer(const std::string& programPath, std::string* error);
// Removes the three key trees and the desktop entries. true, or false
// with *error; a missing entry is not an error.
bool UnregisterViewer(std::string* error);

// The desktop entry and the type file, as written (for the tests).
std::string DesktopEntryPath();
std::string MimePackagePath();
// The program's icon, installed in the desktop's icon theme folder.
std::string IconPath();

}  // namespace qvra
