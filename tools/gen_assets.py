#!/usr/bin/env python3
"""Draws the demo games' sprites and synthesises their sounds.

Everything is made here from shapes and oscillators with the standard library only, so the
game ships no third-party art. The output is deterministic: fixed seeds, no clocks.

    tools/gen_assets.py                 write into games/pipsling/Resources
    tools/gen_assets.py --game knife    write the knife game's art into games/knife/Resources
    tools/gen_assets.py --out DIR       write into DIR/Sprites and DIR/Music
    tools/gen_assets.py --check         exit 1 when the committed files differ from a fresh run
    tools/gen_assets.py --sheet FILE    also write a contact sheet of every sprite (for review)

Sprite conventions: origin top-left, y grows downwards. Darts point up: the tip is the top
centre pixel, the flights are at the bottom; the six skins are Sprites/Dart/1 to 6. The wheel's prize sectors are 60 degrees wide and
centred at 0, 60, ... 300 degrees measured clockwise from 12 o'clock (see draw_wheel).
"""

import argparse
import array
import itertools
import math
import os
import random
import struct
import sys
import tempfile
import wave
import zlib

SUB = 5  # sub-scanlines per pixel row; x coverage within a sub-scanline is exact

# ----------------------------------------------------------------------------------------------
# Colours


def rgba(hexstr, alpha=1.0):
    h = hexstr.lstrip('#')
    return (int(h[0:2], 16) / 255.0, int(h[2:4], 16) / 255.0, int(h[4:6], 16) / 255.0, alpha)


def mix(c0, c1, t):
    return tuple(a + (b - a) * t for a, b in zip(c0, c1))


NAVY = rgba('#2B2F4A')
WHITE = rgba('#FFFFFF')
CREAM = rgba('#FFF7E8')
RED, RED_D = rgba('#FF5A5F'), rgba('#D23C4A')
ORANGE, ORANGE_D = rgba('#FF9F1C'), rgba('#DB7A00')
YELLOW, YELLOW_D = rgba('#FFD23F'), rgba('#E3A600')
GREEN, GREEN_D = rgba('#3DD68C'), rgba('#1FA465')
TEAL, TEAL_D = rgba('#2EC4B6'), rgba('#17958A')
BLUE, BLUE_D = rgba('#3A86FF'), rgba('#235FC7')
INDIGO, INDIGO_D = rgba('#6A6CFF'), rgba('#4A4BD1')
PURPLE, PURPLE_D = rgba('#9B5CFF'), rgba('#713AD6')
PINK, PINK_D = rgba('#FF6FB5'), rgba('#D6488F')
GREY, GREY_D = rgba('#B9C0D8'), rgba('#8990AE')
GOLD, GOLD_D, GOLD_L = rgba('#FFC93C'), rgba('#DE9700'), rgba('#FFE98F')
STEEL, STEEL_D, STEEL_L = rgba('#C9D1DE'), rgba('#7F8A9C'), rgba('#F4F7FB')
WOOD, WOOD_L, WOOD_D = rgba('#E2A766'), rgba('#F2C48C'), rgba('#B5743C')
BARK, BARK_D = rgba('#7B4A27'), rgba('#55311A')


def alpha(c, a):
    return (c[0], c[1], c[2], c[3] * a)


# ----------------------------------------------------------------------------------------------
# Geometry: shapes are lists of closed contours (lists of (x, y) points)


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


# ----------------------------------------------------------------------------------------------
# Rasteriser: premultiplied float RGBA, sub-scanline supersampling with exact x coverage


def _coverage(shape, W, H):
    """Yields (y, pieces) for every row the shape touches.

    A piece is (x0, [coverage, ...]) for partly covered pixels or (x0, n) for a run of n fully
    covered ones; runs let big flat areas skip per-pixel work.
    """
    pts = [p for c in shape.contours for p in c]
    if not pts:
        return
    minx = min(p[0] for p in pts)
    maxx = max(p[0] for p in pts)
    miny = min(p[1] for p in pts)
    maxy = max(p[1] for p in pts)
    bx0, bx1 = max(0, int(math.floor(minx))), min(W, int(math.ceil(maxx)))
    by0, by1 = max(0, int(math.floor(miny))), min(H, int(math.ceil(maxy)))
    if bx0 >= bx1 or by0 >= by1:
        return
    k0, k1 = by0 * SUB, by1 * SUB
    inv = 1.0 / SUB
    buckets = [[] for _ in range(k1 - k0)]
    for c in shape.contours:
        px, py = c[-1]
        for qx, qy in c:
            if py != qy:
                d = 1 if qy > py else -1
                ylo, yhi = (py, qy) if d > 0 else (qy, py)
                slope = (qx - px) / (qy - py)
                ka = int(math.ceil(ylo * SUB - 0.5))
                kb = int(math.ceil(yhi * SUB - 0.5))
                ka, kb = (k0 if ka < k0 else ka), (k1 if kb > k1 else kb)
                x = px + ((ka + 0.5) * inv - py) * slope
                step = slope * inv
                for k in range(ka - k0, kb - k0):
                    buckets[k].append((x, d))
                    x += step
            px, py = qx, qy
    width = bx1 - bx0
    evenodd = shape.evenodd
    for y in range(by0, by1):
        rows = buckets[(y - by0) * SUB:(y - by0 + 1) * SUB]
        if not any(rows):
            continue
        cov = [0.0] * (width + 1)
        diff = [0.0] * (width + 1)
        lo, hi = width + 1, 0
        full = None  # pixel intervals covered by every sub-scanline so far
        touched = []  # pixel intervals that any sub-scanline reaches
        for row in rows:
            mine = []
            row.sort()
            if evenodd:
                xs = [x for x, _ in row]
                spans = zip(xs[0::2], xs[1::2])
            else:
                spans = []
                wind = 0
                start = 0.0
                for x, d in row:
                    if wind == 0:
                        start = x
                    wind += d
                    if wind == 0:
                        spans.append((start, x))
            for a, b in spans:
                a = (bx0 if a < bx0 else (bx1 if a > bx1 else a)) - bx0
                b = (bx0 if b < bx0 else (bx1 if b > bx1 else b)) - bx0
                if b <= a:
                    continue
                ia, ib = int(a), int(b)
                if ia == ib:
                    cov[ia] += (b - a) * inv
                else:
                    cov[ia] += (ia + 1 - a) * inv
                    diff[ia + 1] += inv
                    diff[ib] -= inv
                    cov[ib] += (b - ib) * inv
                if ia < lo:
                    lo = ia
                if ib >= hi:
                    hi = ib + 1
                touched.append((ia, ib + 1))
                fa = ia if a == ia else ia + 1
                if ib > fa:
                    mine.append((fa, ib))
            full = mine if full is None else _intersect(full, mine)
        hi = min(hi, width)
        if lo >= hi:
            continue
        acc = list(itertools.accumulate(diff[lo:hi]))
        runs = [f for f in (full or []) if f[1] - f[0] >= 12]
        pieces = []
        for t0, t1 in _merge(touched):
            t1 = min(t1, hi)
            pos = t0
            for f0, f1 in runs:
                if f1 <= t0 or f0 >= t1:
                    continue
                if f0 > pos:
                    pieces.append(_partial(bx0, lo, pos, f0, cov, acc))
                pieces.append((bx0 + f0, f1 - f0))
                pos = f1
            if t1 > pos:
                pieces.append(_partial(bx0, lo, pos, t1, cov, acc))
        yield y, pieces


def _merge(intervals):
    out = []
    for a, b in sorted(intervals):
        if out and a <= out[-1][1]:
            if b > out[-1][1]:
                out[-1] = (out[-1][0], b)
        else:
            out.append((a, b))
    return out


def _intersect(xs, ys):
    out, i, j = [], 0, 0
    while i < len(xs) and j < len(ys):
        a, b = max(xs[i][0], ys[j][0]), min(xs[i][1], ys[j][1])
        if a < b:
            out.append((a, b))
        if xs[i][1] < ys[j][1]:
            i += 1
        else:
            j += 1
    return out


def _intersect_pieces(ps, qs):
    """Coverage product of two rows of pieces."""
    out = []
    for px, pd in ps:
        pn = pd if isinstance(pd, int) else len(pd)
        for qx, qd in qs:
            qn = qd if isinstance(qd, int) else len(qd)
            s, e = max(px, qx), min(px + pn, qx + qn)
            if s >= e:
                continue
            if isinstance(pd, int) and isinstance(qd, int):
                out.append((s, e - s))
            elif isinstance(pd, int):
                out.append((s, qd[s - qx:e - qx]))
            elif isinstance(qd, int):
                out.append((s, pd[s - px:e - px]))
            else:
                out.append((s, [a * b for a, b in zip(pd[s - px:e - px], qd[s - qx:e - qx])]))
    return out


def _partial(bx0, lo, s, e, cov, acc):
    vals = [cv + dv for cv, dv in zip(cov[s:e], acc[s - lo:e - lo])]
    return (bx0 + s, [v if 0.0 < v < 1.0 else (1.0 if v >= 1.0 else 0.0) for v in vals])


