"""Digits for the wheel: stroked single-line glyphs in a 1 x 1.6 box (x right, y down)."""

import math

from .geometry import Shape, stroke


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
