"""The compact-view rack plates (opaque, saved as JPEG by the generator).

--layout product: 1580 x 815, drawn at 0.55 on a 869 x 478 panel whose faders and meters sit on
    the printed scales below; the middle, where the pedal face is drawn, stays plain.
--layout default: 2660 x 605, drawn at 0.5 on a 1330 x 303 panel (the framework's default compact
    panel), with the same scales at its own fader and meter places.

A fader cap (57 x 96 picture drawn as wide as the fader) stands at travel x (1 - p) below the
top of its travel; the meters fill from the bottom, 1 px inside their bounds, over the same law
(tools/art/fader_law.py).
"""

import math
import os
import sys

import bpy

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.dirname(HERE))
import common  # noqa: E402
from fader_law import position  # noqa: E402

CAP_W, CAP_H = 57, 96


def panel_rect(rel, panel_w, panel_h):
    """The panel layout's rounding: left and top down, right and bottom up."""
    x0, y0 = math.floor(rel[0] * panel_w), math.floor(rel[1] * panel_h)
    x1, y1 = math.ceil((rel[0] + rel[2]) * panel_w), math.ceil((rel[1] + rel[3]) * panel_h)
    return x0, y0, x1 - x0, y1 - y0


LAYOUTS = {
    "product": dict(size=(1580, 815), scale=0.55, panel=(869, 478),
                    in_meter=(0.117376, 0.140167, 0.0529344, 0.635983), in_fader=(0.0494822, 0.125, 0.0529344, 0.72),
                    out_meter=(0.836594, 0.140167, 0.0529344, 0.635983), out_fader=(0.905, 0.125, 0.0529344, 0.72),
                    face=(253, 29, 364, 378)),
    "default": dict(size=(2660, 605), scale=0.5, panel=(1330, 303),
                    in_meter=(0.0536341, 0.213656, 0.0235589, 0.605727), in_fader=(0.024812, 0.140496, 0.0214286, 0.755372),
                    out_meter=(0.922807, 0.213656, 0.0235589, 0.605727), out_fader=(0.954135, 0.140496, 0.0214286, 0.755372),
                    face=None),
}

FADER_MARKS = [6, 0, -6, -12, -20, -30, -40, None]      # None: minus infinity at the bottom
METER_MARKS = [6, 3, 0, -3, -6, -10, -20, -30, -40, -60]


def label(db):
    if db is None:
        return "-\u221e"
    return "+%d" % db if db > 0 else "%d" % db


class Plate:
    def __init__(self, layout):
        self.L = LAYOUTS[layout]
        self.w, self.h = self.L["size"]
        self.k = 1.0 / self.L["scale"]   # plate pixels per panel pixel

    def world(self, px, py):
        return ((px - self.w / 2) / 100.0, (self.h / 2 - py) / 100.0)

    def rect(self, name):
        return [v * self.k for v in panel_rect(self.L[name], *self.L["panel"])]


def box(x0, y0, x1, y1, z0, z1, mat, bevel=0.0, name="Box"):
    bpy.ops.mesh.primitive_cube_add(size=1, location=((x0 + x1) / 2, (y0 + y1) / 2, (z0 + z1) / 2))
    obj = bpy.context.active_object
    obj.name = name
    obj.scale = (abs(x1 - x0), abs(y1 - y0), abs(z1 - z0))
    bpy.ops.object.transform_apply(scale=True)
    if bevel > 0:
        mod = obj.modifiers.new("Bevel", "BEVEL")
        mod.width = bevel
        mod.segments = 4
        mod.limit_method = "ANGLE"
    return common.assign(obj, mat)


def flat(plate, px0, py0, px1, py1, mat, z=0.0015):
    x0, y0 = plate.world(px0, py0)
    x1, y1 = plate.world(px1, py1)
    return box(x0, y1, x1, y0, z - 0.0005, z, mat)


def screw(plate, px, py, chrome, dark):
    x, y = plate.world(px, py)
    r = 0.16
    bpy.ops.mesh.primitive_uv_sphere_add(segments=64, ring_count=24, radius=r, location=(x, y, 0.0))
    head = bpy.context.active_object
    head.scale = (1, 1, 0.35)
    bpy.ops.object.shade_smooth()
    common.assign(head, chrome)
    for angle in (45, 135):
        bpy.ops.mesh.primitive_cube_add(size=1, location=(x, y, r * 0.35))
        slot = bpy.context.active_object
        slot.scale = (r * 1.5, 0.035, 0.02)
        slot.rotation_euler = (0, 0, math.radians(angle))
        common.assign(slot, dark)


def text(plate, body, size_px, px, py, ink, weight="SemiBold", align="CENTER", spacing=1.0):
    x, y = plate.world(px, py)
    return common.text(bpy.context.scene, body, size_px / 100.0, (x, y, 0.0015), ink, weight, align, spacing=spacing)


