// CRQcDATE: formats date value texts by "%" format strings (Gregorian
// numbers, English month and weekday names, Japanese era names and era
// years, AM/PM in three scripts, full-width and kanji digits), over a
// process-wide era table that can be extended from an era file or an era
// text; and the engine's date-text parser.
//
// Format fields: '%', any modifiers, then one letter. "%%" is a percent sign;
// a '%' that reaches the end of the format without a letter ends the output
// there. Characters between '%' and the letter that are no modifier are
// passed over.
//
//   modifiers  1 2 3 4  digit form (the last one counts)
//              _        two-digit numbers padded with a blank, not '0'
//              o        short month, weekday and era names
//              j        kanji weekday, 午前/午後, kanji digits
//              J        formal kanji digits (壱 弐 参)
//              w        full-width ＡＭ/ＰＭ and digits
//              k        positional numerals (千 百 十 / 万 億 兆)
//              元       era year 1 written as 元
//   letters    @        the value text as given
//              y        year "%4d"; 2: last two digits; 3: last three;
//                       1: era year (-1 before the first era)
//              M d H m s  month, day, hour, minute, second: "%d"; 2: "%02d"
//              h        hour of the twelve-hour dial (0 .. 12)
//              p        AM/PM, ＡＭ/ＰＭ (w), 午前/午後 (j)
//              b        January .. December; o: Jan .. Dec
//              e        Sunday .. Saturday; o: Sun .. Sat; j: 日 .. 土
//              g        era name (明治); o: short name (明); 1: letter (M)
//
// Numbers are finally turned into numerals with rqcsNtoK: with k the
// positional modes (J 6, j 4, w 2), otherwise J 5, j 3, w 1; J wins over
// j and j over w.
//
// The era table is process-wide and unsynchronised (one thread): the four
// built-in eras 明治, 大正, 昭和, 平成 and at most 15 eras added after them.
// Every LoadEra and SetEra resets it to the built-ins first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class CRQcS;

// ---------------------------------------------------------------------------
// The date-text parser. It takes the place of the platform's Automation date
// parser, reading the forms found in data written in Japan, and knows no
// locale: the same text gives the same date whatever the process locale
// says. Accepted, with blanks (U+0020, tab) allowed before and after:
//
//   Y/M/D   Y-M-D           both separators the same
//   Y年M月D日
//   <era name>E年M月D日     平成31年4月30日, 令和元年5月1日 (元 is year 1)
//   <era letter>E/M/D   <era letter>E.M.D    R1/5/1, H31.4.30 (any case)
//   date time               at least one blank between, none needed after 日
//   time                    alone, on the zero date 1899/12/30
//
// where a time is H:N, H:N:S, H時N分 or H時N分S秒, with "AM" / "PM" (any
// case) or 午前 / 午後 before or after it (blanks between allowed); with
// such a word H is 0 .. 12 and 12 AM is midnight.
//
// Y is four ASCII digits, 100 .. 9999 (the range of OLE dates), or two:
// 00 .. 29 are 2000 .. 2029 and 30 .. 99 are 1930 .. 1999. Era names and
// letters are those of the live era table (so 令和 and R once an era text
// added them); E counts from 1 in the year of the era's start, and a date
// before that start (平成1年1月7日) is refused. M, D, E, H, N and S are
// one or two ASCII digits. M 1 .. 12; D 1 .. the length of the month in
// the Gregorian calendar (February 29 only in leap years: divisible by 4,
// centuries only when divisible by 400); H 0 .. 23; N and S 0 .. 59.
// Anything else is refused: other separators, signs, fractions of a
// second, full-width digits, names of months, years of one or three
// digits, 24:00, impossible dates such as 2019/02/29 or 2019/04/31.
struct RQcDateTime {
    int year = 1899;
    int month = 12;
    int day = 30;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// 1 when text is an accepted date-time text (*out then holds it), 0 when
// it is refused or NULL (*out unchanged). out may be NULL to check only.
int RQcParseDateTime(const char16_t* text, RQcDateTime* out);
// The same for code-page text.
int RQcParseDateTime(const char* ansi, RQcDateTime* out);

// Days since 1899/12/30 (negative before it) of a valid Gregorian date.
std::int64_t RQcDateSerial(int year, int month, int day);
// The OLE Automation date of dt: the day serial plus the time as a
// fraction of a day; before 1899/12/30 the fraction counts away from zero
// (-1.25 is 1899/12/29 06:00), as OLE dates are defined.
double RQcDateTimeToOle(const RQcDateTime& dt);
// Day of the week of a valid Gregorian date: 0 Sunday .. 6 Saturday.
int RQcDayOfWeek(int year, int month, int day);
// 1 when year/month/day is a date of the Gregorian calendar (any year).
int RQcIsValidDate(int year, int month, int day);

// ---------------------------------------------------------------------------
// One era of the era table. A start of 0 or less ends the table.
struct _RQcDATE_ERA_ {
    std::int32_t start;   // first day as yyyymmdd
    char16_t name[8];     // 明治 (at most 7 characters used)
    char16_t shortName[8];// 明
    char16_t letter[8];   // M
};

class CRQcDATE {
public:
    // Slots of the live era table, the built-ins and the most that may be
    // added after them.
    static constexpr int kEraSlots = 20;
    static constexpr int kBuiltinEras = 4;
    static constexpr int kMaxAddedEras = 15;
    // Characters of an era text that SetEra reads.
    static constexpr std::size_t kEraTextChars = 258;

