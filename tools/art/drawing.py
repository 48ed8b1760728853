"""Drawing helpers shared by several sprites of both games."""

from .colours import GOLD, GOLD_D, GOLD_L, NAVY, WHITE
from .geometry import arc_pts, circle, ring, rrect, star, stroke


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
