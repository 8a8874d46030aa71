// Small readers of report tree nodes shared by the engine's sources: a
// node's list, string list or text under a code, or NULL when the node has none of that
// type.
#pragma once

#include "core/attr.h"

namespace rqrc {

inline CRQcATTRL* listOf(const CRQcATTR* node, int code)
{
    CRQcATTRL* list = nullptr;
    return node != nullptr && node->GetCAL(code, &list) == 0 ? list : nullptr;
}

inline CRQcSTR* stringsOf(const CRQcATTR* node, int code)
{
    CRQcSTR* list = nullptr;
    return node != nullptr && node->GetCS(code, &list) == 0 ? list : nullptr;
}

inline const char16_t* textOf(const CRQcATTR* node, int code)
{
    const char16_t* text = nullptr;
    return node != nullptr && node->GetS(code, &text) == 0 ? text : nullptr;
}

}  // namespace rqrc
