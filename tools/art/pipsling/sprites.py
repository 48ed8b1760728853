"""Pipsling's other sprites, and the list of every sprite it ships."""

import math
import random

from ..colours import (BARK, BARK_D, BLUE, BLUE_D, CREAM, GOLD, GOLD_D, GOLD_L, GREEN, GREEN_D,
                       GREY_D, INDIGO, INDIGO_D, NAVY, ORANGE, ORANGE_D, PINK, PINK_D, PURPLE,
                       PURPLE_D, RED, RED_D, STEEL, STEEL_D, STEEL_L, TEAL, TEAL_D, WHITE, WOOD,
                       WOOD_D, WOOD_L, YELLOW, mix, rgba)
from ..geometry import (Shape, arc_pts, circle, ellipse, poly, pt, ring, rrect, rrect_frame, sector,
                        star, stroke, union, wobbly_circle)
from ..canvas import Canvas
from ..paints import Radial, VGradient
from ..drawing import coin_glyph, outlined
from .buttons import draw_audio_button, draw_square_button, draw_wide_button, glyph_check
from .wheel import draw_btn_go, draw_go_mask, draw_wheel, draw_wheel_pointer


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


def draw_owned():
    S = 72
    cv = Canvas(S, S, GREEN_D)
    cv.fill(circle(S / 2, S / 2, 34), WHITE)
    cv.fill(circle(S / 2, S / 2, 29), GREEN)
    cv.fill(glyph_check(S / 2, S / 2, 40), WHITE)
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
