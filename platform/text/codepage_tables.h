// The conversion tables of a single- or double-byte code page, as the
// code-page layer uses them (codepage.h). They are made from iconv: at run
// time for a page QVR_CODEPAGE names, and once during the build for CP932,
// whose tables the platform library carries built in, so that the default
// page is ready without any iconv call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qvr {

// The tables of a page, wherever they are stored.
// - units: the characters of the single bytes (a lead byte's entry is the
//   default character), then one row of 256 per lead byte, indexed by the
//   second byte (undefined pairs and bytes that are no trail bytes hold the
//   default character).
// - info: for each byte where its character is found in units: its own
//   entry, or the start of its row together with kCodePageLead.
// - trail: 1 for the bytes that may follow a lead byte (a lead byte
//   followed by one of them makes one character), else 0.
// - enc: per UTF-16 unit (65536 entries) its bytes as they lie in memory
//   (the second is 0 for a one-byte character) in the low 16 bits and
//   their number above; 0 for units the page cannot hold.
struct CodePageTableView {
    int maxBytes;            // 1 or 2
    char16_t defaultUnit;    // what undefined sequences decode to
    const std::uint32_t* info;
    const std::uint8_t* trail;
    const char16_t* units;
    std::size_t unitCount;
    const std::uint32_t* enc;
};

constexpr std::uint32_t kCodePageLead = 1u << 24;
constexpr std::uint32_t kCodePageBase = kCodePageLead - 1;
constexpr std::size_t kCodePageEncodeEntries = 65536;

// Tables that own their storage.
struct CodePageTables {
    int maxBytes = 1;
    char16_t defaultUnit = u'?';
    std::uint32_t info[256] = {};
    std::uint8_t trail[256] = {};
    std::vector<char16_t> units;
    std::vector<std::uint32_t> enc;

    CodePageTableView view() const
    {
        return {maxBytes, defaultUnit, info, trail, units.data(), units.size(), enc.data()};
    }
};

// True for the names of CP932 (upper case, without an iconv "//" suffix).
bool isCp932CodePageName(const char* normalizedName);

// Makes the tables of the iconv page name. normalizedName is name in upper
// case without an iconv "//" suffix (CP932 and its other names get the
// corrections that make it the Windows table). False when iconv does not
// know the page or it is not a single- or double-byte page.
bool buildCodePageTables(const char* name, const char* normalizedName, CodePageTables& out);

// CP932's tables as the build made them with buildCodePageTables.
extern const CodePageTableView kBuiltinCp932Tables;

}  // namespace qvr
