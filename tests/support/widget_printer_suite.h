// A printer suite (printer_suite.h) whose tests also need the widget
// application: made once for the suite when the program has none (on the
// offscreen platform unless one is set), with an optional capture queue of
// the suite's own on the tray PPD. The application goes before the program
// ends, so that the font configuration it used is released before the
// font library is shut.
#pragma once

#include <QApplication>

#include <cstdlib>
#include <string>

#include "support/printer_suite.h"
#include "support/test_printers.h"

namespace qvr::testsupport {

class WidgetPrinterSuite : public TestPrinterSuite {
protected:
    // name: the program name the application is given; captureQueue NULL
    // for none.
    static void SetUpWidgetSuite(const char* name, const char* captureQueue)
    {
        if (QApplication::instance() == nullptr) {
            setenv("QT_QPA_PLATFORM", "offscreen", 0);
            static int argc = 1;
            static std::string program = name;
            static char* argv[] = {program.data(), nullptr};
            s_app = new QApplication(argc, argv);
        }
        TestPrinterSuite::SetUpTestSuite();
        if (s_ok && captureQueue != nullptr)
            s_ok = s_scheduler->addCaptureQueue(captureQueue, trayQueuePpd(true));
    }
    static void TearDownTestSuite()
    {
        TestPrinterSuite::TearDownTestSuite();
        delete s_app;
        s_app = nullptr;
    }

    inline static QApplication* s_app = nullptr;
};

}  // namespace qvr::testsupport
