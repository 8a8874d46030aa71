// What the preview control library's tests share: the registry folder of
// the test program (set before any test runs; the registry reads the
// variable at every call) and the library itself, loaded once.
#pragma once

#include <dlfcn.h>

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "control/qvrfc10.h"

namespace qvr::testsupport {

inline const bool kRegistryFolderSet = [] {
    setenv("QVR_REGISTRY_DIR", QVR_TEST_REGISTRY_DIR, 1);
    return true;
}();

// The control library (loaded once, never unloaded); null when it does not
// load.
inline void* controlLibrary()
{
    static void* library = dlopen(QVR_CONTROL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    return library;
}

// A function of the control library.
template <class F>
F controlFunction(const char* name)
{
    return reinterpret_cast<F>(dlsym(controlLibrary(), name));
}

// Records the commands (id, code) that reach a widget as toolkit events,
// as a window of the program that loaded the library gets them: through
// the event the library's public header declares.
class CommandEvents : public QObject {
public:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() != QvrCommandEvent::kType)
            return false;
        const auto* c = static_cast<QvrCommandEvent*>(e);
        received.push_back({c->id(), c->code()});
        return true;
    }
    std::vector<std::pair<int, int>> received;
};

// The message boxes that appear while it lives, each answered with its
// first button once seen: title, text, the buttons' texts and the widget
// that owns it.
struct Box {
    QString title, text;
    QStringList buttons;
    QWidget* owner = nullptr;
};
class BoxAnswerer {
public:
    BoxAnswerer()
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || !box->isVisible())
                return;
            Box seen{box->windowTitle(), box->text(), {}, box->parentWidget()};
            for (QAbstractButton* b : box->buttons())
                seen.buttons << b->text();
            if (const char* folder = std::getenv("QVR_UI_SHOTS"))
                box->grab().save(QString::fromUtf8(folder) + QStringLiteral("/control_box_%1.png").arg(++s_shots));
            boxes.push_back(seen);
            box->buttons().first()->click();
        });
        m_timer.start();
    }
    std::vector<Box> boxes;

private:
    inline static int s_shots = 0;
    QTimer m_timer;
};

}  // namespace qvr::testsupport
