#include "viewer/file_dialog.h"

#include <QFileDialog>
#include <QStringList>

#include "platform/text/codepage.h"

namespace qvra {
namespace {

// "Name (*.a *.b)" entries for the toolkit from "Name|*.a;*.b|".
QString toolkitFilter(const char16_t* filter)
{
    const QStringList parts = QString::fromStdU16String(filter).split(u'|', Qt::SkipEmptyParts);
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(u';', u' ').replace(QStringLiteral("*.*"), QStringLiteral("*"));
        out << parts[i] + QStringLiteral(" (") + patterns + u')';
    }
    return out.join(QStringLiteral(";;"));
}

}  // namespace

bool RunOpenFileDialog(QWidget* parent, const char16_t* filter, const std::string& initial, std::string* chosen)
{
    std::string start = qvr::ansiToUtf8(initial);
    for (char& c : start) {
        if (c == '\\')
            c = '/';
    }
    const QString file =
        QFileDialog::getOpenFileName(parent, QString(), QString::fromStdString(start), toolkitFilter(filter));
    if (file.isEmpty())
        return false;
    *chosen = qvr::utf8ToAnsi(file.toStdString());
    return true;
}

}  // namespace qvra