    // The zero date (1899/12/30 00:00:00) and no value text.
    CRQcDATE();
    ~CRQcDATE() = default;
    CRQcDATE(const CRQcDATE&) = default;
    CRQcDATE& operator=(const CRQcDATE&) = default;

    // Formats the value text by format into dst. A value of exactly eight
    // ASCII digits is read as yyyymmdd. 0 with the formatted text (also
    // when an invalid field ended it early); 0 and an empty dst when the
    // parser refuses the value; -1 for a NULL argument (or dst capacity 0)
    // or when memory runs out. The buffer form cuts the text to cap - 1
    // units, never inside a surrogate pair.
    int GetFormatValue(const char16_t* format, const char16_t* value, CRQcS* dst);
    int GetFormatValue(const char16_t* format, const char16_t* value, char16_t* dst, std::size_t cap);

    // Expands the one field at field (its '%') onto out; returns the first
    // character after the field, or NULL when no letter ends it.
    const char16_t* Get(const char16_t* field, std::u16string& out) const;
    // Era year of the current date: its year minus the era's start year
    // plus 1; -1 before the first era.
    int GetEra() const;
    // Era name of the current date: form 0 the name, 1 the short name, 2
    // the letter; "" before the first era.
    const char16_t* GetEraName(int form) const;
    // English month name (month 1 .. 12; "" otherwise); short: Jan .. Dec.
    static const char16_t* GetMonthName(int month, int shortForm);
    // Weekday of the current date: form 0 Sunday .., 1 Sun .., 2 日 ...
    const char16_t* GetWeek(int form) const;

    // The current date and time and its OLE date.
    const RQcDateTime& GetDateTime() const { return m_parts; }
    double GetOleDate() const { return m_date; }
    // 0 when the last value text was accepted (or none was given yet), 1
    // when the parser refused it (the date then stays as it was).
    int GetStatus() const { return m_status; }

    // Era table. LoadEra reads an era file (UTF-16 path; NULL or empty:
    // the default era file, the folder of the registry value
    // HKEY_LOCAL_MACHINE "SOFTWARE\\Microsoft\\Windows\\CurrentVersion"
    // "ProgramFilesDir" followed by
    // "KALVENTO DESIGN\\Common Files\\qvr_era.txt"). SetEra reads an era
    // text in which ';' stands for a line break (its first kEraTextChars
    // characters; NULL or empty: the default era file). Both reset the
    // table to the built-ins, then replace it from the era text: 1 when
    // replaced, 0 otherwise.
    //
    // An era text is CSV: the first record's first field is "[QVR_ERA]"
    // (any case); every further record of at least four fields is name,
    // short name, letter, start date (a text the date parser accepts).
    // Names are cut to 7 characters. A start not later than the slot before
    // skips the record; a start the parser refuses abandons the load (0);
    // reading stops when 15 eras have been added.
    static int LoadEra(const char16_t* path);
    static int SetEra(const char16_t* eraText);
    // The live table: kEraSlots entries, ended by the first start <= 0.
    static const _RQcDATE_ERA_* GetEraTable();
    // The built-in eras (kBuiltinEras entries).
    static const _RQcDATE_ERA_* GetBuiltinEras();

    // The current local time as "%d/%d/%d %d:%d:%d" (year, month, day,
    // hour, minute, second, no leading zeros) in code-page text or UTF-16;
    // returns 0.
    static int GetNowTime(std::string& out);
    static int GetNowTime(CRQcS& out);

private:
    int Format(const char16_t* format, const char16_t* value, std::u16string& out);
    // Era slot of the current date, -1 before the first era.
    int EraIndex() const;

    double m_date = 0;                 // OLE date of the parsed value
    int m_status = 0;                  // 0 valid, 1 invalid (the last value was refused)
    const char16_t* m_value = nullptr; // the caller's value text (not owned)
    RQcDateTime m_parts;               // m_date broken down
};

// Install step: stores folder as the registry value HKEY_LOCAL_MACHINE
// "SOFTWARE\\Microsoft\\Windows\\CurrentVersion" "ProgramFilesDir", so that
// the default era file is looked for below folder. Storing the same value
// again changes nothing. 1 when stored, 0 for a NULL or empty folder or a
// registry failure.
int RQcSetProgramFilesDir(const char16_t* folder);
