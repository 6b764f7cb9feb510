"""The compact-view rack plates (opaque, saved as JPEG by the generator).

--layout product: 1580 x 815, drawn on the product's 869 x 478 panel whose faders and meters sit
    on the printed scales; the middle, where the pedal face is drawn, stays plain.
--layout default: 2660 x 605, drawn on the framework's default 1330 x 302 panel, with the same
    scales at its own fader and meter places.

Where the scales, numbers and titles stand, and how large they are printed, is in plate_labels.py.
"""

import math
import os
import sys

import bpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import common  # noqa: E402
import plate_labels  # noqa: E402

PRINT_Z = 0.0015


def world(plate, px, py):
    return ((px - plate.w / 2) / 100.0, (plate.h / 2 - py) / 100.0)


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


def flat(plate, px0, py0, px1, py1, mat, z=PRINT_Z):
    x0, y0 = world(plate, px0, py0)
    x1, y1 = world(plate, px1, py1)
    return box(min(x0, x1), y1, max(x0, x1), y0, z - 0.0005, z, mat)


def screw(plate, px, py, chrome, dark):
    x, y = world(plate, px, py)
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


def ink_box(obj):
    """The text's outline bounds in its own units: x0, x1, y0, y1."""
    bpy.context.view_layer.update()
    corners = obj.evaluated_get(bpy.context.evaluated_depsgraph_get()).bound_box
    xs, ys = [c[0] for c in corners], [c[1] for c in corners]
    return min(xs), max(xs), min(ys), max(ys)


def infinity(plate, label, ink):
    """Minus infinity: the sign drawn larger (plate_labels.INFINITY_SCALE), the minus as in the
    other numbers, both centred on the mark."""
    scene = bpy.context.scene
    x, y = world(plate, label.x, label.y)
    size = label.size / 100.0
    minus = common.text(scene, "-", size, (x, y, PRINT_Z), ink, label.weight, label.align)
    sign = common.text(scene, "\u221e", size * plate_labels.INFINITY_SCALE, (x, y, PRINT_Z), ink, label.weight, label.align)
    gap = 0.08 * size
    m0, m1, my0, my1 = ink_box(minus)
    s0, s1, sy0, sy1 = ink_box(sign)
    if label.align == "LEFT":
        sign.location.x = x + m1 + gap - s0
    else:
        minus.location.x = x + s0 - gap - m1
    minus.location.y = y - (my0 + my1) / 2
    sign.location.y = y - (sy0 + sy1) / 2


def print_label(plate, label, ink):
    if label.text == plate_labels.number(None):
        infinity(plate, label, ink)
        return
    x, y = world(plate, label.x, label.y)
    common.text(bpy.context.scene, label.text, label.size / 100.0, (x, y, PRINT_Z), ink, label.weight, label.align,
                spacing=label.spacing)


def fader_slot(plate, name, dark, chrome):
    """The slot the cap rides in, with a chrome lip, over the cap centre's travel."""
    fx, fy, fw, fh = plate.picture_rect(name)
    cap_h = plate_labels.CAP_H * fw / plate_labels.CAP_W
    cx = fx + fw / 2
    top, bottom = fy + cap_h / 2, fy + fh - cap_h / 2
    half = plate_labels.SLOT_WIDTH / 2 * plate.kx
    lip = plate_labels.SLOT_LIP * plate.kx
    flat(plate, cx - half - lip, top - 14, cx + half + lip, bottom + 14, chrome, 0.001)
    flat(plate, cx - half, top - 12, cx + half, bottom + 12, dark, PRINT_Z)


def meter_bezel(plate, name, dark, chrome):
    """A bezel around the meter window (the meter itself paints the window)."""
    mx, my, mw, mh = plate.picture_rect(name)
    for out, mat, z in ((3.0, chrome, 0.001), (1.5, dark, PRINT_Z)):
        flat(plate, mx - out * plate.kx, my - out * plate.ky, mx + mw + out * plate.kx, my + mh + out * plate.ky, mat, z)


def build(plate):
    body = common.enamel("PlateCoat", (0.009, 0.0085, 0.007), hammer=0.12)
    body.node_tree.nodes.get("Principled BSDF").inputs["Clearcoat"].default_value = 0.2
    ink = common.ink("PlateInk", (0.72, 0.66, 0.5))
    chrome = common.metal("Lip", (0.55, 0.55, 0.56), 0.25)
    dark = common.plastic("Slot", (0.002, 0.002, 0.002), 0.9)
    dark.node_tree.nodes.get("Principled BSDF").inputs["Specular"].default_value = 0.1
    screw_chrome = common.metal("Screw", (0.85, 0.85, 0.86), 0.12)

    x0, y0 = world(plate, 0, 0)
    x1, y1 = world(plate, plate.w, plate.h)
    box(x0, y1, x1, y0, -0.4, 0.0, body, bevel=0.05, name="Plate")

    for px in (22 * plate.kx, plate.w - 22 * plate.kx):
        for py in (22 * plate.ky, plate.h - 22 * plate.ky):
            screw(plate, px, py, screw_chrome, dark)

    for name in ("in_fader", "out_fader"):
        fader_slot(plate, name, dark, chrome)
    for name in ("in_meter", "out_meter"):
        meter_bezel(plate, name, dark, chrome)
    ticks, numbers = plate.scales()
    for t in ticks:
        flat(plate, t.x0, t.y - t.width / 2, t.x1, t.y + t.width / 2, ink)
    for label in numbers + plate.titles():
        print_label(plate, label, ink)


def main():
    a = common.args()
    plate = plate_labels.Plate(a.layout or "product")
    scene = common.reset()
    common.setup_render(scene, plate.w, plate.h, a.samples or 40, transparent=False, threads=a.threads)
    common.camera(scene, max(plate.w, plate.h) / 100.0)
    common.studio(scene, scale=max(plate.w, plate.h) / 700.0, world_strength=0.5)
    build(plate)
    common.render_still(scene, a.out)


main()
