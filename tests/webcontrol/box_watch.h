// Watches for the message boxes a test makes appear: every box that comes
// up while the watch lives is recorded (text, caption, owner, buttons) and
// answered with its OK button.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <string>
#include <vector>

namespace qvr::testsupport {

class BoxWatch {
public:
    struct Box {
        std::u16string text;
        std::u16string caption;
        QWidget* owner;
        QMessageBox::StandardButtons buttons;
    };

    BoxWatch()
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(w);
                if (box == nullptr || !box->isVisible() || m_answered.contains(box))
                    continue;
                m_answered.push_back(box);
                boxes.push_back({box->text().toStdU16String(), box->windowTitle().toStdU16String(),
                                 box->parentWidget(), box->standardButtons()});
                if (QAbstractButton* ok = box->button(QMessageBox::Ok))
                    ok->click();
                else
                    box->reject();
            }
        });
        m_timer.start();
    }

    std::vector<Box> boxes;

private:
    QTimer m_timer;
    QList<QPointer<QMessageBox>> m_answered;
};

}  // namespace qvr::testsupport
