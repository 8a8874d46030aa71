#include "platform/ui/help_file.h"

#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

#include "platform/fs/file_open.h"
#include "platform/fs/path_lookup.h"

namespace qvr {

HelpOpen openHelpFile(std::string_view ansiName)
{
    const std::string path = osPathFromAnsi(ansiName);
    if (ansiName.empty() || !pathExists(path, PathKind::kFile))
        return HelpOpen::kNotInstalled;
    // An absolute name, so that the opener never takes it for an option.
    const QString file = QFileInfo(QString::fromStdString(path)).absoluteFilePath();
    return QProcess::startDetached(QStringLiteral("xdg-open"), {file}) ? HelpOpen::kStarted : HelpOpen::kNoOpener;
}

}  // namespace qvr
