// A test fixture whose suite runs on a private scheduler with the test
// printers (test_printers.h) set up once for all its tests. Tests are
// skipped where cupsd is not installed.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "support/cups_scheduler.h"
#include "support/test_printers.h"

namespace qvr::testsupport {

// The data file of the first job a capture queue finished (its ".done"
// mark beside it), waiting up to five seconds; empty when none came.
inline std::string waitForCapturedJob(const std::string& captureDir) {
    for (int i = 0; i < 100; ++i) {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(captureDir, ec)) {
            if (e.path().extension() == ".done") {
                const std::string done = e.path().string();
                return done.substr(0, done.size() - 5) + ".data";
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return {};
}

class TestPrinterSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!CupsScheduler::installed()) return;
        s_scheduler = new CupsScheduler;
        s_ok = startTestPrinters(*s_scheduler);
    }
    static void TearDownTestSuite() {
        delete s_scheduler;
        s_scheduler = nullptr;
    }
    void SetUp() override {
        if (!CupsScheduler::installed()) GTEST_SKIP() << "cupsd is not installed";
        ASSERT_TRUE(s_ok) << s_scheduler->error();
    }

    inline static CupsScheduler* s_scheduler = nullptr;
    inline static bool s_ok = false;
};

}  // namespace qvr::testsupport
