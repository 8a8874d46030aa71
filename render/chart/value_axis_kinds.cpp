// Chart kinds with a value axis: columns, stacked columns and the line
// chart with the values on the vertical axis. The chart is laid out in a
// virtual box fitted into the plot element's rectangle; lengths in box
// units are scaled by the box scale s and truncated.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "render/chart/graph.h"

namespace {

int scaled(double n, double s)
{
    const double v = n * s;
    if (!(v > -2147483648.0 && v < 2147483648.0))
        return 0;
    return static_cast<int>(v);
}

// truncate(a x b / range), multiplied before it is divided: a value on a
// division of the axis lands on that division's pixel, where a x (b / range)
// can fall one pixel short.
int share(double a, double b, double range) { return scaled(a * b / range, 1); }

int intOr(const CRQcATTR* set, int code, int fallback)
{
    int v = 0;
    return set != nullptr && set->GetI(code, &v) == 0 ? v : fallback;
}

struct LabelRecord {
    double value;
    int series;
    int y;
};

}  // namespace

int CRQcGRAPH::DrawYValueChart(CRQcATTR* plot, RECT* rect)
{
    if (plot == nullptr || rect == nullptr)
        return 0;
    const int kind = intOr(plot, RQCGRAPH_CHART_KIND, 0);
    const int categories = CategoryCount();
    const int series = SeriesCount();
    if (categories == 0 || series == 0)
        return 1;
    const int g = intOr(plot, RQCGRAPH_STYLE, 0);
    const bool axis = g >= 0 && g <= 3;
    const int band = axis ? 100 : 0;
    const std::int64_t pitch = kind == 8 ? 30 * (static_cast<std::int64_t>(series) + 1) : kind == 9 ? 60 : 100;
    const int extra = kind == 10 ? 20 : 0;
    const std::int64_t width = pitch * categories + extra + band;
    int side = 0;
    if (plot->GetI(RQCGRAPH_BOX_SIDE, &side) != 0) {
        side = 600;
        plot->SetI(RQCGRAPH_BOX_SIDE, side);
    }
    if (width > 2147483647 || side <= 0)
        return 1;
    RECT box = *rect;
    const double s = FitBox(&box, static_cast<int>(width), side, plot);
    if (!(s > 0))
        return 1;
    const auto S = [s](double n) { return scaled(n, s); };

    const int u = S(static_cast<double>(pitch));
    const int left = box.left + S(band);
    const int right = left + u * categories;
    const int top = box.top + S(100);
    const int bottom = box.bottom - S(150);
    const int H = bottom - top;

    if (g >= 0 && g <= 2) {
        *this += *plot;
        SetI(RQCDC_PEN_STYLE, 5);
        DrawRect(left, top, right, bottom);
    }
    double lo = 0, hi = 0;
    int D = 1;
    CalcAxis(plot, &lo, &hi, &D, kind == 9 ? 1 : 0);
    double range = hi - lo;
    if (!(range > 0) || !std::isfinite(range))
        range = 1;
    if (D < 1)
        D = 1;
    const auto yOf = [&](double v) { return bottom - share(H, v - lo, range); };
    const auto yDiv = [&](int i) { return bottom - static_cast<int>(static_cast<std::int64_t>(i) * H / D); };

    if (axis) {
        SetLabelFont(plot, 2);
        SetI(RQCDC_LAYOUT_MODE, 10);
        SetI(RQCDC_HALIGN, 2);
        SetI(RQCDC_VALIGN, 4);
        SetI(RQCDC_DIRECTION, 0);
        SetI(RQCDC_PEN_WIDTH, 1);
        SetI(RQCDC_PEN_STYLE, 0);
        SetI(RQCDC_PEN_COLOR, 0);
        const int step = H / D;
        for (int i = 0; i <= D; ++i) {
            const int yi = yDiv(i);
            if (g == 3 && i % 2 == 0 && i < D) {
                *this += *plot;
                SetI(RQCDC_PEN_STYLE, 5);
                DrawRect(left, yDiv(i + 1), right, yi);
            }
            if (g == 2 || g == 3) {
                SetI(RQCDC_PEN_STYLE, 5);
                SetI(RQCDC_FILL_COLOR, 0);
                SetI(RQCDC_FILL_COLOR2, 0);
                SetS(RQCDC_FILL_STYLE, u"SOLID");
                const POINT tri[3] = {{left - S(5), yi}, {left - S(15), yi - S(5)}, {left - S(15), yi + S(5)}};
                DrawPolygon(tri, 3);
            } else {
                Line(left, yi, left + S(5), yi);
            }
            const int labelTop = yi - step / 2;
            TextOutA(box.left, labelTop, left - S(20), labelTop + step, ValueLabel(plot, lo + i * range / D));
        }
        if (g != 3) {
            *this += *plot;
            for (int i = 0; i <= D; ++i)
                Line(left, yDiv(i), right, yDiv(i));
            SetI(RQCDC_PEN_WIDTH, 1);
            SetI(RQCDC_PEN_STYLE, 0);
            SetI(RQCDC_PEN_COLOR, 0);
            if (g == 0)
                Line(right, top, right, bottom);
            if (g == 0 || g == 1)
                Line(left, top, left, bottom);
        }
    }

    SetLabelFont(plot, 1);
    SetI(RQCDC_LAYOUT_MODE, 8);
    SetI(RQCDC_HALIGN, 102);
    SetI(RQCDC_VALIGN, 0);
    SetI(RQCDC_DIRECTION, 2700);
    const auto xOf = [&](int i) { return left + u / 2 + i * u; };
    for (int i = 0; i < categories; ++i) {
        const CRQcATTR* c = Category(i);
        const char16_t* name = nullptr;
        if (c != nullptr && c->GetS(RQCGRAPH_NAME, &name) == 0 && name != nullptr)
            TextOutA(xOf(i) - S(20), bottom + S(20), xOf(i) + S(20), box.bottom, name);
    }

    SetI(RQCDC_LAYOUT_MODE, 10);
    SetI(RQCDC_HALIGN, 1);
    SetI(RQCDC_VALIGN, 8);
    SetI(RQCDC_DIRECTION, 900);
    const int z = bottom + share(H, lo, range);
    if (kind == 9) {
        for (int i = 0; i < categories; ++i) {
            const int X = left + i * u + S(15);
            double pos = 0, neg = 0;
            for (int j = 0; j < series; ++j) {
                if (CRQcATTR* one = Series(j))
                    *this += *one;
                const double v = GetValue(i, j);
                if (v > 0) {
                    DrawRect(X, yOf(pos + v), X + S(30), yOf(pos));
                    pos += v;
                } else if (v < 0) {
                    DrawRect(X, yOf(neg), X + S(30), yOf(neg + v));
                    neg += v;
                }
            }
            const auto totalY = [&](double sum) {
                return bottom - scaled(1, H * (sum - lo) / range + S(10));
            };
            if (pos > 0 || (pos == 0 && neg == 0)) {
                const int G = totalY(pos);
                TextOutA(X - S(10), G - S(80), X + S(10), G, ValueLabel(plot, pos));
            }
            if (neg < 0) {
                const int G = totalY(neg);
                TextOutA(X + S(10), G - S(80), X + S(30), G, ValueLabel(plot, neg));
            }
        }
    } else if (kind == 8) {
        for (int j = 0; j < series; ++j) {
            if (CRQcATTR* one = Series(j))
                *this += *one;
            for (int i = 0; i < categories; ++i) {
                const double v = GetValue(i, j);
                const int N = left + i * u + S(15) + S(30) * j;
                const int end = z - share(H, v, range);
                DrawRect(N, std::min(end, z), N + S(30), std::max(end, z));
                TextOutA(N + S(5), end - S(80), N + S(25), end - S(10), ValueLabel(plot, v));
            }
        }
    }

    SetI(RQCDC_PEN_WIDTH, 1);
    if (!axis) {
        *this += *plot;
        for (int i = 0; i <= categories; ++i)
            Line(left + i * u, box.top, left + i * u, box.bottom);
    } else {
        SetI(RQCDC_PEN_STYLE, 0);
        SetI(RQCDC_PEN_COLOR, 0);
        for (int i = 0; i <= categories; ++i)
            Line(left + i * u, z - S(4), left + i * u, z + S(4));
        SetI(RQCDC_PEN_WIDTH, 2);
        Line(left, z, right, z);
    }

    if (kind != 10)
        return 1;
    for (int j = 0; j < series; ++j) {
        CRQcATTR* one = Series(j);
        if (one == nullptr)
            continue;
        *this += *one;
        for (int i = 0; i < categories; ++i) {
            if (i == 0)
                MoveTo(xOf(i), yOf(GetValue(i, j)));
            else
                LineTo(xOf(i), yOf(GetValue(i, j)));
        }
        for (int i = 0; i < categories; ++i)
            DrawMarker(xOf(i), yOf(GetValue(i, j)), s, one);
    }
    SetLabelFont(plot, 2);
    SetI(RQCDC_DIRECTION, 0);
    SetI(RQCDC_VALIGN, 4);
    std::vector<LabelRecord> records;
    int style = 0;  // no labels until a series says otherwise
    for (int i = 0; i < categories; ++i) {
        records.clear();
        try {
            for (int j = 0; j < series; ++j) {
                const double v = GetValue(i, j);
                records.push_back({v, j, yOf(v)});
            }
        } catch (...) {
            return 0;
        }
        std::sort(records.begin(), records.end(),
                  [](const LabelRecord& a, const LabelRecord& b) { return a.value < b.value; });
        int limit = bottom;
        for (const LabelRecord& r : records) {
            CRQcATTR* one = Series(r.series);
            if (one == nullptr)
                continue;
            const int rb = std::min(limit, r.y - S(10));
            const int rt = rb - S(20);
            // A label never overlaps the one below it; a skipped one takes no room.
            if (DrawLineLabel(plot, one, &style, RECT{xOf(i) + S(10), rt, xOf(i) + S(70), rb}, r.value) == 1)
                limit = rt;
        }
    }
    return 1;
}

