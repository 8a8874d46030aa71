// What the database tests share besides their databases: the system code
// page set to CP932 before anything converts text, and the helpers that
// turn the holders' results into plain values to compare.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/string_list.h"
#include "core/var_array.h"
#include "platform/text/codepage.h"

// Set when the test program starts, before the code page is first used
// (each test program is one file: an object of its own there).
static const bool kCodePageSet = (setenv("QVR_CODEPAGE", "CP932", 1), true);

namespace qvr::dbtest {

// UTF-16 text in the system code page.
inline std::string cp(std::u16string_view s) { return qvr::systemCodePage().encode(s); }

// The strings of a list, "(null)" for a null entry.
inline std::vector<std::u16string> list(const CRQcSTR& s) {
    std::vector<std::u16string> out;
    for (int i = 0; i < s.GetCount(); ++i) out.push_back(s.Get(i) ? s.Get(i) : u"(null)");
    return out;
}

// The 32-bit integers of an array.
inline std::vector<int> ints(const CRQcVAR& v) {
    std::vector<int> out;
    for (int i = 0; i < v.GetCount(); ++i) {
        std::int32_t x;
        std::memcpy(&x, v.Get(i), sizeof x);
        out.push_back(x);
    }
    return out;
}

}  // namespace qvr::dbtest