class Canvas:
    def __init__(self, w, h, matte=NAVY):
        self.w, self.h = w, h
        n = w * h
        self.R, self.G, self.B, self.A = [0.0] * n, [0.0] * n, [0.0] * n, [0.0] * n
        # Colour given to fully transparent pixels so that filtered edges do not darken.
        self.matte = matte
        self.dither = False

    def fill(self, shape, paint, opacity=1.0, clip=None, erase=False):
        if isinstance(paint, tuple):
            paint = Solid(paint)
        cliprows = None
        if clip is not None:
            cliprows = dict(_coverage(clip, self.w, self.h))
        for y, pieces in _coverage(shape, self.w, self.h):
            if cliprows is not None:
                other = cliprows.get(y)
                if other is None:
                    continue
                pieces = _intersect_pieces(pieces, other)
            for x0, c in pieces:
                if isinstance(c, int):
                    if erase or not isinstance(paint, (Solid, VGradient)):
                        c = [opacity] * c
                    else:
                        col = paint.at(y + 0.5)
                        self._run_solid(y, x0, c, col[:3] + (col[3] * opacity,))
                        continue
                elif opacity != 1.0:
                    c = [v * opacity for v in c]
                if erase:
                    i0, i1 = y * self.w + x0, y * self.w + x0 + len(c)
                    for ch in (self.R, self.G, self.B, self.A):
                        ch[i0:i1] = [d * (1.0 - v) for v, d in zip(c, ch[i0:i1])]
                else:
                    paint.blend(self, y, x0, c)

    def _run_solid(self, y, x0, n, col):
        r, g, b, a = col
        i0 = y * self.w + x0
        i1 = i0 + n
        if a >= 1.0:
            for ch, v in ((self.R, r), (self.G, g), (self.B, b), (self.A, 1.0)):
                ch[i0:i1] = [v] * n
            return
        k = 1.0 - a
        for ch, v in ((self.R, r * a), (self.G, g * a), (self.B, b * a), (self.A, a)):
            seg = ch[i0:i1]
            d = seg[0]
            if seg.count(d) == n:  # uniform underneath: one value for the whole run
                ch[i0:i1] = [d * k + v] * n
            else:
                ch[i0:i1] = [d * k + v for d in seg]

    def _blend_solid(self, y, x0, c, col):
        r, g, b, a = col
        s = c if a == 1.0 else [v * a for v in c]
        i0 = y * self.w + x0
        i1 = i0 + len(s)
        for ch, v in ((self.R, r), (self.G, g), (self.B, b), (self.A, 1.0)):
            ch[i0:i1] = [d + k * (v - d) for k, d in zip(s, ch[i0:i1])]

    def _blend_lists(self, y, x0, c, cols):
        rs, gs, bs, as_ = cols
        s = [v * a for v, a in zip(c, as_)]
        i0 = y * self.w + x0
        i1 = i0 + len(s)
        for ch, vs in ((self.R, rs), (self.G, gs), (self.B, bs)):
            ch[i0:i1] = [d + k * (v - d) for k, d, v in zip(s, ch[i0:i1], vs)]
        self.A[i0:i1] = [d + k * (1.0 - d) for k, d in zip(s, self.A[i0:i1])]

    def paste(self, src, ox, oy):
        """Draws src (premultiplied) over this canvas with its top-left at (ox, oy)."""
        for sy in range(src.h):
            y = oy + sy
            if not 0 <= y < self.h:
                continue
            sx0, sx1 = max(0, -ox), min(src.w, self.w - ox)
            if sx0 >= sx1:
                continue
            j0, j1 = sy * src.w + sx0, sy * src.w + sx1
            i0, i1 = y * self.w + ox + sx0, y * self.w + ox + sx1
            sa = src.A[j0:j1]
            for ch, sc in ((self.R, src.R), (self.G, src.G), (self.B, src.B), (self.A, src.A)):
                ch[i0:i1] = [s + d * (1.0 - a) for s, d, a in zip(sc[j0:j1], ch[i0:i1], sa)]

    def downscale(self, f):
        out = Canvas(self.w // f, self.h // f, self.matte)
        k = 1.0 / (f * f)
        for ch_src, ch_dst in ((self.R, out.R), (self.G, out.G), (self.B, out.B), (self.A, out.A)):
            for y in range(out.h):
                acc = [0.0] * out.w
                for yy in range(y * f, y * f + f):
                    row = ch_src[yy * self.w:yy * self.w + out.w * f]
                    for dx in range(f):
                        acc = [a + b for a, b in zip(acc, row[dx::f])]
                ch_dst[y * out.w:(y + 1) * out.w] = [a * k for a in acc]
        return out

    def rgba_bytes(self):
        n = self.w * self.h
        out = bytearray(4 * n)
        if min(self.A) >= 1.0:
            if self.dither:
                # 4x4 ordered dither keeps slow gradients free of bands and still compresses.
                bayer = ((0, 8, 2, 10), (12, 4, 14, 6), (3, 11, 1, 9), (15, 7, 13, 5))
                rows = [[(v + 0.5) / 16.0 for v in b] * (self.w // 4 + 1) for b in bayer]
                offs = list(itertools.chain.from_iterable(
                    rows[y % 4][:self.w] for y in range(self.h)))
            else:
                offs = [0.5] * n
            for k, ch in enumerate((self.R, self.G, self.B)):
                out[k::4] = bytes([int(p * 255.0 + o) for p, o in zip(ch, offs)])
            out[3::4] = b'\xff' * n
            return bytes(out)
        lim = 0.5 / 255.0
        q = [255.0 / a if a >= lim else 0.0 for a in self.A]
        for k, ch in enumerate((self.R, self.G, self.B)):
            out[k::4] = bytes([int(p * s + 0.5) for p, s in zip(ch, q)])
        out[3::4] = bytes([int(a * 255.0 + 0.5) if s else 0 for a, s in zip(self.A, q)])
        # Fully transparent pixels are exactly four zero bytes, and every other pixel has a
        # non-zero alpha byte, so these matches always fall on pixel boundaries.
        matte = bytes(int(v * 255 + 0.5) for v in self.matte[:3]) + b'\x00'
        return bytes(out).replace(b'\x00\x00\x00\x00', matte)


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


# ----------------------------------------------------------------------------------------------
# PNG and WAV files


def _png_chunk(tag, data):
    return struct.pack('>I', len(data)) + tag + data + struct.pack('>I', zlib.crc32(tag + data))


def encode_png(w, h, rgba_bytes):
    stride = 4 * w
    raw = b''.join(b'\x00' + rgba_bytes[y * stride:(y + 1) * stride] for y in range(h))
    return (b'\x89PNG\r\n\x1a\n' +
            _png_chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 6, 0, 0, 0)) +
            _png_chunk(b'IDAT', zlib.compress(raw, 9)) +
            _png_chunk(b'IEND', b''))


def decode_png(data):
    """Returns (w, h, raw scanlines) of a PNG this tool wrote; enough to compare two files."""
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        raise ValueError('not a PNG file')
    pos, idat, w, h = 8, [], 0, 0
    while pos + 8 <= len(data):
        ln, tag = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + ln]
        if tag == b'IHDR':
            w, h = struct.unpack('>II', body[:8])
        elif tag == b'IDAT':
            idat.append(body)
        pos += 12 + ln
    return w, h, zlib.decompress(b''.join(idat))


SR = 22050


def encode_wav(samples):
    pcm = array.array('h', [max(-32767, min(32767, int(round(s * 32767)))) for s in samples])
    if sys.byteorder == 'big':
        pcm.byteswap()
    fd, tmp = tempfile.mkstemp(suffix='.wav')
    os.close(fd)
    try:
        with wave.open(tmp, 'wb') as wf:
            wf.setnchannels(1)
            wf.setsampwidth(2)
            wf.setframerate(SR)
            wf.writeframes(pcm.tobytes())
        with open(tmp, 'rb') as f:
            return f.read()
    finally:
        os.unlink(tmp)


def decode_wav_frames(path):
    with wave.open(path, 'rb') as wf:
        return (wf.getnchannels(), wf.getsampwidth(), wf.getframerate(),
                wf.readframes(wf.getnframes()))


def write_atomic(path, data):
    d = os.path.dirname(path)
    os.makedirs(d, exist_ok=True)
    fd, tmp = tempfile.mkstemp(dir=d, prefix='.' + os.path.basename(path) + '.')
    try:
        with os.fdopen(fd, 'wb') as f:
            f.write(data)
        os.chmod(tmp, 0o644)
        os.replace(tmp, path)
    except BaseException:
        if os.path.exists(tmp):
            os.unlink(tmp)
        raise


# ----------------------------------------------------------------------------------------------
# Drawing helpers shared by several sprites


def outlined(cv, shape_outline, shape_fill, fill, line=NAVY, width=4.0):
    """Fills shape_fill over a dark stroke of shape_outline's contours."""
    for c in shape_outline.contours:
        cv.fill(stroke(c, width, closed=True), line)
    cv.fill(shape_fill, fill)


def coin_glyph(cv, cx, cy, r, outline=True):
    if outline:
        cv.fill(circle(cx, cy, r + max(1.5, r * 0.07)), NAVY)
    cv.fill(circle(cx, cy, r), GOLD_D)
    cv.fill(circle(cx, cy - r * 0.04, r * 0.86), GOLD)
    cv.fill(ring(cx, cy - r * 0.04, r * 0.68, r * 0.58), GOLD_D, opacity=0.55)
    cv.fill(star(cx, cy - r * 0.04, r * 0.44, r * 0.2, 5), GOLD_L)
    cv.fill(stroke(arc_pts(cx, cy - r * 0.04, r * 0.72, 290, 345, 12), max(1.5, r * 0.1)),
            WHITE, opacity=0.75)


