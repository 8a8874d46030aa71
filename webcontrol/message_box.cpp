#include "webcontrol/message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>

#include <cstdio>

#include "platform/text/codepage.h"

void QvrfpMessageBox(QWidget* owner, const char16_t* text, const char16_t* caption)
{
    const QString body = QString::fromUtf16(text != nullptr ? text : u"");
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        std::fprintf(stderr, "%s\n", body.toUtf8().constData());
        return;
    }
    // The owner may go while the box is up (its page moves on), and the
    // box with it.
    QPointer<QMessageBox> box = new QMessageBox(owner);
    box->setWindowTitle(QString::fromUtf16(caption != nullptr ? caption : u""));
    box->setText(body);
    box->setStandardButtons(QMessageBox::Ok);
    box->setWindowModality(owner != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
    box->exec();
    delete box.data();
}
