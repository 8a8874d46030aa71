#include "platform/ui/help_file.h"

#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

#include "platform/fs/file_open.h"
#include "platform/fs/path_lookup.h"
#include "platform/text/codepage.h"
#include "platform/text/u16format.h"
#include "platform/ui/msgbox.h"

namespace qvr {
namespace {

void tell(const char16_t* text, const std::string& shown)
{
    showMessageBox(u16format(text, utf8ToUtf16(shown).c_str()), u"", kMbOk | kMbIconInformation);
}

}  // namespace

bool openHelpFile(const std::string& helpFile, unsigned context)
{
    (void)context;  // a desktop viewer shows the file as a whole
    std::string path = osPathFromAnsi(helpFile);
    const std::string shown = path;  // as the user's system names it
    if (!path.empty() && !pathExists(path, PathKind::kFile)) {
        // The name came from another system: its parts may differ in case.
        const bool absolute = path[0] == '/';
        std::string found;
        if (findPathNoCase(absolute ? "/" : "", absolute ? path.substr(1) : path, PathKind::kFile, &found))
            path = found;
    }
    if (path.empty() || !pathExists(path, PathKind::kFile)) {
        tell(kHelpNotInstalled, shown);
        return false;
    }
    // The path is one argument of the program itself: no shell sees it,
    // and as an absolute path the opener never takes it for an option.
    const QString file = QFileInfo(QString::fromStdString(path)).absoluteFilePath();
    if (!QProcess::startDetached(QStringLiteral("xdg-open"), QStringList{file})) {
        tell(kHelpNoViewer, shown);
        return false;
    }
    return true;
}

}  // namespace qvr
