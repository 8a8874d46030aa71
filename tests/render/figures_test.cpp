// Figures of the drawing context: the path of every figure code in each
// quarter turn, seen on the recording device; fills, gradients, patterns
// and holes probed as pixels on an image; end marks and the sector cases.
//
// The expected vertex lists were computed by figures_vertices.py beside
// this file, from the figure geometry worked out on its own (Python's float
// arithmetic is the same IEEE doubles), for the box (10, 20)-(110, 70) in
// pixel units; a test below runs it against this file's table.
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/gdi/qpainter_device.h"
#include "platform/gdi/recording_device.h"
#include "render/dc.h"
#include "support/command_output.h"

namespace {

using qvr::gdi::RecordingDevice;

// The path-building calls of a recording, one "Name(args)" each.
std::string geometry(const RecordingDevice& rec)
{
    static const std::set<std::string> kShapes = {"MoveToEx", "LineTo",  "Polyline", "PolyDraw",   "ArcTo",
                                                  "Ellipse",  "Rectangle", "Polygon", "CloseFigure", "Pie"};
    std::string s;
    for (const auto& c : rec.calls()) {
        if (kShapes.count(c.name) == 0)
            continue;
        std::string one = c.toString();
        one.erase(one.rfind(" = "));
        if (!s.empty())
            s += ' ';
        s += one;
    }
    return s;
}

// A context in pixel units on a recording device: outline only.
struct Recorded {
    RecordingDevice rec;
    CRQcDC dc;
    Recorded()
    {
        dc.SpecifyDC(&rec, 1, 2);
        dc.SetS(RQCDC_FILL_STYLE, u"NULL");
        rec.clear();
    }
};

struct Figure {
    int type, rotation, value, count;
    const char* path;
};

const Figure kFigures[] = {
        {0x1, 0, 0, 0, "Rectangle(10, 20, 110, 70)"},
        {0x1, 90, 0, 0, "Rectangle(10, 20, 110, 70)"},
        {0x1, 180, 0, 0, "Rectangle(10, 20, 110, 70)"},
        {0x1, 270, 0, 0, "Rectangle(10, 20, 110, 70)"},
        {0x2, 0, 20, 0, "PolyDraw(10, 30, 6, 10, 24, 4, 14, 20, 4, 20, 20, 4, 100, 20, 2, 106, 20, 4, 110, 24, 4, 110, 30, 4, 110, 60, 2, 110, 66, 4, 106, 70, 4, 100, 70, 4, 20, 70, 2, 14, 70, 4, 10, 66, 4, 10, 60, 4, 10, 30, 3) PolyDraw(10, 30, 6, 10, 24, 4, 14, 20, 4, 20, 20, 4, 100, 20, 2, 106, 20, 4, 110, 24, 4, 110, 30, 4, 110, 60, 2, 110, 66, 4, 106, 70, 4, 100, 70, 4, 20, 70, 2, 14, 70, 4, 10, 66, 4, 10, 60, 4, 10, 30, 3)"},
        {0x2, 90, 20, 0, "PolyDraw(10, 30, 6, 10, 24, 4, 14, 20, 4, 20, 20, 4, 100, 20, 2, 106, 20, 4, 110, 24, 4, 110, 30, 4, 110, 60, 2, 110, 66, 4, 106, 70, 4, 100, 70, 4, 20, 70, 2, 14, 70, 4, 10, 66, 4, 10, 60, 4, 10, 30, 3) PolyDraw(10, 30, 6, 10, 24, 4, 14, 20, 4, 20, 20, 4, 100, 20, 2, 106, 20, 4, 110, 24, 4, 110, 30, 4, 110, 60, 2, 110, 66, 4, 106, 70, 4, 100, 70, 4, 20, 70, 2, 14, 70, 4, 10, 66, 4, 10, 60, 4, 10, 30, 3)"},
        {0x2, 180, 20, 0, "PolyDraw(10, 30, 6, 10, 24, 4, 14, 20, 4, 20, 20, 4, 100, 20, 2, 106, 20, 4, 110, 24, 4, 110, 30, 4, 110, 60, 2, 110, 66, 4, 106, 70, 4, 100, 70, 4, 20, 70, 2, 14, 70, 4, 10, 66, 4, 10, 60, 4, 10, 30, 3) PolyDraw(10, 30, 6, 10, 24, 4, 14, 20, 4, 20, 20, 4, 100, 20, 2, 106, 20, 4, 110, 24, 4, 110, 30, 4, 110, 60, 2, 110, 66, 4, 106, 70, 4, 100, 70, 4, 20, 70, 2, 14, 70, 4, 10, 66, 4, 10, 60, 4, 10, 30, 3)"},
        {0x2, 270, 20, 0, "PolyDraw(10, 30, 6, 10, 24, 4, 14, 20, 4, 20, 20, 4, 100, 20, 2, 106, 20, 4, 110, 24, 4, 110, 30, 4, 110, 60, 2, 110, 66, 4, 106, 70, 4, 100, 70, 4, 20, 70, 2, 14, 70, 4, 10, 66, 4, 10, 60, 4, 10, 30, 3) PolyDraw(10, 30, 6, 10, 24, 4, 14, 20, 4, 20, 20, 4, 100, 20, 2, 106, 20, 4, 110, 24, 4, 110, 30, 4, 110, 60, 2, 110, 66, 4, 106, 70, 4, 100, 70, 4, 20, 70, 2, 14, 70, 4, 10, 66, 4, 10, 60, 4, 10, 30, 3)"},
        {0x3, 0, 0, 0, "Ellipse(10, 20, 110, 70)"},
        {0x3, 90, 0, 0, "Ellipse(10, 20, 110, 70)"},
        {0x3, 180, 0, 0, "Ellipse(10, 20, 110, 70)"},
        {0x3, 270, 0, 0, "Ellipse(10, 20, 110, 70)"},
        {0x10001, 0, 0, 0, "Polyline(110, 45, 85, 20, 85, 32, 10, 32, 10, 58, 85, 58, 85, 70, 110, 45)"},
        {0x10001, 90, 0, 0, "Polyline(60, 70, 110, 45, 85, 45, 85, 20, 35, 20, 35, 45, 10, 45, 60, 70)"},
        {0x10001, 180, 0, 0, "Polyline(10, 45, 35, 70, 35, 58, 110, 58, 110, 32, 35, 32, 35, 20, 10, 45)"},
        {0x10001, 270, 0, 0, "Polyline(60, 20, 10, 45, 35, 45, 35, 70, 85, 70, 85, 45, 110, 45, 60, 20)"},
        {0x10002, 0, 0, 0, "Polyline(110, 45, 85, 20, 85, 32, 35, 32, 35, 20, 10, 45, 35, 70, 35, 58, 85, 58, 85, 70, 110, 45)"},
        {0x10002, 90, 0, 0, "Polyline(60, 70, 110, 54, 85, 54, 85, 36, 110, 36, 60, 20, 10, 36, 35, 36, 35, 54, 10, 54, 60, 70)"},
        {0x10002, 180, 0, 0, "Polyline(10, 45, 35, 70, 35, 58, 85, 58, 85, 70, 110, 45, 85, 20, 85, 32, 35, 32, 35, 20, 10, 45)"},
        {0x10002, 270, 0, 0, "Polyline(60, 20, 10, 36, 35, 36, 35, 54, 10, 54, 60, 70, 110, 54, 85, 54, 85, 36, 110, 36, 60, 20)"},
        {0x10003, 0, 0, 0, "Polyline(110, 45, 85, 20, 10, 20, 10, 70, 85, 70, 110, 45)"},
        {0x10003, 90, 0, 0, "Polyline(60, 70, 110, 45, 110, 20, 10, 20, 10, 45, 60, 70)"},
        {0x10003, 180, 0, 0, "Polyline(10, 45, 35, 70, 110, 70, 110, 20, 35, 20, 10, 45)"},
        {0x10003, 270, 0, 0, "Polyline(60, 20, 10, 45, 10, 70, 110, 70, 110, 45, 60, 20)"},
        {0x10004, 0, 0, 0, "Polyline(60, 20, 110, 45, 60, 70, 10, 45, 60, 20)"},
        {0x10004, 90, 0, 0, "Polyline(110, 45, 60, 70, 10, 45, 60, 20, 110, 45)"},
        {0x10004, 180, 0, 0, "Polyline(60, 70, 10, 45, 60, 20, 110, 45, 60, 70)"},
        {0x10004, 270, 0, 0, "Polyline(10, 45, 60, 20, 110, 45, 60, 70, 10, 45)"},
        {0x10005, 0, 0, 0, "Polyline(60, 20, 110, 70, 10, 70, 60, 20)"},
        {0x10005, 90, 0, 0, "Polyline(110, 45, 10, 70, 10, 20, 110, 45)"},
        {0x10005, 180, 0, 0, "Polyline(60, 70, 10, 20, 110, 20, 60, 70)"},
        {0x10005, 270, 0, 0, "Polyline(10, 45, 110, 20, 110, 70, 10, 45)"},
        {0x10006, 0, 0, 0, "Polyline(10, 20, 110, 70, 10, 70, 10, 20)"},
        {0x10006, 90, 0, 0, "Polyline(110, 20, 10, 70, 10, 20, 110, 20)"},
        {0x10006, 180, 0, 0, "Polyline(110, 70, 10, 20, 110, 20, 110, 70)"},
        {0x10006, 270, 0, 0, "Polyline(10, 70, 110, 20, 110, 70, 10, 70)"},
        {0x10007, 0, 0, 0, "Polyline(60, 20, 71, 39, 110, 39, 79, 51, 90, 70, 60, 58, 29, 70, 40, 51, 10, 39, 48, 39, 60, 20)"},
        {0x10007, 90, 0, 0, "Polyline(110, 45, 72, 50, 72, 70, 48, 54, 10, 60, 33, 45, 10, 29, 48, 35, 72, 20, 72, 39, 110, 45)"},
        {0x10007, 180, 0, 0, "Polyline(60, 70, 49, 51, 10, 51, 41, 39, 30, 20, 60, 32, 91, 20, 80, 39, 110, 51, 72, 51, 60, 70)"},
        {0x10007, 270, 0, 0, "Polyline(10, 45, 48, 40, 48, 20, 72, 36, 110, 30, 87, 45, 110, 61, 72, 55, 48, 70, 48, 51, 10, 45)"},
        {0x10008, 0, 3276830, 5, "Polyline(60, 20, 74, 40, 107, 38, 83, 47, 89, 65, 60, 52, 31, 65, 37, 47, 13, 38, 46, 40, 60, 20)"},
        {0x10008, 90, 3276830, 5, "Polyline(110, 45, 72, 52, 75, 68, 56, 56, 20, 59, 45, 45, 20, 31, 56, 34, 75, 22, 72, 38, 110, 45)"},
        {0x10008, 180, 3276830, 5, "Polyline(60, 70, 46, 50, 13, 52, 37, 43, 31, 25, 60, 38, 89, 25, 83, 43, 107, 52, 74, 50, 60, 70)"},
        {0x10008, 270, 3276830, 5, "Polyline(10, 45, 48, 38, 45, 22, 64, 34, 100, 31, 75, 45, 100, 59, 64, 56, 45, 68, 48, 52, 10, 45)"},
        {0x20001, 0, 0, 0, "MoveToEx(10, 32) LineTo(10, 57) ArcTo(10, 45, 110, 70, 10, 57, 110, 57) LineTo(110, 32) ArcTo(10, 20, 110, 45, 110, 32, 10, 32) CloseFigure() Ellipse(10, 20, 110, 45)"},
        {0x20001, 90, 0, 0, "MoveToEx(104, 20) LineTo(16, 20) ArcTo(10, 20, 22, 70, 16, 20, 16, 70) LineTo(104, 70) ArcTo(98, 20, 110, 70, 104, 70, 104, 20) CloseFigure() Ellipse(98, 20, 110, 70)"},
        {0x20001, 180, 0, 0, "MoveToEx(110, 58) LineTo(110, 33) ArcTo(10, 20, 110, 45, 110, 33, 10, 33) LineTo(10, 58) ArcTo(10, 45, 110, 70, 10, 58, 110, 58) CloseFigure() Ellipse(10, 45, 110, 70)"},
        {0x20001, 270, 0, 0, "MoveToEx(16, 70) LineTo(104, 70) ArcTo(98, 20, 110, 70, 104, 70, 104, 20) LineTo(16, 20) ArcTo(10, 20, 22, 70, 16, 20, 16, 70) CloseFigure() Ellipse(10, 20, 22, 70)"},
        {0x20002, 0, 0, 0, "Polyline(10, 45, 85, 45, 85, 70, 10, 70, 10, 45) Polyline(10, 45, 85, 45, 85, 70, 10, 70, 10, 45, 35, 20, 110, 20, 85, 45) Polyline(110, 20, 110, 45, 85, 70)"},
        {0x20002, 90, 0, 0, "Polyline(98, 20, 98, 58, 10, 58, 10, 20, 98, 20) Polyline(98, 20, 98, 58, 10, 58, 10, 20, 98, 20, 110, 32, 110, 70, 98, 58) Polyline(110, 70, 22, 70, 10, 58)"},
        {0x20002, 180, 0, 0, "Polyline(110, 45, 35, 45, 35, 20, 110, 20, 110, 45) Polyline(110, 45, 35, 45, 35, 20, 110, 20, 110, 45, 85, 70, 10, 70, 35, 45) Polyline(10, 70, 10, 45, 35, 20)"},
        {0x20002, 270, 0, 0, "Polyline(22, 70, 22, 32, 110, 32, 110, 70, 22, 70) Polyline(22, 70, 22, 32, 110, 32, 110, 70, 22, 70, 10, 58, 10, 20, 22, 32) Polyline(10, 20, 98, 20, 110, 32)"},
        {0x20003, 0, 3276840, 0, "PolyDraw(60, 20, 6, 88, 20, 4, 110, 31, 4, 110, 45, 4, 110, 59, 4, 88, 70, 4, 60, 70, 4, 32, 70, 4, 10, 59, 4, 10, 45, 4, 10, 31, 4, 32, 20, 4, 60, 20, 5) PolyDraw(60, 35, 6, 74, 35, 4, 85, 39, 4, 85, 45, 4, 85, 51, 4, 74, 55, 4, 60, 55, 4, 46, 55, 4, 35, 51, 4, 35, 45, 4, 35, 39, 4, 46, 35, 4, 60, 35, 5)"},
        {0x20003, 90, 3276840, 0, "PolyDraw(60, 20, 6, 88, 20, 4, 110, 31, 4, 110, 45, 4, 110, 59, 4, 88, 70, 4, 60, 70, 4, 32, 70, 4, 10, 59, 4, 10, 45, 4, 10, 31, 4, 32, 20, 4, 60, 20, 5) PolyDraw(60, 33, 6, 71, 33, 4, 80, 38, 4, 80, 45, 4, 80, 52, 4, 71, 57, 4, 60, 57, 4, 49, 57, 4, 40, 52, 4, 40, 45, 4, 40, 38, 4, 49, 33, 4, 60, 33, 5)"},
        {0x20003, 180, 3276840, 0, "PolyDraw(60, 20, 6, 88, 20, 4, 110, 31, 4, 110, 45, 4, 110, 59, 4, 88, 70, 4, 60, 70, 4, 32, 70, 4, 10, 59, 4, 10, 45, 4, 10, 31, 4, 32, 20, 4, 60, 20, 5) PolyDraw(60, 35, 6, 74, 35, 4, 85, 39, 4, 85, 45, 4, 85, 51, 4, 74, 55, 4, 60, 55, 4, 46, 55, 4, 35, 51, 4, 35, 45, 4, 35, 39, 4, 46, 35, 4, 60, 35, 5)"},
        {0x20003, 270, 3276840, 0, "PolyDraw(60, 20, 6, 88, 20, 4, 110, 31, 4, 110, 45, 4, 110, 59, 4, 88, 70, 4, 60, 70, 4, 32, 70, 4, 10, 59, 4, 10, 45, 4, 10, 31, 4, 32, 20, 4, 60, 20, 5) PolyDraw(60, 33, 6, 71, 33, 4, 80, 38, 4, 80, 45, 4, 80, 52, 4, 71, 57, 4, 60, 57, 4, 49, 57, 4, 40, 52, 4, 40, 45, 4, 40, 38, 4, 49, 33, 4, 60, 33, 5)"},
        {0x20004, 0, 3932210, 4915500, "MoveToEx(60, 45) LineTo(85, 24) ArcTo(10, 20, 110, 70, 85, 24, 103, 57) LineTo(60, 45) CloseFigure()"},
        {0x20004, 90, 3932210, 4915500, "MoveToEx(60, 45) LineTo(103, 57) ArcTo(10, 20, 110, 70, 103, 57, 36, 66) LineTo(60, 45) CloseFigure()"},
        {0x20004, 180, 3932210, 4915500, "MoveToEx(60, 45) LineTo(36, 66) ArcTo(10, 20, 110, 70, 36, 66, 17, 33) LineTo(60, 45) CloseFigure()"},
        {0x20004, 270, 3932210, 4915500, "MoveToEx(60, 45) LineTo(17, 33) ArcTo(10, 20, 110, 70, 17, 33, 84, 24) LineTo(60, 45) CloseFigure()"},
        {0x20005, 0, 3932210, 4915500, "MoveToEx(10, 45) LineTo(60, 24) ArcTo(-90, 20, 110, 70, 60, 24, 96, 57) LineTo(10, 45) CloseFigure()"},
        {0x20005, 90, 3932210, 4915500, "MoveToEx(60, 20) LineTo(103, 44) ArcTo(10, -30, 110, 70, 103, 44, 36, 63) LineTo(60, 20) CloseFigure()"},
        {0x20005, 180, 3932210, 4915500, "MoveToEx(110, 45) LineTo(61, 66) ArcTo(10, 20, 210, 70, 61, 66, 24, 33) LineTo(110, 45) CloseFigure()"},
        {0x20005, 270, 3932210, 4915500, "MoveToEx(60, 70) LineTo(17, 46) ArcTo(10, 20, 110, 120, 17, 46, 84, 27) LineTo(60, 70) CloseFigure()"},
        {0x20006, 0, 3932210, 4915500, "MoveToEx(10, 70) LineTo(60, 27) ArcTo(-90, 20, 110, 120, 60, 27, 110, 70) LineTo(10, 70) CloseFigure()"},
        {0x20006, 90, 3932210, 4915500, "MoveToEx(10, 20) LineTo(96, 44) ArcTo(-90, -30, 110, 70, 96, 44, 10, 69) LineTo(10, 20) CloseFigure()"},
        {0x20006, 180, 3932210, 4915500, "MoveToEx(110, 20) LineTo(61, 63) ArcTo(10, -30, 210, 70, 61, 63, 11, 20) LineTo(110, 20) CloseFigure()"},
        {0x20006, 270, 3932210, 4915500, "MoveToEx(110, 70) LineTo(24, 46) ArcTo(10, 20, 210, 120, 24, 46, 110, 21) LineTo(110, 70) CloseFigure()"},
        {0x20007, 0, 3932210, 4915500, "MoveToEx(75, 35) LineTo(85, 24) ArcTo(10, 20, 110, 70, 85, 24, 103, 57) LineTo(85, 50) ArcTo(30, 33, 90, 57, 85, 50, 75, 35) CloseFigure()"},
        {0x20007, 90, 3932210, 4915500, "MoveToEx(81, 52) LineTo(103, 57) ArcTo(10, 20, 110, 70, 103, 57, 36, 66) LineTo(48, 57) ArcTo(35, 30, 85, 60, 48, 57, 81, 52) CloseFigure()"},
        {0x20007, 180, 3932210, 4915500, "MoveToEx(46, 55) LineTo(36, 66) ArcTo(10, 20, 110, 70, 36, 66, 17, 33) LineTo(35, 40) ArcTo(30, 33, 90, 57, 35, 40, 46, 55) CloseFigure()"},
        {0x20007, 270, 3932210, 4915500, "MoveToEx(39, 38) LineTo(17, 33) ArcTo(10, 20, 110, 70, 17, 33, 84, 24) LineTo(72, 33) ArcTo(35, 30, 85, 60, 72, 33, 39, 38) CloseFigure()"},
        {0x20008, 0, 3932210, 4915500, "MoveToEx(40, 35) LineTo(60, 24) ArcTo(-90, 20, 110, 70, 60, 24, 96, 57) LineTo(61, 50) ArcTo(-50, 33, 70, 57, 61, 50, 40, 35) CloseFigure()"},
        {0x20008, 90, 3932210, 4915500, "MoveToEx(81, 34) LineTo(103, 44) ArcTo(10, -30, 110, 70, 103, 44, 36, 63) LineTo(48, 45) ArcTo(35, -10, 85, 50, 48, 45, 81, 34) CloseFigure()"},
        {0x20008, 180, 3932210, 4915500, "MoveToEx(81, 55) LineTo(61, 66) ArcTo(10, 20, 210, 70, 61, 66, 24, 33) LineTo(59, 40) ArcTo(50, 33, 170, 57, 59, 40, 81, 55) CloseFigure()"},
        {0x20008, 270, 3932210, 4915500, "MoveToEx(39, 56) LineTo(17, 46) ArcTo(10, 20, 110, 120, 17, 46, 84, 27) LineTo(72, 45) ArcTo(35, 40, 85, 100, 72, 45, 39, 56) CloseFigure()"},
        {0x20009, 0, 3932210, 4915500, "MoveToEx(40, 49) LineTo(60, 27) ArcTo(-90, 20, 110, 120, 60, 27, 110, 70) LineTo(70, 70) ArcTo(-50, 45, 70, 95, 70, 70, 40, 49) CloseFigure()"},
        {0x20009, 90, 3932210, 4915500, "MoveToEx(53, 34) LineTo(96, 44) ArcTo(-90, -30, 110, 70, 96, 44, 10, 69) LineTo(10, 49) ArcTo(-40, -10, 60, 50, 10, 49, 53, 34) CloseFigure()"},
        {0x20009, 180, 3932210, 4915500, "MoveToEx(81, 41) LineTo(61, 63) ArcTo(10, -30, 210, 70, 61, 63, 11, 20) LineTo(51, 20) ArcTo(50, -5, 170, 45, 51, 20, 81, 41) CloseFigure()"},
        {0x20009, 270, 3932210, 4915500, "MoveToEx(67, 56) LineTo(24, 46) ArcTo(10, 20, 210, 120, 24, 46, 110, 21) LineTo(110, 41) ArcTo(60, 40, 160, 100, 110, 41, 67, 56) CloseFigure()"},
};

TEST(Figures, EveryCodeInEveryQuarterTurn)
{
    for (const Figure& f : kFigures) {
        Recorded r;
        ASSERT_EQ(r.dc.DrawSimpleFigure(f.type, 10, 20, 110, 70, f.rotation, f.value, f.count, 0), 0);
        EXPECT_EQ(geometry(r.rec), f.path) << "type 0x" << std::hex << f.type << std::dec << " rotation "
                                           << f.rotation;
        // Filled and outlined, or (for the cube's faces) at least outlined.
        EXPECT_GE(r.rec.count("StrokePath"), 1) << f.type;
        EXPECT_EQ(r.rec.count("FillPath"), 0) << f.type;
    }
}

TEST(Figures, VertexTableIsTheGeneratorsOutput)
{
    const std::string here = std::filesystem::path(QVR_TEST_FIXTURES).parent_path().string();
    if (!std::filesystem::exists("/usr/bin/python3"))
        GTEST_SKIP() << "no /usr/bin/python3";
    int status = 0;
    const std::string out = qvr::testsupport::commandOutput(
            "/usr/bin/python3 '" + here + "/figures_vertices.py' --check '" + here + "/figures_test.cpp' 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    // Every row of the table comes from the generator, and no other.
    const std::string rows = qvr::testsupport::commandOutput("/usr/bin/python3 '" + here + "/figures_vertices.py'");
    EXPECT_EQ(static_cast<std::size_t>(std::count(rows.begin(), rows.end(), '\n')), std::size(kFigures));
}

TEST(Figures, RefusedWithoutDeviceOrForUnknownCodes)
{
    Recorded r;
    EXPECT_EQ(r.dc.DrawSimpleFigure(4, 0, 0, 10, 10, 0, 0, 0, 0), -1);
    EXPECT_EQ(r.dc.DrawSimpleFigure(0x2000A, 0, 0, 10, 10, 0, 0, 0, 0), -1);
    EXPECT_EQ(r.rec.calls().size(), 0u);
    CRQcDC none;
    const POINT p[2] = {{0, 0}, {5, 5}};
    EXPECT_EQ(none.DrawRect(0, 0, 10, 10), -1);
    EXPECT_EQ(none.DrawSimpleFigure(65540, 0, 0, 10, 10, 0, 0, 0, 0), -1);
    EXPECT_EQ(none.Arraw(0, 0, 10, 10, 0, 0), -1);
    EXPECT_EQ(none.DrawPolygon(p, 2), -1);
    EXPECT_EQ(r.dc.DrawPolygon(p, 0), 0);
    EXPECT_EQ(r.dc.DrawRect(nullptr), -1);
}

TEST(Figures, NoFillAndNoPenDrawNothing)
{
    Recorded r;
    r.dc.SetI(RQCDC_PEN_STYLE, 5);
    r.rec.clear();
    for (const Figure& f : kFigures)
        EXPECT_EQ(r.dc.DrawSimpleFigure(f.type, 10, 20, 110, 70, f.rotation, f.value, f.count, 0), 0);
    for (const auto& c : r.rec.calls())
        EXPECT_TRUE(c.name != "FillPath" && c.name != "StrokePath" && c.name != "FillRect") << c.toString();
}

TEST(Figures, SectorsDrawAnArcUnlessTheSpanIsZero)
{
    struct Case {
        int a, b;
        const char* path;
    };
    // Pie sectors of the full ellipse in the box (10, 20)-(110, 70).
    const Case cases[] = {
        // the same angle: the radius line only (to 12 o'clock; the angle
        // constant puts it a pixel short of the top)
        {0, 0, "MoveToEx(60, 45) LineTo(60, 21) LineTo(60, 45) CloseFigure()"},
        // a whole turn: the whole ellipse from 12 o'clock round to it
        {0, 3600, "MoveToEx(60, 45) LineTo(60, 21) ArcTo(10, 20, 110, 70, 60, 21, 60, 21) LineTo(60, 45) CloseFigure()"},
        // two points level with each other above the centre still span an arc
        {300, 3300, "MoveToEx(60, 45) LineTo(85, 24) ArcTo(10, 20, 110, 70, 85, 24, 35, 24) LineTo(60, 45) "
                    "CloseFigure()"},
    };
    for (const Case& c : cases) {
        Recorded r;
        ASSERT_EQ(r.dc.DrawSimpleFigure(0x20004, 10, 20, 110, 70, 0, 0, c.a | (c.b << 12), 0), 0);
        EXPECT_EQ(geometry(r.rec), c.path) << c.a << " " << c.b;
    }
}

TEST(Figures, PiesAndPolygonsAreTheDeviceFigures)
{
    Recorded r;
    const RECT box{10, 20, 110, 70};
    ASSERT_EQ(r.dc.DrawPie(&box, POINT{110, 45}, POINT{60, 20}), 0);
    const POINT points[3] = {{10, 20}, {50, 5}, {90, 40}};
    ASSERT_EQ(r.dc.DrawPolygon(points, 3), 0);
    EXPECT_EQ(geometry(r.rec), "Pie(10, 20, 110, 70, 110, 45, 60, 20) Polygon(10, 20, 50, 5, 90, 40)");
    EXPECT_EQ(r.rec.count("StrokePath"), 2);
}

TEST(Figures, StarPointsAreClamped)
{
    for (const auto& [count, points] : {std::pair{3, 4}, std::pair{100, 64}, std::pair{7, 7}}) {
        Recorded r;
        r.dc.DrawSimpleFigure(65544, 10, 20, 110, 70, 0, (50 << 16) | 50, count, 0);
        ASSERT_EQ(r.rec.count("Polyline"), 1);
        for (const auto& c : r.rec.calls()) {
            if (c.name == "Polyline") {
                EXPECT_EQ(c.args.size(), static_cast<std::size_t>(2 * (2 * points + 1))) << count;
            }
        }
    }
}

TEST(Figures, RoundedRectangleRadiusAndOpenSides)
{
    {
        // A diameter larger than the box: radius half the smaller side.
        Recorded r;
        r.dc.DrawRound(10, 20, 110, 70, 1000, 0);
        const std::string g = geometry(r.rec);
        EXPECT_EQ(g.rfind("PolyDraw(10, 45, 6, 10, 31, 4, 21, 20, 4, 35, 20, 4, 85, 20, 2,", 0), 0u) << g;
    }
    {
        // An open top: square top corners, the top edge moved over.
        Recorded r;
        r.dc.DrawRound(10, 20, 110, 70, 20, 0x20);
        EXPECT_EQ(geometry(r.rec),
                  "PolyDraw(10, 20, 6, 110, 20, 2, 110, 60, 2, 110, 66, 4, 106, 70, 4, 100, 70, 4, 20, 70, 2, "
                  "14, 70, 4, 10, 66, 4, 10, 60, 4, 10, 20, 3) "
                  "PolyDraw(10, 20, 6, 110, 20, 6, 110, 60, 2, 110, 66, 4, 106, 70, 4, 100, 70, 4, 20, 70, 2, "
                  "14, 70, 4, 10, 66, 4, 10, 60, 4, 10, 20, 2)");
    }
}

TEST(Figures, ArrowMarksFollowTheDirection)
{
    struct Case {
        int x1, y1, x2, y2;
        const char* path;
    };
    const Case cases[] = {
        {0, 0, 0, 100,  // 90 degrees: the start mark opens downward
         "MoveToEx(0, 0) LineTo(0, 100) MoveToEx(0, 0) LineTo(-2, 7) MoveToEx(0, 0) LineTo(3, 7) "
         "MoveToEx(0, 100) LineTo(3, 94) MoveToEx(0, 100) LineTo(-2, 94)"},
        {0, 100, 0, 0,  // 270 degrees
         "MoveToEx(0, 100) LineTo(0, 0) MoveToEx(0, 100) LineTo(3, 94) MoveToEx(0, 100) LineTo(-2, 94) "
         "MoveToEx(0, 0) LineTo(-2, 7) MoveToEx(0, 0) LineTo(3, 7)"},
    };
    for (const Case& c : cases) {
        Recorded r;
        ASSERT_EQ(r.dc.Arraw(c.x1, c.y1, c.x2, c.y2, 17, 17), 0);
        EXPECT_EQ(geometry(r.rec), c.path);
    }
    Recorded r;
    ASSERT_EQ(r.dc.Arraw(0, 0, 100, 0, 49, 66), 0);  // circle of size 1, square of size 2
    EXPECT_EQ(geometry(r.rec), "MoveToEx(0, 0) LineTo(100, 0) Ellipse(-2, -2, 2, 2) Rectangle(97, -3, 103, 3)");
    r.rec.clear();
    ASSERT_EQ(r.dc.Arraw(0, 0, 100, 0, 0, 99), 0);  // no mark, an unknown mark
    EXPECT_EQ(geometry(r.rec), "MoveToEx(0, 0) LineTo(100, 0)");
}

//----- pixels

struct Painted {
    QImage image{200, 100, QImage::Format_RGB32};
    std::unique_ptr<CDC> device;
    CRQcDC dc;
    explicit Painted(const char16_t* style)
    {
        image.fill(Qt::white);
        device = qvr::gdi::CreateImageDevice(&image);
        dc.SpecifyDC(device.get(), 1, 2);
        dc.SetI(RQCDC_PEN_STYLE, 5);
        dc.SetI(RQCDC_FILL_COLOR, RGB(255, 0, 0));
        dc.SetI(RQCDC_FILL_COLOR2, RGB(0, 0, 255));
        dc.SetS(RQCDC_FILL_STYLE, style);
    }
    COLORREF at(int x, int y) const
    {
        const QRgb p = image.pixel(x, y);
        return RGB(qRed(p), qGreen(p), qBlue(p));
    }
};

TEST(Figures, FillsGradientsAndPatterns)
{
    {
        Painted p(u"SOLID");
        p.dc.DrawRect(10, 10, 110, 60);
        EXPECT_EQ(p.at(10, 10), RGB(255, 0, 0));
        // The path's right and bottom edges are not filled.
        EXPECT_EQ(p.at(108, 58), RGB(255, 0, 0));
        EXPECT_EQ(p.at(109, 30), RGB(255, 255, 255));
    }
    {
        // 100 columns: the first red, the last 99/100 of the way to blue
        // (on the shape, clipped to its inside, the last but one shows).
        Painted p(u"G_LR");
        CRQcDC::DrawGradation(p.device.get(), 10, 70, 110, 80, RGB(0, 0, 255), RGB(255, 0, 0), RQCDC_FILL_G_LR);
        EXPECT_EQ(p.at(10, 75), RGB(255, 0, 0));
        EXPECT_EQ(p.at(109, 75), RGB(2, 0, 252));
        EXPECT_EQ(p.at(110, 75), RGB(255, 255, 255));
        p.dc.DrawRect(10, 10, 110, 60);
        EXPECT_EQ(p.at(10, 30), RGB(255, 0, 0));
        EXPECT_EQ(p.at(108, 30), RGB(5, 0, 249));
        EXPECT_EQ(p.at(5, 30), RGB(255, 255, 255));
    }
    {
        Painted p(u"g_rl");
        p.dc.DrawRect(10, 10, 110, 60);
        EXPECT_EQ(p.at(10, 30), RGB(0, 0, 255));
        EXPECT_EQ(p.at(108, 30), RGB(249, 0, 5));
    }
    {
        // 50 rows top to bottom: red first, 48/50 of the way to blue in the
        // last row inside the shape.
        Painted p(u"G_TB");
        p.dc.DrawRect(10, 10, 110, 60);
        EXPECT_EQ(p.at(50, 10), RGB(255, 0, 0));
        EXPECT_EQ(p.at(50, 58), RGB(10, 0, 244));
    }
    {
        // Rows 0x81: two vertical lines in every 8 pixels, in the second
        // fill colour, counted from the device origin.
        Painted p(u"8181818181818181");
        p.dc.DrawRect(10, 10, 110, 60);
        for (int x = 16; x < 32; ++x) {
            const bool line = x % 8 == 0 || x % 8 == 7;
            EXPECT_EQ(p.at(x, 20), line ? RGB(0, 0, 255) : RGB(255, 0, 0)) << x;
        }
    }
    {
        // The cube's top face lightened and its side darkened by 30
        // percent; the cylinder's top cap lightened.
        Painted p(u"SOLID");
        p.dc.DrawSimpleFigure(0x20002, 10, 10, 110, 90, 0, 0, 0, 0);
        EXPECT_EQ(p.at(40, 60), RGB(255, 0, 0));
        EXPECT_EQ(p.at(60, 22), RGB(255, 76, 76));
        EXPECT_EQ(p.at(100, 50), RGB(179, 0, 0));
        Painted q(u"SOLID");
        q.dc.DrawSimpleFigure(0x20001, 10, 10, 110, 90, 0, 0, 0, 0);
        EXPECT_EQ(q.at(60, 20), RGB(255, 76, 76));
        EXPECT_EQ(q.at(60, 60), RGB(255, 0, 0));
        EXPECT_EQ(q.at(60, 95), RGB(255, 255, 255));
    }
    {
        // The doughnut's hole stays empty.
        Painted p(u"SOLID");
        p.dc.DrawSimpleFigure(0x20003, 10, 10, 110, 90, 0, (50 << 16) | 50, 0, 0);
        EXPECT_EQ(p.at(60, 50), RGB(255, 255, 255));
        EXPECT_EQ(p.at(20, 50), RGB(255, 0, 0));
    }
}

TEST(Figures, GradientBands)
{
    RecordingDevice rec;
    // One pixel wide: a single band in the start colour (the fill colour).
    EXPECT_EQ(CRQcDC::DrawGradation(&rec, 5, 0, 6, 10, RGB(0, 0, 255), RGB(255, 0, 0), RQCDC_FILL_G_LR), 1);
    ASSERT_EQ(rec.count("FillRect"), 1);
    EXPECT_EQ(rec.count("CreateBrushIndirect"), 1);
    for (const auto& c : rec.calls()) {
        if (c.name == "CreateBrushIndirect") {
            EXPECT_EQ(c.args[1], RGB(255, 0, 0));
        }
    }
    rec.clear();
    // An empty box fills nothing; equal colours make one band.
    EXPECT_EQ(CRQcDC::DrawGradation(&rec, 5, 0, 5, 10, 0, 0xFFFFFF, RQCDC_FILL_G_LR), 1);
    EXPECT_EQ(rec.count("FillRect"), 0);
    EXPECT_EQ(CRQcDC::DrawGradation(&rec, 0, 0, 40, 10, 0x123456, 0x123456, RQCDC_FILL_G_TB), 1);
    EXPECT_EQ(rec.count("FillRect"), 1);
}

// The colours a gradient paints across n pixels, worked out pixel by pixel
// over the whole box as the bands are defined: each band is painted in the
// colour of the pixel that closes it.
std::vector<COLORREF> referenceGradient(long long n, COLORREF start, COLORREF end)
{
    std::vector<COLORREF> painted(static_cast<std::size_t>(n));
    const auto channel = [&](COLORREF c, int k) { return static_cast<int>((c >> (8 * k)) & 0xFF); };
    COLORREF previous = end;
    long long bandStart = 0;
    for (long long i = 0; i < n; ++i) {
        COLORREF c = 0;
        for (int k = 0; k < 3; ++k) {
            const double v = channel(start, k) + static_cast<double>(i) / static_cast<double>(n) *
                                                     (channel(end, k) - channel(start, k));
            c |= static_cast<COLORREF>(static_cast<int>(v) & 0xFF) << (8 * k);
        }
        if (c == previous && i != n - 1)
            continue;
        for (long long j = bandStart; j <= i; ++j)
            painted[static_cast<std::size_t>(j)] = c;
        bandStart = i + 1;
        previous = c;
    }
    return painted;
}

TEST(Figures, FillsOfHugeBoxesWorkOnlyTheVisiblePart)
{
    // A box of 400200 columns of which the 200 of the image are seen: the
    // same colours as over the whole box, in at most a band per column.
    const long long left = -200000, n = 400200;
    const std::vector<COLORREF> expected = referenceGradient(n, RGB(255, 0, 0), RGB(0, 0, 255));
    for (const bool clipped : {false, true}) {
        SCOPED_TRACE(clipped);
        QImage image(200, 20, QImage::Format_RGB32);
        image.fill(Qt::white);
        auto device = qvr::gdi::CreateImageDevice(&image);
        RecordingDevice rec(device.get());
        if (clipped)
            rec.IntersectClipRect(50, 0, 120, 10);
        rec.clear();
        ASSERT_EQ(CRQcDC::DrawGradation(&rec, static_cast<int>(left), 0, static_cast<int>(left + n), 20,
                                        RGB(0, 0, 255), RGB(255, 0, 0), RQCDC_FILL_G_LR),
                  1);
        // (the clip box may hold a pixel more on each side)
        EXPECT_LE(rec.count("FillRect"), clipped ? 72 : 200);
        for (const auto& c : rec.calls())
            if (c.name == "FillRect") {
                EXPECT_GE(c.args[0], clipped ? 49 : 0);
                EXPECT_LE(c.args[2], clipped ? 121 : 200);
            }
        device.reset();
        for (int x = 0; x < 200; ++x) {
            const QRgb p = image.pixel(x, 5);
            const bool seen = !clipped || (x >= 50 && x < 120);
            const COLORREF want = seen ? expected[static_cast<std::size_t>(x - left)] : RGB(255, 255, 255);
            ASSERT_EQ(RGB(qRed(p), qGreen(p), qBlue(p)), want) << x;
        }
    }

    // Boxes from one end of int to the other, through the drawing context:
    // the work stays that of the device's surface (the recording device's
    // null target is 794 x 1123), gradients and patterns alike.
    for (const char16_t* style : {u"G_LR", u"G_BT", u"8181818181818181"}) {
        SCOPED_TRACE(testing::Message() << (style[0] == u'G' ? "gradient" : "pattern"));
        Recorded r;
        r.dc.SetS(RQCDC_FILL_STYLE, style);
        r.rec.clear();
        ASSERT_EQ(r.dc.DrawRect(INT_MIN, INT_MIN, INT_MAX, INT_MAX), 0);
        EXPECT_GE(r.rec.count("FillRect"), 1);
        EXPECT_LE(r.rec.count("FillRect"), 1123);
        for (const auto& c : r.rec.calls())
            if (c.name == "FillRect") {
                EXPECT_GE(c.args[0], -1);
                EXPECT_GE(c.args[1], -1);
                EXPECT_LE(c.args[2], 795);
                EXPECT_LE(c.args[3], 1124);
            }
    }
    // Nothing visible: nothing worked out.
    RecordingDevice rec;
    rec.IntersectClipRect(10, 10, 10, 10);
    rec.clear();
    CRQcDC::DrawGradation(&rec, INT_MIN, 0, INT_MAX, 10, 0, 0xFFFFFF, RQCDC_FILL_G_LR);
    CRQcDC::DrawPatternImage(&rec, INT_MIN, 0, INT_MAX, 10, 0, 0xFFFFFF, std::array<std::int16_t, 8>{}.data());
    EXPECT_EQ(rec.count("FillRect"), 0) << rec.text();
}

TEST(Figures, ExtremeCoordinatesSaturate)
{
    // Every figure in every quarter turn over boxes at the ends of int: the
    // arithmetic on the box saturates (the sanitizer build would report an
    // overflow) and every figure is still drawn.
    const RECT boxes[] = {{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, {INT_MAX - 5, INT_MAX - 5, INT_MAX, INT_MAX},
                          {INT_MIN, 0, INT_MIN + 3, INT_MAX}};
    for (const RECT& b : boxes)
        for (const Figure& f : kFigures) {
            Recorded r;
            r.dc.SetS(RQCDC_FILL_STYLE, u"G_TB");
            r.rec.clear();
            ASSERT_EQ(r.dc.DrawSimpleFigure(f.type, b.left, b.top, b.right, b.bottom, f.rotation, f.value, f.count, 0),
                      0);
            EXPECT_GE(r.rec.count("StrokePath"), 1) << f.type;
            // Coordinates stay within 2^28 of the origin, an ellipse made
            // twice and four times as large within 2^30.
            for (const auto& c : r.rec.calls()) {
                const bool colourOrHandle = c.name == "CreatePenIndirect" || c.name == "CreateBrushIndirect" ||
                                            c.name == "SelectObject" || c.name == "DeleteObject" ||
                                            c.name == "SetTextColor" || c.name == "SetBkColor";
                for (const std::int64_t v : c.args)
                    if (!colourOrHandle) {
                        ASSERT_LE(std::llabs(v), 1LL << 30) << c.toString();
                    }
            }
        }
    Recorded r;
    EXPECT_EQ(r.dc.Arraw(INT_MIN, INT_MIN, INT_MAX, INT_MAX, 33, 51), 0);
    EXPECT_EQ(r.dc.DrawRound(INT_MIN, INT_MIN, INT_MAX, INT_MAX, INT_MAX, 0), 0);
    const POINT far[3] = {{INT_MIN, INT_MIN}, {INT_MAX, 0}, {0, INT_MAX}};
    EXPECT_EQ(r.dc.DrawPolygon(far, 3), 0);
}

TEST(Figures, QuarterEllipseControlPoints)
{
    struct Case {
        int direction, x1, y1, x2, y2;
        POINT c1, c2;
    };
    const Case cases[] = {
        {1, 0, 0, 100, 100, {55, 0}, {100, 45}},  {1, 0, 100, 100, 0, {0, 45}, {45, 0}},
        {1, 100, 0, 0, 100, {100, 55}, {55, 100}}, {1, 100, 100, 0, 0, {45, 100}, {0, 55}},
        {0, 0, 0, 100, 100, {0, 55}, {45, 100}},  {0, 0, 100, 100, 0, {55, 100}, {100, 55}},
        {0, 100, 0, 0, 100, {45, 0}, {0, 45}},    {0, 100, 100, 0, 0, {100, 45}, {55, 0}},
    };
    for (const Case& c : cases) {
        const POINT a = CRQcDC::GetPieCtrl1(c.direction, c.x1, c.y1, c.x2, c.y2);
        const POINT b = CRQcDC::GetPieCtrl2(c.direction, c.x1, c.y1, c.x2, c.y2);
        EXPECT_TRUE(a.x == c.c1.x && a.y == c.c1.y && b.x == c.c2.x && b.y == c.c2.y)
            << c.direction << ": " << c.x1 << "," << c.y1 << " -> " << c.x2 << "," << c.y2;
    }
}

}  // namespace