def button_base(cv, x, y, w, h, face, lip, radius):
    """Flat candy button: darker lip under the face, soft highlight band on top."""
    depth = max(6.0, h * 0.07)
    cv.fill(rrect(x, y + depth, w, h - depth, radius), lip)
    face_shape = rrect(x, y, w, h - depth, radius)
    cv.fill(face_shape, face)
    hl = rrect(x + radius * 0.35, y + (h - depth) * 0.08, w - radius * 0.7, (h - depth) * 0.34,
               (h - depth) * 0.17)
    cv.fill(hl, WHITE, opacity=0.22, clip=face_shape)
    return face_shape


# ----------------------------------------------------------------------------------------------
# Digits for the wheel: stroked single-line glyphs in a 1 x 1.6 box (x right, y down)


def _arc(cx, cy, rx, ry, a0, a1, n=24):
    """Glyph-space arc, angles in degrees clockwise from 12 o'clock."""
    return [(cx + rx * math.sin(math.radians(a0 + (a1 - a0) * i / n)),
             cy - ry * math.cos(math.radians(a0 + (a1 - a0) * i / n))) for i in range(n + 1)]


# Glyph width (box units) and strokes.
_DIGITS = {
    '0': (0.9, lambda: [_arc(0.45, 0.8, 0.45, 0.8, 0, 360, 48)]),
    '1': (0.5, lambda: [[(0.0, 0.36), (0.42, 0.0), (0.42, 1.6)]]),
    '2': (0.92, lambda: [_arc(0.46, 0.46, 0.44, 0.44, -68, 118) + [(0.02, 1.6), (0.94, 1.6)]]),
    '3': (0.9, lambda: [_arc(0.44, 0.4, 0.4, 0.4, -62, 180),
                        [(0.24, 0.8)] + _arc(0.44, 1.18, 0.44, 0.42, 0, 238)]),
    '5': (0.92, lambda: [[(0.86, 0.0), (0.12, 0.0), (0.05, 0.74)],
                         _arc(0.44, 1.09, 0.48, 0.51, -47, 236, 30)]),
}


def number_shape(text, cx, cy, height, width_line):
    """Stroked number centred at (cx, cy), glyph height in pixels."""
    s = height / 1.6
    gap = width_line * 0.8
    total = sum(_DIGITS[ch][0] * s for ch in text) + gap * (len(text) - 1)
    ox = cx - total / 2.0
    shapes = Shape([])
    for ch in text:
        w, paths = _DIGITS[ch]
        for path in paths():
            p = [(ox + px * s, cy - height / 2.0 + py * s) for px, py in path]
            shapes = shapes + stroke(p, width_line)
        ox += w * s + gap
    return shapes


# ----------------------------------------------------------------------------------------------
# Sprites


def draw_board():
    S = 420
    c = S / 2.0
    cv = Canvas(S, S, BARK_D)
    rng = random.Random(1001)
    cv.fill(circle(c, c, 209), BARK_D)
    cv.fill(circle(c, c, 201), BARK)
    # Bark texture: short dark grooves around the rim.
    for i in range(36):
        a = i * 10 + rng.uniform(-3, 3)
        r0 = rng.uniform(190, 194)
        cv.fill(stroke([pt(c, c, r0, a), pt(c, c, r0 + rng.uniform(6, 10), a + rng.uniform(-2, 2))],
                       3.0), BARK_D, opacity=0.7)
    cv.fill(circle(c, c, 187), WOOD_D)
    cv.fill(circle(c, c, 183), Radial(c, c, 183, WOOD_L, WOOD))
    # Growth rings.
    for i, r in enumerate((44, 68, 91, 113, 134, 153, 170)):
        outer = wobbly_circle(c, c, r + 1.2, 0.25 + r * 0.006, rng)
        # Inner contour follows the outer one so the band keeps an even width.
        k = (r - 1.2) / (r + 1.2)
        inner = [(c + (x - c) * k, c + (y - c) * k) for x, y in outer]
        cv.fill(Shape([outer, inner], evenodd=True), WOOD_D, opacity=0.5 if i % 2 else 0.32)
    # Drying cracks: thin wedges from the rim inwards.
    for a, ln in ((32, 44), (148, 30), (247, 52), (322, 26)):
        bend = rng.uniform(-5, 5)
        cv.fill(poly([pt(c, c, 185, a - 1.3), pt(c, c, 185 - ln * 0.55, a + bend * 0.5 - 0.5),
                       pt(c, c, 185 - ln, a + bend), pt(c, c, 185 - ln * 0.55, a + bend * 0.5 + 0.5),
                       pt(c, c, 185, a + 1.3)]), BARK, opacity=0.7)
    # Target in the middle.
    cv.fill(circle(c, c, 34), NAVY)
    cv.fill(circle(c, c, 31), RED)
    cv.fill(circle(c, c, 21), WHITE)
    cv.fill(circle(c, c, 11), RED)
    cv.fill(stroke(arc_pts(c, c, 183, 300, 350), 4.0), WHITE, opacity=0.25)
    return cv


# Dart skins: barrel, barrel accent, shaft, flight main, flight accent, flight pattern.
DART_SKINS = [
    (RED, WHITE, NAVY, RED, WHITE, 'stripe'),
    (BLUE, rgba('#9CC9FF'), STEEL_D, BLUE, WHITE, 'chevron'),
    (GREEN, YELLOW, GREEN_D, GREEN, YELLOW, 'leaf'),
    (GOLD, GOLD_D, PURPLE_D, PURPLE, GOLD, 'star'),
    (rgba('#454B78'), PINK, NAVY, PINK, NAVY, 'checker'),
    (ORANGE, TEAL, TEAL_D, TEAL, ORANGE, 'rainbow'),
]


def draw_dart(skin):
    W, H = 40, 220
    cx = W / 2.0
    barrel, accent, shaft, fl_main, fl_acc, pattern = skin
    cv = Canvas(W, H, NAVY)

    # Flights (bottom): two side wings and the centre vane, seen edge-on from the front.
    left = poly([(cx - 2, 146), (2.5, 188), (2.5, 217), (cx - 2, 203)])
    right = left.mirror_x(cx)
    vane = rrect(cx - 3, 140, 6, 78, 3)
    for s in (left, right, vane):
        outlined(cv, s, s, fl_main, width=3.0)
    wings = left + right
    if pattern == 'stripe':
        cv.fill(poly([(0, 188), (W, 188), (W, 198), (0, 198)]), fl_acc, clip=wings)
    elif pattern == 'chevron':
        for y in (170, 192):
            cv.fill(stroke([(0, y + 12), (cx, y), (W, y + 12)], 5.0, caps=False), fl_acc,
                    clip=wings)
    elif pattern == 'leaf':
        for sgn in (-1, 1):
            cv.fill(stroke([(cx + sgn * 2, 150), (cx + sgn * 14, 205)], 2.5), fl_acc, clip=wings)
            cv.fill(ellipse(cx + sgn * 11, 195, 3.5, 7), fl_acc, clip=wings)
    elif pattern == 'star':
        for sgn in (-1, 1):
            cv.fill(star(cx + sgn * 10, 196, 6.5, 2.8, 5), fl_acc, clip=wings)
    elif pattern == 'checker':
        for j in range(6):
            for i in range(5):
                if (i + j) % 2 == 0:
                    cv.fill(poly([(i * 8, 160 + j * 10), (i * 8 + 8, 160 + j * 10),
                                  (i * 8 + 8, 170 + j * 10), (i * 8, 170 + j * 10)]),
                            fl_acc, clip=wings)
    elif pattern == 'rainbow':
        bands = [RED, ORANGE, YELLOW, GREEN, BLUE, PURPLE]
        for k, col in enumerate(bands):
            y = 164 + k * 9
            cv.fill(poly([(0, y), (W, y + 4), (W, y + 13), (0, y + 9)]), col, clip=wings)
    cv.fill(rrect(cx - 1.2, 146, 2.4, 68, 1.2), WHITE, opacity=0.35)

    # Shaft.
    sh = rrect(cx - 3.5, 104, 7, 46, 2)
    outlined(cv, sh, sh, shaft, width=3.0)
    cv.fill(rrect(cx - 2.5, 106, 1.6, 40, 0.8), WHITE, opacity=0.3)

    # Barrel with grip rings.
    bar = rrect(cx - 7.5, 50, 15, 58, 6)
    outlined(cv, bar, bar, barrel, width=3.0)
    for y in (62, 70, 78, 86, 94):
        cv.fill(rrect(cx - 8, y, 16, 3.2, 1.0), accent, clip=bar)
    cv.fill(rrect(cx - 5, 53, 2.6, 52, 1.3), WHITE, opacity=0.35, clip=bar)

    # Steel point: its very tip is the top centre pixel.
    tip = poly([(cx, 0.0), (cx + 3.2, 30), (cx + 3.6, 52), (cx - 3.6, 52), (cx - 3.2, 30)])
    outlined(cv, tip, tip, STEEL, width=2.0)
    cv.fill(poly([(cx, 1.0), (cx - 0.2, 50), (cx - 2.6, 50), (cx - 2.3, 30)]), STEEL_L)
    cv.fill(poly([(cx + 0.8, 12), (cx + 2.9, 30), (cx + 3.2, 50), (cx + 1.0, 50)]), STEEL_D,
            opacity=0.6)
    return cv


def draw_coin():
    cv = Canvas(64, 64, GOLD_D)
    coin_glyph(cv, 32, 32, 29)
    return cv


