"""The program's icon font: pictograms drawn as glyphs, built with FontForge.

Each named icon is drawn on a 24 x 24 grid (y downwards, as in most icon sets) from strokes with
round ends and filled shapes; FontForge expands the strokes, merges everything into one outline
and writes TrueType. The grid sits centred on the line box that JUCE centres text by (ascent 1792,
descent 256 of 2048 units), so a glyph drawn centred in a rectangle looks centred.

Code points U+0021..U+006E and U+00A1..U+00AD are all mapped; those the program does not name get
a small neutral ring.
"""

import math
import os

# FontForge stamps the file with the time of the run unless told otherwise; a fixed date keeps the
# output the same from run to run. It must be set before FontForge is loaded.
os.environ.setdefault("SOURCE_DATE_EPOCH", "1767225600")

import fontforge  # noqa: E402

EM = 2048
ASCENT, DESCENT = 1792, 256
SCALE = 76.0                      # font units per grid unit
CENTRE_X, CENTRE_Y = EM / 2, (ASCENT - DESCENT) / 2
STROKE = 2.0                      # grid units


def to_font(x, y):
    return (CENTRE_X + (x - 12.0) * SCALE, CENTRE_Y - (y - 12.0) * SCALE)


class Path:
    """A path on the grid; arcs become cubic segments."""

    def __init__(self, x, y):
        self.points = [("M", (x, y))]
        self.closed = False
        self.pos = (x, y)

    def line(self, x, y):
        self.points.append(("L", (x, y)))
        self.pos = (x, y)
        return self

    def curve(self, x1, y1, x2, y2, x, y):
        self.points.append(("C", (x1, y1), (x2, y2), (x, y)))
        self.pos = (x, y)
        return self

    def arc(self, cx, cy, r, start_deg, end_deg):
        """Arc around (cx, cy) from the current point's angle start_deg to end_deg (degrees,
        clockwise on screen because y grows downwards)."""
        sweep = math.radians(end_deg - start_deg)
        pieces = max(1, int(math.ceil(abs(sweep) / (math.pi / 2))))
        step = sweep / pieces
        k = 4.0 / 3.0 * math.tan(step / 4.0)
        a = math.radians(start_deg)
        for _ in range(pieces):
            b = a + step
            x0, y0 = cx + r * math.cos(a), cy + r * math.sin(a)
            x3, y3 = cx + r * math.cos(b), cy + r * math.sin(b)
            self.curve(x0 - k * r * math.sin(a), y0 + k * r * math.cos(a),
                       x3 + k * r * math.sin(b), y3 - k * r * math.cos(b), x3, y3)
            a = b
        return self

    def close(self):
        self.closed = True
        return self

    def contour(self):
        c = fontforge.contour()
        for item in self.points:
            if item[0] == "M":
                c.moveTo(*to_font(*item[1]))
            elif item[0] == "L":
                c.lineTo(*to_font(*item[1]))
            else:
                c.cubicTo(to_font(*item[1]), to_font(*item[2]), to_font(*item[3]))
        if self.closed:
            c.closed = True
        return c


def polyline(*pts, closed=False):
    p = Path(*pts[0])
    for pt in pts[1:]:
        p.line(*pt)
    return p.close() if closed else p


def circle(cx, cy, r):
    p = Path(cx + r, cy)
    p.arc(cx, cy, r, 0, 360)
    return p.close()


def rounded_rect(x0, y0, x1, y1, r):
    p = Path(x0 + r, y0)
    p.line(x1 - r, y0).arc(x1 - r, y0 + r, r, -90, 0)
    p.line(x1, y1 - r).arc(x1 - r, y1 - r, r, 0, 90)
    p.line(x0 + r, y1).arc(x0 + r, y1 - r, r, 90, 180)
    p.line(x0, y0 + r).arc(x0 + r, y0 + r, r, 180, 270)
    return p.close()


def arrow_head(x, y, direction_deg, size=3.6):
    """A chevron whose tip is (x, y), pointing along direction_deg (screen angle)."""
    d = math.radians(direction_deg)
    pts = []
    for side in (-1, 1):
        a = d + math.pi + side * math.radians(45)
        pts.append((x + size * math.cos(a), y + size * math.sin(a)))
    return polyline(pts[0], (x, y), pts[1])


class Icon:
    def __init__(self):
        self.strokes = []   # (path, width)
        self.fills = []

    def s(self, path, width=STROKE):
        self.strokes.append((path, width))
        return self

    def f(self, path):
        self.fills.append(path)
        return self

    def mirrored(self):
        """The same icon flipped left to right."""
        other = Icon()

        def flip(path):
            q = Path(0, 0)
            q.points = []
            for item in path.points:
                q.points.append((item[0],) + tuple((24.0 - pt[0], pt[1]) for pt in item[1:]))
            q.closed = path.closed
            return q

        other.strokes = [(flip(p), w) for p, w in self.strokes]
        other.fills = [flip(p) for p in self.fills]
        return other


