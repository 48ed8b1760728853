"""What a fill paints with: a flat colour, a vertical gradient or a radial one."""

import math

from .colours import mix


class Solid:
    def __init__(self, col):
        self.col = col

    def at(self, y):
        return self.col

    def blend(self, cv, y, x0, c):
        cv._blend_solid(y, x0, c, self.col)


class VGradient:
    """Vertical gradient through (y, colour) stops."""

    def __init__(self, stops):
        self.stops = sorted(stops)

    def at(self, y):
        st = self.stops
        if y <= st[0][0]:
            return st[0][1]
        for (ya, ca), (yb, cb) in zip(st, st[1:]):
            if y <= yb:
                return mix(ca, cb, (y - ya) / (yb - ya) if yb > ya else 1.0)
        return st[-1][1]

    def blend(self, cv, y, x0, c):
        cv._blend_solid(y, x0, c, self.at(y + 0.5))


class Radial:
    def __init__(self, cx, cy, r, c0, c1):
        self.cx, self.cy, self.r, self.c0, self.c1 = cx, cy, r, c0, c1

    def blend(self, cv, y, x0, c):
        dy2 = (y + 0.5 - self.cy) ** 2
        ts = [min(1.0, math.sqrt((x + 0.5 - self.cx) ** 2 + dy2) / self.r)
              for x in range(x0, x0 + len(c))]
        cols = tuple([a + (b - a) * t for t in ts] for a, b in zip(self.c0, self.c1))
        cv._blend_lists(y, x0, c, cols)
