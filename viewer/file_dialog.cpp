/*
 * Runs the platform's open-file dialog for callers that hold code-page text, converting the start
 * path to UTF-8 and the choice back.
 */
#include "viewer/file_dialog.h"

#include <QString>

#include "platform/text/codepage.h"
#include "platform/ui/file_dialog.h"

namespace qvra {

bool RunOpenFileDialog(QWidget* parent, const char16_t* filter, const std::string& initial, std::string* chosen)
{
    std::string start = qvr::ansiToUtf8(initial);
    // Done after the conversion: in UTF-8 a backslash byte is never part of another character.
    for (char& c : start) {
        if (c == '\\')
            c = '/';
    }
    QString file;
    if (!qvr::runOpenFileDialog(parent, filter, QString::fromStdString(start), &file))
        return false;
    *chosen = qvr::utf8ToAnsi(file.toStdString());
    return true;
}

}  // namespace qvra
