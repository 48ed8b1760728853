"""Pixel coverage of a shape: sub-scanline supersampling with exact x coverage."""

import itertools
import math


SUB = 5  # sub-scanlines per pixel row; x coverage within a sub-scanline is exact


def coverage(shape, W, H):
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


def intersect_pieces(ps, qs):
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
