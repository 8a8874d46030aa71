// Reading the run settings (engine/command_codes.h) in the printing code.
#pragma once

#include "core/attr.h"

namespace qvr::printing {

// The integer setting, or absent when it is not there.
inline int settingInt(const CRQcATTR* settings, int code, int absent) {
    int v = 0;
    return settings != nullptr && settings->GetI(code, &v) == 0 ? v : absent;
}

// The text setting, or NULL when it is absent or empty.
inline const char16_t* settingText(const CRQcATTR* settings, int code) {
    const char16_t* s = nullptr;
    if (settings == nullptr || settings->GetS(code, &s) != 0 || s == nullptr || *s == 0) return nullptr;
    return s;
}

// Whether the setting is there at all (as an integer or a text).
inline bool hasSetting(const CRQcATTR* settings, int code) {
    int v = 0;
    const char16_t* s = nullptr;
    return settings != nullptr && (settings->GetI(code, &v) == 0 || settings->GetS(code, &s) == 0);
}

}  // namespace qvr::printing
