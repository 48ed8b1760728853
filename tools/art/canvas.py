"""The canvas sprites are drawn on: premultiplied float RGBA."""

import itertools

from .colours import NAVY
from .raster import coverage, intersect_pieces
from .paints import Solid, VGradient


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
            cliprows = dict(coverage(clip, self.w, self.h))
        for y, pieces in coverage(shape, self.w, self.h):
            if cliprows is not None:
                other = cliprows.get(y)
                if other is None:
                    continue
                pieces = intersect_pieces(pieces, other)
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
