"""Outlines on a 24-unit design grid (y pointing down, as in SVG): each picture is a list of
contours, each contour a list of RecordingPen operations. Outer contours have a positive signed
area, holes a negative one, so the non-zero fill of fonts and SVG shows the holes."""

import math

from fontTools.pens.areaPen import AreaPen
from fontTools.pens.basePen import BasePen
from fontTools.pens.boundsPen import BoundsPen
from fontTools.pens.recordingPen import RecordingPen
from fontTools.pens.reverseContourPen import ReverseContourPen
from fontTools.pens.transformPen import TransformPen

KAPPA = 0.5522847498


class ExplicitPen(BasePen):
    """Records any drawing as moveTo, lineTo, single qCurveTo / curveTo segments and closePath,
    with every on-curve point written out (TrueType contours may start off-curve)."""

    def __init__(self):
        super().__init__(None)
        self.value = []

    def _moveTo(self, pt):
        self.value.append(("moveTo", (pt,)))

    def _lineTo(self, pt):
        self.value.append(("lineTo", (pt,)))

    def _curveToOne(self, pt1, pt2, pt3):
        self.value.append(("curveTo", (pt1, pt2, pt3)))

    def _qCurveToOne(self, pt1, pt2):
        self.value.append(("qCurveTo", (pt1, pt2)))

    def _closePath(self):
        self.value.append(("closePath", ()))

    def _endPath(self):
        self.value.append(("closePath", ()))


def split_contours(recording):
    contours, current = [], []
    for op, args in recording:
        current.append((op, args))
        if op in ("closePath", "endPath"):
            contours.append(current)
            current = []
    if current:
        current.append(("closePath", ()))
        contours.append(current)
    return contours


def replay(contour, pen):
    for op, args in contour:
        getattr(pen, op)(*args)


def signed_area(contour):
    # AreaPen measures in y-up terms; the grid is y-down, so the sign flips.
    pen = AreaPen()
    replay(contour, pen)
    return -pen.value


def reversed_contour(contour):
    rec = RecordingPen()
    replay(contour, ReverseContourPen(rec))
    return rec.value


def normalised(contours):
    """Orients one source's contours so that its largest one (an outer) is positive."""
    if not contours:
        return []
    largest = max(contours, key=lambda c: abs(signed_area(c)))
    if signed_area(largest) < 0:
        return [reversed_contour(c) for c in contours]
    return contours


def transformed(contours, transform):
    out = []
    for contour in contours:
        rec = RecordingPen()
        replay(contour, TransformPen(rec, transform))
        out.append(rec.value)
    return out


def bounds(contours):
    pen = BoundsPen(None)
    for contour in contours:
        replay(contour, pen)
    return pen.bounds


def oriented(contour, hole):
    area = signed_area(contour)
    if (area < 0) != hole:
        return reversed_contour(contour)
    return contour


# ---- primitives (all return one oriented contour) ----------------------------------------------

def polygon(points, hole=False):
    contour = [("moveTo", (points[0],))] + [("lineTo", (p,)) for p in points[1:]] + [("closePath", ())]
    return oriented(contour, hole)


def rect(x, y, w, h, hole=False):
    return polygon([(x, y), (x + w, y), (x + w, y + h), (x, y + h)], hole)


def rounded_rect(x, y, w, h, r, hole=False):
    r = min(r, w / 2, h / 2)
    k = r * (1 - KAPPA)
    c = [("moveTo", ((x + r, y),)), ("lineTo", ((x + w - r, y),)),
         ("curveTo", ((x + w - k, y), (x + w, y + k), (x + w, y + r))), ("lineTo", ((x + w, y + h - r),)),
         ("curveTo", ((x + w, y + h - k), (x + w - k, y + h), (x + w - r, y + h))), ("lineTo", ((x + r, y + h),)),
         ("curveTo", ((x + k, y + h), (x, y + h - k), (x, y + h - r))), ("lineTo", ((x, y + r),)),
         ("curveTo", ((x, y + k), (x + k, y), (x + r, y))), ("closePath", ())]
    return oriented(c, hole)


def ellipse(cx, cy, rx, ry, hole=False, rotation_deg=0.0):
    a = math.radians(rotation_deg)
    ca, sa = math.cos(a), math.sin(a)

    def p(x, y):
        return (cx + x * ca - y * sa, cy + x * sa + y * ca)

    kx, ky = rx * KAPPA, ry * KAPPA
    c = [("moveTo", (p(rx, 0),)),
         ("curveTo", (p(rx, ky), p(kx, ry), p(0, ry))),
         ("curveTo", (p(-kx, ry), p(-rx, ky), p(-rx, 0))),
         ("curveTo", (p(-rx, -ky), p(-kx, -ry), p(0, -ry))),
         ("curveTo", (p(kx, -ry), p(rx, -ky), p(rx, 0))),
         ("closePath", ())]
    return oriented(c, hole)


def circle(cx, cy, r, hole=False):
    return ellipse(cx, cy, r, r, hole)


def ring(cx, cy, r_outer, r_inner):
    return [circle(cx, cy, r_outer), circle(cx, cy, r_inner, hole=True)]


def stroke(x1, y1, x2, y2, width, hole=False):
    """A straight bar of the given width between two points (square ends)."""
    dx, dy = x2 - x1, y2 - y1
    length = math.hypot(dx, dy)
    nx, ny = -dy / length * width / 2, dx / length * width / 2
    return polygon([(x1 + nx, y1 + ny), (x2 + nx, y2 + ny), (x2 - nx, y2 - ny), (x1 - nx, y1 - ny)], hole)


def polyline(points, width):
    """A bent bar through the points, mitred at the joints."""
    left, right = [], []
    n = len(points)
    for i in range(n):
        x, y = points[i]
        dirs = []
        if i > 0:
            px, py = points[i - 1]
            dirs.append((x - px, y - py))
        if i < n - 1:
            qx, qy = points[i + 1]
            dirs.append((qx - x, qy - y))
        normals = []
        for dx, dy in dirs:
            length = math.hypot(dx, dy)
            normals.append((-dy / length, dx / length))
        nx = sum(v[0] for v in normals)
        ny = sum(v[1] for v in normals)
        length = math.hypot(nx, ny)
        nx, ny = nx / length, ny / length
        cos_half = nx * normals[0][0] + ny * normals[0][1]
        scale = width / 2 / max(cos_half, 0.2)
        left.append((x + nx * scale, y + ny * scale))
        right.append((x - nx * scale, y - ny * scale))
    return polygon(left + right[::-1])


def arrow_head(tip_x, tip_y, direction_deg, length, half_width):
    a = math.radians(direction_deg)
    bx, by = tip_x - math.cos(a) * length, tip_y - math.sin(a) * length
    nx, ny = -math.sin(a) * half_width, math.cos(a) * half_width
    return polygon([(tip_x, tip_y), (bx + nx, by + ny), (bx - nx, by - ny)])
