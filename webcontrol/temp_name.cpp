/*
 * Builds a file name from a folder, a prefix, the local time, a counter and the thread number,
 * then creates that file exclusively and hands back its descriptor. The counter and the time of
 * the last name are shared by all threads under one lock. MakeTempFileName goes through the same
 * path but keeps just the name.
 */
#include "webcontrol/temp_name.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/fs/file_open.h"
#include "platform/text/codepage.h"

namespace {

constexpr int kMinNameBuffer = 260;

// The stamp of the last name made and the counter of names made within
// its millisecond; shared by all threads.
struct Stamp {
    std::mutex lock;
    std::tm time{};
    // No real millisecond (0 to 999) equals -1, so the first name starts its counter at 0.
    int millisecond = -1;
    int counter = 0;
};

Stamp& stamp()
{
    static Stamp s;
    return s;
}

timespec (*g_clock)() = nullptr;

bool sameMillisecond(const std::tm& a, int msA, const std::tm& b, int msB)
{
    return msA == msB && a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday &&
           a.tm_hour == b.tm_hour && a.tm_min == b.tm_min && a.tm_sec == b.tm_sec;
}

}  // namespace

void qvrfp_testing::SetTempNameClock(timespec (*clock)())
{
    g_clock = clock;
}

int MakeUniqueTempFile(char* out, int outSize, const char* prefix, const char* folder, const char* extension)
{
    if (out == nullptr || outSize < kMinNameBuffer)
        return -1;
    if (prefix == nullptr || *prefix == 0)
        prefix = "tmp";
    if (extension == nullptr || *extension == 0)
        extension = ".tmp";
    std::string dir;
    if (folder != nullptr && *folder != 0) {
        dir = folder;
    } else {
        const char* tmp = std::getenv("TMPDIR");
        dir = tmp != nullptr && *tmp != 0 ? qvr::utf8ToAnsi(tmp) : std::string("/tmp");
    }
    if (dir.back() != '/' && dir.back() != '\\')
        dir += '/';

    timespec now{};
    if (g_clock != nullptr)
        now = g_clock();
    else
        clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    // Cuts nanoseconds down to whole milliseconds: 42,500,000 gives 42, printed as 042.
    const int ms = static_cast<int>(now.tv_nsec / 1000000);
    int counter;
    {
        Stamp& s = stamp();
        std::lock_guard<std::mutex> hold(s.lock);
        // Comparing and updating happen under one lock, so two calls in a row with the same
        // millisecond get 00 and 01.
        if (sameMillisecond(s.time, s.millisecond, local, ms)) {
            ++s.counter;
        } else {
            s.time = local;
            s.millisecond = ms;
            s.counter = 0;
        }
        counter = s.counter;
    }
    // Formatted with the buffer's own size: a name that does not fit is
    // refused instead of running past the buffer.
    const int n = std::snprintf(out, static_cast<std::size_t>(outSize), "%s%s_%04d%02d%02d%02d%02d%02d%03d_%02d_%04d%s",
                                dir.c_str(), prefix, local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                local.tm_hour, local.tm_min, local.tm_sec, ms, counter,
                                static_cast<int>(::syscall(SYS_gettid)), extension);
    // n leaves out the closing NUL, so n equal to outSize already means a cut name; 259 characters
    // fit into 260 bytes.
    if (n < 0 || n >= outSize) {
        out[0] = 0;
        return -1;
    }
    const std::string os = qvr::osPathFromAnsi(out);
    // O_EXCL makes the call fail when the name exists. There is no second try: the caller gets -1,
    // while out still holds the name.
    return ::open(os.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
}

const char16_t* MakeTempFileName(QvrfpWStr* name)
{
    if (name == nullptr)
        return nullptr;
    char path[kMinNameBuffer + 4096];
    const int fd = MakeUniqueTempFile(path, static_cast<int>(sizeof path), "qvr2000", nullptr, ".tmp");
    if (fd < 0)
        return nullptr;
    ::close(fd);
    // The empty file stays on disk; removing it is up to the caller.
    name->SetA(path);
    return name->c_str();
}
