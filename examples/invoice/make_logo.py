#!/usr/bin/python3
# Draws the invented company logo of the invoice example as a PPM picture on
# standard output (turned into logo.jpg with cjpeg): a blue disc with a
# white ring and an orange bar, on white.
import sys, math
W, H = 240, 240
out = bytearray()
for y in range(H):
    for x in range(W):
        dx, dy = x - 120, y - 120
        r = math.hypot(dx, dy)
        c = (255, 255, 255)
        if r < 110:
            c = (31, 74, 122)
        if 55 < r < 80:
            c = (255, 255, 255)
        if 60 < x < 200 and 150 < y < 175 and r < 110 and dx > 0 and dy > 0:
            c = (240, 140, 30)
        out += bytes(c)
sys.stdout.buffer.write(b'P6\n%d %d\n255\n' % (W, H) + out)
