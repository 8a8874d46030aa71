// Unique temporary names: their form, the counter within one millisecond,
// creation only when new, and the argument rules of both text forms.
#include "core/temp_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/owned_string.h"
#include "platform/text/codepage.h"

namespace {

namespace fs = std::filesystem;

// Writes local time as 4 + 5 × 2 + 3 = 17 digits, largest unit first, so that stamps compare as
// text in order of time. Milliseconds are cut, not rounded: 250999999 ns gives 250.
std::string localStampNow() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm tm{};
    localtime_r(&ts.tv_sec, &tm);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d%03d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ts.tv_nsec / 1000000));
    return buf;
}

// Gives each test an empty folder of its own and points TMPDIR at it, so names made without a
// folder land there and the tests can check that nothing was created.
class TempFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // Has to come before TMPDIR is changed, because temp_directory_path reads that variable.
        std::string tmpl = (fs::temp_directory_path() / "qvr-temp-XXXXXX").string();
        // mkdtemp fills in the name in place, so tmpl holds the real folder afterwards.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        const char* t = std::getenv("TMPDIR");
        hadTmp_ = t != nullptr;
        // Copied before setenv, which may invalidate the pointer getenv returned. hadTmp_ keeps an
        // unset variable apart from an empty one, so that TearDown can restore either state.
        oldTmp_ = t ? t : "";
        setenv("TMPDIR", dir_.c_str(), 1);
    }
    void TearDown() override {
        if (hadTmp_) setenv("TMPDIR", oldTmp_.c_str(), 1);
        else unsetenv("TMPDIR");
        // With an error code remove_all reports a failure instead of throwing, so a leftover file
        // does not fail the test.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    fs::path dir_;
    std::string oldTmp_;
    bool hadTmp_ = false;
};

TEST_F(TempFiles, ManyNamesInATightLoopAreDistinctEmptyAndWellFormed) {
    constexpr int kNames = 1000;
    // The groups are the stamp, the counter and the thread id. The last two have minimum widths,
    // so larger numbers still match.
    const std::regex form(dir_.string() + "/qvr2000_([0-9]{17})_([0-9]{2,})_([0-9]{4,})\\.tmp");
    std::string before = localStampNow();
    std::vector<std::string> names;
    for (int i = 0; i < kNames; ++i) {
        char buf[260];
        ASSERT_EQ(CRQcOBJ__GetTempFileName(buf), 0);
        names.emplace_back(buf);
    }
    std::string after = localStampNow();

    std::set<std::string> distinct(names.begin(), names.end());
    EXPECT_EQ(distinct.size(), names.size());
    // An empty stamp equals no real one, so the first name is expected to have counter 0.
    std::string lastStamp;
    int lastCounter = -1;
    for (const std::string& n : names) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(n, m, form)) << n;
        struct stat st{};
        ASSERT_EQ(stat(n.c_str(), &st), 0) << n;
        EXPECT_EQ(st.st_size, 0) << n;
        // Readable and writable by the owner alone.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << n;
        EXPECT_EQ(std::stoi(m[3]), static_cast<int>(gettid()));
        // Within one millisecond the counter counts up from 00; a new
        // millisecond starts again at 00.
        std::string stamp = m[1];
        int counter = std::stoi(m[2]);
        // Comparing text works because both stamps have the same fixed width; it relies on the
        // local clock not being set back during the loop.
        EXPECT_GE(stamp, before);
        EXPECT_LE(stamp, after);
        EXPECT_EQ(counter, stamp == lastStamp ? lastCounter + 1 : 0) << n;
        lastStamp = stamp;
        lastCounter = counter;
    }
}

// The clock the names are made from, set by the test.
timespec g_heldClock{};
// Reads the global at each call, so the test moves the time by assigning g_heldClock, without
// installing the clock again.
timespec heldClock() { return g_heldClock; }

