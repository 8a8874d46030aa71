#include "viewer/about_dialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "viewer/viewer_ids.h"

CRQraABOUT::CRQraABOUT(QWidget* parent) : QDialog(parent)
{
    setObjectName(QString::number(kTemplate));
    setWindowTitle(QString::fromStdU16String(kTitle));
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("icon"));
    icon->setPixmap(QIcon(QString::fromLatin1(qvra::kIconResource)).pixmap(32, 32));
    auto* text = new QLabel(QString::fromStdU16String(kProduct) + u'\n' + QString::fromStdU16String(kVersion), this);
    text->setObjectName(QStringLiteral("product"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("1"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* row = new QHBoxLayout;
    row->addWidget(icon);
    row->addWidget(text, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(buttons);
}
