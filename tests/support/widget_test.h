// A fixture for widget tests on the offscreen platform: one application
// object for the test program, system metrics and colours fixed to known
// values, every command the router delivers recorded, and screenshots
// saved into the folder $QVR_UI_SHOTS names (none when unset).
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/ui/command_router.h"
#include "platform/ui/system_metrics.h"

namespace qvr::testsupport {

struct DeliveredCommand {
    const void* window;
    int id;
    int code;
    const void* sender;
};

class WidgetTest : public ::testing::Test {
protected:
    static constexpr int kScrollBar = 17;
    // The classic desktop colours, so that pixels can be checked.
    static constexpr COLORREF kFace = 0xC0C0C0;
    static constexpr COLORREF kWindow = 0xFFFFFF;

    static void SetUpTestSuite()
    {
        if (QApplication::instance() == nullptr) {
            setenv("QT_QPA_PLATFORM", "offscreen", 0);
            static int argc = 1;
            static char name[] = "widget_test";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);  // lives as long as the program
        }
    }
    void SetUp() override
    {
        qvr::fixSystemMetric(SM_CXVSCROLL, kScrollBar);
        qvr::fixSystemMetric(SM_CYHSCROLL, kScrollBar);
        qvr::fixSysColor(COLOR_BTNFACE, kFace);
        qvr::fixSysColor(COLOR_WINDOW, kWindow);
        qvr::fixSysColor(COLOR_WINDOWTEXT, 0x000000);
        qvr::fixSysColor(COLOR_3DLIGHT, kFace);
        qvr::fixSysColor(COLOR_BTNHIGHLIGHT, 0xFFFFFF);
        qvr::fixSysColor(COLOR_BTNSHADOW, 0x808080);
        qvr::fixSysColor(COLOR_3DDKSHADOW, 0x000000);
        m_previousObserver = qvr::setCommandObserver([this](const void* window, const qvr::Command& c) {
            m_commands.push_back(DeliveredCommand{window, c.id, c.code, c.sender});
        });
    }
    void TearDown() override
    {
        qvr::setCommandObserver(std::move(m_previousObserver));
        qvr::unfixSystemMetrics();
        // Windows closed during the test go now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Commands of id delivered to window since the test began.
    int CommandsTo(const void* window, int id) const
    {
        int n = 0;
        for (const DeliveredCommand& c : m_commands)
            n += c.window == window && c.id == id;
        return n;
    }

    // Shows a top-level window and makes it the active one, so that the
    // focus moves inside it.
    static void Activate(QWidget* w)
    {
        w->show();
        QApplication::setActiveWindow(w);
        QCoreApplication::processEvents();
    }

    static QImage Shot(QWidget* w, const char* name)
    {
        const QPixmap shot = w->grab();
        if (const char* dir = std::getenv("QVR_UI_SHOTS"))
            shot.save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
        return shot.toImage().convertToFormat(QImage::Format_RGB32);
    }

    std::vector<DeliveredCommand> m_commands;

private:
    qvr::CommandObserver m_previousObserver;
};

}  // namespace qvr::testsupport
