#include "platform/ui/file_dialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>

namespace qvr {

QStringList openDialogNameFilters(const char16_t* filter)
{
    const QStringList parts = QString::fromStdU16String(filter != nullptr ? filter : u"").split(u'|');
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty())
            break;
        QStringList patterns = parts[i + 1].split(u';', Qt::SkipEmptyParts);
        for (QString& p : patterns) {
            p = p.trimmed();
            // Every file, also one without an extension.
            if (p == QStringLiteral("*.*"))
                p = QStringLiteral("*");
        }
        // The toolkit reads the patterns from the last parentheses and
        // shows only the text before them.
        out << parts[i] + QStringLiteral(" (") + patterns.join(u' ') + u')';
    }
    return out;
}

bool runOpenFileDialog(QWidget* parent, const char16_t* filter, const QString& initial, QString* chosen)
{
    QFileDialog dialog(parent, QString::fromStdU16String(kOpenDialogTitle));
    dialog.setObjectName(QStringLiteral("openFileDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    dialog.setNameFilters(openDialogNameFilters(filter));
    if (!initial.isEmpty()) {
        const QFileInfo info(initial);
        if (info.isDir()) {
            dialog.setDirectory(initial);
        } else {
            dialog.setDirectory(info.absolutePath());
            dialog.selectFile(info.fileName());
        }
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    *chosen = dialog.selectedFiles().constFirst();
    return !chosen->isEmpty();
}

}  // namespace qvr
