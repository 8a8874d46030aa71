// The date-text parser and the calendar arithmetic behind CRQcDATE. The
// accepted forms are listed in core/date.h; this file reads them with its
// own scanner, so no locale setting can change a result.
#include <string>

#include "core/date.h"
#include "platform/text/codepage.h"

namespace {

bool isBlank(char16_t c) { return c == u' ' || c == u'\t'; }
bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
char16_t upperAscii(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

// Reads a run of ASCII digits at p (p advances); false when there is none
// or it is longer than maxDigits. *digits receives the length of the run.
bool readRun(const char16_t*& p, int maxDigits, int* value, int* digits = nullptr) {
    int n = 0;
    int v = 0;
    while (isDigit(p[n])) {
        if (n == maxDigits) return false;
        v = v * 10 + (p[n] - u'0');
        ++n;
    }
    if (n == 0) return false;
    p += n;
    *value = v;
    if (digits) *digits = n;
    return true;
}

// One or two digits at p.
bool readSmall(const char16_t*& p, int* value) { return readRun(p, 2, value); }

void skipBlanks(const char16_t*& p) {
    while (isBlank(*p)) ++p;
}

// True when p starts with word (ASCII letters compared without case); p
// then moves past it.
bool take(const char16_t*& p, const char16_t* word, bool foldCase = false) {
    if (!word[0]) return false;
    std::size_t n = 0;
    for (; word[n]; ++n) {
        if (!p[n]) return false;
        if (foldCase ? upperAscii(p[n]) != upperAscii(word[n]) : p[n] != word[n]) return false;
    }
    p += n;
    return true;
}

// "AM" / "PM" (any case) or 午前 / 午後 at p: 0 morning, 1 afternoon, -1
// none (p stays).
int readMeridiem(const char16_t*& p) {
    if (take(p, u"AM", true) || take(p, u"午前")) return 0;
    if (take(p, u"PM", true) || take(p, u"午後")) return 1;
    return -1;
}

// H:N, H:N:S, H時N分 or H時N分S秒 at p, with an optional AM/PM word
// before or after it. With the word the hour is one on the twelve-hour
// dial (0 .. 12; 12 AM is midnight, 12 PM noon).
bool readTime(const char16_t*& p, RQcDateTime* dt) {
    int meridiem = readMeridiem(p);
    if (meridiem >= 0) skipBlanks(p);
    int h = 0, n = 0, s = 0;
    if (!readSmall(p, &h)) return false;
    if (*p == u':') {
        ++p;
        if (!readSmall(p, &n)) return false;
        if (*p == u':') {
            ++p;
            if (!readSmall(p, &s)) return false;
        }
    } else if (*p == u'時') {
        ++p;
        if (!readSmall(p, &n) || *p != u'分') return false;
        ++p;
        if (isDigit(*p)) {
            if (!readSmall(p, &s) || *p != u'秒') return false;
            ++p;
        }
    } else {
        return false;
    }
    if (meridiem < 0) {
        const char16_t* q = p;
        skipBlanks(q);
        meridiem = readMeridiem(q);
        if (meridiem >= 0) p = q;
    }
    if (meridiem >= 0) {
        if (h > 12) return false;
        if (meridiem == 0 && h == 12) h = 0;
        if (meridiem == 1 && h < 12) h += 12;
    }
    if (h > 23 || n > 59 || s > 59) return false;
    dt->hour = h;
    dt->minute = n;
    dt->second = s;
    return true;
}

// A Gregorian year of two digits: 00 .. 29 are 2000 .. 2029, 30 .. 99 are
// 1930 .. 1999. Four digits are the year itself; any other length fails.
bool gregorianYear(int value, int digits, int* year) {
    if (digits == 2) *year = value < 30 ? 2000 + value : 1900 + value;
    else if (digits == 4) *year = value;
    else return false;
    return *year >= 100;
}

// M<sep>D (sep given) or M月D日 (sep 0) at p.
bool readMonthDay(const char16_t*& p, char16_t sep, int* m, int* d) {
    if (!readSmall(p, m)) return false;
    if (sep) {
        if (*p != sep) return false;
        ++p;
        return readSmall(p, d);
    }
    if (*p != u'月') return false;
    ++p;
    if (!readSmall(p, d) || *p != u'日') return false;
    ++p;
    return true;
}

// An era of the live table named at p by its name (kanji forms) or its
// letter (numeric forms, without case); p moves past it. -1 when none.
int readEra(const char16_t*& p, bool byLetter) {
    const _RQcDATE_ERA_* table = CRQcDATE::GetEraTable();
    for (int i = 0; i < CRQcDATE::kEraSlots && table[i].start > 0; ++i) {
        if (byLetter ? take(p, table[i].letter, true) : take(p, table[i].name)) return i;
    }
    return -1;
}

// The date at p, in any of the date forms; *kanji tells whether it ended
// with 日 (a time may then follow without a blank).
bool readDate(const char16_t*& p, RQcDateTime* dt, bool* kanji) {
    int y = 0, m = 0, d = 0;
    std::int32_t notBefore = 0;
    if (isDigit(*p)) {
        int value = 0, digits = 0;
        if (!readRun(p, 4, &value, &digits) || !gregorianYear(value, digits, &y)) return false;
        char16_t sep = *p;
        if (sep == u'年') sep = 0;
        else if (sep != u'/' && sep != u'-') return false;
        ++p;
        if (!readMonthDay(p, sep, &m, &d)) return false;
        *kanji = sep == 0;
    } else {
        // An era date: 平成31年4月30日, 令和元年5月1日, R1/5/1, H31.4.30.
        const char16_t* q = p;
        int era = readEra(q, false);
        bool byLetter = era < 0;
        if (byLetter) era = readEra(q, true);
        if (era < 0) return false;
        int n = 0;
        char16_t sep = 0;
        if (!byLetter && *q == u'元') {
            n = 1;
            ++q;
        } else if (!readSmall(q, &n) || n < 1) {
            return false;
        }
        if (byLetter) {
            sep = *q;
            if (sep != u'/' && sep != u'.') return false;
        } else if (*q != u'年') {
            return false;
        }
        ++q;
        if (!readMonthDay(q, sep, &m, &d)) return false;
        notBefore = CRQcDATE::GetEraTable()[era].start;
        y = notBefore / 10000 + n - 1;
        *kanji = !byLetter;
        p = q;
    }
    if (y > 9999 || !RQcIsValidDate(y, m, d)) return false;
    // An era year counts from the era's first day: 平成1年1月7日 is no day.
    if (y * 10000 + m * 100 + d < notBefore) return false;
    dt->year = y;
    dt->month = m;
    dt->day = d;
    return true;
}

// Days from 1970-01-01 of a proleptic Gregorian date (H. Hinnant's
// days_from_civil).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

}  // namespace

int RQcIsValidDate(int year, int month, int day) {
    if (month < 1 || month > 12 || day < 1) return 0;
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int last = kDays[month - 1];
    if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) last = 29;
    return day <= last ? 1 : 0;
}

