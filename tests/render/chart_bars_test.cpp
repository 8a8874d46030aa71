// Column, stacked column and line charts with the values on the vertical
// axis: geometry on a recording device and pixels inside the columns.
#include <QImage>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/qpainter_device.h"
#include "platform/gdi/recording_device.h"
#include "render/chart/graph.h"

namespace {

using qvr::gdi::RecordingDevice;

std::vector<std::string> rectangles(const RecordingDevice& rec)
{
    std::vector<std::string> out;
    for (const auto& c : rec.calls())
        if (c.name == "Rectangle") {
            const std::string one = c.toString();
            out.push_back(one.substr(0, one.rfind(" = ")));
        }
    return out;
}

// The texts drawn, in order, without the blanks the value format pads with.
std::vector<std::u16string> texts(const RecordingDevice& rec)
{
    std::vector<std::u16string> out;
    for (const auto& c : rec.calls())
        if (c.name == "TextOutW") {
            std::u16string t = c.text;
            while (!t.empty() && t.back() == u' ')
                t.pop_back();
            out.push_back(t);
        }
    return out;
}

// Every call that puts something on the device.
std::vector<std::string> drawing(const RecordingDevice& rec)
{
    static const std::vector<std::string> kDrawing = {"TextOutW", "LineTo",   "Rectangle", "Polygon",
                                                      "Polyline", "Ellipse",  "FillPath",  "StrokePath",
                                                      "FillRect", "PolyDraw", "ArcTo",     "Pie"};
    std::vector<std::string> out;
    for (const auto& c : rec.calls())
        for (const auto& name : kDrawing)
            if (c.name == name)
                out.push_back(c.toString());
    return out;
}

// The MoveToEx and LineTo calls, one "MoveToEx(x, y)" or "LineTo(x, y)" each.
std::vector<std::string> moves(const RecordingDevice& rec)
{
    std::vector<std::string> out;
    for (const auto& c : rec.calls())
        if (c.name == "MoveToEx" || c.name == "LineTo") {
            const std::string one = c.toString();
            out.push_back(one.substr(0, one.rfind(" = ")));
        }
    return out;
}

// A chart item whose design is exactly the plot element's rectangle, so
// that the virtual box is drawn at scale 1 when the rectangle matches it.
struct Chart {
    CRQcATTR item;
    CRQcATTRL* series = new CRQcATTRL;
    CRQcATTRL* categories = new CRQcATTRL;
    CRQcATTRL* elements = new CRQcATTRL;
    CRQcATTR* plot = nullptr;
    Chart(int kind, RECT design)
    {
        item.SetR(RQCGRAPH_RECT, design);
        item.SetCAL(RQCGRAPH_SERIES, series);
        item.SetCAL(RQCGRAPH_CATEGORIES, categories);
        item.SetCAL(RQCGRAPH_ELEMENTS, elements);
        plot = elements->Add();
        plot->SetI(RQCGRAPH_KIND, 1);
        plot->SetR(RQCGRAPH_RECT, design);
        plot->SetI(RQCGRAPH_CHART_KIND, kind);
        plot->SetS(RQCDC_FILL_STYLE, u"NULL");
    }
    CRQcATTR* addSeries(std::initializer_list<const char16_t*> values, COLORREF fill)
    {
        CRQcATTR* s = series->Add();
        auto* list = new CRQcSTR;
        for (const char16_t* t : values)
            list->Add(t);
        s->SetCS(RQCGRAPH_VALUE_TEXTS, list);
        s->SetI(RQCDC_FILL_COLOR, static_cast<int>(fill));
        s->SetS(RQCDC_FILL_STYLE, u"SOLID");
        while (categories->GetCount() < static_cast<int>(values.size()))
            categories->Add()->SetS(RQCGRAPH_NAME, u"cat");
        return s;
    }
    void draw(CDC* device)
    {
        RECT r{};
        item.GetR(RQCGRAPH_RECT, &r);
        CRQcGRAPH graph;
        EXPECT_EQ(graph.DrawGraph(device, &r, &item), 1);
    }
};

bool contains(const std::vector<std::string>& all, const std::string& one)
{
    for (const auto& s : all)
        if (s == one)
            return true;
    return false;
}

TEST(ChartColumns, ColumnsPerSeriesFromTheZeroLine)
{
    // 3 series and 4 categories: a box of 4 x 120 + 100 by 600.
    Chart chart(8, {0, 0, 580, 600});
    chart.plot->SetI(RQCGRAPH_AXIS_DIVISIONS, 6);
    chart.addSeries({u"10", u"20", u"30", u"40"}, RGB(255, 0, 0));
    chart.addSeries({u"5", u"20", u"5", u"5"}, RGB(0, 0, 255));
    chart.addSeries({u"1", u"1", u"1", u"-10"}, RGB(0, 255, 0));
    RecordingDevice rec;
    chart.draw(&rec);
    int side = 0;
    EXPECT_EQ(chart.plot->GetI(RQCGRAPH_BOX_SIDE, &side), 0);
    EXPECT_EQ(side, 600);
    // Axis -10 .. 50 in 6 divisions; plot area 100 .. 580 by 100 .. 450;
    // the zero line at 450 - 350 x 10 / 60 = 392.
    const auto drawn = rectangles(rec);
    EXPECT_TRUE(contains(drawn, "Rectangle(115, 334, 145, 392)"));  // 10
    EXPECT_TRUE(contains(drawn, "Rectangle(265, 276, 295, 392)"));  // 20, second series
    EXPECT_TRUE(contains(drawn, "Rectangle(535, 392, 565, 450)"));  // -10 below zero
}

TEST(ChartColumns, PixelsInsideColumns)
{
    QImage image(580, 600, QImage::Format_RGB32);
    image.fill(Qt::white);
    auto device = qvr::gdi::CreateImageDevice(&image);
    {
        Chart chart(8, {0, 0, 580, 600});
        chart.plot->SetI(RQCGRAPH_AXIS_DIVISIONS, 6);
        chart.addSeries({u"10", u"20", u"30", u"40"}, RGB(255, 0, 0));
        chart.addSeries({u"5", u"20", u"5", u"5"}, RGB(0, 0, 255));
        chart.addSeries({u"1", u"1", u"1", u"-10"}, RGB(0, 255, 0));
        chart.draw(device.get());
    }
    const auto at = [&](int x, int y) { return image.pixel(x, y) & 0xFFFFFF; };
    EXPECT_EQ(at(130, 360), 0xFF0000u);  // first series, first category
    EXPECT_EQ(at(280, 330), 0x0000FFu);  // second series, second category
    EXPECT_EQ(at(550, 420), 0x00FF00u);  // the negative column
    EXPECT_EQ(at(130, 300), 0xFFFFFFu);  // above the first column
}

TEST(ChartColumns, StackedColumnsSplitPositiveAndNegative)
{
    Chart chart(9, {0, 0, 160, 600});
    chart.addSeries({u"10"}, RGB(255, 0, 0));
    chart.addSeries({u"-5"}, RGB(0, 0, 255));
    chart.addSeries({u"20"}, RGB(0, 255, 0));
    RecordingDevice rec;
    chart.draw(&rec);
    // Axis -15 .. 30 in 3 divisions; y(v) = 450 - trunc(350 (v + 15) / 45).
    const auto drawn = rectangles(rec);
    EXPECT_TRUE(contains(drawn, "Rectangle(115, 256, 145, 334)"));  // 0 .. 10
    EXPECT_TRUE(contains(drawn, "Rectangle(115, 334, 145, 373)"));  // 0 .. -5
    EXPECT_TRUE(contains(drawn, "Rectangle(115, 100, 145, 256)"));  // 10 .. 30
    // The axis labels come first (-15, 0, 15, 30), then the category name;
    // the totals of the stack, positive then negative, are drawn last.
    const std::vector<std::u16string> t = texts(rec);
    ASSERT_EQ(t.size(), 7u);
    EXPECT_EQ(t[4], u"cat");
    EXPECT_EQ(t[5], u"30");
    EXPECT_EQ(t[6], u"-5");
}

TEST(ChartColumns, LineLabelsClimbFromTheSmallestValue)
{
    struct Case {
        int style48;
        std::vector<std::string> labels;  // the last label boxes drawn
    };
    const Case kCases[] = {
            {2, {"Rectangle(160, 84, 220, 104)", "Rectangle(160, 64, 220, 84)"}},
            {0, {"Rectangle(160, 70, 220, 90)"}},  // the skipped label does not push
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.style48);
        Chart chart(10, {0, 0, 220, 600});
        chart.addSeries({u"50"}, RGB(255, 0, 0))->SetI(RQCGRAPH_LINE_LABELS, 2);
        chart.addSeries({u"48"}, RGB(0, 0, 255))->SetI(RQCGRAPH_LINE_LABELS, c.style48);
        RecordingDevice rec;
        chart.draw(&rec);
        const auto drawn = rectangles(rec);
        ASSERT_GE(drawn.size(), c.labels.size());
        const std::vector<std::string> last(drawn.end() - static_cast<long>(c.labels.size()), drawn.end());
        EXPECT_EQ(last, c.labels);
    }
}

