// Fuzz target for the date reader every date field goes through
// (RQcParseDateTime) and the date formatter over it (CRQcDATE).
//
// A text the reader accepts must give a date of the calendar and a time of
// the day; the same date written plainly ("YYYY/MM/DD HH:MM:SS") must read
// back to the same parts; a text of ASCII only must read alike as code-page
// text; and the formatter must write the parts it read, and the weekday
// Sakamoto's rule gives. Any format over any value must come back whole in
// a text object and cut, never inside a surrogate pair, in a buffer.
//
// Input: byte 0 bit 0 selects the mode, the other bits a buffer size;
//   mode 0  the rest is the date text (UTF-16LE units)
//   mode 1  the rest is a format and a value (UTF-16LE, ended by unit 0)
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/date.h"
#include "core/owned_string.h"
#include "fuzz/fuzz_support.h"
#include "platform/text/codepage.h"
#include "platform/text/u16format.h"

namespace {

void Require(bool ok, const char* what) { fuzz::Require(ok, "date_fuzz", what); }

// 0 Sunday .. 6 Saturday (Tomohiko Sakamoto's rule).
int Weekday(int y, int m, int d) {
    static const int t[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    if (m < 3) y -= 1;
    return (y + y / 4 - y / 100 + y / 400 + t[m - 1] + d) % 7;
}

bool EightDigits(const std::u16string& s) {
    if (s.size() != 8) return false;
    for (char16_t c : s)
        if (c < u'0' || c > u'9') return false;
    return true;
}

void CheckText(const std::u16string& text) {
    RQcDateTime dt;
    dt.year = -1;
    const int ok = RQcParseDateTime(text.c_str(), &dt);
    Require(ok == 0 || ok == 1, "reader result");
    Require(RQcParseDateTime(text.c_str(), nullptr) == ok, "checking only answers differently");

    bool ascii = true;
    for (char16_t c : text) ascii = ascii && c < 0x80;
    if (ascii) {
        const std::string bytes(text.begin(), text.end());
        RQcDateTime other;
        Require(RQcParseDateTime(bytes.c_str(), &other) == ok, "code-page text reads differently");
        if (ok) {
            Require(other.year == dt.year && other.month == dt.month && other.day == dt.day && other.hour == dt.hour &&
                        other.minute == dt.minute && other.second == dt.second,
                    "code-page text gives another date");
        }
    }
    if (!ok) {
        Require(dt.year == -1, "a refused text changed the date");
        return;
    }
    Require(dt.year >= 100 && dt.year <= 9999, "year outside 100 .. 9999");
    Require(RQcIsValidDate(dt.year, dt.month, dt.day) == 1, "a date the calendar does not have");
    Require(dt.hour >= 0 && dt.hour <= 23 && dt.minute >= 0 && dt.minute <= 59 && dt.second >= 0 && dt.second <= 59,
            "a time outside the day");

    char plain[64];
    std::snprintf(plain, sizeof plain, "%04d/%02d/%02d %02d:%02d:%02d", dt.year, dt.month, dt.day, dt.hour, dt.minute,
                  dt.second);
    RQcDateTime back;
    Require(RQcParseDateTime(qvr::utf8ToUtf16(plain).c_str(), &back) == 1, "the plain form is refused");
    Require(back.year == dt.year && back.month == dt.month && back.day == dt.day && back.hour == dt.hour &&
                back.minute == dt.minute && back.second == dt.second,
            "the plain form reads back differently");

    // Eight digits are read as yyyymmdd before the reader sees them.
    if (EightDigits(text)) return;
    static const char* const kWeek[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    char want[96];
    std::snprintf(want, sizeof want, "%4d|%02d|%02d|%02d|%02d|%02d|%d|%s", dt.year, dt.month, dt.day, dt.hour, dt.minute,
                  dt.second, dt.hour % 12 == 0 && dt.hour != 0 ? 12 : dt.hour % 12, kWeek[Weekday(dt.year, dt.month, dt.day)]);
    CRQcDATE date;
    CRQcS got;
    Require(date.GetFormatValue(u"%y|%2M|%2d|%2H|%2m|%2s|%h|%e", text.c_str(), &got) == 0, "formatting failed");
    Require(date.GetStatus() == 0, "an accepted text counts as refused");
    Require(got.GetS() && qvr::utf8ToUtf16(want) == got.GetS(), "the formatter writes other parts than the reader read");
}

void CheckFormat(const std::u16string& format, const std::u16string& value, std::size_t cap) {
    CRQcDATE date;
    CRQcS whole;
    const int r = date.GetFormatValue(format.c_str(), value.c_str(), &whole);
    Require(r == 0 || r == -1, "format result");
    if (r != 0) return;
    const std::u16string full = whole.GetS() ? whole.GetS() : u"";
    if (date.GetStatus() == 1) Require(full.empty(), "a refused value gave text");

    std::u16string buffer(cap, u'\xFFFF');
    Require(date.GetFormatValue(format.c_str(), value.c_str(), buffer.data(), cap) == 0, "buffer form failed");
    const std::u16string cut(buffer.c_str());
    Require(cut.size() < cap, "the buffer form overran its size");
    Require(full.compare(0, cut.size(), cut) == 0, "the buffer form is no prefix of the whole text");
    if (cut.size() < full.size()) {
        Require(cut.size() + 2 >= cap, "the buffer form cut more than it had to");
        const char16_t last = cut.empty() ? 0 : cut.back(), next = full[cut.size()];
        Require(!(last >= 0xD800 && last <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF), "a cut inside a surrogate pair");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 4096) return 0;
    const unsigned mode = data[0] & 1;
    const std::size_t cap = 1 + (data[0] >> 1);
    if (mode == 0) {
        CheckText(fuzz::Units(data + 1, size - 1));
    } else {
        std::size_t used = 0;
        const std::u16string format = fuzz::Units(data + 1, size - 1, &used);
        const std::u16string value = fuzz::Units(data + 1 + used, size - 1 - used);
        CheckFormat(format, value, cap);
    }
    return 0;
}
