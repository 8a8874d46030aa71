// Small helpers shared by the item drawing sources (item_*.cpp).
#pragma once

#include <string>

#include "core/attr.h"
#include "platform/text/codepage.h"
#include "platform/text/u16string.h"
#include "platform/types/win_types.h"

namespace rqrc {

// The integer under code, or fallback when the node has none.
inline int intOr(const CRQcATTR* node, int code, int fallback)
{
    int value = 0;
    return node != nullptr && node->GetI(code, &value) == 0 ? value : fallback;
}

// rect with left <= right and top <= bottom.
inline RECT normalized(const RECT& rect)
{
    RECT r = rect;
    if (r.left > r.right) {
        const auto t = r.left;
        r.left = r.right;
        r.right = t;
    }
    if (r.top > r.bottom) {
        const auto t = r.top;
        r.top = r.bottom;
        r.bottom = t;
    }
    return r;
}

// Element i of a list of item pointers (an item list or a list of
// collected items), or NULL.
inline CRQcATTR* itemAt(const CRQcVAR* list, int i)
{
    auto* slot = static_cast<CRQcATTR**>(list->Get(i));
    return slot != nullptr ? *slot : nullptr;
}

// Code-page text of a UTF-16 string ("" for NULL).
inline std::string ansiOf(const char16_t* text)
{
    return text != nullptr ? qvr::systemCodePage().encode(std::u16string_view(text, qvr::u16len(text)))
                           : std::string();
}

}  // namespace rqrc
