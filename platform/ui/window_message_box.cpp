#include "platform/ui/window_message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QThread>

#include <utility>

#include "platform/ui/msgbox.h"

namespace qvr {
namespace {

bool widgetApplicationHere()
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    return app != nullptr && QThread::currentThread() == app->thread();
}

}  // namespace

int showWindowMessageBox(const std::u16string& text, const std::u16string& caption, unsigned style, QWidget* owner)
{
    // The owner may go while the box is up (a page moves on, its control
    // with it), and the box with it.
    QPointer<QMessageBox> box = new QMessageBox(owner);
    box->setWindowTitle(QString::fromStdU16String(caption));
    box->setText(QString::fromStdU16String(text));
    box->setWindowModality(Qt::ApplicationModal);
    switch (style & 0xF0) {
    case kMbIconError: box->setIcon(QMessageBox::Critical); break;
    case kMbIconQuestion: box->setIcon(QMessageBox::Question); break;
    case kMbIconWarning: box->setIcon(QMessageBox::Warning); break;
    case kMbIconInformation: box->setIcon(QMessageBox::Information); break;
    default: break;
    }
    switch (style & 0xF) {
    case kMbOkCancel: box->setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case kMbYesNo: box->setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    case kMbYesNoCancel: box->setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel); break;
    default: box->setStandardButtons(QMessageBox::Ok); break;
    }
    const int answer = box->exec();
    delete box.data();
    switch (answer) {
    case QMessageBox::Cancel: return kIdCancel;
    case QMessageBox::Yes: return kIdYes;
    case QMessageBox::No: return kIdNo;
    default: return kIdOk;
    }
}

void installWindowMessageBoxes(std::u16string defaultCaption)
{
    setMessageBoxSink([defaultCaption = std::move(defaultCaption)](const std::u16string& text,
                                                                   const std::u16string& caption, unsigned style) {
        if (!widgetApplicationHere())
            return messageToStandardError(text, caption, style);
        QWidget* owner = QApplication::activeModalWidget();
        if (owner == nullptr)
            owner = messageBoxOwner();
        if (owner == nullptr)
            owner = QApplication::activeWindow();
        return showWindowMessageBox(text, caption.empty() ? defaultCaption : caption, style, owner);
    });
}

}  // namespace qvr
