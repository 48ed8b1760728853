"""Shapes: lists of closed contours (lists of (x, y) points), y down."""

import math


class Shape:
    def __init__(self, contours, evenodd=False):
        self.contours = [list(c) for c in contours if len(c) >= 3]
        self.evenodd = evenodd

    def __add__(self, other):
        # Union under the non-zero rule; contours are kept in one orientation.
        return Shape([_orient(c) for c in self.contours + other.contours])

    def map(self, fn):
        return Shape([[fn(x, y) for x, y in c] for c in self.contours], self.evenodd)

    def rotate(self, deg, cx, cy):
        """Rotates clockwise on screen (y down) by deg about (cx, cy)."""
        a = math.radians(deg)
        cs, sn = math.cos(a), math.sin(a)
        return self.map(lambda x, y: (cx + (x - cx) * cs - (y - cy) * sn,
                                      cy + (x - cx) * sn + (y - cy) * cs))

    def mirror_x(self, cx):
        return Shape([list(reversed([(2 * cx - x, y) for x, y in c])) for c in self.contours],
                     self.evenodd)


def _area2(c):
    s = 0.0
    px, py = c[-1]
    for x, y in c:
        s += px * y - x * py
        px, py = x, y
    return s


def _orient(c):
    return c if _area2(c) >= 0 else list(reversed(c))


def union(*shapes):
    out = Shape([])
    for s in shapes:
        out = out + s
    return out


def _segments(r, sweep_deg=360.0):
    # Enough segments that the chord error stays below 0.05 px.
    if r <= 0.5:
        n = 8
    else:
        n = math.pi / math.acos(max(-1.0, 1.0 - 0.05 / r))
    return max(8, int(math.ceil(n * sweep_deg / 360.0)))


def pt(cx, cy, r, deg):
    """Point at angle deg clockwise from 12 o'clock."""
    a = math.radians(deg)
    return (cx + r * math.sin(a), cy - r * math.cos(a))


def arc_pts(cx, cy, r, a0, a1, n=None):
    if n is None:
        n = _segments(r, abs(a1 - a0))
    return [pt(cx, cy, r, a0 + (a1 - a0) * i / n) for i in range(n + 1)]


def circle(cx, cy, r):
    n = _segments(r)
    return Shape([[pt(cx, cy, r, 360.0 * i / n) for i in range(n)]])


def ellipse(cx, cy, rx, ry, rot=0.0):
    n = _segments(max(rx, ry))
    s = Shape([[(cx + rx * math.cos(2 * math.pi * i / n), cy + ry * math.sin(2 * math.pi * i / n))
                for i in range(n)]])
    return s.rotate(rot, cx, cy) if rot else s


def ring(cx, cy, r_out, r_in):
    return Shape(circle(cx, cy, r_out).contours + circle(cx, cy, r_in).contours, evenodd=True)


def rrect_contour(x, y, w, h, r):
    r = max(0.0, min(r, w / 2.0, h / 2.0))
    if r == 0:
        return [(x, y), (x + w, y), (x + w, y + h), (x, y + h)]
    c = []
    c += arc_pts(x + w - r, y + r, r, 0, 90)
    c += arc_pts(x + w - r, y + h - r, r, 90, 180)
    c += arc_pts(x + r, y + h - r, r, 180, 270)
    c += arc_pts(x + r, y + r, r, 270, 360)
    return c


def rrect(x, y, w, h, r):
    return Shape([rrect_contour(x, y, w, h, r)])


def rrect_frame(x, y, w, h, r, t):
    return Shape([rrect_contour(x, y, w, h, r),
                  rrect_contour(x + t, y + t, w - 2 * t, h - 2 * t, max(0.0, r - t))], evenodd=True)


def poly(points):
    return Shape([points])


def sector(cx, cy, r, a0, a1, r_in=0.0):
    outer = arc_pts(cx, cy, r, a0, a1)
    if r_in > 0:
        inner = arc_pts(cx, cy, r_in, a1, a0)
    else:
        inner = [(cx, cy)]
    return Shape([outer + inner])


def star(cx, cy, r_out, r_in, n=5, rot=0.0):
    pts = []
    for i in range(2 * n):
        pts.append(pt(cx, cy, r_out if i % 2 == 0 else r_in, rot + 180.0 * i / n))
    return Shape([pts])


def stroke(points, width, closed=False, caps=True):
    """A polyline of the given width with round joins (and round caps when caps is set)."""
    hw = width / 2.0
    pts = [p for i, p in enumerate(points) if i == 0 or p != points[i - 1]]
    if closed:
        pts = pts + [pts[0]]
    parts, normals = [], []
    for (x0, y0), (x1, y1) in zip(pts, pts[1:]):
        dx, dy = x1 - x0, y1 - y0
        ln = math.hypot(dx, dy)
        if ln == 0:
            continue
        nx, ny = -dy / ln * hw, dx / ln * hw
        normals.append((nx, ny))
        parts.append(_orient([(x0 + nx, y0 + ny), (x1 + nx, y1 + ny), (x1 - nx, y1 - ny),
                              (x0 - nx, y0 - ny)]))
    # Joins: a gentle bend only needs the two wedges between the segment edges; a sharp one
    # gets a round join.
    pairs = list(zip(normals, normals[1:]))
    if closed and normals:
        pairs.append((normals[-1], normals[0]))
    for i, ((ax, ay), (bx, by)) in enumerate(pairs):
        x, y = pts[i + 1] if i + 1 < len(pts) else pts[1]
        cos_t = (ax * bx + ay * by) / (hw * hw)
        if cos_t > 0.85:
            for sg in (1, -1):
                w = [(x, y), (x + sg * ax, y + sg * ay), (x + sg * bx, y + sg * by)]
                if abs(_area2(w)) > 1e-9:
                    parts.append(_orient(w))
        else:
            parts.append(_orient(circle(x, y, hw).contours[0]))
    if caps and not closed and len(pts) >= 2:
        for x, y in (pts[0], pts[-1]):
            parts.append(_orient(circle(x, y, hw).contours[0]))
    return Shape(parts)


def wobbly_circle(cx, cy, r, amp, rng):
    # A hand-drawn ring: the radius wanders by a few low harmonics.
    terms = [(k, amp * rng.uniform(0.3, 1.0), rng.uniform(0, 2 * math.pi)) for k in (2, 3, 5, 7)]
    n = _segments(r)
    c = []
    for i in range(n):
        t = 2 * math.pi * i / n
        rr = r + sum(a * math.sin(k * t + p) for k, a, p in terms)
        c.append((cx + rr * math.sin(t), cy - rr * math.cos(t)))
    return c