def draw_diamond():
    cv = Canvas(64, 64, NAVY)
    top, mid, bot = 12.0, 25.0, 58.0
    outline = poly([(18, top), (46, top), (59, mid), (32, bot), (5, mid)])
    for c in outline.contours:
        cv.fill(stroke(c, 4.0, closed=True), NAVY)
    light, base, dark = rgba('#BFF4FF'), rgba('#4FD6F5'), rgba('#1E9BD7')
    cv.fill(outline, base)
    cv.fill(poly([(18, top), (46, top), (40, mid), (24, mid)]), light)
    cv.fill(poly([(18, top), (24, mid), (5, mid)]), rgba('#8AE8FB'))
    cv.fill(poly([(46, top), (59, mid), (40, mid)]), rgba('#2FBDE8'))
    cv.fill(poly([(5, mid), (24, mid), (32, bot)]), rgba('#6FE0F8'))
    cv.fill(poly([(40, mid), (59, mid), (32, bot)]), dark)
    cv.fill(poly([(24, mid), (40, mid), (32, bot)]), base)
    cv.fill(star(20, 19, 5, 1.4, 4), WHITE, opacity=0.9)
    return cv


def _glyph_play(cx, cy, s):
    return poly([(cx - 0.36 * s, cy - 0.45 * s), (cx + 0.5 * s, cy), (cx - 0.36 * s, cy + 0.45 * s)])


def _glyph_bag(cv, cx, cy, s, col, face):
    body = rrect(cx - 0.45 * s, cy - 0.22 * s, 0.9 * s, 0.72 * s, 0.12 * s)
    cv.fill(stroke(arc_pts(cx, cy - 0.2 * s, 0.25 * s, 270, 450), 0.1 * s), col)
    cv.fill(body, col)
    cv.fill(circle(cx - 0.2 * s, cy - 0.05 * s, 0.06 * s), face)
    cv.fill(circle(cx + 0.2 * s, cy - 0.05 * s, 0.06 * s), face)


def _glyph_wheel(cv, cx, cy, s, col, face):
    cv.fill(ring(cx, cy, 0.5 * s, 0.4 * s), col)
    for k in range(6):
        a = 30 + 60 * k
        cv.fill(sector(cx, cy, 0.34 * s, a - 22, a + 22), col if k % 2 == 0 else alpha(col, 0.55))
    cv.fill(circle(cx, cy, 0.1 * s), col)
    cv.fill(poly([(cx - 0.13 * s, cy - 0.62 * s), (cx + 0.13 * s, cy - 0.62 * s),
                  (cx, cy - 0.36 * s)]), face)


def _glyph_check(cx, cy, s):
    return stroke([(cx - 0.4 * s, cy + 0.02 * s), (cx - 0.12 * s, cy + 0.3 * s),
                   (cx + 0.42 * s, cy - 0.3 * s)], 0.18 * s)


def _glyph_video(cv, cx, cy, s, col):
    cv.fill(rrect(cx - 0.5 * s, cy - 0.3 * s, 0.66 * s, 0.6 * s, 0.12 * s), col)
    cv.fill(poly([(cx + 0.14 * s, cy - 0.05 * s), (cx + 0.5 * s, cy - 0.3 * s),
                  (cx + 0.5 * s, cy + 0.3 * s), (cx + 0.14 * s, cy + 0.05 * s)]), col)


# Wide buttons: 360 x 140, label area to the right of the glyph badge (see report).
WIDE_W, WIDE_H = 360, 140
BADGE_CX, BADGE_R = 74, 44


def draw_wide_button(face, lip, glyph):
    cv = Canvas(WIDE_W, WIDE_H, lip)
    button_base(cv, 0, 0, WIDE_W, WIDE_H, face, lip, 46)
    fh = WIDE_H - max(6.0, WIDE_H * 0.07)
    cy = fh / 2.0
    cv.fill(circle(BADGE_CX, cy, BADGE_R), lip, opacity=0.45)
    s = 64.0
    if glyph == 'play':
        cv.fill(_glyph_play(BADGE_CX + 4, cy, s), WHITE)
    elif glyph == 'bag':
        _glyph_bag(cv, BADGE_CX, cy - 4, s, WHITE, face)
    elif glyph == 'wheel':
        _glyph_wheel(cv, BADGE_CX, cy + 3, s, WHITE, lip)
    elif glyph == 'check':
        cv.fill(_glyph_check(BADGE_CX, cy, s), WHITE)
    elif glyph == 'coin':
        coin_glyph(cv, BADGE_CX, cy, 28)
    elif glyph == 'video':
        _glyph_video(cv, BADGE_CX, cy, s, WHITE)
    return cv


def draw_square_button(face, lip, glyph, size=140):
    cv = Canvas(size, size, lip)
    button_base(cv, 0, 0, size, size, face, lip, 40)
    fh = size - max(6.0, size * 0.07)
    c, cy = size / 2.0, fh / 2.0
    s = size * 0.5
    if glyph == 'back':
        cv.fill(stroke([(c + 0.38 * s, cy), (c - 0.32 * s, cy)], 0.2 * s), WHITE)
        cv.fill(stroke([(c + 0.0 * s, cy - 0.36 * s), (c - 0.38 * s, cy), (c + 0.0 * s, cy + 0.36 * s)],
                       0.2 * s), WHITE)
    elif glyph == 'close':
        d = 0.36 * s
        cv.fill(stroke([(c - d, cy - d), (c + d, cy + d)], 0.22 * s), WHITE)
        cv.fill(stroke([(c + d, cy - d), (c - d, cy + d)], 0.22 * s), WHITE)
    return cv


def _note_glyph(cv, cx, cy, s, col):
    # Two beamed eighth notes.
    for hx, hy in ((cx - 0.3 * s, cy + 0.32 * s), (cx + 0.3 * s, cy + 0.22 * s)):
        cv.fill(ellipse(hx, hy, 0.17 * s, 0.13 * s, -20), col)
    cv.fill(stroke([(cx - 0.16 * s, cy + 0.3 * s), (cx - 0.16 * s, cy - 0.36 * s)], 0.08 * s), col)
    cv.fill(stroke([(cx + 0.44 * s, cy + 0.2 * s), (cx + 0.44 * s, cy - 0.46 * s)], 0.08 * s), col)
    cv.fill(poly([(cx - 0.2 * s, cy - 0.32 * s), (cx + 0.48 * s, cy - 0.5 * s),
                  (cx + 0.48 * s, cy - 0.32 * s), (cx - 0.2 * s, cy - 0.14 * s)]), col)


def _speaker_glyph(cv, cx, cy, s, col, waves):
    cv.fill(rrect(cx - 0.5 * s, cy - 0.16 * s, 0.24 * s, 0.32 * s, 0.04 * s), col)
    cv.fill(poly([(cx - 0.3 * s, cy - 0.16 * s), (cx + 0.02 * s, cy - 0.42 * s),
                  (cx + 0.02 * s, cy + 0.42 * s), (cx - 0.3 * s, cy + 0.16 * s)]), col)
    if waves:
        cv.fill(stroke(arc_pts(cx + 0.06 * s, cy, 0.22 * s, 50, 130), 0.08 * s), col)
        cv.fill(stroke(arc_pts(cx + 0.06 * s, cy, 0.42 * s, 45, 135), 0.08 * s), col)


def draw_audio_button(kind, on):
    S = 120
    face, lip = (BLUE, BLUE_D) if on else (rgba('#A3AAC6'), rgba('#7D85A5'))
    cv = Canvas(S, S, lip)
    depth = 8.0
    cv.fill(circle(S / 2, S / 2 + depth / 2, S / 2 - depth / 2 - 1), lip)
    face_shape = circle(S / 2, S / 2 - depth / 2, S / 2 - depth / 2 - 1)
    cv.fill(face_shape, face)
    cv.fill(ellipse(S / 2, S * 0.3, S * 0.3, S * 0.14), WHITE, opacity=0.2, clip=face_shape)
    cx, cy, s = S / 2, S / 2 - depth / 2, 62.0
    if kind == 'music':
        _note_glyph(cv, cx, cy, s, WHITE)
    else:
        _speaker_glyph(cv, cx + 4, cy, s, WHITE, waves=on)
    if not on:
        d = 0.52 * s
        cv.fill(stroke([(cx - d, cy - d), (cx + d, cy + d)], 13.0), face)
        cv.fill(stroke([(cx - d, cy - d), (cx + d, cy + d)], 7.5), RED)
    return cv


def draw_panel():
    W, H = 900, 1200
    cv = Canvas(W, H, INDIGO_D)
    cv.fill(rrect(4, 18, W - 8, H - 20, 64), NAVY, opacity=0.25)
    body = rrect(0, 0, W, H - 14, 64)
    cv.fill(body, INDIGO_D)
    inner = rrect(12, 12, W - 24, H - 38, 54)
    cv.fill(inner, CREAM, opacity=0.96)
    # Header band for a title, inside the border.
    cv.fill(poly([(0, 0), (W, 0), (W, 150), (0, 150)]), INDIGO, clip=inner)
    cv.fill(poly([(0, 150), (W, 150), (W, 158), (0, 158)]), INDIGO_D, opacity=0.5, clip=inner)
    cv.fill(poly([(0, 12), (W, 12), (W, 22), (0, 22)]), WHITE, opacity=0.18, clip=inner)
    return cv


def draw_hint_panel():
    W, H = 800, 160
    cv = Canvas(W, H, NAVY)
    cv.fill(rrect(0, 0, W, H, 80), NAVY, opacity=0.86)
    cv.fill(rrect_frame(5, 5, W - 10, H - 10, 75, 4), WHITE, opacity=0.85)
    return cv