TEST_F(TempFiles, CounterCountsNamesOfOneMillisecond) {
    qvr::testing::setTempNameClock(heldClock);
    const struct {
        long long seconds;
        long nanoseconds;
        int counter;
    } steps[] = {
        {1767225600 + 23456, 250000000, 0},  // a moment no other test uses
        {1767225600 + 23456, 250000000, 1},
        {1767225600 + 23456, 250999999, 2},  // still the same millisecond
        {1767225600 + 23456, 251000000, 0},  // the next one starts again
        {1767225600 + 23456, 251000000, 1},
        {1767225600 + 23457, 251000000, 0},  // the same millisecond of the next second
        {1767225600 + 23456, 251000000, 0},  // back again: a new millisecond all the same
    };
    for (const auto& step : steps) {
        g_heldClock = timespec{static_cast<time_t>(step.seconds), step.nanoseconds};
        // EXPECT rather than ASSERT lets the loop go on after a mismatch, so the clock is still
        // put back below.
        EXPECT_EQ(NextTempNameCounter(), step.counter) << step.seconds << "." << step.nanoseconds;
    }
    // Without this the tests that follow would make their names from a clock that stands still.
    qvr::testing::setTempNameClock(nullptr);
}

TEST_F(TempFiles, ThreadsNeverShareAName) {
    constexpr int kThreads = 4, kEach = 200;
    // Sized before the threads start. Each thread appends to its own element only, so no lock is
    // needed.
    std::vector<std::vector<std::u16string>> made(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value, since the loop changes it while the threads run.
        threads.emplace_back([&made, t] {
            for (int i = 0; i < kEach; ++i) {
                CRQcS out;
                // A failed call returns null and adds nothing, which the size check after the
                // joins then reports.
                if (const char16_t* n = RQcT_GetTempFileName(out)) made[t].emplace_back(n);
            }
        });
    }
    for (auto& th : threads) th.join();
    std::set<std::u16string> all;
    for (const auto& v : made) {
        EXPECT_EQ(v.size(), std::size_t(kEach));
        all.insert(v.begin(), v.end());
    }
    EXPECT_EQ(all.size(), std::size_t(kThreads * kEach));
}

struct ArgCase {
    const char* prefix;
    const char* folder;  // relative to the test folder; NULL: the system temporary folder
    const char* ext;
    const char* expectPrefix;  // of the name after the folder part
    const char* expectExt;
};

// A null or empty prefix becomes tmp, and a null or empty folder means the system one. For the
// extension the two differ: null gives .tmp, while an empty text gives no extension.
const ArgCase kArgs[] = {
    {nullptr, nullptr, nullptr, "tmp_", ".tmp"},
    {"", "", ".dat", "tmp_", ".dat"},
    {"abc", "sub", "", "abc_", ""},
    {"abc", "sub/", ".x", "abc_", ".x"},
    {"abc", "sub\\", ".x", "abc_", ".x"},
};

TEST_F(TempFiles, ArgumentsHaveTheirDefaults) {
    fs::create_directories(dir_ / "sub");
    for (const ArgCase& c : kArgs) {
        // The row "sub/" becomes the test folder followed by /sub/, while null and empty both give
        // an empty text here; f below keeps null apart for the call.
        std::string folder = c.folder ? (c.folder[0] ? (dir_.string() + "/" + c.folder) : "") : "";
        const char* f = c.folder ? folder.c_str() : nullptr;
        fs::path where = c.folder && c.folder[0] ? dir_ / "sub" : dir_;

        char a[300];
        std::memset(a, 'x', sizeof a);
        ASSERT_EQ(CreateUniqueTempName(a, sizeof a, c.prefix, f, c.ext), 1) << a;
        std::string name = a;
        std::string expectStart = (c.folder && c.folder[0] ? folder : dir_.string()) ;
        // A folder that already ends in a slash or backslash gets no second separator.
        if (expectStart.back() != '/' && expectStart.back() != '\\') expectStart += '/';
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix.
        EXPECT_EQ(name.rfind(expectStart + c.expectPrefix, 0), 0u) << name;
        EXPECT_EQ(name.substr(name.size() - std::strlen(c.expectExt)), c.expectExt) << name;
        // The name keeps a backslash as it was passed, but on this platform that is no separator.
        // The file is therefore looked up by its last part under where, the real folder.
        std::string leaf = name.substr(expectStart.size());
        EXPECT_TRUE(fs::exists(where / leaf)) << name;

        char16_t w[260];
        std::u16string up = c.prefix ? qvr::utf8ToUtf16(c.prefix) : u"";
        std::u16string uf = qvr::utf8ToUtf16(folder);
        std::u16string ue = c.ext ? qvr::utf8ToUtf16(c.ext) : u"";
        std::FILE* file = CreateUniqueTempFile(w, 260, c.prefix ? up.c_str() : nullptr, c.folder ? uf.c_str() : nullptr,
                                               c.ext ? ue.c_str() : nullptr);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(std::fputs("data", file), 1) << "open for writing";
        // C requires repositioning between writing to and reading from the same stream.
        std::rewind(file);
        char back[8] = {};
        EXPECT_EQ(std::fread(back, 1, 4, file), 4u) << "and for reading";
        // The caller owns the stream. Closing it also ensures the four bytes are on file before
        // the size is checked.
        std::fclose(file);
        std::string wname = qvr::utf16ToUtf8(w);
        EXPECT_EQ(wname.rfind(expectStart + c.expectPrefix, 0), 0u) << wname;
        EXPECT_EQ(fs::file_size(where / wname.substr(expectStart.size())), 4u);
    }
}

