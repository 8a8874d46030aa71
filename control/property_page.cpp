/*
 * Builds one fixed page of text and shows it in a modal frame; RQraShowPropertyFrame makes a new
 * frame and page at each call and keeps neither.
 */
#include "control/property_page.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QTabWidget>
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

int RQraShowPropertyFrame(QWidget* owner)
{
    // The frame lives on the stack and is the ancestor of the tabs, the page and the buttons, so
    // they are destroyed with it on return.
    QDialog frame(owner);
    frame.setObjectName(QStringLiteral("QvrfcPropertyFrame"));
    frame.setWindowTitle(QString::fromLatin1(qvr::control::kControlTypeName));
    auto* layout = new QVBoxLayout(&frame);
    auto* tabs = new QTabWidget(&frame);
    auto* page = new CRQraPRO(tabs);
    tabs->addTab(page, page->windowTitle());
    layout->addWidget(tabs);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &frame);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &frame, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &frame, &QDialog::reject);
    layout->addWidget(buttons);
    // Escape and the close button reject the dialog too, so they give 0 like Cancel.
    return frame.exec() == QDialog::Accepted ? 1 : 0;
}
