// Small helpers shared by the item drawing sources (item_*.cpp).
#pragma once

#include <algorithm>
#include <cmath>
#include <string>

#include "core/attr.h"
#include "engine/report_codes.h"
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

// Positions and extents in 0.01 mm come from report files: they are held
// to +-2^28 (over 2 km), so that the sums of a few of them that place a
// unit or an item stay inside int.
constexpr long long kCoordLimit = 1LL << 28;

inline int coord(long long value)
{
    return static_cast<int>(std::clamp(value, -kCoordLimit, kCoordLimit));
}

// A stretched position or extent, rounded up as (int)(value + 0.999999)
// rounds it, held to the same range.
inline int stretchedCoord(double value)
{
    if (std::isnan(value))
        return 0;
    return coord(static_cast<long long>(std::clamp(value + 0.999999, double(-kCoordLimit), double(kCoordLimit))));
}

// The integer under code held to the coordinate range, or fallback.
inline int coordOr(const CRQcATTR* node, int code, int fallback)
{
    return coord(static_cast<long long>(intOr(node, code, fallback)));
}

// The rectangle of an item (0x15001 to 0x15004) moved by (x, y).
inline RECT itemRect(const CRQcATTR* item, int x, int y)
{
    const int left = coord(static_cast<long long>(x) + coordOr(item, RQRC_ITEM_X, 0));
    const int top = coord(static_cast<long long>(y) + coordOr(item, RQRC_ITEM_Y, 0));
    return RECT{left, top, coord(static_cast<long long>(left) + coordOr(item, RQRC_ITEM_WIDTH, 0)),
                coord(static_cast<long long>(top) + coordOr(item, RQRC_ITEM_HEIGHT, 0))};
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