def floppy(x0, y0, size):
    k = size / 16.0
    i = Icon()
    i.s(polyline((x0, y0), (x0 + 12.5 * k, y0), (x0 + 16 * k, y0 + 3.5 * k), (x0 + 16 * k, y0 + 16 * k),
                 (x0, y0 + 16 * k), closed=True))
    i.s(polyline((x0 + 3.5 * k, y0), (x0 + 3.5 * k, y0 + 4.5 * k), (x0 + 11 * k, y0 + 4.5 * k), (x0 + 11 * k, y0)))
    i.f(rounded_rect(x0 + 3 * k, y0 + 9 * k, x0 + 13 * k, y0 + 16 * k, 0.6))
    return i


def sync_icon(source_left):
    i = Icon()
    arc = Path(5.5, 12.5).arc(12, 12.5, 6.5, 180, 360)
    i.s(arc)
    i.s(arrow_head(18.5, 12.5, 90))
    i.f(circle(5.5, 18, 2.3))
    i.s(circle(18.5, 18, 1.9), 1.5)
    return i if source_left else i.mirrored()


def letter_box(strokes):
    i = Icon().s(rounded_rect(3.5, 3.5, 20.5, 20.5, 3.2), 1.8)
    for p in strokes:
        i.s(p, 2.0)
    return i


def info_circle():
    return Icon().s(circle(12, 12, 9), 1.8)


def build_icons():
    icons = {}
    icons[0x21] = Icon().s(polyline((4, 6), (20, 6))).s(polyline((4, 12), (20, 12))).s(polyline((4, 18), (20, 18)))

    undo = Icon()
    undo.s(Path(8.5, 8.5).line(14.5, 8.5).arc(14.5, 13.5, 5, -90, 90).line(8, 18.5))
    undo.s(arrow_head(8.3, 8.5, 180))
    icons[0x36] = undo
    icons[0x37] = undo.mirrored()

    icons[0x52] = letter_box([polyline((8.3, 16.8), (12, 7.2), (15.7, 16.8)), polyline((9.6, 13.4), (14.4, 13.4))])
    b_top = Path(9, 12).line(9, 7.3).line(12.6, 7.3).arc(12.6, 9.65, 2.35, -90, 90).line(9, 12)
    b_bottom = Path(9, 12).line(13, 12).arc(13, 14.4, 2.4, -90, 90).line(9, 16.8).line(9, 12)
    icons[0x54] = letter_box([b_top, b_bottom])
    icons[0x53] = sync_icon(True)
    icons[0x55] = sync_icon(False)

    scale = Icon().s(polyline((5.5, 18.5), (18.5, 5.5)))
    scale.s(polyline((12.5, 5), (19, 5), (19, 11.5))).s(polyline((5, 12.5), (5, 19), (11.5, 19)))
    icons[0x65] = scale

    ring_start = (12 + 7.5 * math.cos(math.radians(-60)), 13 + 7.5 * math.sin(math.radians(-60)))
    power = Icon().s(Path(*ring_start).arc(12, 13, 7.5, -60, 240), 2.2)
    power.s(polyline((12, 3.2), (12, 11.5)), 2.2)
    icons[0x4B] = power

    chip = Icon().s(rounded_rect(6.5, 6.5, 17.5, 17.5, 1.5), 1.8).f(rounded_rect(9.5, 9.5, 14.5, 14.5, 0.6))
    for c in (9.75, 14.25):
        chip.s(polyline((c, 3.2), (c, 6.5)), 1.6).s(polyline((c, 17.5), (c, 20.8)), 1.6)
        chip.s(polyline((3.2, c), (6.5, c)), 1.6).s(polyline((17.5, c), (20.8, c)), 1.6)
    icons[0x51] = chip

    drop = Icon()
    drop.s(Path(12, 3).curve(12, 3, 5, 10.8, 5, 14.6).arc(12, 14.6, 7, 180, 0).curve(19, 10.8, 12, 3, 12, 3).close(), 1.8)
    half = Path(6.6, 14.6).line(17.4, 14.6).arc(12, 14.6, 5.4, 0, 180).close()
    drop.f(half)
    icons[0x69] = drop

    wave = Icon()
    pts = [(3 + t * 18 / 40.0, 12 - 5 * math.sin(2 * math.pi * t / 40.0)) for t in range(41)]
    wave.s(polyline(*pts), 1.6)
    for x in (4.5, 8.25, 12, 15.75, 19.5):
        wave.f(circle(x, 12 - 5 * math.sin(2 * math.pi * (x - 3) / 18.0), 1.55))
    icons[0x66] = wave

    icons[0x28] = floppy(4, 4, 16)
    save_as = floppy(3, 3, 13)
    save_as.s(polyline((19, 14.5), (19, 21.5))).s(polyline((15.5, 18), (22.5, 18)))
    icons[0x29] = save_as

    trash = Icon().s(polyline((4, 6.5), (20, 6.5))).s(polyline((9.5, 6.5), (9.5, 3.8), (14.5, 3.8), (14.5, 6.5)), 1.7)
    trash.s(polyline((6.2, 6.5), (7.2, 20.2), (16.8, 20.2), (17.8, 6.5)), 1.8)
    trash.s(polyline((10.2, 10), (10.2, 16.6)), 1.6).s(polyline((13.8, 10), (13.8, 16.6)), 1.6)
    icons[0x4C] = trash

    folder = Icon().s(polyline((3, 5.5), (9.5, 5.5), (11.5, 8), (21, 8), (21, 19.5), (3, 19.5), closed=True), 1.8)
    folder.s(polyline((3, 11), (21, 11)), 1.6)
    icons[0x6B] = folder

    reset = Icon()
    start = -140
    reset.s(Path(12 + 7.5 * math.cos(math.radians(start)), 12.5 + 7.5 * math.sin(math.radians(start))).arc(12, 12.5, 7.5, start, 180))
    tip = (12 + 7.5 * math.cos(math.radians(start)), 12.5 + 7.5 * math.sin(math.radians(start)))
    reset.s(arrow_head(tip[0], tip[1], start - 90 + 10))
    icons[0x39] = reset

    icons[0x41] = Icon().s(circle(10.5, 10.5, 6.2), 2.0).s(polyline((15.2, 15.2), (20.5, 20.5)), 2.6)
    icons[0x3B] = Icon().s(polyline((15, 4.5), (7.5, 12), (15, 19.5)), 2.3)
    icons[0x3C] = icons[0x3B].mirrored()

    link = Icon().s(polyline((18.5, 13.5), (18.5, 19.5), (4.5, 19.5), (4.5, 5.5), (10.5, 5.5)), 1.8)
    link.s(polyline((11, 13), (19.5, 4.5))).s(polyline((13.5, 4.5), (19.5, 4.5), (19.5, 10.5)))
    icons[0x4F] = link

    icons[0x24] = info_circle().s(polyline((8.8, 8.8), (15.2, 15.2))).s(polyline((15.2, 8.8), (8.8, 15.2)))

    speaker = Icon().s(polyline((3.5, 9.3), (7.5, 9.3), (12.5, 4.8), (12.5, 19.2), (7.5, 14.7), (3.5, 14.7), closed=True), 1.7)
    for r in (3.6, 7.2):
        a = 50
        speaker.s(Path(12.5 + r * math.cos(math.radians(-a)), 12 + r * math.sin(math.radians(-a))).arc(12.5, 12, r, -a, a), 1.7)
    icons[0x43] = speaker

    icons[0x3E] = Icon().s(polyline((12, 5), (12, 19)), 2.3).s(polyline((5, 12), (19, 12)), 2.3)
    icons[0x3D] = Icon().s(polyline((5, 12), (19, 12)), 2.3)

    icons[0x47] = info_circle().f(circle(12, 7.6, 1.35)).s(polyline((12, 10.8), (12, 17)), 2.2)
    ask = info_circle()
    ask.s(Path(9, 9.6).arc(12, 9.6, 3, 180, 360).curve(15, 12, 12, 11.8, 12, 14.2), 2.0)
    ask.f(circle(12, 17.1, 1.3))
    icons[0x48] = ask
    icons[0x2E] = info_circle().s(polyline((7.5, 12.3), (10.6, 15.4), (16.5, 8.8)), 2.2)
    return icons


