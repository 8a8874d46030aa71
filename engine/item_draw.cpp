// Item drawing: item lists at an origin, one item by its kind, the text an
// item shows and the display condition of an item or unit. Images, charts
// and fixed images are in item_images.cpp, collected cells in
// item_collect.cpp, barcodes, OLE items and drawing libraries in
// item_library.cpp.
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "core/calc.h"
#include "core/error_record.h"
#include "engine/item_common.h"
#include "engine/report.h"
#include "engine/report_calc.h"
#include "engine/tree_access.h"
#include "platform/text/u16string.h"
#include "render/dc.h"

namespace {

// Characters of the item text and collect buffers, the terminator included.
constexpr std::size_t kItemTextChars = 4096;

// Figure types drawn on the normalized rectangle.
enum : int {
    kFigureRect = 1,
    kFigureRound = 2,
    kFigureEllipse = 3,
    kShapeFirst = 0x10001,
    kShapeLast = 0x10008,
    kSectorFirst = 0x20001,
    kSectorLast = 0x20009,
};

// Text sources (0x15005).
enum : int {
    kSourceFixed = 1,
    kSourceField = 2,
    kSourceExpression = 3,
};

// A number as "%f" prints it (C locale), with trailing zeros and then a
// trailing '.' removed: 12.5 for 12.500000, 3 for 3.000000.
void numberText(double value, char16_t* out, std::size_t cap)
{
    char digits[400];
    const auto res = std::to_chars(digits, digits + sizeof digits - 1, value, std::chars_format::fixed, 6);
    std::size_t n = res.ec == std::errc() ? static_cast<std::size_t>(res.ptr - digits) : 0;
    if (std::memchr(digits, '.', n) != nullptr) {
        while (n > 0 && digits[n - 1] == '0')
            --n;
        if (n > 0 && digits[n - 1] == '.')
            --n;
    }
    if (n >= cap)
        n = cap - 1;
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<char16_t>(digits[i]);
    out[n] = 0;
}

}  // namespace

int CRQrcRPT::DrawItems(CRQcDC* dc, int x, int y, CRQcATTR* node, int report, int part,
                        _RQRCRPT_PAGECTRL_* states, double stretch)
{
    if (dc == nullptr || node == nullptr)
        return -1;
    CRQcATTRL* items = rqrc::listOf(node, RQRC_LIST_ITEMS);
    if (items == nullptr)
        return 0;
    return DrawItems(dc, x, y, items, report, part, states, stretch, 1);
}

int CRQrcRPT::DrawItems(CRQcDC* dc, int x, int y, CRQcVAR* list, int report, int part,
                        _RQRCRPT_PAGECTRL_* states, double stretch, int skipCollected)
{
    if (dc == nullptr)
        return -1;
    if (list == nullptr)
        return 0;
    int direction = 0;
    if (RQRCRPT_SUBATTR* sub = GetSub(report, part)) {
        if (sub->node->GetI(RQRC_DIRECTION, &direction) != 0)
            return -1;
    }
    auto stretched = [stretch](int edge, int origin) {
        return rqrc::coord(static_cast<long long>(origin) +
                           rqrc::stretchedCoord((static_cast<double>(edge) - origin) * stretch));
    };
    for (int i = 0; i < list->GetCount(); ++i) {
        CRQcATTR* item = rqrc::itemAt(list, i);
        if (item == nullptr)
            continue;
        if (skipCollected == 1 && rqrc::intOr(item, RQRC_ITEM_COLLECT, 0) == 1)
            continue;
        RECT rect = rqrc::itemRect(item, x, y);
        if (direction == 1) {
            rect.top = stretched(rect.top, y);
            rect.bottom = stretched(rect.bottom, y);
        } else if (direction == 2 || direction == 3) {
            rect.left = stretched(rect.left, x);
            rect.right = stretched(rect.right, x);
        }
        if (DrawItem(dc, &rect, item, report, part, states, nullptr, 1) < 0)
            return -1;
    }
    return 0;
}

