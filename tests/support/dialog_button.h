// Presses a button of the modal dialog a call shows: the button (by its
// object name, the control id) is clicked with the mouse as soon as the
// dialog runs, before anything the dialog queued for itself, and the
// dialog is then closed. Message boxes shown first are left to whoever
// answers them. Header only.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>

namespace qvr::testsupport {

namespace detail {

struct DialogPress {
    QString button;
    bool pressed = false;
    bool done = false;
};

// Looks once the events queued before are handled, and again after each
// look that found no dialog, until one is found or the call returned.
inline void pressWhenShown(const std::shared_ptr<DialogPress>& press)
{
    QTimer::singleShot(0, [press] {
        if (press->done)
            return;
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr || qobject_cast<QMessageBox*>(dialog) != nullptr) {
            pressWhenShown(press);
            return;
        }
        press->done = true;
        if (auto* b = dialog->findChild<QPushButton*>(press->button)) {
            QTest::mouseClick(b, Qt::LeftButton);
            press->pressed = true;
        }
        dialog->reject();
    });
}

}  // namespace detail

// Runs show, which opens a modal dialog; true when the button was pressed.
template <class Show>
bool pressDialogButton(const QString& button, Show&& show)
{
    auto press = std::make_shared<detail::DialogPress>();
    press->button = button;
    detail::pressWhenShown(press);
    show();
    press->done = true;
    return press->pressed;
}

}  // namespace qvr::testsupport
