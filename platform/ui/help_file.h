// The help of a program or library: its help file, named by the registry
// settings, shown by the desktop's opener for that kind of file
// (xdg-open, started with an argument list, never through a shell).
//
// User-interface thread only.
#pragma once

#include <string>
#include <string_view>

namespace qvr {

enum class HelpOpen { kStarted, kNotInstalled, kNoOpener };

// ansiName: the help file as an engine name (code page, '\\' separates
// folders). kNotInstalled when no such file exists (nothing is started);
// kNoOpener when the opener cannot be started.
HelpOpen openHelpFile(std::string_view ansiName);

}  // namespace qvr