int CRQrcRPT::DrawItem(CRQcDC* dc, RECT* rect, CRQcATTR* item, int report, int part,
                       _RQRCRPT_PAGECTRL_* states, const char16_t* text, int check)
{
    if (dc == nullptr || rect == nullptr || item == nullptr)
        return -1;
    if (check == 1 && IsCondition(report, part, states, item) == 0)
        return 0;
    *dc += *item;
    int kind = 0;
    if (item->GetI(RQRC_ITEM_KIND, &kind) != 0)
        return -1;
    RECT norm = rqrc::normalized(*rect);
    const RECT* textRect = rect;
    switch (kind) {
    case RQRC_ITEM_KIND_FIGURE: {
        int type = 0;
        if (item->GetI(RQRC_ITEM_FIGURE_TYPE, &type) != 0)
            return -1;
        const int value = rqrc::intOr(item, RQRC_ITEM_FIGURE_CORNER, 0);
        const int count = rqrc::intOr(item, RQRC_ITEM_FIGURE_ROUND, 0);
        if (type == kFigureRect || (type == kFigureRound && value == 0))
            dc->DrawRect(&norm);
        else if (type == kFigureRound)
            dc->DrawRound(&norm, value, count);
        else if (type == kFigureEllipse)
            dc->DrawEllipse(&norm);
        else if ((type >= kShapeFirst && type <= kShapeLast) || (type >= kSectorFirst && type <= kSectorLast))
            dc->DrawSimpleFigure(type, &norm, rqrc::intOr(item, RQRC_ITEM_ROTATION, 0), value, count);
        textRect = &norm;
        break;
    }
    case RQRC_ITEM_KIND_LINE: {
        const int start = rqrc::intOr(item, RQRC_ITEM_LINE_START_MARK, 0);
        const int end = rqrc::intOr(item, RQRC_ITEM_LINE_END_MARK, 0);
        if (start != 0 || end != 0)
            dc->Arraw(rect->left, rect->top, rect->right, rect->bottom, start, end);
        else
            dc->Line(rect->left, rect->top, rect->right, rect->bottom);
        break;
    }
    case RQRC_ITEM_KIND_BINARY_IMAGE:
    case RQRC_ITEM_KIND_FIELD_IMAGE:
        DrawImage(dc, &norm, item, report, part, states);
        return 0;
    case RQRC_ITEM_KIND_OLE:
        return DrawOleItem(dc, rect, item, report, part, states);
    case RQRC_ITEM_KIND_FIXED_IMAGE:
        return drawFixedImage(dc, &norm, item);
    case RQRC_ITEM_KIND_CHART:
        return drawChart(dc, &norm, item, report, part, states);
    case RQRC_ITEM_KIND_IMAGE_FILE:
        return drawImageFile(dc, &norm, item);
    case RQRC_ITEM_KIND_DLL:
        return DrawDllItem(dc, rect, item, report, part, states);
    case RQRC_ITEM_KIND_BARCODE:
        return DrawBarcodeItem(dc, rect, item, report, part, states);
    default:
        break;
    }
    // The text of text, figure and line items: only when the item has a
    // fixed text code, even an empty one.
    if (item->Search(RQRC_ITEM_VALUE) == nullptr)
        return 0;
    if (text == nullptr)
        text = GetDrawItemText(item, report, part, states);
    if (text != nullptr) {
        RECT box = *textRect;
        dc->TextOutA(&box, text);
    }
    return 0;
}

const char16_t* CRQrcRPT::GetDrawItemText(CRQcATTR* item, int report, int part, _RQRCRPT_PAGECTRL_* states)
{
    if (m_itemTextBuffer == nullptr) {
        m_itemTextBuffer = static_cast<char16_t*>(std::malloc(kItemTextChars * sizeof(char16_t)));
        if (m_itemTextBuffer == nullptr) {
            RQcSetError("rqrcrpt", __LINE__, RQC_ERR_GENERAL, u"item text: no memory");
            return nullptr;
        }
    }
    char16_t* out = m_itemTextBuffer;
    out[0] = 0;
    int source = 0;
    if (item == nullptr || item->GetI(RQRC_ITEM_TEXT_SOURCE, &source) != 0)
        return nullptr;
    const char16_t* fixed = rqrc::textOf(item, RQRC_ITEM_VALUE);
    auto put = [out](const char16_t* text) { qvr::u16lcpy(out, text != nullptr ? text : u"", kItemTextChars); };

    switch (source) {
    case kSourceFixed:
        put(fixed);
        break;
    case kSourceField: {
        const bool main = rqrc::intOr(item, RQRC_ITEM_FIELD_OWNER, 0) == 2;
        const int owner = main ? 0 : part;
        // The page states hold one entry per part: read only for a part
        // that exists.
        RQRCRPT_SUBATTR* sub = GetSub(report, owner);
        const int record = sub != nullptr && states != nullptr ? states[owner].record : 0;
        if (sub == nullptr) {
            put(fixed);
        } else if (sub->data != nullptr) {
            const int field = GetFieldNo(sub->data, rqrc::textOf(item, RQRC_ITEM_LINK_FIELD));
            put(Get(sub->data, field, record));
        }
        break;
    }
    case kSourceExpression: {
        RQRCRPT_SUBATTR* sub = GetSub(report, part);
        if (sub == nullptr) {
            put(fixed);
            break;
        }
        if (sub->totals->SetPageInfo(states) != 0)
            return nullptr;
        const char16_t* expression = rqrc::textOf(item, RQRC_ITEM_CALCULATION);
        const _RQCCALC_ result = sub->totals->CalcExpression(expression != nullptr ? expression : u"");
        if (result.error == 0 && result.type == RQCCALC_TYPE_NUMBER && result.value.d != RQCCALC_EMPTY)
            numberText(result.value.d, out, kItemTextChars);
        else if (result.error == 0 && result.type == RQCCALC_TYPE_STRING)
            put(result.text);
        break;
    }
    default:
        break;
    }

    // An empty format formats nothing: the value formatter gives no text
    // for it, which would blank every item whose format was left empty.
    const char16_t* format = rqrc::textOf(item, RQRC_ITEM_FORMAT);
    if (format != nullptr && format[0] != 0)
        put(m_val.Format(format, out));
    return out;
}

int CRQrcRPT::IsCondition(int report, int part, _RQRCRPT_PAGECTRL_* states, CRQcATTR* node)
{
    if (node == nullptr)
        return 0;
    if (states == nullptr)
        return 2;
    RQRCRPT_SUBATTR* sub = GetSub(report, part);
    if (sub == nullptr || sub->totals->SetPageInfo(states) != 0)
        return 0;
    const char16_t* name = rqrc::textOf(node, RQRC_CONDITION);
    if (name == nullptr || name[0] == 0)
        return 1;
    const char16_t* expression = SearchCondition(sub->node, name);
    if (expression == nullptr || expression[0] == 0)
        return 0;
    const _RQCCALC_ result = sub->totals->CalcExpression(expression);
    return result.error == 0 && result.type == RQCCALC_TYPE_BOOL ? (result.value.n != 0 ? 1 : 0) : 0;
}
