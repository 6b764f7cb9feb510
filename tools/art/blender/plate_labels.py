"""Where the rack plates' printed scales and labels sit, shared by the scene (plate.py) and the
legibility check (tools/art/label_heights.py). No Blender here.

A plate is a picture the program draws into the top of its compact panel:
  product  1580 x 815 into 869 x 448 (0.55; the panel is 869 x 478, the status row below the plate),
  default  2660 x 605 into 1330 x 302 (the framework's default panel at 0.5, rounded as JUCE rounds).
Faders and meters are placed by fractions of the whole panel, rounded as the panel rounds them, so
the scales are worked out in panel pixels (screen pixels at 100 %) and then scaled to the picture.

A fader cap (57 x 96 picture drawn as wide as the fader) stands at travel x (1 - p) below the top
of its travel; a meter's bars fill from the bottom, 1 px inside its bounds; both over the fader
law (tools/art/fader_law.py).
"""

import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from face_labels import Label  # noqa: E402
from fader_law import position  # noqa: E402

CAP_W, CAP_H = 57, 96

LAYOUTS = {
    "product": dict(size=(1580, 815), area=(869, 448), panel=(869, 478),
                    in_meter=(0.117376, 0.140167, 0.0529344, 0.635983), in_fader=(0.0494822, 0.125, 0.0529344, 0.72),
                    out_meter=(0.836594, 0.140167, 0.0529344, 0.635983), out_fader=(0.905, 0.125, 0.0529344, 0.72),
                    display=(0.103008, 0.0662252, 0.790977, 0.827815), face=(253, 29, 364, 378)),
    "default": dict(size=(2660, 605), area=(1330, 302), panel=(1330, 302),
                    in_meter=(0.0536341, 0.213656, 0.0235589, 0.605727), in_fader=(0.024812, 0.140496, 0.0214286, 0.755372),
                    out_meter=(0.922807, 0.213656, 0.0235589, 0.605727), out_fader=(0.954135, 0.140496, 0.0214286, 0.755372),
                    display=(0.103008, 0.0662252, 0.790977, 0.827815), face=None),
}

PARTS = {"in_fader": "input fader", "in_meter": "input meter", "out_meter": "output meter",
         "out_fader": "output fader"}

# The program's plate faders land on these levels wherever their ticks are drawn, and hold the
# same list and tick width (cmn::PluginControlPanelCompact::VolumeSlider): change them together.
FADER_MARKS = [6, 0, -6, -12, -20, -30, -40, None]      # None: minus infinity at the bottom
FADER_MAJOR = (6, 0, -20, None)
METER_MARKS = [6, 3, 0, -3, -6, -10, -20, -30, -40, -60]
METER_MAJOR = (6, 0, -20, -60)

# Panel pixels. Blender's text size: capitals stand 0.51 of it, so 15 prints 7.7 px capitals at
# 100 %, which still measure above 7 px where the plate is drawn smallest (75 %).
SCALE_SIZE = 15.0          # the numbers of the scales
TITLE_SIZE = 15.0          # INPUT and OUTPUT
MAKER_SIZE = 15.5          # the maker's line
MIN_CAP = 7.0              # the smallest cap height any of them may have at 100 %
# The minus-infinity sign is drawn this much larger than the digits: Inter's stands 0.58 of a
# capital, and its round ends print fainter than a digit's flat ones, so it stands a little taller.
INFINITY_SCALE = 1.9
TICK_WIDTH = 1.6
SLOT_WIDTH, SLOT_LIP = 5.0, 1.4    # the dark slot a fader's cap rides in and its chrome lip, each side
# A fader's ticks run from beside its slot, under the cap's path, to past its bounds, as on a
# mixing desk: the cap's centre line meets its mark. A meter's start clear of its bezel.
FADER_TICK_OUT = {True: 1.0, False: -2.0}         # past the fader's bounds, major and minor marks
METER_TICK_FROM = 4.5                              # from the meter's bounds
METER_TICK_LENGTH = {True: 8.0, False: 5.5}
NUMBER_GAP = 3.0           # from the end of a major tick to the numbers: a tick must not read as a minus


def panel_rect(rel, panel_w, panel_h):
    """The panel layout's rounding: left and top down, right and bottom up."""
    x0, y0 = math.floor(rel[0] * panel_w), math.floor(rel[1] * panel_h)
    x1, y1 = math.ceil((rel[0] + rel[2]) * panel_w), math.ceil((rel[1] + rel[3]) * panel_h)
    return x0, y0, x1 - x0, y1 - y0


def number(db):
    if db is None:
        return "-\u221e"
    return "+%d" % db if db > 0 else "%d" % db


