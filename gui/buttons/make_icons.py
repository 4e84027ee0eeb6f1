#!/usr/bin/env python3
"""Draws the editor's tool-button icons and writes them as GdkPixdata headers.

Every picture is drawn here from simple shapes (no artwork is taken from
anywhere else). Shapes are anti-aliased by 4 x 4 supersampling and painted
over each other in order. Each icon goes to gui/buttons/b_<name>.h as one
array img_<name> in gdk-pixbuf's inline format (raw 8-bit samples), which
gdk_pixbuf_new_from_inline() reads.

Run from anywhere: python3 gui/buttons/make_icons.py
"""

import math
import os

SS = 4  # supersampling per axis


class Canvas:
    def __init__(self, w, h, bg=None):
        self.w, self.h = w, h
        # straight (not premultiplied) RGBA floats, 0 .. 1
        base = (0.0, 0.0, 0.0, 0.0) if bg is None else tuple(c / 255 for c in bg) + (1.0,)
        self.px = [list(base) for _ in range(w * h)]

    def paint(self, inside, color, alpha=1.0):
        """Composites color over every pixel by the share of its subsamples
        for which inside(x, y) holds (x, y in pixel units, 0 at the corner)."""
        r, g, b = (c / 255 for c in color)
        for py in range(self.h):
            for px in range(self.w):
                hits = 0
                for sy in range(SS):
                    for sx in range(SS):
                        if inside(px + (sx + 0.5) / SS, py + (sy + 0.5) / SS):
                            hits += 1
                if not hits:
                    continue
                a = alpha * hits / (SS * SS)
                d = self.px[py * self.w + px]
                out_a = a + d[3] * (1 - a)
                for i, c in enumerate((r, g, b)):
                    d[i] = (c * a + d[i] * d[3] * (1 - a)) / out_a
                d[3] = out_a

    def erase(self, inside):
        """Makes the covered share of each pixel transparent (for holes)."""
        for py in range(self.h):
            for px in range(self.w):
                hits = 0
                for sy in range(SS):
                    for sx in range(SS):
                        if inside(px + (sx + 0.5) / SS, py + (sy + 0.5) / SS):
                            hits += 1
                self.px[py * self.w + px][3] *= 1 - hits / (SS * SS)

    def set_pixel(self, x, y, color):
        self.px[y * self.w + x] = [c / 255 for c in color] + [1.0]

    def samples(self, alpha):
        out = []
        for r, g, b, a in self.px:
            if not alpha:  # flatten onto white for RGB icons without background
                r, g, b = (c * a + (1 - a) for c in (r, g, b))
            out += [int(round(c * 255)) for c in (r, g, b)]
            if alpha:
                out.append(int(round(a * 255)))
        return out


# --- shapes: each returns a predicate inside(x, y) ---------------------------

def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r, width):
    lo, hi = (r - width / 2) ** 2, (r + width / 2) ** 2
    return lambda x, y: lo <= (x - cx) ** 2 + (y - cy) ** 2 <= hi


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def ellipse(cx, cy, rx, ry):
    return lambda x, y: ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1


def segment(x0, y0, x1, y1, width):
    """A stroke of the given width with round ends."""
    dx, dy = x1 - x0, y1 - y0
    ll = dx * dx + dy * dy

    def inside(x, y):
        t = 0.0 if ll == 0 else max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / ll))
        ex, ey = x0 + t * dx - x, y0 + t * dy - y
        return ex * ex + ey * ey <= width * width / 4

    return inside


def polygon(points):
    def inside(x, y):
        hit = False
        n = len(points)
        for i in range(n):
            (xa, ya), (xb, yb) = points[i], points[(i + 1) % n]
            if (ya > y) != (yb > y) and x < xa + (y - ya) * (xb - xa) / (yb - ya):
                hit = not hit
        return hit

    return inside


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def minus(a, b):
    return lambda x, y: a(x, y) and not b(x, y)


def intersect(a, b):
    return lambda x, y: a(x, y) and b(x, y)


def outline(points, width):
    n = len(points)
    return union(*(segment(*points[i], *points[(i + 1) % n], width) for i in range(n)))


DARK = (40, 40, 40)
WHITE = (255, 255, 255)


# --- the icons ---------------------------------------------------------------

def pen(size):
    """A black square of size x size pixels centred on white, exactly."""
    c = Canvas(19, 19, WHITE)
    o = (19 - size) // 2
    for y in range(o, o + size):
        for x in range(o, o + size):
            c.set_pixel(x, y, (0, 0, 0))
    return c


