"""Pipsling's prize wheel: the disc and its sectors, the pointer, the Go button at its centre."""

import math

from ..colours import (BLUE, GOLD, GOLD_D, GOLD_L, NAVY, ORANGE, PURPLE, RED, RED_D, TEAL, WHITE,
                       YELLOW, mix, rgba)
from ..geometry import arc_pts, circle, ellipse, poly, pt, ring, sector, star, stroke
from ..canvas import Canvas
from ..drawing import coin_glyph
from ..digits import number_shape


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
