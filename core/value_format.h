// CRQcVAL: formats value texts by the format strings of the report
// designer, and converts lengths between text with a unit and 0.01 mm.
//
// A format holds specs introduced by '%' ("%%" is a percent sign). The kind
// of its first spec decides how the whole format is used:
//   '#'  number format: up to four sections separated by ';' (read as one
//        CSV record, the quotation mark quoting), used for positive, zero,
//        negative and missing values. A number spec is '%', modifiers, '#':
//          1 or 2 digits    width of the integer part (at most 30)
//          '0'              (first one, not inside a run of digits) fill
//                           the width with zeros instead of blanks
//          '.' 1 or 2 digits  decimals (at most 20); '.' alone: up to six,
//                           as many as needed
//          3+ digits        the number spec writes nothing
//          ','              thousands separators
//          '>' / '<'        round up / cut instead of rounding half away
//                           from zero (the last one given counts)
//          ' ' / '_'        trailing zeros of the decimals become blanks /
//                           are dropped
//          'w' 'j' 'J'      full-width, kanji, formal kanji digits
//          'k'              positional kanji numerals of the integer part
//        "%@" in a number section writes the value text as it is.
//   '@'  string format: "%[start][-length]@" copies part of the value text
//        (start is 1-based; no length: to the end).
//   date letters (H M d e g h m p s y), or no spec at all: date format.
//
// The digits are those of the value plus an addend (half of the last kept
// place; 0.9 of it with '>', nothing with '<'; with the value's sign)
// printed fixed-point with six decimals (one more than asked from six
// decimals on) and cut to the places shown. So a total carrying float
// noise prints as meant: thirty times 0.1 (2.9999999999999996) is 3 even
// with '<', and 2.4999999 rounded to a whole number is 3. '.' alone shows
// the value's own six-place print without trailing zeros.
//
// Results live in the object's buffer of kResultChars units (made on first
// use) and stay valid until the next call on the same object; a longer
// result is cut after kResultChars - 1 units (never inside a surrogate
// pair). Numbers are read and written in the C locale only.
#pragma once

#include <cstddef>

#include "core/date.h"
#include "core/string_list.h"

class CRQcVAL {
public:
    // Kinds of a format (IsFormatType).
    enum : int {
        kFormatNone = 0,
        kFormatString = 1,
        kFormatNumber = 2,
        kFormatDate = 3,
    };
    // Length units.
    enum : int {
        kUnitMm = 0,
        kUnitCm = 1,
        kUnitPt = 2,
        kUnitInch = 3,
    };
    // The result buffer in UTF-16 units, the NUL included.
    static constexpr int kResultChars = 4096;
    // Room that ItoA needs for any value, the NUL included.
    static constexpr std::size_t kItoAChars = 32;

    CRQcVAL();
    ~CRQcVAL();
    CRQcVAL(const CRQcVAL&) = delete;
    CRQcVAL& operator=(const CRQcVAL&) = delete;

    // The value text formatted by the format of the kind IsFormatType
    // finds (number: FormatN; date: FormatD; otherwise FormatS). NULL for a
    // NULL or empty format, when the result buffer cannot be made, or when
    // the date formatter fails.
    const char16_t* Format(const char16_t* format, const char16_t* value);
    // The kind of the first spec of format: kFormatNone for NULL; after the
    // first '%' that does not start "%%", the first of '#' (number), '@'
    // (string) or a date letter decides; a spec without one, and a format
    // without any '%', count as date.
    static int IsFormatType(const char16_t* format);
    // String format; a NULL value counts as empty.
    const char16_t* FormatS(const char16_t* format, const char16_t* value);
    // Date format: CRQcDATE's text (empty for a value its parser refuses);
    // NULL when it reports a failure.
    const char16_t* FormatD(const char16_t* format, const char16_t* value);
    // Number format; the value is read with rqatoi (a missing or
    // non-numeric value is the no-value double).
    const char16_t* FormatN(const char16_t* format, const char16_t* value);

    // A length text in 0.01 mm: a decimal number, optionally blanks and a
    // unit letter ('m'/'M' mm, 'c'/'C' cm, 'p' pt, 'i' inch); without a
    // known letter the default unit (0 .. 3) counts. 0 for NULL, when no
    // number starts the text, or for a default unit outside 0 .. 3 when it
    // is needed. Rounded half away from zero; saturates at the int range.
    static int AtoI(const char16_t* text, int defaultUnit);
    static int AtoI(const char* text, int defaultUnit);
    // A length in 0.01 mm as text: mm and cm with two decimals, pt with one
    // (one trailing '0' dropped), then a blank and "mm", "cm" or "pt". dst
    // holds cap units (kItoAChars is always enough). 0; -1 for a unit other
    // than 0 .. 2, a NULL dst or a text that does not fit (dst then holds
    // "" when cap > 0).
    static int ItoA(int value, char16_t* dst, std::size_t cap, int unit);
    static int ItoA(int value, char* dst, std::size_t cap, int unit);

private:
    char16_t* ResultBuffer();

    CRQcDATE m_date;               // formats the date formats
    char16_t* m_result = nullptr;  // kResultChars units, made on first use
    CRQcSTR m_sections;            // sections of the current number format
};
