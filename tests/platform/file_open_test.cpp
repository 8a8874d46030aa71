// Opening files whose names come from outside data: only regular files,
// and nothing that could block the caller (a FIFO without a writer).
#include "platform/fs/file_open.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "support/temp_dir.h"

namespace {

TEST(RegularOnlyTest, RefusesWhatIsNoRegularFile) {
    qvr::testsupport::TempDir folder("qvr_open_");
    const std::string dir = folder.path();
    const std::string plain = dir + "/plain.bmp";
    std::FILE* w = std::fopen(plain.c_str(), "wb");
    ASSERT_NE(w, nullptr);
    std::fputs("BM and more", w);
    std::fclose(w);
    ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir((dir + "/folder").c_str(), 0700), 0);
    ASSERT_EQ(::symlink((dir + "/fifo").c_str(), (dir + "/to_fifo").c_str()), 0);
    ASSERT_EQ(::symlink(plain.c_str(), (dir + "/to_plain").c_str()), 0);

    // A regular file, also through a link, opens and reads as usual
    // (blocking reads again once it is open).
    for (const std::string& name : {plain, dir + "/to_plain"}) {
        std::FILE* f = qvr::openFileOs(name, "rb", qvr::kOpenRegularOnly);
        ASSERT_NE(f, nullptr) << name;
        char buf[16] = {};
        EXPECT_EQ(std::fread(buf, 1, sizeof buf, f), 11u);
        EXPECT_STREQ(buf, "BM and more");
        std::fclose(f);
    }
    // A FIFO without a writer (which a plain open would wait on for
    // ever), a link to it, a folder and a device are refused.
    for (const std::string& name : {dir + "/fifo", dir + "/to_fifo", dir + "/folder", std::string("/dev/null")}) {
        errno = 0;
        EXPECT_EQ(qvr::openFileOs(name, "rb", qvr::kOpenRegularOnly), nullptr) << name;
        EXPECT_EQ(errno, EINVAL) << name;
    }
    // A name that does not exist keeps its own error.
    errno = 0;
    EXPECT_EQ(qvr::openFileOs(dir + "/missing", "rb", qvr::kOpenRegularOnly), nullptr);
    EXPECT_EQ(errno, ENOENT);
    // Without the flag the folder and the device open as before.
    std::FILE* dev = qvr::openFileOs("/dev/null", "rb");
    ASSERT_NE(dev, nullptr);
    std::fclose(dev);
}

}  // namespace