def draw_bg():
    W, H = 1080, 1920
    cv = Canvas(W, H, WHITE)
    cv.dither = True
    rng = random.Random(2024)
    cv.fill(poly([(0, 0), (W, 0), (W, H), (0, H)]),
            VGradient([(0, rgba('#8ED4FF')), (H * 0.55, rgba('#A9B6FF')), (H, rgba('#C9A5F5'))]))
    # Big soft circles.
    for cx, cy, r, a in ((160, 260, 260, 0.10), (930, 620, 330, 0.08), (260, 1180, 300, 0.07),
                         (980, 1500, 220, 0.08), (540, 40, 180, 0.06)):
        cv.fill(circle(cx, cy, r), WHITE, opacity=a)
    # Sparkles.
    for _ in range(26):
        x, y = rng.uniform(30, W - 30), rng.uniform(30, H * 0.8)
        r = rng.uniform(6, 16)
        cv.fill(star(x, y, r, r * 0.28, 4, rng.choice((0, 45))), WHITE, opacity=rng.uniform(0.3, 0.6))
    for _ in range(30):
        cv.fill(circle(rng.uniform(0, W), rng.uniform(0, H * 0.85), rng.uniform(2.5, 5)), WHITE,
                opacity=rng.uniform(0.25, 0.5))
    # Rolling hills at the bottom.
    for base, amp, ph, col, op in ((1610, 60, 0.6, rgba('#9C86E8'), 0.55),
                                   (1720, 50, 2.2, rgba('#8A70DD'), 0.65),
                                   (1820, 40, 4.0, rgba('#7A5FD3'), 0.75)):
        top = [(x, base - amp * math.sin(ph + x / W * math.pi * 1.6)) for x in range(0, W + 1, 12)]
        cv.fill(poly(top + [(W, H), (0, H)]), col, opacity=op)
    return cv


# Prize sectors as laid out on the wheel art, clockwise from 12 o'clock: (coins, colour).
# Turning the disc by +a degrees (counter-clockwise on screen) brings the sector centred a degrees
# clockwise of 12 o'clock under a pointer at the top, so stop angles 0, 60, ... 300 land on
# 100, 5, 10, 20, 30 and 50 coins.
WHEEL_SECTORS = [(100, RED), (5, YELLOW), (10, TEAL), (20, ORANGE), (30, BLUE), (50, PURPLE)]


def draw_wheel():
    S = 800
    c = S / 2.0
    cv = Canvas(S, S, NAVY)
    cv.fill(circle(c, c, 399), NAVY)
    cv.fill(circle(c, c, 392), rgba('#4B3C8C'))
    cv.fill(ring(c, c, 392, 378), rgba('#5E4DA8'))
    for i in range(24):
        x, y = pt(c, c, 385, 7.5 + 15 * i)
        cv.fill(circle(x, y, 6.5), YELLOW if i % 2 == 0 else WHITE)
    R = 366
    for k, (coins, col) in enumerate(WHEEL_SECTORS):
        a = 60 * k
        cv.fill(sector(c, c, R, a - 30, a + 30), col)
        cv.fill(sector(c, c, R, a - 30, a + 30, R - 40), WHITE, opacity=0.14)
        cv.fill(sector(c, c, 150, a - 30, a + 30), NAVY, opacity=0.08)
    for k in range(6):
        cv.fill(stroke([(c, c), pt(c, c, R, 60 * k + 30)], 7.0), WHITE)
    cv.fill(ring(c, c, R + 2, R - 4), WHITE)
    # Labels, drawn upright for the sector at 12 o'clock and turned with their sector.
    for k, (coins, col) in enumerate(WHEEL_SECTORS):
        a = 60 * k
        dark = mix(col, NAVY, 0.45)
        num = number_shape(str(coins), c, c - 262, 74 if coins < 100 else 66, 13)
        num = num.rotate(a, c, c)
        edge = number_shape(str(coins), c, c - 262, 74 if coins < 100 else 66, 22).rotate(a, c, c)
        cv.fill(edge, dark)
        cv.fill(num, WHITE)
        x, y = pt(c, c, 168, a)
        coin_glyph(cv, x, y, 26)
    cv.fill(circle(c, c, 66), NAVY)
    cv.fill(circle(c, c, 60), GOLD_D)
    cv.fill(circle(c, c - 3, 54), GOLD)
    cv.fill(star(c, c - 3, 30, 13, 5), GOLD_L)
    cv.fill(stroke(arc_pts(c, c - 3, 44, 295, 345), 6.0), WHITE, opacity=0.6)
    return cv


def draw_wheel_pointer():
    W, H = 90, 120
    cx, cy, r, tip = W / 2.0, 40.0, 34.0, 114.0
    cv = Canvas(W, H, NAVY)
    # Teardrop: the circle's arc joined by its two tangents to the tip.
    d = tip - cy
    t = math.degrees(math.acos(r / d))  # angle of the tangent points from the downward axis
    contour = arc_pts(cx, cy, r, 180 + t, 540 - t) + [(cx, tip)]
    body = poly(contour)
    cv.fill(stroke(contour, 7.0, closed=True), NAVY)
    cv.fill(body, RED)
    cv.fill(circle(cx - 10, 28, 11), WHITE, opacity=0.25, clip=body)
    cv.fill(circle(cx, cy, 14), WHITE)
    cv.fill(circle(cx, cy, 7), RED_D)
    return cv


def draw_lock():
    S = 100
    cv = Canvas(S, S, NAVY)
    c = S / 2.0
    shackle = arc_pts(c, 40, 20, 270, 450)
    shackle = [(shackle[0][0], 56)] + shackle + [(shackle[-1][0], 56)]
    cv.fill(stroke(shackle, 17), NAVY)
    cv.fill(stroke(shackle, 11), STEEL)
    cv.fill(stroke(arc_pts(c, 40, 20, 285, 330), 3.5), WHITE, opacity=0.7)
    body = rrect(16, 46, 68, 50, 12)
    cv.fill(rrect(13, 43, 74, 56, 15), NAVY)
    cv.fill(body, GOLD_D)
    cv.fill(rrect(16, 46, 68, 44, 12), GOLD)
    cv.fill(rrect(22, 51, 56, 10, 5), WHITE, opacity=0.25)
    cv.fill(circle(c, 66, 7), NAVY)
    cv.fill(poly([(c - 4, 68), (c + 4, 68), (c + 5.5, 82), (c - 5.5, 82)]), NAVY)
    return cv


SLOT_W, SLOT_H = 200, 260


def draw_shop_slot():
    cv = Canvas(SLOT_W, SLOT_H, GREY_D)
    cv.fill(rrect(8, 14, SLOT_W - 16, SLOT_H - 20, 28), NAVY, opacity=0.15)
    cv.fill(rrect(8, 8, SLOT_W - 16, SLOT_H - 20, 28), rgba('#D7DCEE'))
    cv.fill(rrect(14, 14, SLOT_W - 28, SLOT_H - 32, 22), WHITE, opacity=0.9)
    return cv


def draw_selected():
    # Same footprint as shop_slot: it replaces the slot background while an item is selected.
    cv = Canvas(SLOT_W, SLOT_H, GOLD)
    cv.fill(rrect(1, 1, SLOT_W - 2, SLOT_H - 2, 34), YELLOW, opacity=0.35)
    cv.fill(rrect(8, 14, SLOT_W - 16, SLOT_H - 20, 28), NAVY, opacity=0.15)
    cv.fill(rrect(8, 8, SLOT_W - 16, SLOT_H - 20, 28), GOLD_D)
    cv.fill(rrect(16, 16, SLOT_W - 32, SLOT_H - 36, 20), rgba('#FFF4C4'))
    cv.fill(rrect_frame(16, 16, SLOT_W - 32, SLOT_H - 36, 20, 4), GOLD)
    for x, y in ((30, 30), (SLOT_W - 30, 30), (30, SLOT_H - 44), (SLOT_W - 30, SLOT_H - 44)):
        cv.fill(star(x, y, 8, 3, 4), GOLD)
    return cv


def draw_crown():
    W, H = 160, 120
    cv = Canvas(W, H, NAVY)
    top = poly([(14, 38), (44, 64), (80, 18), (116, 64), (146, 38), (136, 96), (24, 96)])
    band = rrect(20, 86, 120, 24, 6)
    outlined(cv, top + band, top, GOLD, width=7)
    cv.fill(band, GOLD_D)
    cv.fill(poly([(80, 30), (110, 68), (100, 86), (80, 56), (60, 86), (50, 68)]), GOLD_L,
            opacity=0.45, clip=top)
    for x, y in ((14, 34), (80, 14), (146, 34)):
        cv.fill(circle(x, y, 9), NAVY)
        cv.fill(circle(x, y, 6), GOLD_L)
    for x, col in ((48, RED), (80, BLUE), (112, GREEN)):
        cv.fill(circle(x, 98, 7.5), NAVY)
        cv.fill(circle(x, 98, 5.5), col)
        cv.fill(circle(x - 1.8, 96, 1.8), WHITE, opacity=0.8)
    return cv


def draw_avatar():
    S = 160
    c = S / 2.0
    cv = Canvas(S, S, NAVY)
    cv.fill(circle(c, c, 79), NAVY)
    cv.fill(circle(c, c, 76), WHITE)
    face = circle(c, c, 69)
    cv.fill(face, rgba('#9CCBFF'))
    cv.fill(circle(c, 66, 27), WHITE, clip=face)
    cv.fill(ellipse(c, 146, 52, 46), WHITE, clip=face)
    return cv