def fill():
    """A tipped paint bucket pouring a drop of paint."""
    c = Canvas(19, 19, WHITE)
    body = [(2.5, 8.5), (8.5, 2.5), (15.0, 9.0), (9.0, 15.0)]
    c.paint(polygon(body), (205, 205, 205))
    c.paint(polygon([(4.0, 10.0), (9.5, 4.5), (12.5, 7.5), (7.0, 13.0)]), (60, 120, 220))
    c.paint(outline(body, 1.5), DARK)
    c.paint(segment(8.5, 2.5, 5.0, 1.5, 1.3), DARK)  # handle
    c.paint(segment(15.0, 9.0, 15.8, 13.0, 2.0), (60, 120, 220))
    c.paint(circle(15.8, 14.8, 2.0), (60, 120, 220))
    return c


def move():
    """A four-headed arrow."""
    c = Canvas(19, 19, WHITE)
    m = 9.5
    c.paint(segment(m, 4.5, m, 14.5, 2.0), DARK)
    c.paint(segment(4.5, m, 14.5, m, 2.0), DARK)
    for (tx, ty), (ax, ay), (bx, by) in (
        ((m, 1.0), (m - 3.5, 5.0), (m + 3.5, 5.0)),
        ((m, 18.0), (m - 3.5, 14.0), (m + 3.5, 14.0)),
        ((1.0, m), (5.0, m - 3.5), (5.0, m + 3.5)),
        ((18.0, m), (14.0, m - 3.5), (14.0, m + 3.5)),
    ):
        c.paint(polygon([(tx, ty), (ax, ay), (bx, by)]), DARK)
    return c


def magnifier(plus):
    c = Canvas(19, 19)
    cx, cy, r = 7.5, 7.5, 5.6
    c.paint(circle(cx, cy, r), (200, 225, 255), 0.85)
    c.paint(ring(cx, cy, r, 1.7), DARK)
    c.paint(segment(11.8, 11.8, 17.0, 17.0, 3.0), DARK)
    c.paint(segment(cx - 3.0, cy, cx + 3.0, cy, 1.6), DARK)
    if plus:
        c.paint(segment(cx, cy - 3.0, cx, cy + 3.0, 1.6), DARK)
    return c


def pal():
    """A painter's palette with four dabs of paint."""
    c = Canvas(34, 19)
    board = minus(ellipse(17.0, 9.5, 15.5, 8.5), circle(24.5, 13.0, 2.2))
    c.paint(board, (225, 190, 135))
    c.paint(intersect(board, minus(ellipse(17.0, 9.5, 15.5, 8.5), ellipse(17.0, 9.5, 14.2, 7.2))),
            (120, 80, 40))
    c.paint(ring(24.5, 13.0, 2.9, 1.3), (120, 80, 40))
    for (x, y), col in (((7.5, 9.0), (220, 30, 30)), ((12.0, 5.0), (40, 170, 40)),
                        ((18.5, 4.5), (40, 80, 230)), ((24.5, 6.5), (250, 200, 20)),
                        ((10.5, 13.5), (250, 250, 250))):
        c.paint(circle(x, y, 2.4), col)
    return c


def bc():
    """A sun for brightness, then a half-black disc for contrast."""
    c = Canvas(34, 19)
    sx, sy = 8.5, 9.5
    for k in range(8):
        a = k * math.pi / 4
        c.paint(segment(sx + 4.8 * math.cos(a), sy + 4.8 * math.sin(a),
                        sx + 7.3 * math.cos(a), sy + 7.3 * math.sin(a), 1.6), (230, 150, 0))
    c.paint(circle(sx, sy, 3.6), (255, 200, 0))
    c.paint(ring(sx, sy, 3.6, 1.0), (230, 150, 0))
    kx, ky, r = 25.0, 9.5, 7.2
    c.paint(circle(kx, ky, r), WHITE)
    c.paint(intersect(circle(kx, ky, r), lambda x, y: x <= kx), DARK)
    c.paint(ring(kx, ky, r, 1.4), DARK)
    return c


def highlight():
    """Two marks; the one of the selected color glows behind a bright band."""
    c = Canvas(34, 19)
    c.paint(segment(3.5, 14.5, 12.0, 4.5, 2.2), (150, 150, 150))
    c.paint(segment(14.0, 12.5, 30.5, 6.5, 9.0), (255, 240, 40), 0.9)
    c.paint(segment(15.5, 12.0, 29.0, 7.0, 2.6), (210, 20, 20))
    return c


def eye():
    c = Canvas(34, 19)
    lid = intersect(circle(17.0, 22.0, 17.5), circle(17.0, -3.0, 17.5))
    c.paint(lid, WHITE)
    c.paint(intersect(lid, circle(17.0, 9.5, 5.3)), (50, 120, 200))
    c.paint(circle(17.0, 9.5, 2.4), (10, 10, 10))
    c.paint(circle(18.4, 8.0, 0.9), WHITE)
    rim = intersect(circle(17.0, 22.0, 18.9), circle(17.0, -3.0, 18.9))
    c.paint(minus(rim, lid), DARK)
    return c


