// The open-file dialog of the viewer's commands, on the toolkit's file
// dialog: a filter of the "text|pattern|...||" form and an initial file
// or folder, both code-page text with backslashes or slashes.
#pragma once

#include <string>

class QWidget;

namespace qvra {

// true with *chosen (code page) when the user chose a file.
bool RunOpenFileDialog(QWidget* parent, const char16_t* filter, const std::string& initial, std::string* chosen);

}  // namespace qvra