TEST(ChartColumns, WithoutAxisCategoryLinesCrossTheBox)
{
    Chart chart(8, {0, 0, 120, 600});
    chart.plot->SetI(RQCGRAPH_STYLE, 5);
    chart.addSeries({u"1", u"2"}, RGB(255, 0, 0));
    RecordingDevice rec;
    chart.draw(&rec);
    // Box 2 x 60 wide, no label band: boundaries at 0, 60 and 120.
    std::vector<std::string> lines;
    const auto& calls = rec.calls();
    for (size_t i = 0; i + 1 < calls.size(); ++i)
        if (calls[i].name == "MoveToEx" && calls[i + 1].name == "LineTo")
            lines.push_back(calls[i].toString().substr(0, calls[i].toString().rfind(" = ")) + " " +
                            calls[i + 1].toString().substr(0, calls[i + 1].toString().rfind(" = ")));
    EXPECT_EQ(lines, (std::vector<std::string>{"MoveToEx(0, 0) LineTo(0, 600)", "MoveToEx(60, 0) LineTo(60, 600)",
                                               "MoveToEx(120, 0) LineTo(120, 600)"}));
}

TEST(ChartBars, BarsFromTheZeroLine)
{
    // Box 600 by 2 x 60 + 100; plot area 150 .. 500 by 0 .. 120; axis 0 .. 50.
    Chart chart(4, {0, 0, 600, 220});
    chart.addSeries({u"10", u"40"}, RGB(255, 0, 0));
    RecordingDevice rec;
    chart.draw(&rec);
    const auto drawn = rectangles(rec);
    EXPECT_TRUE(contains(drawn, "Rectangle(150, 15, 220, 45)"));
    EXPECT_TRUE(contains(drawn, "Rectangle(150, 75, 430, 105)"));

    QImage image(600, 220, QImage::Format_RGB32);
    image.fill(Qt::white);
    auto device = qvr::gdi::CreateImageDevice(&image);
    chart.draw(device.get());
    const auto at = [&](int x, int y) { return image.pixel(x, y) & 0xFFFFFF; };
    EXPECT_EQ(at(185, 30), 0xFF0000u);
    EXPECT_EQ(at(400, 90), 0xFF0000u);
    EXPECT_EQ(at(300, 30), 0xFFFFFFu);
}

