// Fuzz target for the send date and time readers of the HylaFAX control
// (dispids 5 and 6), which take the sort list's "F日付" and "F時刻" texts.
//
// A refused text leaves no -a argument behind; an accepted one gives
// sendfax -a in its at(1) form only: "HH:MM" or "HH:MM Month D, YYYY",
// with a time of the day and a date of the calendar.
//
// Input: byte 0 bit 0 selects the reader (0 the date, 1 the time), bit 1
// whether the other one is set first to a fixed good value; the rest is
// the text, code-page bytes (no NUL).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/fax/hylafax_control.h"

namespace {

void Require(bool ok, const char* what) { fuzz::Require(ok, "fax_send_time_fuzz", what); }

bool LeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The -a value of the arguments, or NULL.
const std::string* AtValue(const std::vector<std::string>& args) {
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "-a") return &args[i + 1];
    return nullptr;
}

void CheckAt(const std::string& at) {
    int h = -1, m = -1, consumed = 0;
    Require(std::sscanf(at.c_str(), "%2d:%2d%n", &h, &m, &consumed) == 2 && consumed == 5, "no HH:MM first");
    Require(h >= 0 && h <= 23 && m >= 0 && m <= 59, "a time outside the day");
    if (at.size() == 5) return;
    static const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                          "July",    "August",   "September", "October", "November", "December"};
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    char month[16] = {};
    int day = 0, year = 0, end = 0;
    Require(std::sscanf(at.c_str() + 5, " %15[A-Za-z] %d, %d%n", month, &day, &year, &end) == 3 &&
                static_cast<std::size_t>(5 + end) == at.size(),
            "the date is not Month D, YYYY");
    int index = -1;
    for (int i = 0; i < 12; ++i)
        if (std::strcmp(month, kMonths[i]) == 0) index = i;
    Require(index >= 0, "no month name");
    Require(year >= 1970 && year <= 9999, "a year outside 1970 .. 9999");
    Require(day >= 1 && day <= kDays[index] + (index == 1 && LeapYear(year) ? 1 : 0), "a day the month lacks");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 256) return 0;
    const bool time = (data[0] & 1) != 0, other = (data[0] & 2) != 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (text.find('\0') != std::string::npos) return 0;
    qvr::fax::HylafaxControl::Options options;
    options.program = "/nonexistent/sendfax";
    options.printer = "FAX";
    options.timeoutSeconds = 1;
    qvr::fax::HylafaxControl control(options);
    using qvr::fax::FaxValue;
    if (other)
        Require(control.Invoke(time ? qvr::fax::kDispSetDate : qvr::fax::kDispSetTime,
                               {FaxValue::String(time ? "2024/05/01" : "10:00")})
                        .AsNumber() == 1,
                "a good value is refused");
    const FaxValue got = control.Invoke(time ? qvr::fax::kDispSetTime : qvr::fax::kDispSetDate, {FaxValue::String(text)});
    Require(got.kind == FaxValue::kBool, "no boolean answer");
    Require(got.number == 1 || !control.FailureText().empty(), "a refusal without a reason");
    const std::vector<std::string> args = control.Arguments("pages.pdf");
    const std::string* at = AtValue(args);
    if (got.number == 0 && !other) Require(at == nullptr, "a refused text still schedules");
    if (at != nullptr) CheckAt(*at);
    return 0;
}