def preview():
    """A grey luminance ramp, its lower half tinted with the selected color."""
    c = Canvas(34, 19, WHITE)
    for x in range(2, 32):
        l = (x - 2) / 29
        grey = int(255 * (0.1 + 0.85 * l))
        tint = (min(255, int(grey * 1.25 + 30)), int(grey * 0.7 + 10), int(grey * 0.25))
        for y in range(2, 17):
            c.set_pixel(x, y, (grey,) * 3 if y < 9 else tint)
    c.paint(outline([(1.5, 1.5), (32.5, 1.5), (32.5, 17.5), (1.5, 17.5)], 1.0), DARK)
    return c


def landscape(c, x0, colored):
    """A small picture of sky, sun and hill, 13 x 15 pixels at x0."""
    sky, sun, hill = ((120, 180, 240), (255, 210, 0), (60, 160, 50)) if colored else \
        ((200, 200, 200), (240, 240, 240), (110, 110, 110))
    c.paint(rect(x0, 2.0, x0 + 13.0, 17.0), sky)
    c.paint(circle(x0 + 9.5, 6.0, 2.3), sun)
    c.paint(intersect(rect(x0, 2.0, x0 + 13.0, 17.0), circle(x0 + 4.0, 21.0, 10.0)), hill)
    c.paint(outline([(x0, 2.0), (x0 + 13.0, 2.0), (x0 + 13.0, 17.0), (x0, 17.0)], 1.0), DARK)


def col():
    """A grey picture, an arrow, and the same picture in color."""
    c = Canvas(34, 19, WHITE)
    landscape(c, 1.0, False)
    landscape(c, 20.0, True)
    c.paint(segment(15.0, 9.5, 17.0, 9.5, 1.6), DARK)
    c.paint(polygon([(19.2, 9.5), (16.2, 6.5), (16.2, 12.5)]), DARK)
    return c


ICONS = [
    # name, drawing, alpha channel, what it shows
    ("size_1", lambda: pen(1), False, "pen size 1: a black square of 1 pixel"),
    ("size_3", lambda: pen(3), False, "pen size 3: a black square of 3 pixels"),
    ("size_5", lambda: pen(5), False, "pen size 5: a black square of 5 pixels"),
    ("size_9", lambda: pen(9), False, "pen size 9: a black square of 9 pixels"),
    ("size_11", lambda: pen(11), False, "pen size 11: a black square of 11 pixels"),
    ("size_19", lambda: pen(19), False, "pen size 19: a black square of 19 pixels"),
    ("fill", fill, False, "fill tool: a tipped paint bucket"),
    ("move", move, False, "move tool: a four-headed arrow"),
    ("zoomin", lambda: magnifier(True), True, "zoom in: a magnifier with a plus"),
    ("zoomout", lambda: magnifier(False), True, "zoom out: a magnifier with a minus"),
    ("pal", pal, True, "palette dialog: a painter's palette"),
    ("bc", bc, True, "brightness and contrast: a sun and a half-black disc"),
    ("highlight", highlight, True, "highlight: a red mark behind a bright band"),
    ("preview", preview, False, "preview: a grey ramp, half of it tinted"),
    ("eye", eye, True, "rendered view: an eye"),
    ("col", col, False, "colorize: a grey picture becoming a colored one"),
]


def be32(v):
    return [(v >> 24) & 255, (v >> 16) & 255, (v >> 8) & 255, v & 255]


def write_header(path, name, canvas, alpha, what):
    channels = 4 if alpha else 3
    pixels = canvas.samples(alpha)
    rowstride = canvas.w * channels
    # GdkPixdata: magic, total length, type (color type | 8-bit | raw),
    # rowstride, width, height, all big-endian, then the rows.
    ptype = (2 if alpha else 1) | (1 << 16) | (1 << 24)
    header = (list(b"GdkP") + be32(24 + len(pixels)) + be32(ptype) + be32(rowstride)
              + be32(canvas.w) + be32(canvas.h))
    with open(path, "w") as f:
        f.write("/* Tool-button icon, %s.\n" % what)
        f.write(" * %d x %d %s, GdkPixdata with raw 8-bit samples.\n"
                % (canvas.w, canvas.h, "RGBA" if alpha else "RGB"))
        f.write(" * Generated by gui/buttons/make_icons.py; edit that, not this. */\n\n")
        f.write("static const guint8 img_%s[] = {\n" % name)
        f.write("  /* header: \"GdkP\", length, type, rowstride, width, height */\n")
        f.write("  " + ", ".join("0x%02x" % b for b in header[:12]) + ",\n")
        f.write("  " + ", ".join("0x%02x" % b for b in header[12:]) + ",\n")
        f.write("  /* pixels, row by row */\n")
        for y in range(canvas.h):
            row = pixels[y * rowstride:(y + 1) * rowstride]
            for i in range(0, len(row), 16):
                f.write("  " + ", ".join("%d" % v for v in row[i:i + 16]) + ",\n")
        f.write("};\n")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for name, draw, alpha, what in ICONS:
        write_header(os.path.join(here, "b_%s.h" % name), name, draw(), alpha, what)


if __name__ == "__main__":
    main()
