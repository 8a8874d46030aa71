#include "control/version_dialog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

#include <utility>

#include "control/identifiers.h"

namespace {

std::function<void()>& replacement()
{
    static std::function<void()> f;
    return f;
}

}  // namespace

void RQraShowVersionDialog()
{
    if (replacement()) {
        replacement()();
        return;
    }
    QDialog dialog;
    dialog.setObjectName(QStringLiteral("1"));
    dialog.setWindowTitle(QString::fromUtf16(u"バージョン情報"));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QString::fromLatin1(qvr::control::kControlTypeName), &dialog));
    layout->addWidget(new QLabel(QStringLiteral("Version 1.1"), &dialog));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    layout->addWidget(buttons);
    dialog.exec();
}

std::function<void()> RQraSetVersionDialog(std::function<void()> dialog)
{
    return std::exchange(replacement(), std::move(dialog));
}
