#!/usr/bin/python3
"""Prints the expected vertex table of figures_test.cpp (kFigures).

Every figure code in each quarter turn, in pixel units for the box
(10, 20)-(110, 70), worked out from the figure geometry on its own: the
figure's frame of w x h, its quarter turns, the block arrows, stars, the
rounded rectangle's Bezier corners (0.45 of each leg), the cylinder and
cube, the doughnut of Bezier quarters and the sectors of full, half and
quarter ellipses. Python's floats are the same IEEE doubles as the C++
code's, and math.cos and math.sin come from the same C library, so the
truncations agree pixel for pixel.

Usage: figures_vertices.py        prints the table's rows
       figures_vertices.py --check FILE   exits 1 unless FILE holds them
"""
import math
import sys

LEFT, TOP, RIGHT, BOTTOM = 10, 20, 110, 70
MOVETO, LINETO, BEZIERTO, CLOSE = 6, 2, 4, 1


def trunc(v):
    return int(math.trunc(v))


def cdiv(a, b):
    """Integer division truncating toward zero, as in C."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def call(name, *args):
    return "%s(%s)" % (name, ", ".join(str(a) for a in args))


class Frame:
    def __init__(self, rotation):
        self.rotation = rotation
        bw, bh = RIGHT - LEFT, BOTTOM - TOP
        turned = rotation in (90, 270)
        self.w, self.h = (bh, bw) if turned else (bw, bh)

    def map(self, x, y):
        w, h = self.w, self.h
        x, y = {90: (h - y, x), 180: (w - x, h - y), 270: (y, w - x)}.get(self.rotation, (x, y))
        return x + LEFT, y + TOP

    def map_rect(self, l, t, r, b):
        ax, ay = self.map(l, t)
        cx, cy = self.map(r, b)
        return min(ax, cx), min(ay, cy), max(ax, cx), max(ay, cy)


def polyline(points):
    return call("Polyline", *[c for p in points for c in p])


def poly_draw(points, types):
    return call("PolyDraw", *[c for p, t in zip(points, types) for c in (p[0], p[1], t)])


def ctrl(x1, y1, x2, y2):
    """The two control points of a quarter ellipse rounding a clockwise outline."""
    dx, dy = trunc(abs(x2 - x1) * 0.45), trunc(abs(y2 - y1) * 0.45)
    right, down = x2 >= x1, y2 >= y1
    if right and down:
        return (x2 - dx, y1), (x2, y1 + dy)
    if right:
        return (x1, y2 + dy), (x1 + dx, y2)
    if down:
        return (x1, y2 - dy), (x1 - dx, y2)
    return (x2 + dx, y1), (x2, y1 - dy)


def inner_radius(outer, percent):
    return max(0, min(outer - 4, cdiv(percent * outer, 100)))


def percentages(value, rotation, page_axes):
    h, v = (value >> 16) & 0xFFFF, value & 0xFFFF
    if page_axes and rotation in (90, 270):
        h, v = v, h
    return h, v


def rounded(diameter):
    l, t, r, b = LEFT, TOP, RIGHT, BOTTOM
    radius = max(0, cdiv(min(diameter, r - l, b - t), 2))
    pts, types = [(l, t + radius)], [MOVETO]

    def bezier(a, z):
        c1, c2 = ctrl(a[0], a[1], z[0], z[1])
        pts.extend([c1, c2, z])
        types.extend([BEZIERTO] * 3)

    bezier(pts[0], (l + radius, t))
    for corner_start, corner_end in (((r - radius, t), (r, t + radius)), ((r, b - radius), (r - radius, b)),
                                     ((l + radius, b), (l, b - radius))):
        pts.append(corner_start)
        types.append(LINETO)
        bezier(corner_start, corner_end)
    pts.append(pts[0])
    types.append(LINETO | CLOSE)
    one = poly_draw(pts, types)
    return one + " " + one  # filled, then outlined


def block(code, rotation, value, count):
    f = Frame(rotation)
    w, h = f.w, f.h
    a = cdiv(w, 2) if w <= h else cdiv(h, 2)
    q = cdiv(h, 4)
    h2 = cdiv(h, 2)
    if code == 0x10001:
        local = [(w, h2), (w - a, 0), (w - a, q), (0, q), (0, h - q), (w - a, h - q), (w - a, h), (w, h2)]
    elif code == 0x10002:
        b = min(cdiv(w, 3), h2)
        local = [(w, h2), (w - b, 0), (w - b, q), (b, q), (b, 0), (0, h2), (b, h), (b, h - q), (w - b, h - q),
                 (w - b, h), (w, h2)]
    elif code == 0x10003:
        local = [(w, h2), (w - a, 0), (0, 0), (0, h), (w - a, h), (w, h2)]
    elif code == 0x10004:
        local = [(cdiv(w, 2), 0), (w, h2), (cdiv(w, 2), h), (0, h2), (cdiv(w, 2), 0)]
    elif code == 0x10005:
        local = [(cdiv(w, 2), 0), (w, h), (0, h), (cdiv(w, 2), 0)]
    elif code == 0x10006:
        local = [(0, 0), (w, h), (0, h), (0, 0)]
    elif code == 0x10007:
        star = [(47, 0), (58, 35), (94, 35), (65, 56), (76, 90), (47, 70), (18, 90), (29, 56), (0, 35), (36, 35),
                (47, 0)]
        local = [(trunc(x * 0.010638297872340425 * w), trunc(y * 0.011111111111111112 * h)) for x, y in star]
    else:
        n = min(max(count, 4), 64)
        cx, cy = cdiv(w, 2), cdiv(h, 2)
        ph, pv = percentages(value, rotation, False)
        irx, iry = inner_radius(cx, ph), inner_radius(cy, pv)
        rad = 3.14159265358979323846 / 180
        local = []
        for i in range(n):
            outer = (cdiv(i * 360, n) - 90) * rad
            inner = (cdiv(180 + 360 * i, n) - 90) * rad
            local.append((cx + trunc(cx * math.cos(outer)), cy + trunc(cy * math.sin(outer))))
            local.append((cx + trunc(irx * math.cos(inner)), cy + trunc(iry * math.sin(inner))))
        local.append(local[0])
    return polyline([f.map(x, y) for x, y in local])


def cylinder(rotation):
    f = Frame(rotation)
    w, h = f.w, f.h
    c = min(cdiv(w, 4), h)
    top_cap = f.map_rect(0, 0, w, c)
    bottom_cap = f.map_rect(0, h - c, w, h)
    tl, tr = f.map(0, cdiv(c, 2)), f.map(w, cdiv(c, 2))
    bl, br = f.map(0, h - c + cdiv(c, 2)), f.map(w, h - c + cdiv(c, 2))
    return " ".join([call("MoveToEx", *tl), call("LineTo", *bl), call("ArcTo", *bottom_cap, *bl, *br),
                     call("LineTo", *tr), call("ArcTo", *top_cap, *tr, *tl), call("CloseFigure"),
                     call("Ellipse", *top_cap)])


def cube(rotation):
    f = Frame(rotation)
    w, h = f.w, f.h
    c = min(cdiv(w, 4), h)
    p = [f.map(0, c), f.map(w - c, c), f.map(w, 0), f.map(c, 0), f.map(0, h), f.map(w - c, h), f.map(w, h - c)]
    front = [p[0], p[1], p[5], p[4], p[0]]
    return " ".join([polyline(front), polyline(front + [p[3], p[2], p[1]]), polyline([p[2], p[6], p[5]])])


def bezier_ellipse(l, t, r, b):
    cx, cy = cdiv(l + r, 2), cdiv(t + b, 2)
    q = [(cx, t), (r, cy), (cx, b), (l, cy), (cx, t)]
    pts, types = [q[0]], [MOVETO]
    for i in range(4):
        c1, c2 = ctrl(q[i][0], q[i][1], q[i + 1][0], q[i + 1][1])
        pts.extend([c1, c2, q[i + 1]])
        types.extend([BEZIERTO] * 3)
    types[-1] = BEZIERTO | CLOSE
    return poly_draw(pts, types)


def doughnut(rotation, value):
    cx, cy = cdiv(LEFT + RIGHT, 2), cdiv(TOP + BOTTOM, 2)
    ph, pv = percentages(value, rotation, True)
    irx, iry = inner_radius(cdiv(RIGHT - LEFT, 2), ph), inner_radius(cdiv(BOTTOM - TOP, 2), pv)
    return bezier_ellipse(LEFT, TOP, RIGHT, BOTTOM) + " " + bezier_ellipse(cx - irx, cy - iry, cx + irx, cy + iry)


def sector(code, rotation, value, count):
    part = (code - 0x20004) % 3
    ring = code >= 0x20007
    bw, bh = RIGHT - LEFT, BOTTOM - TOP
    l, t, r, b = LEFT, TOP, RIGHT, BOTTOM
    if part == 1:
        if rotation == 90:
            t -= bh
        elif rotation == 180:
            r += bw
        elif rotation == 270:
            b += bh
        else:
            l -= bw
    elif part == 2:
        if rotation == 90:
            l, t = l - bw, t - bh
        elif rotation == 180:
            t, r = t - bh, r + bw
        elif rotation == 270:
            r, b = r + bw, b + bh
        else:
            l, b = l - bw, b + bh
    cap = (3600, 1800, 900)[part]
    angle_a, angle_b = min(count & 0xFFF, cap), min((count >> 12) & 0xFFF, cap)
    offset = {90: 0, 180: 900, 270: 1800}.get(rotation, -900)
    ta, tb = (angle_a + offset) * 0.001745, (angle_b + offset) * 0.001745
    ew, eh = r - l, b - t
    cx, cy = cdiv(l + r, 2), cdiv(t + b, 2)
    outer_a = (cx + trunc(ew / 2.0 * math.cos(ta)), cy + trunc(eh / 2.0 * math.sin(ta)))
    outer_b = (cx + trunc(ew / 2.0 * math.cos(tb)), cy + trunc(eh / 2.0 * math.sin(tb)))
    full_turn = abs(angle_b - angle_a) == 3600

    def arc(ellipse, start, end):
        if full_turn:
            return [call("ArcTo", *ellipse, *start, *start)]
        if angle_a != angle_b and start != end:
            return [call("ArcTo", *ellipse, *start, *end)]
        return []

    if not ring:
        out = [call("MoveToEx", cx, cy), call("LineTo", *outer_a)] + arc((l, t, r, b), outer_a, outer_b) + \
              [call("LineTo", cx, cy)]
    else:
        ph, pv = percentages(value, rotation, True)
        irx, iry = inner_radius(cdiv(ew, 2), ph), inner_radius(cdiv(eh, 2), pv)
        inner_a = (cx + trunc(irx * math.cos(ta)), cy + trunc(iry * math.sin(ta)))
        inner_b = (cx + trunc(irx * math.cos(tb)), cy + trunc(iry * math.sin(tb)))
        inner = (cx - irx, cy - iry, cx + irx, cy + iry)
        out = [call("MoveToEx", *inner_a), call("LineTo", *outer_a)] + arc((l, t, r, b), outer_a, outer_b) + \
              [call("LineTo", *inner_b)] + arc(inner, inner_b, inner_a)
    return " ".join(out + [call("CloseFigure")])


def path(code, rotation, value, count):
    if code == 0x1:
        return call("Rectangle", LEFT, TOP, RIGHT, BOTTOM)
    if code == 0x2:
        return rounded(value)
    if code == 0x3:
        return call("Ellipse", LEFT, TOP, RIGHT, BOTTOM)
    if 0x10001 <= code <= 0x10008:
        return block(code, rotation, value, count)
    if code == 0x20001:
        return cylinder(rotation)
    if code == 0x20002:
        return cube(rotation)
    if code == 0x20003:
        return doughnut(rotation, value)
    return sector(code, rotation, value, count)


# The codes with the value and count each is drawn with: corner diameter
# 20; star points 5 with inner radii of 50 and 30 percent; doughnut holes
# of 50 and 40 percent; sectors from 30 degrees (A = 300 tenths) to 120
# (B = 1200), rings with holes of 60 and 50 percent.
CASES = [(0x1, 0, 0), (0x2, 20, 0), (0x3, 0, 0)] + [(c, 0, 0) for c in range(0x10001, 0x10008)] + [
    (0x10008, 3276830, 5), (0x20001, 0, 0), (0x20002, 0, 0), (0x20003, 3276840, 0)] + [
    (c, 3932210, 4915500) for c in range(0x20004, 0x2000A)]


def rows():
    out = []
    for code, value, count in CASES:
        for rotation in (0, 90, 180, 270):
            out.append('        {0x%x, %d, %d, %d, "%s"},' % (code, rotation, value, count,
                                                              path(code, rotation, value, count)))
    return out


def main():
    table = rows()
    if len(sys.argv) == 3 and sys.argv[1] == "--check":
        with open(sys.argv[2], encoding="utf-8") as f:
            text = f.read()
        missing = [r for r in table if r not in text]
        for r in missing:
            print("not in the test: " + r, file=sys.stderr)
        return 1 if missing else 0
    print("\n".join(table))
    return 0


if __name__ == "__main__":
    sys.exit(main())