def _badge(cv, c, r, face, rim):
    cv.fill(circle(c, c + 6, r + 8), NAVY, opacity=0.2)
    cv.fill(circle(c, c, r + 8), NAVY)
    cv.fill(circle(c, c, r + 4), rim)
    cv.fill(circle(c, c - 3, r - 4), face)
    cv.fill(stroke(arc_pts(c, c - 3, r - 18, 290, 345), 9), WHITE, opacity=0.3)


def draw_win():
    S = 300
    c = S / 2.0
    cv = Canvas(S, S, GOLD)
    for k in range(12):
        a = 30 * k + 15
        cv.fill(sector(c, c, 148, a - 8, a + 8), YELLOW, opacity=0.85)
        cv.fill(sector(c, c, 132, a + 22, a + 38), GOLD_L, opacity=0.8)
    _badge(cv, c, 100, ORANGE, ORANGE_D)
    # Trophy.
    cup = poly([(c - 46, 80), (c + 46, 80)] + [pt(c, 98, 46, 90 + 180 * i / 40) for i in range(41)])
    handles = [stroke(arc_pts(c - 44, 100, 18, 180, 360), 9), stroke(arc_pts(c + 44, 100, 18, 0, 180), 9)]
    stem = poly([(c - 9, 140), (c + 9, 140), (c + 14, 168), (c - 14, 168)])
    base = rrect(c - 38, 166, 76, 22, 6)
    for s in handles:
        cv.fill(s, NAVY)
    for s in (cup, stem, base):
        for cont in s.contours:
            cv.fill(stroke(cont, 8, closed=True), NAVY)
    cv.fill(stroke(arc_pts(c - 44, 100, 18, 180, 360), 4), GOLD_D)
    cv.fill(stroke(arc_pts(c + 44, 100, 18, 0, 180), 4), GOLD_D)
    cv.fill(cup, GOLD)
    cv.fill(stem, GOLD_D)
    cv.fill(base, GOLD_D)
    cv.fill(rrect(c - 30, 170, 60, 6, 3), GOLD_L, opacity=0.7)
    cv.fill(star(c, 112, 20, 8.5, 5), GOLD_L)
    cv.fill(poly([(c - 36, 84), (c - 26, 84), (c - 22, 128), (c - 28, 126)]), WHITE, opacity=0.35,
            clip=cup)
    return cv


def draw_lose():
    S = 300
    c = S / 2.0
    cv = Canvas(S, S, NAVY)
    _badge(cv, c, 120, rgba('#8C9AC7'), rgba('#6A77A6'))
    cv.fill(ellipse(c - 38, c - 22, 11, 15), NAVY)
    cv.fill(ellipse(c + 38, c - 22, 11, 15), NAVY)
    cv.fill(stroke(arc_pts(c, c + 76, 50, 300, 420), 12), NAVY)
    drop = union(circle(c + 52, c + 14, 10),
                 poly([(c + 43.5, c + 10), (c + 60.5, c + 10), (c + 52, c - 8)]))
    cv.fill(drop, rgba('#7FD4FF'))
    cv.fill(stroke([(c - 58, c - 46), (c - 28, c - 58)], 8), NAVY)
    cv.fill(stroke([(c + 58, c - 46), (c + 28, c - 58)], 8), NAVY)
    return cv


def draw_tie():
    S = 300
    c = S / 2.0
    cv = Canvas(S, S, NAVY)
    _badge(cv, c, 120, TEAL, TEAL_D)
    for y in (c - 30, c + 24):
        cv.fill(rrect(c - 70, y - 14, 140, 30, 15), NAVY, opacity=0.25)
        cv.fill(rrect(c - 70, y - 17, 140, 30, 15), WHITE)
    for x in (c - 92, c + 92):
        cv.fill(star(x, c - 3, 14, 5.5, 4), WHITE, opacity=0.85)
    return cv


def draw_dim():
    # The wheel's backdrop: tinted white by the scene, faded out on close.
    cv = Canvas(8, 8, NAVY)
    cv.fill(poly([(0, 0), (8, 0), (8, 8), (0, 8)]), NAVY, opacity=0.62)
    return cv


def draw_red_dot():
    S = 44
    cv = Canvas(S, S, RED_D)
    cv.fill(circle(S / 2, S / 2, 21), WHITE)
    cv.fill(circle(S / 2, S / 2, 16), RED)
    cv.fill(circle(S / 2 - 4, S / 2 - 5, 5), WHITE, opacity=0.45)
    return cv


def _go_face(cv, S, face, lip, rim):
    depth = 12.0
    cv.fill(circle(S / 2, S / 2, S / 2 - 1), rim)
    cv.fill(circle(S / 2, S / 2 + depth / 2, S / 2 - 14), lip)
    face_shape = circle(S / 2, S / 2 - depth / 2, S / 2 - 14)
    cv.fill(face_shape, face)
    cv.fill(ellipse(S / 2, S * 0.3, S * 0.28, S * 0.12), WHITE, opacity=0.22, clip=face_shape)


def draw_btn_go():
    # Round Go button for the wheel's centre; a notch on top points at the prize.
    S = 220
    cv = Canvas(S, S, RED_D)
    cv.fill(poly([(S / 2 - 26, 40), (S / 2, 0), (S / 2 + 26, 40)]), WHITE)
    cv.fill(poly([(S / 2 - 16, 40), (S / 2, 12), (S / 2 + 16, 40)]), RED_D)
    _go_face(cv, S, RED, RED_D, WHITE)
    return cv


def draw_go_mask():
    S = 220
    cv = Canvas(S, S, NAVY)
    cv.fill(circle(S / 2, S / 2, S / 2 - 12), NAVY, opacity=0.55)
    return cv


def draw_owned():
    S = 72
    cv = Canvas(S, S, GREEN_D)
    cv.fill(circle(S / 2, S / 2, 34), WHITE)
    cv.fill(circle(S / 2, S / 2, 29), GREEN)
    cv.fill(_glyph_check(S / 2, S / 2, 40), WHITE)
    return cv


def draw_price_tag():
    W, H = 170, 56
    cv = Canvas(W, H, NAVY)
    cv.fill(rrect(0, 0, W, H, H / 2), NAVY, opacity=0.82)
    cv.fill(rrect(3, 3, W - 6, H - 6, H / 2 - 3), rgba('#3B4170'), opacity=0.9)
    return cv


def draw_gender(male):
    """The gender marks of the player cards: a ring with an arrow (male) or a cross (female)."""
    S = 96
    cv = Canvas(S, S, NAVY)
    face, rim = (BLUE, BLUE_D) if male else (PINK, PINK_D)
    cv.fill(circle(S / 2, S / 2, 46), NAVY)
    cv.fill(circle(S / 2, S / 2, 42), rim)
    cv.fill(circle(S / 2, S / 2 - 2, 38), face)
    if male:
        cx, cy, r = 42, 54, 16
        cv.fill(ring(cx, cy, r + 5, r - 1), WHITE)
        cv.fill(stroke([(cx + 14, cy - 14), (70, 26)], 7), WHITE)
        cv.fill(poly([(56, 24), (74, 22), (72, 40)]), WHITE)
    else:
        cx, cy, r = 48, 40, 16
        cv.fill(ring(cx, cy, r + 5, r - 1), WHITE)
        cv.fill(stroke([(cx, cy + r + 3), (cx, 82)], 7), WHITE)
        cv.fill(stroke([(cx - 12, 70), (cx + 12, 70)], 7), WHITE)
    return cv


def draw_waiting():
    """The waiting animation's disc of dots, brighter towards 12 o'clock; it turns while a match
    is sought."""
    S = 160
    c = S / 2.0
    cv = Canvas(S, S, WHITE)
    for k in range(10):
        a = 36 * k
        x, y = pt(c, c, 58, a)
        shade = 0.25 + 0.75 * (1 - k / 10.0)
        cv.fill(circle(x, y, 14 - k * 0.6), mix(WHITE, INDIGO, shade))
    return cv


def draw_white():
    cv = Canvas(8, 8, WHITE)
    cv.fill(poly([(0, 0), (8, 0), (8, 8), (0, 8)]), WHITE)
    return cv


def sprites():
    out = [('board', draw_board)]
    for i, skin in enumerate(DART_SKINS):
        out.append(('Dart/%d' % (i + 1), lambda s=skin: draw_dart(s)))
    out += [
        ('coin', draw_coin),
        ('diamond', draw_diamond),
        ('btn_play', lambda: draw_wide_button(GREEN, GREEN_D, 'play')),
        ('btn_shop', lambda: draw_wide_button(ORANGE, ORANGE_D, 'bag')),
        ('btn_draw', lambda: draw_wide_button(PURPLE, PURPLE_D, 'wheel')),
        ('btn_ok', lambda: draw_wide_button(BLUE, BLUE_D, 'check')),
        ('btn_buy', lambda: draw_wide_button(TEAL, TEAL_D, 'coin')),
        ('btn_video', lambda: draw_wide_button(PINK, PINK_D, 'video')),
        ('btn_return', lambda: draw_square_button(INDIGO, INDIGO_D, 'back')),
        ('btn_close', lambda: draw_square_button(RED, RED_D, 'close')),
        ('audio_bg_on', lambda: draw_audio_button('music', True)),
        ('audio_bg_off', lambda: draw_audio_button('music', False)),
        ('audio_fx_on', lambda: draw_audio_button('speaker', True)),
        ('audio_fx_off', lambda: draw_audio_button('speaker', False)),
        ('panel', draw_panel),
        ('hint_panel', draw_hint_panel),
        ('bg', draw_bg),
        ('wheel', draw_wheel),
        ('wheel_pointer', draw_wheel_pointer),
        ('lock', draw_lock),
        ('shop_slot', draw_shop_slot),
        ('selected', draw_selected),
        ('crown', draw_crown),
        ('avatar_default', draw_avatar),
        ('win', draw_win),
        ('lose', draw_lose),
        ('tie', draw_tie),
        ('white', draw_white),
        ('dim', draw_dim),
        ('red_dot', draw_red_dot),
        ('btn_go', draw_btn_go),
        ('go_mask', draw_go_mask),
        ('owned', draw_owned),
        ('price_tag', draw_price_tag),
        ('gender_man', lambda: draw_gender(True)),
        ('gender_woman', lambda: draw_gender(False)),
        ('waiting', draw_waiting),
    ]
    return out