TEST_F(TempFiles, FailuresGiveNoFile) {
    // One short of the 260 that is accepted elsewhere: a smaller buffer is refused before anything
    // is created. For the wide form the size counts characters, not bytes.
    char small[259];
    EXPECT_EQ(CreateUniqueTempFile(small, sizeof small, "p", nullptr, nullptr), nullptr);
    EXPECT_EQ(CreateUniqueTempFile(static_cast<char*>(nullptr), 260, "p", nullptr, nullptr), nullptr);
    char16_t wsmall[259];
    EXPECT_EQ(CreateUniqueTempName(wsmall, 259, u"p", nullptr, nullptr), 0);
    EXPECT_TRUE(fs::is_empty(dir_));

    // A missing folder: no file, and the buffer names the file tried.
    char buf[260];
    std::string missing = dir_.string() + "/missing";
    EXPECT_EQ(CreateUniqueTempName(buf, sizeof buf, "p", missing.c_str(), ".t"), 0);
    EXPECT_EQ(std::string(buf).rfind(missing + "/p_", 0), 0u) << buf;

    // A name that does not fit is not cut short and nothing is made.
    std::string deep = dir_.string() + "/" + std::string(230, 'd');
    fs::create_directories(deep);
    // Filled beforehand, so the empty string expected below must have been written by the call.
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(CreateUniqueTempName(buf, sizeof buf, "qvr2000", deep.c_str(), ".tmp"), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_TRUE(fs::is_empty(deep));

    // No temporary folder at all.
    setenv("TMPDIR", missing.c_str(), 1);
    EXPECT_EQ(CRQcOBJ__GetTempFileName(buf), -1);
    EXPECT_EQ(CRQcOBJ__GetTempFileName(nullptr), -1);
    // Starts with text to show that a failed call clears the string instead of leaving the old
    // name in it.
    CRQcS out(u"stale");
    EXPECT_EQ(RQcT_GetTempFileName(out), nullptr);
    EXPECT_EQ(out.GetS()[0], u'\0');
}

timespec fixedClock() { return timespec{1767225600 + 12345, 678000000}; }  // a moment no other test uses

TEST_F(TempFiles, ANameThatExistsAlreadyMakesTheCreationFail) {
    // With the clock held still, the next name is the first of its
    // millisecond: occupy it beforehand.
    qvr::testing::setTempNameClock(fixedClock);
    // Builds the expected name by hand with counter 0. This holds only if the previous name came
    // from another millisecond, hence the moment of its own.
    timespec ts = fixedClock();
    std::tm tm{};
    localtime_r(&ts.tv_sec, &tm);
    char leaf[96];
    std::snprintf(leaf, sizeof leaf, "p_%04d%02d%02d%02d%02d%02d%03d_%02d_%04d.x", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, int(ts.tv_nsec / 1000000), 0,
                  static_cast<int>(gettid()));
    {
        std::FILE* f = std::fopen((dir_ / leaf).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("keep", f);
        std::fclose(f);
    }
    char buf[260];
    // Creation has to be exclusive: the call fails instead of opening the existing file or going
    // on to the next counter.
    EXPECT_EQ(CreateUniqueTempName(buf, sizeof buf, "p", dir_.c_str(), ".x"), 0);
    EXPECT_EQ(std::string(buf).rfind(dir_.string() + "/p_", 0), 0u) << "the name tried: " << buf;
    // Shows that the name tried is the occupied one, so the failure does come from the collision.
    ASSERT_TRUE(fs::exists(buf)) << buf;
    EXPECT_EQ(fs::file_size(buf), 4u) << "the existing file is left as it was";
    qvr::testing::setTempNameClock(nullptr);
}

}  // namespace
