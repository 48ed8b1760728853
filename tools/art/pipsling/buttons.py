"""Pipsling's menu and audio buttons and the glyphs on them."""

from ..colours import BLUE, BLUE_D, RED, WHITE, alpha, rgba
from ..geometry import arc_pts, circle, ellipse, poly, ring, rrect, sector, stroke
from ..canvas import Canvas
from ..drawing import button_base, coin_glyph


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


def glyph_check(cx, cy, s):
    return stroke([(cx - 0.4 * s, cy + 0.02 * s), (cx - 0.12 * s, cy + 0.3 * s),
                   (cx + 0.42 * s, cy - 0.3 * s)], 0.18 * s)


def _glyph_video(cv, cx, cy, s, col):
    cv.fill(rrect(cx - 0.5 * s, cy - 0.3 * s, 0.66 * s, 0.6 * s, 0.12 * s), col)
    cv.fill(poly([(cx + 0.14 * s, cy - 0.05 * s), (cx + 0.5 * s, cy - 0.3 * s),
                  (cx + 0.5 * s, cy + 0.3 * s), (cx + 0.14 * s, cy + 0.05 * s)]), col)


# Wide buttons: 360 x 140, label area to the right of the glyph badge.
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
        cv.fill(glyph_check(BADGE_CX, cy, s), WHITE)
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
