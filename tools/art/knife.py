"""The knife game's art.

A knife pointing up (tip at the top centre), a turning target, a background.
"""

import random

from .colours import (BARK, BARK_D, GOLD, GOLD_D, GOLD_L, NAVY, RED, STEEL, STEEL_D, STEEL_L, WHITE,
                      WOOD_D, WOOD_L, rgba)
from .geometry import Shape, arc_pts, circle, poly, pt, ring, rrect, stroke, wobbly_circle
from .canvas import Canvas
from .paints import Radial, VGradient
from .drawing import outlined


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