TEST(ChartBars, StackedBarsSplitPositiveAndNegative)
{
    Chart chart(5, {0, 0, 600, 160});
    chart.addSeries({u"10"}, RGB(255, 0, 0));
    chart.addSeries({u"-5"}, RGB(0, 0, 255));
    chart.addSeries({u"20"}, RGB(0, 255, 0));
    RecordingDevice rec;
    chart.draw(&rec);
    // Axis -15 .. 30; x(v) = 150 + trunc(350 (v + 15) / 45).
    const auto drawn = rectangles(rec);
    EXPECT_TRUE(contains(drawn, "Rectangle(266, 15, 344, 45)"));
    EXPECT_TRUE(contains(drawn, "Rectangle(227, 15, 266, 45)"));
    EXPECT_TRUE(contains(drawn, "Rectangle(344, 15, 500, 45)"));
}

TEST(ChartBars, WithoutAxisRowLinesCrossTheBox)
{
    Chart chart(4, {0, 0, 600, 120});
    chart.plot->SetI(RQCGRAPH_STYLE, 5);
    chart.addSeries({u"1", u"2"}, RGB(255, 0, 0));
    RecordingDevice rec;
    chart.draw(&rec);
    std::vector<std::string> lines;
    const auto& calls = rec.calls();
    for (size_t i = 0; i + 1 < calls.size(); ++i)
        if (calls[i].name == "MoveToEx" && calls[i + 1].name == "LineTo")
            lines.push_back(calls[i].toString().substr(0, calls[i].toString().rfind(" = ")) + " " +
                            calls[i + 1].toString().substr(0, calls[i + 1].toString().rfind(" = ")));
    EXPECT_EQ(lines, (std::vector<std::string>{"MoveToEx(0, 0) LineTo(600, 0)", "MoveToEx(0, 60) LineTo(600, 60)",
                                               "MoveToEx(0, 120) LineTo(600, 120)"}));
}