# ----------------------------------------------------------------------------------------------
# Sounds


def _env_exp(t, tau):
    return math.exp(-t / tau)


def _lowpass(xs, k):
    y, out = 0.0, []
    for x in xs:
        y += k * (x - y)
        out.append(y)
    return out


def _normalise(xs, peak):
    m = max(abs(x) for x in xs) or 1.0
    return [x * peak / m for x in xs]


def _fade_edges(xs, ms_in=2.0, ms_out=8.0):
    n_in, n_out = int(SR * ms_in / 1000), int(SR * ms_out / 1000)
    out = list(xs)
    for i in range(min(n_in, len(out))):
        out[i] *= i / n_in
    for i in range(min(n_out, len(out))):
        out[-1 - i] *= i / n_out
    return out


def snd_click():
    rng = random.Random(11)
    n = int(SR * 0.06)
    out = []
    for i in range(n):
        t = i / SR
        out.append(0.8 * math.sin(2 * math.pi * 1500 * t) * _env_exp(t, 0.012) +
                   0.5 * math.sin(2 * math.pi * 3100 * t) * _env_exp(t, 0.004) +
                   0.3 * (rng.random() * 2 - 1) * _env_exp(t, 0.002))
    return _fade_edges(_normalise(out, 0.6), 0.3, 10)


def snd_dart_shoot():
    rng = random.Random(12)
    n = int(SR * 0.2)
    noise = [rng.random() * 2 - 1 for _ in range(n)]
    out, y1, y2 = [], 0.0, 0.0
    for i, x in enumerate(noise):
        t = i / n
        # Two cascaded one-pole filters whose cutoff sweeps up then down: a whoosh.
        k = 0.05 + 0.35 * math.sin(math.pi * min(1.0, t * 1.3)) ** 2
        y1 += k * (x - y1)
        y2 += k * (y1 - y2)
        env = math.sin(math.pi * t) ** 1.5
        out.append((y1 - y2) * env + 0.15 * math.sin(2 * math.pi * (900 - 500 * t) * i / SR) * env)
    return _fade_edges(_normalise(out, 0.55))


def snd_hit():
    rng = random.Random(13)
    n = int(SR * 0.15)
    out, ph = [], 0.0
    noise = _lowpass([rng.random() * 2 - 1 for _ in range(n)], 0.25)
    for i in range(n):
        t = i / SR
        f = 60 + 110 * math.exp(-t / 0.03)
        ph += 2 * math.pi * f / SR
        out.append(math.sin(ph) * _env_exp(t, 0.05) + 1.4 * noise[i] * _env_exp(t, 0.008))
    return _fade_edges(_normalise(out, 0.85), 0.2, 15)


def snd_fail():
    n = int(SR * 0.5)
    out, ph = [], 0.0
    for i in range(n):
        t = i / SR
        f = 440 * (0.5 ** (t / 0.5)) * (1 + 0.012 * math.sin(2 * math.pi * 7 * t))
        ph += 2 * math.pi * f / SR
        env = min(1.0, t / 0.01) * (1 - t / 0.5) ** 0.8
        out.append((math.sin(ph) + 0.3 * math.sin(3 * ph) + 0.12 * math.sin(5 * ph)) * env)
    return _fade_edges(_normalise(out, 0.45))


def _bell(buf, start, dur, freq, amp, tau=0.25, bright=0.35):
    i0 = int(start * SR)
    for i in range(int(dur * SR)):
        j = i0 + i
        if j >= len(buf):
            break
        t = i / SR
        env = min(1.0, t / 0.004) * math.exp(-t / tau)
        w = 2 * math.pi * freq * t
        buf[j] += amp * env * (math.sin(w) + bright * math.sin(2 * w) * math.exp(-t / (tau * 0.4)) +
                               0.12 * math.sin(3 * w) * math.exp(-t / (tau * 0.25)))


def _hz(midi):
    return 440.0 * 2 ** ((midi - 69) / 12.0)


def snd_win():
    buf = [0.0] * int(SR * 0.8)
    for k, m in enumerate((72, 76, 79)):
        _bell(buf, 0.11 * k, 0.5, _hz(m), 0.8, tau=0.18)
    _bell(buf, 0.33, 0.47, _hz(84), 1.0, tau=0.22)
    _bell(buf, 0.33, 0.47, _hz(76), 0.35, tau=0.22)
    return _fade_edges(_normalise(buf, 0.6), 1, 40)


def snd_coin():
    buf = [0.0] * int(SR * 0.2)
    _bell(buf, 0.0, 0.07, _hz(83), 0.7, tau=0.05, bright=0.2)
    _bell(buf, 0.06, 0.14, _hz(88), 1.0, tau=0.07, bright=0.2)
    return _fade_edges(_normalise(buf, 0.55), 0.5, 20)


def snd_bg():
    """Eight seconds at 120 bpm, four chords of two seconds; tails wrap so the loop is seamless."""
    n = SR * 8
    buf = [0.0] * n
    beat = 0.5

    def note(start, dur, freq, amp, kind):
        i0 = int(round(start * SR))
        length = int(dur * SR)
        w = 2 * math.pi * freq / SR
        for i in range(length):
            t = i / SR
            if kind == 'bass':
                env = min(1.0, t / 0.01) * math.exp(-t / 0.5)
                v = math.sin(w * i) + 0.25 * math.sin(2 * w * i)
            elif kind == 'pad':
                env = math.sin(math.pi * i / length) ** 2
                v = math.sin(w * i) + 0.3 * math.sin(2 * w * i + 0.5)
            else:  # pluck
                env = min(1.0, t / 0.003) * math.exp(-t / 0.22)
                v = math.sin(w * i) + 0.4 * math.sin(3 * w * i) * math.exp(-t / 0.05)
            buf[(i0 + i) % n] += amp * env * v

    chords = [(48, (60, 64, 67)), (43, (59, 62, 67)), (45, (60, 64, 69)), (41, (60, 65, 69))]
    for k, (root, tones) in enumerate(chords):
        t0 = k * 4 * beat
        for b in (0, 2):
            note(t0 + b * beat, 0.9, _hz(root), 0.32, 'bass')
        note(t0 + 3 * beat + 0.25, 0.24, _hz(root + 7), 0.16, 'bass')
        for m in tones:
            note(t0, 4 * beat, _hz(m), 0.06, 'pad')
    # Melody in eighth notes (None = rest), one bar per chord.
    melody = [
        [76, None, 79, 76, 72, None, 74, 76],
        [74, None, 71, 74, 79, None, 74, None],
        [72, None, 76, 72, 69, 72, 76, 79],
        [77, None, 76, 74, 72, None, None, None],
    ]
    for k, bar in enumerate(melody):
        for j, m in enumerate(bar):
            if m is not None:
                note(k * 2.0 + j * 0.25, 0.6, _hz(m), 0.22, 'pluck')
    # Soft off-beat shaker for motion.
    rng = random.Random(14)
    for b in range(16):
        i0 = int((b * beat + beat / 2) * SR)
        for i in range(int(0.05 * SR)):
            buf[(i0 + i) % n] += 0.035 * (rng.random() * 2 - 1) * math.exp(-i / SR / 0.012)
    return _normalise(buf, 0.5)


def sounds():
    return [('Click', snd_click), ('DartShoot', snd_dart_shoot), ('Hit', snd_hit),
            ('Fail', snd_fail), ('Win', snd_win), ('Coin', snd_coin), ('Bg', snd_bg)]


# ----------------------------------------------------------------------------------------------
# The knife game: a knife pointing up (tip at the top centre), a turning target, a background.


def draw_knife():
    W, H = 64, 340
    cx = W / 2.0
    cv = Canvas(W, H, NAVY)
    # Blade: a long point over the top 200 pixels, the edge bevel on the right.
    blade = poly([(cx, 0.0), (cx + 17, 70), (cx + 17, 200), (cx - 15, 200), (cx - 15, 40)])
    outlined(cv, blade, blade, STEEL, width=3.0)
    cv.fill(poly([(cx + 2, 10), (cx + 15, 72), (cx + 15, 197), (cx + 4, 197)]), STEEL_D, opacity=0.55)
    cv.fill(poly([(cx - 1, 8), (cx - 11, 48), (cx - 11, 196), (cx - 7, 196), (cx - 7, 50)]), STEEL_L, opacity=0.8)
    # Guard, handle with rivets, pommel.
    guard = rrect(4, 198, W - 8, 18, 7)
    outlined(cv, guard, guard, GOLD, width=3.0)
    cv.fill(rrect(8, 201, W - 16, 5, 2.5), GOLD_L, opacity=0.7)
    handle = rrect(cx - 13, 214, 26, 110, 10)
    outlined(cv, handle, handle, BARK, width=3.0)
    for y in (236, 268, 300):
        cv.fill(circle(cx, y, 4.5), GOLD_D)
        cv.fill(circle(cx - 1, y - 1, 2), GOLD_L)
    cv.fill(rrect(cx - 9, 218, 4, 100, 2), WOOD_L, opacity=0.35)
    pommel = rrect(cx - 16, 318, 32, 20, 9)
    outlined(cv, pommel, pommel, GOLD, width=3.0)
    return cv


