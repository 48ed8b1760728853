"""The contact sheet: every sprite of a game on one PNG, for review."""

import os

from .colours import WHITE, rgba
from .geometry import Shape, poly
from .canvas import Canvas
from .png import decode_png, encode_png
from .atomic import write_atomic
from .games import GAMES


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