int CRQcGRAPH::DrawLineLabel(CRQcATTR* plot, CRQcATTR* series, int* style, const RECT& rect, double value)
{
    *style = intOr(series, RQCGRAPH_LINE_LABELS, *style);
    *this += *series;
    SetI(RQCDC_PEN_WIDTH, 1);
    if (*style == 0)
        return 0;
    if (*style == 1)
        SetI(RQCDC_HALIGN, 0);
    else if (*style == 2)
        SetI(RQCDC_HALIGN, 1);
    if (*style == 2) {
        if (GetDcAttr()->fillStyle == RQCDC_FILL_NONE) {
            SetS(RQCDC_FILL_STYLE, u"SOLID");
            SetI(RQCDC_FILL_COLOR, RGB(255, 255, 255));
        }
        DrawRect(&rect);
    }
    RECT r = rect;
    TextOutA(&r, ValueLabel(plot, value));
    return 1;
}

int CRQcGRAPH::DrawXValueChart(CRQcATTR* plot, RECT* rect)
{
    if (plot == nullptr || rect == nullptr)
        return 0;
    const int kind = intOr(plot, RQCGRAPH_CHART_KIND, 0);
    const int categories = CategoryCount();
    const int series = SeriesCount();
    if (categories == 0 || series == 0)
        return 1;
    const int g = intOr(plot, RQCGRAPH_STYLE, 0);
    const bool axis = g >= 0 && g <= 3;
    const int band = axis ? 100 : 0;
    const std::int64_t pitch = kind == 4   ? 30 * (static_cast<std::int64_t>(series) + 1)
                               : kind == 5 ? 60
                                           : 20 * (static_cast<std::int64_t>(series) + 1);
    const std::int64_t height = pitch * categories + band;
    int side = 0;
    if (plot->GetI(RQCGRAPH_BOX_SIDE, &side) != 0) {
        side = 600;
        plot->SetI(RQCGRAPH_BOX_SIDE, side);
    }
    if (height > 2147483647 || side <= 0)
        return 1;
    RECT box = *rect;
    const double s = FitBox(&box, side, static_cast<int>(height), plot);
    if (!(s > 0))
        return 1;
    const auto S = [s](double n) { return scaled(n, s); };

    const int w = S(static_cast<double>(pitch));
    const int left = box.left + S(150);
    const int right = box.right - S(100);
    const int top = box.top;
    const int bottom = top + w * categories;
    const int W = right - left;

    if (g >= 0 && g <= 2) {
        *this += *plot;
        SetI(RQCDC_PEN_STYLE, 5);
        DrawRect(left, top, right, bottom);
    }
    double lo = 0, hi = 0;
    int D = 1;
    CalcAxis(plot, &lo, &hi, &D, kind == 5 ? 1 : 0);
    double range = hi - lo;
    if (!(range > 0) || !std::isfinite(range))
        range = 1;
    if (D < 1)
        D = 1;
    const auto xOf = [&](double v) { return left + share(v - lo, W, range); };
    const auto xDiv = [&](int i) { return left + static_cast<int>(static_cast<std::int64_t>(i) * W / D); };
    const int x0 = left - share(W, lo, range);

    if (axis) {
        SetLabelFont(plot, 2);
        SetI(RQCDC_LAYOUT_MODE, 10);
        SetI(RQCDC_HALIGN, 1);
        SetI(RQCDC_VALIGN, 0);
        SetI(RQCDC_DIRECTION, 1);
        for (int code = RQCDC_MARGIN_LEFT; code <= RQCDC_MARGIN_BOTTOM; ++code)
            SetI(code, S(1));
        SetI(RQCDC_PEN_WIDTH, 1);
        SetI(RQCDC_PEN_STYLE, 0);
        SetI(RQCDC_PEN_COLOR, 0);
        const int step = W / D;
        for (int i = 0; i <= D; ++i) {
            const int xi = xDiv(i);
            if (g == 3 && i % 2 == 0 && i < D) {
                *this += *plot;
                SetI(RQCDC_PEN_STYLE, 5);
                DrawRect(xi, top, xDiv(i + 1), bottom);
            }
            if (g == 2 || g == 3) {
                SetI(RQCDC_PEN_STYLE, 5);
                SetI(RQCDC_FILL_COLOR, 0);
                SetI(RQCDC_FILL_COLOR2, 0);
                SetS(RQCDC_FILL_STYLE, u"SOLID");
                const POINT tri[3] = {{xi, bottom + S(5)}, {xi + S(5), bottom + S(15)}, {xi - S(5), bottom + S(15)}};
                DrawPolygon(tri, 3);
            } else {
                Line(xi, bottom, xi, bottom - S(5));
            }
            const int labelLeft = left + ((2 * i - 1) * step) / 2;
            TextOutA(labelLeft, bottom + S(20), labelLeft + step, box.bottom, ValueLabel(plot, lo + i * range / D));
        }
        if (g != 3) {
            *this += *plot;
            for (int i = 0; i <= D; ++i)
                Line(xDiv(i), top, xDiv(i), bottom);
            SetI(RQCDC_PEN_WIDTH, 1);
            SetI(RQCDC_PEN_STYLE, 0);
            SetI(RQCDC_PEN_COLOR, 0);
            if (g == 0)
                Line(left, top, right, top);
            if (g == 0 || g == 1)
                Line(left, bottom, right, bottom);
        }
    }

    SetLabelFont(plot, 1);
    SetI(RQCDC_LAYOUT_MODE, 8);
    SetI(RQCDC_HALIGN, 101);
    SetI(RQCDC_VALIGN, 4);
    SetI(RQCDC_DIRECTION, 0);
    const auto rowMiddle = [&](int i) { return top + w / 2 + i * w; };
    for (int i = 0; i < categories; ++i) {
        const CRQcATTR* c = Category(i);
        const char16_t* name = nullptr;
        if (c != nullptr && c->GetS(RQCGRAPH_NAME, &name) == 0 && name != nullptr)
            TextOutA(box.left, rowMiddle(i) - S(20), left - S(20), rowMiddle(i) + S(20), name);
    }

    SetI(RQCDC_LAYOUT_MODE, 10);
    SetI(RQCDC_HALIGN, 0);
    SetI(RQCDC_VALIGN, 4);
    SetI(RQCDC_DIRECTION, 0);
    if (kind == 5) {
        for (int i = 0; i < categories; ++i) {
            const int Y = top + i * w + S(15);
            double pos = 0, neg = 0;
            for (int j = 0; j < series; ++j) {
                if (CRQcATTR* one = Series(j))
                    *this += *one;
                const double v = GetValue(i, j);
                if (v > 0) {
                    DrawRect(xOf(pos), Y, xOf(pos + v), Y + S(30));
                    pos += v;
                } else if (v < 0) {
                    DrawRect(xOf(neg + v), Y, xOf(neg), Y + S(30));
                    neg += v;
                }
            }
            if (pos > 0 || (pos == 0 && neg == 0))
                TextOutA(xOf(pos) + S(10), Y - S(10), xOf(pos) + S(90), Y + S(10), ValueLabel(plot, pos));
            if (neg < 0)
                TextOutA(xOf(neg) + S(10), Y + S(10), xOf(neg) + S(90), Y + S(30), ValueLabel(plot, neg));
        }
    } else if (kind == 4) {
        for (int j = 0; j < series; ++j) {
            if (CRQcATTR* one = Series(j))
                *this += *one;
            for (int i = 0; i < categories; ++i) {
                const double v = GetValue(i, j);
                const int Y = top + i * w + S(15) + S(30) * j;
                const int end = x0 + share(W, v, range);
                DrawRect(std::min(x0, end), Y, std::max(x0, end), Y + S(30));
                TextOutA(end + S(10), Y + S(5), end + S(90), Y + S(30) - S(5), ValueLabel(plot, v));
            }
        }
    }

    SetI(RQCDC_PEN_WIDTH, 1);
    if (!axis) {
        *this += *plot;
        for (int i = 0; i <= categories; ++i)
            Line(box.left, top + i * w, box.right, top + i * w);
    } else {
        SetI(RQCDC_PEN_STYLE, 0);
        SetI(RQCDC_PEN_COLOR, 0);
        for (int i = 0; i <= categories; ++i)
            Line(x0 - S(4), top + i * w, x0 + S(4), top + i * w);
        SetI(RQCDC_PEN_WIDTH, 2);
        Line(x0, top, x0, bottom);
    }

    if (kind != 6)
        return 1;
    for (int j = 0; j < series; ++j) {
        CRQcATTR* one = Series(j);
        if (one == nullptr)
            continue;
        *this += *one;
        for (int i = 0; i < categories; ++i) {
            if (i == 0)
                MoveTo(xOf(GetValue(i, j)), rowMiddle(i));
            else
                LineTo(xOf(GetValue(i, j)), rowMiddle(i));
        }
        for (int i = 0; i < categories; ++i)
            DrawMarker(xOf(GetValue(i, j)), rowMiddle(i), s, one);
    }
    SetLabelFont(plot, 2);
    SetI(RQCDC_DIRECTION, 0);
    SetI(RQCDC_VALIGN, 4);
    int style = 0;
    for (int j = 0; j < series; ++j) {
        CRQcATTR* one = Series(j);
        if (one == nullptr)
            continue;
        for (int i = 0; i < categories; ++i) {
            const double v = GetValue(i, j);
            const int rowTop = top + i * w + S(10) + S(20) * j;
            DrawLineLabel(plot, one, &style, RECT{xOf(v) + S(10), rowTop, xOf(v) + S(70), rowTop + S(20)}, v);
        }
    }
    return 1;
}