def draw_target():
    S = 380
    c = S / 2.0
    cv = Canvas(S, S, BARK_D)
    rng = random.Random(77)
    cv.fill(circle(c, c, 189), NAVY)
    cv.fill(circle(c, c, 184), Radial(c, c, 184, WOOD_L, WOOD_D))
    for i, r in enumerate((36, 62, 88, 112, 136, 158)):
        outer = wobbly_circle(c, c, r + 1.5, 0.3 + r * 0.006, rng)
        k = (r - 1.5) / (r + 1.5)
        inner = [(c + (x - c) * k, c + (y - c) * k) for x, y in outer]
        cv.fill(Shape([outer, inner], evenodd=True), BARK, opacity=0.45 if i % 2 else 0.3)
    # Spokes show that the target turns.
    for a in range(0, 360, 45):
        cv.fill(stroke([pt(c, c, 40, a), pt(c, c, 176, a)], 5.0), BARK_D, opacity=0.35)
    cv.fill(ring(c, c, 184, 172), RED)
    cv.fill(circle(c, c, 28), NAVY)
    cv.fill(circle(c, c, 24), RED)
    cv.fill(circle(c, c, 12), WHITE)
    cv.fill(stroke(arc_pts(c, c, 178, 300, 350), 4.0), WHITE, opacity=0.3)
    return cv


def draw_knife_bg():
    W, H = 540, 960  # drawn at half size; the scene stretches it over the canvas
    cv = Canvas(W, H, NAVY)
    cv.dither = True
    rng = random.Random(404)
    cv.fill(poly([(0, 0), (W, 0), (W, H), (0, H)]),
            VGradient([(0, rgba('#1D2140')), (H * 0.6, rgba('#2E2A5C')), (H, rgba('#4A2F63'))]))
    for cx, cy, r, a in ((90, 200, 150, 0.05), (470, 330, 190, 0.05), (270, 780, 220, 0.04)):
        cv.fill(circle(cx, cy, r), WHITE, opacity=a)
    for _ in range(40):
        cv.fill(circle(rng.uniform(0, W), rng.uniform(0, H), rng.uniform(1, 2.5)), WHITE,
                opacity=rng.uniform(0.2, 0.6))
    return cv


def knife_sprites():
    return [('knife', draw_knife), ('target', draw_target), ('bg', draw_knife_bg)]


# Each game's art: (sprites, sounds, biggest sprites first, default output folder).
GAMES = {
    'pipsling': (lambda: sprites(), lambda: sounds(), ['bg', 'panel', 'wheel', 'board'], 'pipsling'),
    'knife': (knife_sprites, lambda: [], ['bg', 'target'], 'knife'),
}


# ----------------------------------------------------------------------------------------------
# Driver


def _render(job):
    """Builds one file's bytes; runs in a worker process."""
    game, kind, name = job
    make_sprites, make_sounds = GAMES[game][0], GAMES[game][1]
    if kind == 'sprite':
        cv = dict(make_sprites())[name]()
        return encode_png(cv.w, cv.h, cv.rgba_bytes())
    return encode_wav(dict(make_sounds())[name]())


def _jobs(game='pipsling'):
    make_sprites, make_sounds, order, _ = GAMES[game]
    # Biggest first so that the pool finishes evenly.
    names = [n for n, _ in make_sprites()]
    jobs = [(game, 'sprite', n) for n in order] + [(game, 'sprite', n) for n in names if n not in order]
    return jobs + [(game, 'sound', n) for n, _ in make_sounds()]


def _rel(job):
    _, kind, name = job
    return os.path.join('Sprites', name + '.png') if kind == 'sprite' else \
        os.path.join('Music', name + '.wav')


def render_all(workers=None, game='pipsling'):
    """Returns {relative path: file bytes}; the output does not depend on the worker count."""
    jobs = _jobs(game)
    workers = workers or min(len(jobs), os.cpu_count() or 1)
    results = None
    if workers > 1:
        try:
            import concurrent.futures
            with concurrent.futures.ProcessPoolExecutor(max_workers=workers) as pool:
                results = list(pool.map(_render, jobs))
        except (OSError, ImportError, NotImplementedError, RuntimeError):
            results = None  # no process pool here (sandbox): draw in this process instead
    if results is None:
        results = [_render(j) for j in jobs]
    return {_rel(j): data for j, data in zip(jobs, results)}


def generate(out_dir, sheet=None, workers=None, game='pipsling'):
    """Writes every asset under out_dir; returns {relative path: file bytes}."""
    made = render_all(workers, game)
    for rel in sorted(made):
        write_atomic(os.path.join(out_dir, rel), made[rel])
    if sheet:
        write_sheet(made, sheet, game)
    return made


def canvas_from_png(data):
    w, h, raw = decode_png(data)
    cv = Canvas(w, h)
    stride = 4 * w + 1
    px = b''.join(raw[y * stride + 1:(y + 1) * stride] for y in range(h))
    A = [v / 255.0 for v in px[3::4]]
    cv.A = A
    cv.R = [v / 255.0 * a for v, a in zip(px[0::4], A)]
    cv.G = [v / 255.0 * a for v, a in zip(px[1::4], A)]
    cv.B = [v / 255.0 * a for v, a in zip(px[2::4], A)]
    return cv


def write_sheet(made, path, game='pipsling'):
    """A review sheet: every sprite on a checkerboard; the big ones shrunk."""
    items = []
    for name, _ in GAMES[game][0]():
        cv = canvas_from_png(made[os.path.join('Sprites', name + '.png')])
        f = 1
        while cv.w // f > 440 or cv.h // f > 480:
            f += 1
        items.append(cv.downscale(f) if f > 1 else cv)
    W, gap = 1800, 16
    x, y, row_h, places = gap, gap, 0, []
    for cv in items:
        if x + cv.w + gap > W:
            x, y, row_h = gap, y + row_h + gap, 0
        places.append((cv, x, y))
        x += cv.w + gap
        row_h = max(row_h, cv.h)
    H = y + row_h + gap
    sheet = Canvas(W, H, WHITE)
    light, dark = rgba('#E9E9EE'), rgba('#C9C9D2')
    sheet.fill(poly([(0, 0), (W, 0), (W, H), (0, H)]), light)
    sq = 16
    cells = []
    for j in range(0, H // sq + 1):
        for i in range(0, W // sq + 1):
            if (i + j) % 2:
                cells.append([(i * sq, j * sq), (i * sq + sq, j * sq), (i * sq + sq, j * sq + sq),
                              (i * sq, j * sq + sq)])
    sheet.fill(Shape(cells), dark)
    for cv, px, py in places:
        sheet.paste(cv, px, py)
    write_atomic(path, encode_png(W, H, sheet.rgba_bytes()))


def same_content(a_path, b_path):
    with open(a_path, 'rb') as f:
        a = f.read()
    with open(b_path, 'rb') as f:
        b = f.read()
    if a == b:
        return True
    # Another zlib build may compress differently: compare what the files hold.
    try:
        if a_path.endswith('.png'):
            return decode_png(a) == decode_png(b)
        if a_path.endswith('.wav'):
            return decode_wav_frames(a_path) == decode_wav_frames(b_path)
    except (ValueError, zlib.error, wave.Error, EOFError, struct.error):
        return False
    return False


def main(argv=None):
    repo = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    ap = argparse.ArgumentParser(description="Generate the demo games' sprites and sounds.")
    ap.add_argument('--game', choices=sorted(GAMES), default='pipsling',
                    help='whose art to draw (default: pipsling)')
    ap.add_argument('--out', help='resource folder to write (default: games/GAME/Resources)')
    ap.add_argument('--check', action='store_true',
                    help='regenerate into a temporary folder and exit 1 if --out differs')
    ap.add_argument('--sheet', metavar='FILE', help='also write a contact sheet PNG of all sprites')
    ap.add_argument('--jobs', type=int, default=0,
                    help='worker processes (default: one per core; 1 draws in this process)')
    args = ap.parse_args(argv)
    if not args.out:
        args.out = os.path.join(repo, 'games', GAMES[args.game][3], 'Resources')
    if args.sheet:
        args.sheet = os.path.abspath(args.sheet)

    if not args.check:
        made = generate(args.out, args.sheet, args.jobs, args.game)
        print('gen_assets: wrote %d files under %s' % (len(made), args.out))
        return 0

    with tempfile.TemporaryDirectory(prefix='gen_assets.') as tmp:
        made = generate(tmp, args.sheet, args.jobs, args.game)
        stale = []
        for rel in sorted(made):
            have = os.path.join(args.out, rel)
            if not os.path.exists(have):
                stale.append(rel + ' (missing)')
            elif not same_content(os.path.join(tmp, rel), have):
                stale.append(rel)
    if stale:
        for rel in stale:
            print('gen_assets: out of date: %s' % rel, file=sys.stderr)
        print('gen_assets: run tools/gen_assets.py to regenerate', file=sys.stderr)
        return 1
    print('gen_assets: %d files up to date' % len(made))
    return 0


if __name__ == '__main__':
    sys.exit(main())