std::int64_t RQcDateSerial(int year, int month, int day) {
    return daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) -
           daysFromCivil(1899, 12, 30);
}

double RQcDateTimeToOle(const RQcDateTime& dt) {
    const double days = static_cast<double>(RQcDateSerial(dt.year, dt.month, dt.day));
    const double fraction = (dt.hour * 3600.0 + dt.minute * 60.0 + dt.second) / 86400.0;
    return days >= 0 ? days + fraction : days - fraction;
}

int RQcDayOfWeek(int year, int month, int day) {
    // 1970-01-01 was a Thursday.
    std::int64_t w = (daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) + 4) % 7;
    if (w < 0) w += 7;
    return static_cast<int>(w);
}

int RQcParseDateTime(const char16_t* text, RQcDateTime* out) {
    if (!text) return 0;
    RQcDateTime dt;
    const char16_t* p = text;
    skipBlanks(p);

    bool kanji = false;
    const char16_t* q = p;
    if (readDate(q, &dt, &kanji)) {
        p = q;
        // A time follows the date after blanks, or straight after 日.
        const char16_t* t = p;
        skipBlanks(t);
        if (*t && (t != p || kanji)) {
            if (!readTime(t, &dt)) return 0;
            p = t;
        }
    } else {
        dt = RQcDateTime();
        if (!readTime(p, &dt)) return 0;
    }
    skipBlanks(p);
    if (*p) return 0;
    if (out) *out = dt;
    return 1;
}

int RQcParseDateTime(const char* ansi, RQcDateTime* out) {
    if (!ansi) return 0;
    const std::u16string text = qvr::systemCodePage().decode(ansi);
    return RQcParseDateTime(text.c_str(), out);
}