class Tick:
    """A printed scale line from x0 to x1 at height y, in picture pixels."""

    def __init__(self, x0, x1, y, width):
        self.x0, self.x1, self.y, self.width = x0, x1, y, width


class Plate:
    """One layout, with the scale from panel pixels to the picture's pixels on each axis."""

    def __init__(self, layout):
        self.layout = LAYOUTS[layout]
        self.w, self.h = self.layout["size"]
        area_w, area_h = self.layout["area"]
        self.kx, self.ky = self.w / area_w, self.h / area_h
        self.drawn_scale = 1.0 / self.ky      # screen pixels per picture pixel (upright) at 100 %

    def rect(self, name):
        """A child's bounds in panel pixels."""
        return panel_rect(self.layout[name], *self.layout["panel"])

    def picture_rect(self, name):
        x, y, w, h = self.rect(name)
        return x * self.kx, y * self.ky, w * self.kx, h * self.ky

    def label(self, text, x, y, size, weight, spacing, align, part=""):
        return Label(text, x * self.kx, y * self.ky, size * self.ky, weight, spacing, MIN_CAP, align, part)

    def tick(self, x0, x1, y):
        return Tick(x0 * self.kx, x1 * self.kx, y * self.ky, TICK_WIDTH * self.ky)

    def scale(self, part, marks, major, side, inner, outer, levels):
        """Ticks from x = inner to x = outer[major or not], side -1 leftwards, +1 rightwards, the
        numbers beyond the longest, each at the height levels gives for its mark's position."""
        ticks, labels = [], []
        anchor = outer[True] + side * NUMBER_GAP
        for db in marks:
            y = levels(position(db))
            ticks.append(self.tick(inner, outer[db in major], y))
            labels.append(self.label(number(db), anchor, y, SCALE_SIZE, "SemiBold", 1.0, "LEFT" if side > 0 else "RIGHT",
                                     part))
        return ticks, labels

    def fader_scale(self, name, side):
        fx, fy, fw, fh = self.rect(name)
        cap_h = CAP_H * fw / CAP_W
        travel = fh - cap_h
        edge = fx + fw if side > 0 else fx
        inner = fx + fw / 2 + side * (SLOT_WIDTH / 2 + SLOT_LIP + 1.5)
        outer = {m: edge + side * out for m, out in FADER_TICK_OUT.items()}
        return self.scale(PARTS[name], FADER_MARKS, FADER_MAJOR, side, inner, outer,
                          lambda p: fy + cap_h / 2 + travel * (1 - p))

    def meter_scale(self, name, side):
        mx, my, mw, mh = self.rect(name)
        inner = (mx + mw if side > 0 else mx) + side * METER_TICK_FROM
        outer = {m: inner + side * length for m, length in METER_TICK_LENGTH.items()}
        return self.scale(PARTS[name], METER_MARKS, METER_MAJOR, side, inner, outer,
                          lambda p: my + 1 + (mh - 2) * (1 - p))

    def scales(self):
        """Every tick and number: input fader and meter, output meter and fader."""
        parts = [self.fader_scale("in_fader", -1), self.meter_scale("in_meter", 1),
                 self.meter_scale("out_meter", -1), self.fader_scale("out_fader", 1)]
        return [t for ticks, _ in parts for t in ticks], [n for _, numbers in parts for n in numbers]

    def titles(self):
        """INPUT and OUTPUT above the faders and meters, and the maker's line."""
        fx, fy, _, _ = self.rect("in_fader")
        mx, my, mw, _ = self.rect("in_meter")
        nx, ny, _, _ = self.rect("out_meter")
        ox, oy, ow, _ = self.rect("out_fader")
        out = [self.label("INPUT", (fx + mx + mw) / 2, min(fy, my) - 13, TITLE_SIZE, "Bold", 1.2, "CENTER"),
               self.label("OUTPUT", (nx + ox + ow) / 2, min(oy, ny) - 13, TITLE_SIZE, "Bold", 1.2, "CENTER")]
        face = self.layout["face"]
        if face is not None:
            # Under the pedal face: the maker's line, centred below it.
            out.append(self.label("CORVANE  \u00b7  MUDHOWL FUZZ", face[0] + face[2] / 2,
                                  (face[1] + face[3] + self.layout["area"][1]) / 2, MAKER_SIZE, "Bold", 1.3, "CENTER"))
        else:
            # The framework's panel puts a product's component over the middle and its status
            # controls along the bottom: the maker's name stands in the strip above the middle.
            top = self.rect("display")[1]
            out.append(self.label("CORVANE", self.layout["area"][0] / 2, top / 2, MAKER_SIZE, "Bold", 1.4, "CENTER"))
        return out

    def labels(self):
        return self.scales()[1] + self.titles()
