// The system code page ("ANSI"): CP932 unless QVR_CODEPAGE names another
// iconv code page. Conversions follow MultiByteToWideChar and
// WideCharToMultiByte: characters the code page cannot hold become its
// default character '?', and a flag tells when that happened. Conversions
// go through tables and never call iconv. CP932's tables are built in (the
// build makes them from iconv); another page's are built from iconv once,
// at its first use.
//
// Two kinds of page exist:
// - single- and double-byte pages (CP932, CP1252, CP936, ...): a byte is
//   either a character of its own or the lead byte of a two-byte
//   character. For CP932 the tables follow the Windows code page 932
//   table (also where glibc's table differs from it).
// - UTF-8: characters of one to four bytes; there are no lead bytes in the
//   double-byte sense (isLeadByte is false for every byte, as on Windows).
//   Code that steps through code-page text character by character uses
//   charLength, which works for both kinds.
// Pages whose characters take more than two bytes other than UTF-8
// (EUC-JP's three-byte codes, GB18030, stateful pages such as
// ISO-2022-JP, UTF-16) are not supported.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qvr {

class CodePage {
public:
    virtual ~CodePage() = default;

    // The iconv name of the code page ("CP932").
    virtual const char* name() const = 0;
    // Largest number of bytes one UTF-16 unit (or surrogate pair) takes:
    // 1 for single-byte pages, 2 for double-byte pages, 4 for UTF-8.
    virtual int maxCharBytes() const = 0;
    // True when b starts a two-byte character (never for UTF-8).
    virtual bool isLeadByte(unsigned char b) const = 0;
    // Number of bytes (1 to 4) toUtf16 takes for the character that starts
    // at s, of the len bytes available; 0 when len is 0. An invalid
    // sequence counts as the bytes that become one default character.
    virtual std::size_t charLength(const char* s, std::size_t len) const = 0;
    // The character undefined or invalid byte sequences decode to: U+30FB
    // for CP932, U+FFFD for UTF-8, U+003F for other pages.
    virtual char16_t defaultUnicodeChar() const = 0;
    char defaultChar() const { return '?'; }

    // Code-page bytes to UTF-16. src of srcLen bytes (a NUL is converted
    // like any byte; pass the length without it for plain text). Writes at
    // most dstCap units and returns the number the whole conversion needs;
    // with dst NULL only measures. Output stops at the first character that
    // does not fit whole (a surrogate pair is never split).
    // An undefined byte, or a lead byte without a valid trail byte, becomes
    // defaultUnicodeChar(); a lead byte followed by a byte from the trail
    // range that still forms no character takes both bytes into one
    // default character, while a byte outside the trail range (a control
    // character, a digit, a NUL) is left to be converted on its own; a lead
    // byte at the very end becomes one default character as well. In UTF-8
    // every maximal invalid part of a sequence becomes one U+FFFD.
    virtual std::size_t toUtf16(const char* src, std::size_t srcLen, char16_t* dst, std::size_t dstCap) const = 0;
    // UTF-16 to code-page bytes. Unmappable units (and lone surrogates)
    // become '?' and set *usedDefault when given (it is cleared first); a
    // surrogate pair the page cannot hold becomes a single '?'. Returns the
    // number of bytes the whole conversion needs, with dst NULL only
    // measures; output stops at the first character that does not fit
    // whole (a double-byte character is never split at dstCap).
    virtual std::size_t fromUtf16(const char16_t* src, std::size_t srcLen, char* dst, std::size_t dstCap,
                                  bool* usedDefault = nullptr) const = 0;

    // Convenience forms.
    std::u16string decode(std::string_view bytes) const;
    std::string encode(std::u16string_view text, bool* usedDefault = nullptr) const;
};

// The process's system code page (built on first call; never freed). When
// QVR_CODEPAGE names a page that cannot be used, a warning goes to stderr
// and CP932 is used.
const CodePage& systemCodePage();
// A code page by iconv name ("UTF-8" and its spellings give the UTF-8
// page); NULL when iconv does not know it or it is not one of the kinds
// above. Pages are cached for the life of the process.
const CodePage* codePageByName(const char* name);

// UTF-8 <-> UTF-16 (for calls into the operating system and Qt). Invalid
// UTF-8 and lone surrogates become U+FFFD.
std::string utf16ToUtf8(std::u16string_view text);
std::u16string utf8ToUtf16(std::string_view bytes);
// System code page <-> UTF-8, through UTF-16.
std::string ansiToUtf8(std::string_view ansi);
std::string utf8ToAnsi(std::string_view utf8);

}  // namespace qvr
