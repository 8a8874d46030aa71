#include "control/property_page.h"

#include <QLabel>
#include <QVBoxLayout>

#include "control/identifiers.h"

CRQraPRO::CRQraPRO(QWidget* parent) : QWidget(parent)
{
    setObjectName(QString::number(kTemplate));
    setWindowTitle(QString::fromUtf16(qvr::control::kPropPageCaption));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QString::fromUtf16(kText), this));
    layout->addStretch();
}
