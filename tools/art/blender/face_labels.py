"""Where the pedal face's printed labels sit, shared by the scene (face.py) and the legibility
check (tools/art/label_heights.py). No Blender here.

Face pixels: the 670 x 695 picture; the program draws it at 0.544 of that at 100 % (364 x 378).
"""

import math

W, H = 670, 695

# Centres of the controls' relative bounds (x + w / 2, y + h / 2), in face pixels.
KNOBS = [((0.107143 + 0.225275 / 2) * W, (0.10582 + 0.216931 / 2) * H, "VOLUME"),
         ((0.39011 + 0.225275 / 2) * W, (0.10582 + 0.216931 / 2) * H, "TONE"),
         ((0.675824 + 0.225275 / 2) * W, (0.10582 + 0.216931 / 2) * H, "SUSTAIN")]
TOGGLE = ((0.112637 + 0.120879 / 2) * W, (0.589947 + 0.214286 / 2) * H)
LAMP = ((0.791209 + 0.0824176 / 2) * W, (0.656085 + 0.0793651 / 2) * H)

SWEEP = 300.0          # degrees from the knob's minimum to its maximum
DRAWN_SCALE = 0.544    # screen pixels per face pixel at 100 %

# Text sizes (face pixels) and placements. The smallest print must stay legible where the face
# is drawn smallest: at 75 % a face pixel is 0.408 screen pixels.
MARK_SIZE, MARK_RADIUS = 25.5, 102.0       # "0" and "10" beside the scale's ends
NAME_SIZE, NAME_DROP = 29.0, 117.0         # knob names, centred below the knobs
SWITCH_SIZE, SWITCH_GAP = 27.0, 80.0       # "ON" above and "BYPASS" below the toggle
LAMP_SIZE, LAMP_DROP = 26.5, 52.0          # "ACTIVE" below the lamp
TITLE_Y, SUBTITLE_Y, MAKER_Y = 352.0, 412.0, 635.0
MAKER_SIZE = 30.0                          # the maker's name above the lower border


class Label:
    """One printed text: where it stands in picture pixels (its centre, or with align "LEFT" or
    "RIGHT" the middle of that end), its size in picture pixels (Blender's text size: the capitals
    stand 0.51 of it), weight and letter spacing (Blender's space_character), the smallest cap
    height it must keep on screen at 100 %, and what it belongs to where its text alone does not
    tell (a scale's "0")."""

    def __init__(self, text, x, y, size, weight, spacing, min_cap, align="CENTER", part=""):
        self.text, self.x, self.y, self.size = text, x, y, size
        self.weight, self.spacing, self.min_cap, self.align, self.part = weight, spacing, min_cap, align, part


def labels():
    out = []
    for px, py, name in KNOBS:
        for step, text in ((0, "0"), (10, "10")):
            a = math.radians(-SWEEP / 2 + SWEEP * step / 10)
            out.append(Label(text, px + MARK_RADIUS * math.sin(a), py - MARK_RADIUS * math.cos(a), MARK_SIZE,
                             "Bold", 1.0, 7.0))
        out.append(Label(name, px, py + NAME_DROP, NAME_SIZE, "Bold", 1.12, 8.0))
    tx, ty = TOGGLE
    out.append(Label("ON", tx, ty - SWITCH_GAP, SWITCH_SIZE, "Bold", 1.1, 7.0))
    out.append(Label("BYPASS", tx, ty + SWITCH_GAP, SWITCH_SIZE, "Bold", 1.1, 7.0))
    lx, ly = LAMP
    out.append(Label("ACTIVE", lx, ly + LAMP_DROP, LAMP_SIZE, "Bold", 1.1, 7.0))
    cx = W / 2
    out.append(Label("F U Z Z", cx, SUBTITLE_Y, 25.0, "SemiBold", 1.0, 7.0))
    out.append(Label("CORVANE", cx, MAKER_Y, MAKER_SIZE, "Bold", 1.35, 8.0))
    return out

