// Small helpers shared by the item drawing sources (item_*.cpp).
#pragma once

#include "core/attr.h"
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

}  // namespace rqrc
