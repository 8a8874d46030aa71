// Helpers of the benchmarks that time the engine against Debian's Python 3
// on a generated file: a scratch folder (removed again), wall-clock
// seconds, the Python loop's own time gathered over every run, and the
// speed counters.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace qvr::bench {

// Makes a fresh folder in the temporary folder ($TMPDIR, else /tmp) named
// prefix and six random characters; its path, or empty when it fails.
inline std::string makeScratchDir(const std::string& prefix) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    return mkdtemp(buf.data()) ? std::string(buf.data()) : std::string();
}

// A fresh folder made by makeScratchDir, removed with all it holds when
// the object goes; path() is empty when it could not be made.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& prefix) : m_path(makeScratchDir(prefix)) {}
    ~ScratchDir() {
        std::error_code ec;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

inline double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs a Python 3 script with the file's path as its argument; the script
// prints its own time of the loop in seconds and a count, which goes to
// *count. -1 when Python fails or prints something else.
inline double runPythonLoop(const char* script, const std::string& path, long* count) {
    std::string cmd = std::string("/usr/bin/python3 -c '") + script + "' '" + path + "'";
    std::FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    double seconds = -1;
    if (std::fscanf(p, "%lf %ld", &seconds, count) != 2) seconds = -1;
    if (pclose(p) != 0) seconds = -1;
    return seconds;
}

// The Python loop's times over every iteration of every repetition of its
// benchmark in this run (with --benchmark_repetitions each repetition adds
// to them instead of replacing the ones before), and why there are none.
struct PythonTimes {
    double total = 0;
    long runs = 0;
    std::string failure;  // empty while Python did not fail

    void add(double seconds) {
        total += seconds;
        ++runs;
    }
    double mean() const { return runs > 0 ? total / static_cast<double>(runs) : 0; }
};

// Runs the Python loop once for the Python benchmark: its seconds, added to
// *times; on a failure the reason goes into *times and the state, and the
// result is negative.
inline double timePythonLoop(benchmark::State& state, PythonTimes* times, const char* script, const std::string& path,
                             long* count) {
    const double seconds = runPythonLoop(script, path, count);
    if (seconds <= 0) {
        times->failure = "/usr/bin/python3 failed or printed something else";
        state.SkipWithError(times->failure.c_str());
        return -1;
    }
    times->add(seconds);
    return seconds;
}

// MB_s from the wall-clock time of all iterations; python_MB_s and x_python
// (our speed over Python's mean) once Python has run. When it has not, the
// label says why, so that a missing comparison is never mistaken for one
// that was made.
inline void reportAgainstPython(benchmark::State& state, std::size_t bytes, double totalSeconds,
                                const PythonTimes& python) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    double mean = totalSeconds / static_cast<double>(state.iterations());
    double ours = static_cast<double>(bytes) / 1e6 / mean;
    state.counters["MB_s"] = ours;
    const double pythonSeconds = python.mean();
    if (pythonSeconds > 0) {
        double pythonSpeed = static_cast<double>(bytes) / 1e6 / pythonSeconds;
        state.counters["python_MB_s"] = pythonSpeed;
        state.counters["x_python"] = ours / pythonSpeed;
        state.counters["python_runs"] = static_cast<double>(python.runs);
    } else if (!python.failure.empty()) {
        state.SetLabel("no Python comparison: " + python.failure);
    } else {
        state.SetLabel("no Python comparison: the Python benchmark did not run before this one");
    }
}

}  // namespace qvr::bench