TEST(ChartColumns, NothingWithoutSeriesOrCategories)
{
    for (int kind : {4, 5, 6, 8, 9, 10}) {
        SCOPED_TRACE(kind);
        {
            Chart chart(kind, {0, 0, 580, 600});
            RecordingDevice rec;
            chart.draw(&rec);
            EXPECT_EQ(drawing(rec), std::vector<std::string>{});
        }
        // Categories without a series draw no axis either.
        Chart chart(kind, {0, 0, 580, 600});
        chart.categories->Add()->SetS(RQCGRAPH_NAME, u"cat");
        chart.plot->SetI(RQCDC_PEN_STYLE, 0);
        RecordingDevice rec;
        chart.draw(&rec);
        EXPECT_EQ(drawing(rec), std::vector<std::string>{});
    }
}

TEST(ChartValues, ExactValuesLandOnTheirPixel)
{
    // Values 21 and 30 on an axis 0 .. 30 (three divisions taken as given)
    // over a plot area 350 pixels long: 350 x 21 / 30 is 245 exactly, where
    // 350 x (21 / 30) comes out 244.99999999999997 and would lose a pixel.
    struct Case {
        int kind;
        RECT design;
        std::vector<std::string> rects;  // bars or columns drawn (subset)
        std::vector<std::string> path;   // line points (line kinds)
    };
    const Case cases[] = {
        // columns from the zero line at 450: the top of 21 is 450 - 245
        {8, {0, 0, 220, 600}, {"Rectangle(115, 205, 145, 450)", "Rectangle(175, 100, 205, 450)"}, {}},
        // bars from the zero line at 150: the end of 21 is 150 + 245
        {4, {0, 0, 600, 220}, {"Rectangle(150, 15, 395, 45)", "Rectangle(150, 75, 500, 105)"}, {}},
        // stacked: one series stacks as the columns and bars do
        {9, {0, 0, 220, 600}, {"Rectangle(115, 205, 145, 450)"}, {}},
        {5, {0, 0, 600, 220}, {"Rectangle(150, 15, 395, 45)"}, {}},
        // lines through the category middles
        {10, {0, 0, 320, 600}, {}, {"MoveToEx(150, 205)", "LineTo(250, 100)"}},
        {6, {0, 0, 600, 180}, {}, {"MoveToEx(395, 20)", "LineTo(500, 60)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        Chart chart(c.kind, c.design);
        chart.plot->SetI(RQCGRAPH_AXIS_DIVISIONS, -3);
        chart.addSeries({u"21", u"30"}, RGB(255, 0, 0));
        RecordingDevice rec;
        chart.draw(&rec);
        const auto drawn = rectangles(rec);
        for (const std::string& r : c.rects)
            EXPECT_TRUE(contains(drawn, r)) << r;
        if (!c.path.empty()) {
            const auto all = moves(rec);
            bool found = false;
            for (std::size_t i = 0; i + 1 < all.size(); ++i)
                found = found || (all[i] == c.path[0] && all[i + 1] == c.path[1]);
            EXPECT_TRUE(found) << c.path[0] << " " << c.path[1];
        }
    }
}

}  // namespace
