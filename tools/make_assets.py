#!/usr/bin/python3
"""Draw the client's bundled pictures and notification sounds.

Run from the repository root:

    /usr/bin/python3 tools/make_assets.py

Everything is produced by the small rasteriser below (standard library
only), so the outputs are identical on every run. Files are written under
resources/ together with the Qt resource list resources/kiv.qrc.
"""

import math
import os
import struct
import wave
import zlib

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
RES = os.path.join(ROOT, "resources")


# ---------------------------------------------------------------------------
# Rasteriser
# ---------------------------------------------------------------------------

def _rgba(color):
    """Normalise an (r, g, b[, a]) tuple of 0..255 ints to floats 0..1."""
    if len(color) == 3:
        color = tuple(color) + (255,)
    return tuple(c / 255.0 for c in color)


def _hex(s, a=255):
    s = s.lstrip("#")
    return (int(s[0:2], 16), int(s[2:4], 16), int(s[4:6], 16), a)


class Canvas:
    """An RGBA canvas drawn in design units and anti-aliased by
    supersampling; square unless a height is given.

    Shapes are given in design units (0..design across the width); every
    shape is a point predicate evaluated at the centre of each sub-sample
    inside the shape's bounding box. Samples are stored premultiplied and
    averaged down to the output resolution.
    """

    def __init__(self, size, design=None, ss=None, height=None):
        self.size = size
        self.height = height if height is not None else size
        self.design = float(design if design is not None else size)
        if ss is None:
            ss = 4 if max(size, self.height) <= 64 else 2
        self.ss = ss
        self.n = size * ss                      # samples per row
        self.rows = self.height * ss            # sample rows
        self.k = self.n / self.design           # samples per design unit
        count = self.n * self.rows
        self.r = [0.0] * count
        self.g = [0.0] * count
        self.b = [0.0] * count
        self.a = [0.0] * count

    # -- core --------------------------------------------------------------

    def _fill(self, color, bbox, inside):
        cr, cg, cb, ca = _rgba(color)
        x0, y0, x1, y1 = bbox
        k = self.k
        n = self.n
        i0 = max(0, int(math.floor(x0 * k)))
        i1 = min(n, int(math.ceil(x1 * k)) + 1)
        j0 = max(0, int(math.floor(y0 * k)))
        j1 = min(self.rows, int(math.ceil(y1 * k)) + 1)
        pr, pg, pb = cr * ca, cg * ca, cb * ca
        inv = 1.0 - ca
        R, G, B, A = self.r, self.g, self.b, self.a
        for j in range(j0, j1):
            y = (j + 0.5) / k
            row = j * n
            for i in range(i0, i1):
                x = (i + 0.5) / k
                if inside(x, y):
                    p = row + i
                    R[p] = pr + R[p] * inv
                    G[p] = pg + G[p] * inv
                    B[p] = pb + B[p] * inv
                    A[p] = ca + A[p] * inv

    # -- shapes ------------------------------------------------------------

    def circle(self, cx, cy, r, color):
        rr = r * r

        def inside(x, y):
            dx = x - cx
            dy = y - cy
            return dx * dx + dy * dy <= rr

        self._fill(color, (cx - r, cy - r, cx + r, cy + r), inside)

    def ring(self, cx, cy, r, width, color, start=None, end=None):
        """Ring of centre radius r; optionally only the arc from start to
        end degrees (screen angles: 0 = right, 90 = down, increasing
        clockwise)."""
        ro = r + width / 2.0
        ri = max(0.0, r - width / 2.0)
        ro2, ri2 = ro * ro, ri * ri
        if start is not None:
            span = (end - start) % 360.0 or 360.0

        def inside(x, y):
            dx = x - cx
            dy = y - cy
            d2 = dx * dx + dy * dy
            if d2 > ro2 or d2 < ri2:
                return False
            if start is None:
                return True
            ang = math.degrees(math.atan2(dy, dx))
            return (ang - start) % 360.0 <= span

        self._fill(color, (cx - ro, cy - ro, cx + ro, cy + ro), inside)

    def line(self, x0, y0, x1, y1, width, color, cap="round"):
        """Thick segment; cap is "round" or "butt"."""
        hw = width / 2.0
        dx = x1 - x0
        dy = y1 - y0
        ll = dx * dx + dy * dy or 1e-12
        hw2 = hw * hw
        round_cap = cap == "round"

        def inside(x, y):
            t = ((x - x0) * dx + (y - y0) * dy) / ll
            if t < 0.0 or t > 1.0:
                if not round_cap:
                    return False
                t = 0.0 if t < 0.0 else 1.0
            px = x0 + t * dx - x
            py = y0 + t * dy - y
            return px * px + py * py <= hw2

        bbox = (min(x0, x1) - hw, min(y0, y1) - hw, max(x0, x1) + hw, max(y0, y1) + hw)
        self._fill(color, bbox, inside)

    def polyline(self, points, width, color):
        for (ax, ay), (bx, by) in zip(points, points[1:]):
            self.line(ax, ay, bx, by, width, color)

    def rect(self, x0, y0, x1, y1, color):
        def inside(x, y):
            return x0 <= x <= x1 and y0 <= y <= y1

        self._fill(color, (x0, y0, x1, y1), inside)

    def rect_outline(self, x0, y0, x1, y1, width, color):
        """Outline whose stroke lies inside the box (x0, y0)-(x1, y1)."""
        ix0, iy0, ix1, iy1 = x0 + width, y0 + width, x1 - width, y1 - width

        def inside(x, y):
            if not (x0 <= x <= x1 and y0 <= y <= y1):
                return False
            return not (ix0 < x < ix1 and iy0 < y < iy1)

        self._fill(color, (x0, y0, x1, y1), inside)

    def round_rect(self, x0, y0, x1, y1, radius, color):
        rr = radius * radius
        ix0, iy0, ix1, iy1 = x0 + radius, y0 + radius, x1 - radius, y1 - radius

        def inside(x, y):
            if not (x0 <= x <= x1 and y0 <= y <= y1):
                return False
            cx = ix0 if x < ix0 else (ix1 if x > ix1 else x)
            cy = iy0 if y < iy0 else (iy1 if y > iy1 else y)
            dx = x - cx
            dy = y - cy
            return dx * dx + dy * dy <= rr

        self._fill(color, (x0, y0, x1, y1), inside)

    def polygon(self, points, color):
        """Filled polygon, even-odd rule."""
        pts = list(points)
        xs = [p[0] for p in pts]
        ys = [p[1] for p in pts]
        edges = list(zip(pts, pts[1:] + pts[:1]))

        def inside(x, y):
            c = False
            for (ax, ay), (bx, by) in edges:
                if (ay > y) != (by > y):
                    if x < ax + (y - ay) * (bx - ax) / (by - ay):
                        c = not c
            return c

        self._fill(color, (min(xs), min(ys), max(xs), max(ys)), inside)

    # -- composite helpers -------------------------------------------------

    def arrow(self, x0, y0, x1, y1, width, head_len, head_w, color):
        """Straight arrow from (x0, y0) with its tip at (x1, y1)."""
        dx = x1 - x0
        dy = y1 - y0
        ln = math.hypot(dx, dy)
        ux, uy = dx / ln, dy / ln
        bx, by = x1 - ux * head_len, y1 - uy * head_len
        self.line(x0, y0, bx + ux * 0.5, by + uy * 0.5, width, color, cap="butt")
        nx, ny = -uy, ux
        self.polygon([(x1, y1),
                      (bx + nx * head_w / 2, by + ny * head_w / 2),
                      (bx - nx * head_w / 2, by - ny * head_w / 2)], color)

    def arc_arrow(self, cx, cy, r, width, start, end, head_len, head_w, color,
                  head_at_end=True):
        """Arc from start to end degrees (clockwise) with an arrow head
        attached to one end, pointing along the arc."""
        self.ring(cx, cy, r, width, color, start, end)
        ang = math.radians(end if head_at_end else start)
        px, py = cx + r * math.cos(ang), cy + r * math.sin(ang)
        tx, ty = -math.sin(ang), math.cos(ang)     # clockwise tangent
        if not head_at_end:
            tx, ty = -tx, -ty
        nx, ny = math.cos(ang), math.sin(ang)      # radial direction
        back = 0.4                                 # overlap into the arc
        bx, by = px - tx * back, py - ty * back
        self.polygon([(px + tx * head_len, py + ty * head_len),
                      (bx + nx * head_w / 2, by + ny * head_w / 2),
                      (bx - nx * head_w / 2, by - ny * head_w / 2)], color)

    # -- output ------------------------------------------------------------

    def pixels(self):
        """Return rows of (r, g, b, a) 0..255 tuples at output size."""
        ss = self.ss
        n = self.n
        area = float(ss * ss)
        R, G, B, A = self.r, self.g, self.b, self.a
        rows = []
        for py in range(self.height):
            row = []
            for px in range(self.size):
                sr = sg = sb = sa = 0.0
                for j in range(py * ss, py * ss + ss):
                    base = j * n + px * ss
                    for p in range(base, base + ss):
                        sr += R[p]
                        sg += G[p]
                        sb += B[p]
                        sa += A[p]
                a = sa / area
                ai = int(round(a * 255.0))
                if ai == 0:
                    row.append((0, 0, 0, 0))
                    continue
                row.append((min(255, int(round(sr / sa * 255.0))),
                            min(255, int(round(sg / sa * 255.0))),
                            min(255, int(round(sb / sa * 255.0))),
                            ai))
            rows.append(row)
        return rows