def fader_scale(plate, name, labels_left, ink, dark, chrome):
    fx, fy, fw, fh = plate.rect(name)
    cap_h = CAP_H * fw / CAP_W
    travel = fh - cap_h
    cx = fx + fw / 2
    top, bottom = fy + cap_h / 2, fy + cap_h / 2 + travel
    k = plate.k
    # The slot the cap rides in, with a chrome lip.
    slot_w = 9 * k / 1.8
    flat(plate, cx - slot_w / 2 - 2.5, top - 14, cx + slot_w / 2 + 2.5, bottom + 14, chrome, 0.001)
    flat(plate, cx - slot_w / 2, top - 12, cx + slot_w / 2, bottom + 12, dark, 0.0015)
    size = 11.5 * k
    for db in FADER_MARKS:
        y = top + travel * (1 - position(db))
        major = db in (6, 0, None) or db == -20
        tick_len = (9 if major else 6) * k
        if labels_left:
            flat(plate, fx - tick_len - 2 * k, y - 0.9 * k, fx - 2 * k, y + 0.9 * k, ink)
            text(plate, label(db), size, fx - tick_len - 4.5 * k, y, ink, "SemiBold", "RIGHT")
        else:
            flat(plate, fx + fw + 2 * k, y - 0.9 * k, fx + fw + tick_len + 2 * k, y + 0.9 * k, ink)
            text(plate, label(db), size, fx + fw + tick_len + 4.5 * k, y, ink, "SemiBold", "LEFT")
    return fx, fy, fw, fh


def meter_scale(plate, name, labels_right, ink, dark, chrome):
    mx, my, mw, mh = plate.rect(name)
    k = plate.k
    # A bezel around the meter window (the meter itself paints the window).
    flat(plate, mx - 3 * k, my - 3 * k, mx + mw + 3 * k, my + mh + 3 * k, chrome, 0.001)
    flat(plate, mx - 1.5 * k, my - 1.5 * k, mx + mw + 1.5 * k, my + mh + 1.5 * k, dark, 0.0015)
    bar_top, bar_h = my + 1 * k, mh - 2 * k
    size = 10 * k
    for db in METER_MARKS:
        y = bar_top + bar_h * (1 - position(db))
        major = db in (6, 0, -20, -60)
        tick_len = (8 if major else 5) * k
        if labels_right:
            flat(plate, mx + mw + 5 * k, y - 0.8 * k, mx + mw + 5 * k + tick_len, y + 0.8 * k, ink)
            text(plate, label(db), size, mx + mw + 5 * k + tick_len + 3.5 * k, y, ink, "SemiBold", "LEFT")
        else:
            flat(plate, mx - 5 * k - tick_len, y - 0.8 * k, mx - 5 * k, y + 0.8 * k, ink)
            text(plate, label(db), size, mx - 5 * k - tick_len - 3.5 * k, y, ink, "SemiBold", "RIGHT")
    return mx, my, mw, mh


def build(plate, scene):
    body = common.enamel("PlateCoat", (0.009, 0.0085, 0.007), hammer=0.12)
    body.node_tree.nodes.get("Principled BSDF").inputs["Clearcoat"].default_value = 0.2
    ink = common.ink("PlateInk", (0.72, 0.66, 0.5))
    chrome = common.metal("Lip", (0.55, 0.55, 0.56), 0.25)
    dark = common.plastic("Slot", (0.002, 0.002, 0.002), 0.9)
    dark.node_tree.nodes.get("Principled BSDF").inputs["Specular"].default_value = 0.1
    screw_chrome = common.metal("Screw", (0.85, 0.85, 0.86), 0.12)

    margin = 0.0
    x0, y0 = plate.world(-margin, -margin)
    x1, y1 = plate.world(plate.w + margin, plate.h + margin)
    box(x0, y1, x1, y0, -0.4, 0.0, body, bevel=0.05, name="Plate")

    k = plate.k
    for px in (22 * k, plate.w - 22 * k):
        for py in (22 * k, plate.h - 22 * k):
            screw(plate, px, py, screw_chrome, dark)

    fx, fy, fw, fh = fader_scale(plate, "in_fader", True, ink, dark, chrome)
    mx, my, mw, mh = meter_scale(plate, "in_meter", True, ink, dark, chrome)
    text(plate, "INPUT", 12 * k, (fx + mx + mw) / 2, min(fy, my) - 12 * k, ink, "Bold", spacing=1.2)
    ox, oy, ow, oh = fader_scale(plate, "out_fader", False, ink, dark, chrome)
    nx, ny, nw, nh = meter_scale(plate, "out_meter", False, ink, dark, chrome)
    text(plate, "OUTPUT", 12 * k, (nx + ox + ow) / 2, min(oy, ny) - 12 * k, ink, "Bold", spacing=1.2)

    face = plate.L["face"]
    if face is not None:
        # Under the pedal face: the maker's line, centred below it.
        fx0 = face[0] * k
        fy1 = (face[1] + face[3]) * k
        text(plate, "CORVANE  \u00b7  MUDHOWL FUZZ", 10 * k, fx0 + face[2] * k / 2, (fy1 + plate.h) / 2, ink, "Bold", spacing=1.3)
    else:
        text(plate, "CORVANE", 12 * k, plate.w / 2, plate.h - 16 * k, ink, "Bold", spacing=1.4)


def main():
    a = common.args()
    plate = Plate(a.layout or "product")
    scene = common.reset()
    common.setup_render(scene, plate.w, plate.h, a.samples or 40, transparent=False, threads=a.threads)
    common.camera(scene, max(plate.w, plate.h) / 100.0)
    common.studio(scene, scale=max(plate.w, plate.h) / 700.0, world_strength=0.5)
    build(plate, scene)
    common.render_still(scene, a.out)


main()