def neutral_mark():
    return Icon().s(circle(12, 12, 3.2), 1.6)


def draw_glyph(glyph, icon):
    layer = fontforge.layer()
    for path, width in icon.strokes:
        stroked = fontforge.layer()
        stroked += path.contour()
        stroked.stroke("circular", width * SCALE, "round", "round")
        for c in stroked:
            layer += c
    for path in icon.fills:
        layer += path.contour()
    glyph.foreground = layer
    glyph.removeOverlap()
    glyph.correctDirection()
    glyph.round()
    glyph.width = EM


CODE_POINTS = list(range(0x21, 0x6F)) + list(range(0xA1, 0xAE))


def build(out_path):
    font = fontforge.font()
    font.encoding = "UnicodeFull"
    font.em = EM
    font.ascent, font.descent = ASCENT, DESCENT
    font.hhea_ascent, font.hhea_descent = ASCENT, -DESCENT
    font.hhea_ascent_add = font.hhea_descent_add = False
    font.os2_typoascent, font.os2_typodescent = ASCENT, -DESCENT
    font.os2_typoascent_add = font.os2_typodescent_add = False
    font.os2_winascent, font.os2_windescent = ASCENT, DESCENT
    font.os2_winascent_add = font.os2_windescent_add = False
    font.fontname, font.familyname, font.fullname = "MudHowlIcons", "MudHowl Icons", "MudHowl Icons"
    font.copyright = "Copyright (c) Corvane"
    font.version = "1.0"

    notdef = font.createChar(-1, ".notdef")
    draw_glyph(notdef, Icon().s(polyline((6, 3), (18, 3), (18, 21), (6, 21), closed=True), 1.5))
    for name in (".null", "nonmarkingreturn"):
        g = font.createChar(-1, name)
        g.width = 0

    icons = build_icons()
    for code in CODE_POINTS:
        glyph = font.createChar(code, "icon%04X" % code)
        draw_glyph(glyph, icons.get(code, neutral_mark()))
    font.generate(out_path, flags=("opentype", "omit-instructions", "no-FFTM-table"))
    font.close()
    return sorted(icons)