# ---------------------------------------------------------------------------
# File writers
# ---------------------------------------------------------------------------

def _png_chunk(tag, data):
    body = tag + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png_bytes(rows):
    h = len(rows)
    w = len(rows[0])
    raw = bytearray()
    for row in rows:
        raw.append(0)                      # filter type: none
        for px in row:
            raw.extend(px)
    ihdr = struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)   # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n"
            + _png_chunk(b"IHDR", ihdr)
            + _png_chunk(b"IDAT", zlib.compress(bytes(raw), 9))
            + _png_chunk(b"IEND", b""))


def _bmp_icon_image(rows):
    """One .ico image: BITMAPINFOHEADER (height doubled), 32-bit BGRA rows
    bottom-up, then the 1-bit AND mask (rows padded to 32 bits)."""
    h = len(rows)
    w = len(rows[0])
    mask_stride = ((w + 31) // 32) * 4
    xor = bytearray()
    mask = bytearray()
    for row in reversed(rows):
        m = bytearray(mask_stride)
        for x, (r, g, b, a) in enumerate(row):
            xor.extend((b, g, r, a))
            if a == 0:
                m[x >> 3] |= 0x80 >> (x & 7)
        mask.extend(m)
    header = struct.pack("<IiiHHIIiiII", 40, w, h * 2, 1, 32, 0,
                         len(xor) + len(mask), 0, 0, 0, 0)
    return header + bytes(xor) + bytes(mask)


def ico_bytes(images):
    """images: list of pixel-row lists, one per size; from 128 px on an image
    is stored as PNG (as icon files keep their large images), the smaller
    ones as bitmaps."""
    count = len(images)
    blobs = [png_bytes(rows) if len(rows) >= 128 else _bmp_icon_image(rows) for rows in images]
    out = struct.pack("<HHH", 0, 1, count)           # ICONDIR
    offset = 6 + 16 * count
    for rows, blob in zip(images, blobs):
        w = len(rows[0])
        h = len(rows)
        out += struct.pack("<BBBBHHII",
                           w if w < 256 else 0, h if h < 256 else 0,
                           0, 0, 1, 32, len(blob), offset)
        offset += len(blob)
    return out + b"".join(blobs)


def _write(rel, data):
    path = os.path.join(RES, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


# ---------------------------------------------------------------------------
# Palette
# ---------------------------------------------------------------------------

BLUE = _hex("#2f7fe0")
DARK_BLUE = _hex("#1f5fb0")
WHITE = _hex("#ffffff")
RED = _hex("#d93a32")
GREEN = _hex("#2e9e44")
GREY = _hex("#7a7a7a")
DARK = _hex("#3a3f47")
LIGHT = _hex("#b8bec7")
BLACK = _hex("#101010")


# ---------------------------------------------------------------------------
# Pictures (each function draws onto a fresh canvas)
# ---------------------------------------------------------------------------

def draw_logo(c):
    # Blue rounded square with a white speech bubble and three dots.
    c.round_rect(1, 1, 31, 31, 7, BLUE)
    c.round_rect(6.5, 7.5, 25.5, 21, 5, WHITE)
    c.polygon([(10, 19), (16, 19), (8.5, 26.5)], WHITE)
    for x in (11.5, 16, 20.5):
        c.circle(x, 14.25, 1.7, BLUE)


def draw_unread(c):
    # The logo with a red dot: the tray icon while messages wait unread.
    draw_logo(c)
    c.circle(25, 7, 6.5, WHITE)
    c.circle(25, 7, 5, RED)


def draw_mainpanel(c):
    for x0, y0 in ((4, 4), (17, 4), (4, 17), (17, 17)):
        c.round_rect(x0, y0, x0 + 11, y0 + 11, 2.5, BLUE)


def draw_about(c):
    c.circle(16, 16, 14, BLUE)
    c.circle(16, 9.5, 2.3, WHITE)
    c.round_rect(14.1, 13.5, 17.9, 24.5, 1.2, WHITE)


def draw_switch(c):
    c.arrow(5, 11, 27, 11, 3, 7, 10, DARK_BLUE)
    c.arrow(27, 21, 5, 21, 3, 7, 10, DARK_BLUE)


def draw_relogin(c):
    c.arc_arrow(16, 16, 10, 3.5, -40, 250, 6.5, 10, BLUE)


def draw_quit(c):
    c.ring(16, 17, 10.5, 3.6, RED, -50, 230)
    c.line(16, 4, 16, 15.5, 3.6, RED)


def draw_screenshot(c):
    # A selection frame: two corner brackets around a dashed edge.
    c.polyline([(4, 12), (4, 4), (12, 4)], 3.2, BLUE)
    c.polyline([(20, 28), (28, 28), (28, 20)], 3.2, BLUE)
    for x in (16, 21.5):
        c.line(x, 4, x + 2.5, 4, 2, DARK_BLUE)
        c.line(x - 10, 28, x - 7.5, 28, 2, DARK_BLUE)
    for y in (16, 21.5):
        c.line(4, y, 4, y + 2.5, 2, DARK_BLUE)
        c.line(28, y - 10, 28, y - 7.5, 2, DARK_BLUE)
    c.circle(16, 16, 3.2, BLUE)


def draw_edit_clear(c):
    c.line(8, 8, 24, 24, 4, GREY)
    c.line(24, 8, 8, 24, 4, GREY)


def draw_go_bottom(c):
    c.arrow(16, 4, 16, 22, 5, 9, 16, BLUE)
    c.rect(6, 24.5, 26, 28.5, BLUE)


def draw_go_next(c):
    c.arrow(4, 16, 28, 16, 5, 11, 18, BLUE)


def draw_go_previous(c):
    c.arrow(28, 16, 4, 16, 5, 11, 18, BLUE)


def draw_process_stop(c):
    pts = []
    for i in range(8):
        ang = math.radians(22.5 + 45 * i)
        pts.append((16 + 14.5 * math.cos(ang), 16 + 14.5 * math.sin(ang)))
    c.polygon(pts, RED)
    c.line(11, 11, 21, 21, 3.6, WHITE)
    c.line(21, 11, 11, 21, 3.6, WHITE)


def draw_view_refresh(c):
    c.arc_arrow(16, 16, 10, 3.5, -40, 250, 6.5, 10, GREEN)


def draw_dialog_error(c):
    # The icon of a page that failed to load: a red disc with a white cross.
    c.circle(16, 16, 14, RED)
    c.line(11, 11, 21, 21, 3.6, WHITE)
    c.line(21, 11, 11, 21, 3.6, WHITE)


def draw_text_html(c):
    # The icon of a loaded page without its own: a sheet with a folded corner.
    c.polygon([(6, 2.5), (20.5, 2.5), (27, 9), (27, 29.5), (6, 29.5)], GREY)
    c.polygon([(7.5, 4), (19.9, 4), (25.5, 9.6), (25.5, 28), (7.5, 28)], WHITE)
    c.polygon([(19.9, 4), (25.5, 9.6), (19.9, 9.6)], LIGHT)
    for y in (14, 18, 22):
        c.line(11, y, 22, y, 1.8, BLUE)


# Screenshot toolbar: drawn on a 24-unit design, written at 16 x 16 so
# they sit inside the bar's 20 x 20 buttons with their 2-pixel border

def draw_ss_arrow(c):
    c.arrow(4.5, 19.5, 20, 4, 2.5, 7, 8, DARK)


def draw_ss_brush(c):
    # handle, metal ferrule, bristles and a painted stroke below
    c.line(20.5, 3.5, 13.5, 10.5, 2.8, DARK)
    c.line(14, 10, 11.5, 12.5, 3.8, LIGHT)
    c.polygon([(9.5, 11.5), (13.5, 15.5), (10, 18), (4, 20), (6, 14)], BLUE)
    c.polyline([(4, 21.5), (9, 21.5), (13, 20.5)], 1.6, BLUE)


def draw_ss_circle(c):
    c.ring(12, 12, 8, 2, DARK)


def draw_ss_exit(c):
    c.line(6, 6, 18, 18, 3, RED)
    c.line(18, 6, 6, 18, 3, RED)


def draw_ss_finish(c):
    c.polyline([(4.5, 12.5), (9.5, 17.5), (19.5, 6.5)], 3, GREEN)


MAIN_UI = (0, 122, 204, 255)


def draw_ss_magnifier(c):
    # The magnifier's frame, 132 x 130, laid over the zoomed pixels: the
    # window at (6, 6)-(126, 94) stays clear but for a faint cross through
    # the pointer's pixel (24 source pixels across 120 x 88), and a dark panel
    # below carries the size and colour texts.
    frame = (40, 44, 52, 235)
    c.rect(0, 0, 132, 6, frame)
    c.rect(0, 94, 132, 130, frame)
    c.rect(0, 6, 6, 94, frame)
    c.rect(126, 6, 132, 94, frame)
    c.rect_outline(0, 0, 132, 130, 1, (255, 255, 255, 110))  # seen on dark desktops too
    c.rect_outline(5, 5, 127, 95, 1, MAIN_UI)
    cross = (0, 122, 204, 70)
    cx, cy = 6 + 12 * 5.0, 6 + 12 * 88 / 24.0
    c.rect(cx, 6, cx + 5, 94, cross)
    c.rect(6, cy, cx, cy + 88 / 24.0, cross)
    c.rect(cx + 5, cy, 126, cy + 88 / 24.0, cross)


def draw_ss_button_down(c):
    # The border of a pressed or checked tool button, 20 x 20; its middle
    # stays nearly clear so the tool's picture shows through.
    c.rect(2, 2, 18, 18, (0, 122, 204, 40))
    c.rect_outline(0, 0, 20, 20, 2, MAIN_UI)


def draw_cursor_cross(c):
    # The selection surface's cross-hair, hot spot in the middle.
    for col, w in ((WHITE, 3.4), (BLACK, 1.4)):
        for x0, y0, x1, y1 in ((16, 2, 16, 12), (16, 20, 16, 30),
                               (2, 16, 12, 16), (20, 16, 30, 16)):
            c.line(x0, y0, x1, y1, w, col, cap="butt")
    c.circle(16, 16, 1.6, WHITE)
    c.circle(16, 16, 0.8, BLACK)


def draw_ss_mosaic(c):
    for j in range(4):
        for i in range(4):
            col = DARK if (i + j) % 2 == 0 else LIGHT
            c.rect(4 + 4 * i, 4 + 4 * j, 8 + 4 * i, 8 + 4 * j, col)


def draw_ss_rectangle(c):
    c.rect_outline(4, 6, 20, 18, 2, DARK)


def draw_ss_save(c):
    c.round_rect(4, 4, 20, 20, 2, DARK_BLUE)
    c.rect(8, 4, 16, 9.5, LIGHT)          # shutter
    c.rect(13, 5, 15, 8.5, DARK_BLUE)     # shutter slot
    c.rect(7, 12.5, 17, 20, WHITE)        # label
    c.rect(8.5, 14.5, 15.5, 15.5, LIGHT)
    c.rect(8.5, 17, 15.5, 18, LIGHT)


def draw_ss_undo(c):
    c.arc_arrow(12.5, 13, 6.5, 2.5, -90, 135, 5.5, 7.5, DARK, head_at_end=False)


def draw_cursor_move(c):
    # white outline underneath a black shape so it is visible on any screen
    for col, w, extra in ((WHITE, 5, 1.6), (BLACK, 2.2, 0.0)):
        c.line(16, 7, 16, 25, w, col, cap="butt")
        c.line(7, 16, 25, 16, w, col, cap="butt")
        hl = 6 + extra
        hw = 4.5 + extra
        for (tx, ty, dx, dy) in ((16, 2, 0, 1), (16, 30, 0, -1),
                                 (2, 16, 1, 0), (30, 16, -1, 0)):
            tx -= dx * extra
            ty -= dy * extra
            bx, by = tx + dx * hl, ty + dy * hl
            nx, ny = -dy, dx
            c.polygon([(tx, ty), (bx + nx * hw, by + ny * hw),
                       (bx - nx * hw, by - ny * hw)], col)


def _line_weight(px):
    def draw(c):
        y0 = 12 - px // 2
        c.rect(2, y0, 22, y0 + px, DARK)
    return draw


PNGS = [
    ("resource/images/main/common/mainpanel.png", 32, draw_mainpanel),
    ("resource/images/main/common/screenshot.png", 32, draw_screenshot),
    ("resource/images/main/common/about.png", 32, draw_about),
    ("resource/images/main/common/switch.png", 32, draw_switch),
    ("resource/images/main/common/relogin.png", 32, draw_relogin),
    ("resource/images/main/common/quit.png", 32, draw_quit),
    ("resource/images/main/common/unread.png", 32, draw_unread),
    ("resource/images/browser/edit-clear.png", 32, draw_edit_clear),
    ("resource/images/browser/go-bottom.png", 32, draw_go_bottom),
    ("resource/images/browser/go-next.png", 32, draw_go_next),
    ("resource/images/browser/go-previous.png", 32, draw_go_previous),
    ("resource/images/browser/process-stop.png", 32, draw_process_stop),
    ("resource/images/browser/view-refresh.png", 32, draw_view_refresh),
    ("resource/images/browser/dialog-error.png", 32, draw_dialog_error),
    ("resource/images/browser/text-html.png", 32, draw_text_html),
    ("resource/ScreenShot/Arrow.png", (16, 16, 24), draw_ss_arrow),
    ("resource/ScreenShot/Brush.PNG", (16, 16, 24), draw_ss_brush),
    ("resource/ScreenShot/Circle.png", (16, 16, 24), draw_ss_circle),
    ("resource/ScreenShot/Exit.png", (16, 16, 24), draw_ss_exit),
    ("resource/ScreenShot/Finish.png", (16, 16, 24), draw_ss_finish),
    ("resource/ScreenShot/Magnifier.png", (132, 130, 132), draw_ss_magnifier),
    ("resource/ScreenShot/2014_btn_down.gft.png", 20, draw_ss_button_down),
    ("resource/ScreenShot/Mosaic.png", (16, 16, 24), draw_ss_mosaic),
    ("resource/ScreenShot/Rectangle.png", (16, 16, 24), draw_ss_rectangle),
    ("resource/ScreenShot/Save.png", (16, 16, 24), draw_ss_save),
    ("resource/ScreenShot/Undo.png", (16, 16, 24), draw_ss_undo),
    ("resource/ScreenShot/cursor-move.png", (16, 16, 32), draw_cursor_move),
    ("resource/ScreenShot/line_weight_3.png", 24, _line_weight(3)),
    ("resource/ScreenShot/line_weight_4.png", 24, _line_weight(4)),
    ("resource/ScreenShot/line_weight_5.png", 24, _line_weight(5)),
]

# Loaded from disk beside the executable, not from the resource bundle.
BESIDE = [
    ("qss/screenshot/cursor_03.png", 32, draw_cursor_cross),
]

LOGO = "resource/logo.ico"
# The window's and the tray's icon. Up to 128 px: Qt converts a larger image
# on a pool of threads when it sets the window icon, at every start; the
# desktop takes its large icons from the installed theme icons below.
LOGO_SIZES = (16, 32, 48, 64, 128)
# The desktop's icon for the installed program, in the hicolor theme's sizes.
DESKTOP_ICON = "linux/icons/hicolor/{0}x{0}/apps/kiv.png"
DESKTOP_ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)


# ---------------------------------------------------------------------------
# Sounds
# ---------------------------------------------------------------------------

RATE = 44100


def _tone(notes, duration, volume=0.32):
    """Mix a chime: notes is a list of (start_s, freq_hz, decay_per_s).
    Each note has a 6 ms fade-in, an exponential decay and two quiet
    overtones; the whole clip fades out over its last 25 ms."""
    total = int(RATE * duration)
    buf = [0.0] * total
    attack = int(RATE * 0.006)
    for start, freq, decay in notes:
        s0 = int(RATE * start)
        for i in range(s0, total):
            t = (i - s0) / RATE
            env = math.exp(-decay * t)
            n = i - s0
            if n < attack:
                env *= n / attack
            w = 2.0 * math.pi * freq * t
            buf[i] += env * (math.sin(w) + 0.25 * math.sin(2 * w) + 0.08 * math.sin(3 * w))
    fade = int(RATE * 0.025)
    for i in range(total - fade, total):
        buf[i] *= (total - 1 - i) / fade
    peak = max(abs(v) for v in buf) or 1.0
    scale = volume * 32767.0 / peak
    return struct.pack("<%dh" % total, *(int(round(v * scale)) for v in buf))


SOUNDS = [
    # two-note rising chime
    ("mysound/msg.wav", _tone([(0.0, 784.0, 9.0), (0.09, 1046.5, 8.0)], 0.32)),
    # single soft bell
    ("mysound/msg1.wav", _tone([(0.0, 880.0, 14.0)], 0.22)),
    # quick three-note arpeggio
    ("mysound/msg2.wav", _tone([(0.0, 659.3, 12.0), (0.07, 830.6, 11.0),
                                (0.14, 987.8, 9.0)], 0.38)),
    # falling two-note chime
    ("mysound/msg3.wav", _tone([(0.0, 1174.7, 11.0), (0.1, 880.0, 10.0)], 0.3)),
]


def write_wav(rel, frames):
    path = os.path.join(RES, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(frames)


# ---------------------------------------------------------------------------
# Resource list
# ---------------------------------------------------------------------------

def qrc_text():
    files = [LOGO] + [p for p, _, _ in PNGS]
    lines = ['<!DOCTYPE RCC><RCC version="1.0">', '<qresource prefix="/">']
    lines += ["    <file>%s</file>" % f for f in files]
    lines += ["</qresource>", "</RCC>", ""]
    return "\n".join(lines)


def canvas(size):
    """size: one side, or (width, height, design units across)."""
    if isinstance(size, tuple):
        width, height, design = size
        return Canvas(width, design=design, height=height)
    return Canvas(size)


def main():
    for rel, size, fn in PNGS + BESIDE:
        c = canvas(size)
        fn(c)
        _write(rel, png_bytes(c.pixels()))
    images = []
    for size in LOGO_SIZES:
        c = Canvas(size, design=32)
        draw_logo(c)
        images.append(c.pixels())
    _write(LOGO, ico_bytes(images))
    for size in DESKTOP_ICON_SIZES:
        c = Canvas(size, design=32)
        draw_logo(c)
        _write(DESKTOP_ICON.format(size), png_bytes(c.pixels()))
    for rel, frames in SOUNDS:
        write_wav(rel, frames)
    _write("kiv.qrc", qrc_text().encode("utf-8"))


if __name__ == "__main__":
    main()
