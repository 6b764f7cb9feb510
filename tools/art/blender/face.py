"""The pedal face, 670 x 695 on a transparent film: the olive hammertone enclosure seen from above
with its printed graphics, three knob wells in a row at the top, the toggle's nut and bushing at
the lower left and the lamp bezel at the lower right. No knob, lever or lit lamp: those are the
film strips drawn over it.

Positions are the centres of the controls' relative bounds on the 670 x 695 picture; the printed
labels' sizes and places are in face_labels.py.
"""

import math
import os
import sys

import bmesh
import bpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import common  # noqa: E402
import face_labels  # noqa: E402

W, H = face_labels.W, face_labels.H
KNOBS, TOGGLE, LAMP = face_labels.KNOBS, face_labels.TOGGLE, face_labels.LAMP

BODY_W, BODY_H = 6.40, 6.66
SWEEP = face_labels.SWEEP
Z_TOP = 0.0
PRINT_Z = Z_TOP + 0.0015


def world(px, py):
    return ((px - W / 2) / 100.0, (H / 2 - py) / 100.0)


def enclosure(mat):
    bpy.ops.mesh.primitive_cube_add(size=1, location=(0, 0, -0.5))
    body = bpy.context.active_object
    body.name = "Enclosure"
    body.scale = (BODY_W, BODY_H, 1.0)
    bpy.ops.object.transform_apply(scale=True)
    bm = bmesh.new()
    bm.from_mesh(body.data)
    vertical = [e for e in bm.edges if abs(e.verts[0].co.z - e.verts[1].co.z) > 0.5]
    bmesh.ops.bevel(bm, geom=vertical, offset=0.34, segments=16, profile=0.5, affect="EDGES")
    bm.to_mesh(body.data)
    bm.free()
    mod = body.modifiers.new("Round", "BEVEL")
    mod.width = 0.11
    mod.segments = 8
    mod.limit_method = "ANGLE"
    mod.angle_limit = common.deg(60)
    for i, (px, py, _) in enumerate(KNOBS):
        x, y = world(px, py)
        bpy.ops.mesh.primitive_cylinder_add(vertices=192, radius=0.62, depth=0.2, location=(x, y, Z_TOP))
        cutter = bpy.context.active_object
        cutter.name = "Well%d" % i
        cutter.display_type = "WIRE"
        cutter.hide_render = True
        boolean = body.modifiers.new("Well%d" % i, "BOOLEAN")
        boolean.operation = "DIFFERENCE"
        boolean.solver = "EXACT"
        boolean.object = cutter
        # The well's floor sits 0.04 below the top.
        cutter.location.z = Z_TOP - 0.04 + 0.1
    bpy.context.view_layer.objects.active = body
    bpy.ops.object.shade_smooth()
    body.data.use_auto_smooth = True
    body.data.auto_smooth_angle = common.deg(40)
    return common.assign(body, mat)


def well_floor(px, py, mat):
    """A satin dark ring at the bottom of each well, where the knob's skirt stands."""
    x, y = world(px, py)
    bpy.ops.mesh.primitive_cylinder_add(vertices=192, radius=0.615, depth=0.01, location=(x, y, Z_TOP - 0.035))
    return common.assign(bpy.context.active_object, mat)


def tick(x, y, angle_deg, r0, r1, width, mat):
    a = math.radians(angle_deg)
    cx, cy = x + (r0 + r1) / 2 * math.sin(a), y + (r0 + r1) / 2 * math.cos(a)
    bpy.ops.mesh.primitive_plane_add(size=1, location=(cx, cy, PRINT_Z))
    obj = bpy.context.active_object
    obj.scale = (width, r1 - r0, 1)
    obj.rotation_euler = (0, 0, -a)
    return common.assign(obj, mat)


def knob_scale(px, py, ink):
    x, y = world(px, py)
    for i in range(11):
        angle = -SWEEP / 2 + SWEEP * i / 10
        major = i in (0, 5, 10)
        tick(x, y, angle, 0.685, 0.79 if major else 0.755, 0.026 if major else 0.018, ink)


def toggle_hardware(px, py, chrome, dark):
    x, y = world(px, py)
    bpy.ops.mesh.primitive_cylinder_add(vertices=96, radius=0.245, depth=0.02, location=(x, y, Z_TOP + 0.01))
    washer = common.assign(bpy.context.active_object, common.metal("Washer", (0.8, 0.8, 0.8), 0.25))
    bpy.ops.mesh.primitive_cylinder_add(vertices=6, radius=0.215, depth=0.08, location=(x, y, Z_TOP + 0.06))
    nut = bpy.context.active_object
    nut.rotation_euler = (0, 0, math.radians(15))
    mod = nut.modifiers.new("Bevel", "BEVEL")
    mod.width = 0.02
    mod.segments = 3
    common.assign(nut, chrome)
    bpy.ops.mesh.primitive_cylinder_add(vertices=96, radius=0.135, depth=0.1, location=(x, y, Z_TOP + 0.15))
    bushing = bpy.context.active_object
    mod = bushing.modifiers.new("Bevel", "BEVEL")
    mod.width = 0.015
    mod.segments = 3
    bpy.ops.object.shade_smooth()
    common.assign(bushing, chrome)
    bpy.ops.mesh.primitive_cylinder_add(vertices=64, radius=0.075, depth=0.01, location=(x, y, Z_TOP + 0.2))
    common.assign(bpy.context.active_object, dark)
    return washer


def lamp_bezel(px, py, chrome, dark):
    x, y = world(px, py)
    bpy.ops.mesh.primitive_torus_add(major_radius=0.225, minor_radius=0.05, major_segments=128, minor_segments=24,
                                     location=(x, y, Z_TOP + 0.005))
    bezel = bpy.context.active_object
    bezel.scale = (1, 1, 0.6)
    bpy.ops.object.shade_smooth()
    common.assign(bezel, chrome)
    bpy.ops.mesh.primitive_cylinder_add(vertices=96, radius=0.19, depth=0.01, location=(x, y, Z_TOP + 0.004))
    common.assign(bpy.context.active_object, dark)


def graphics(scene, ink):
    # A printed border line inset from the edge.
    inset = 0.26
    w, h, r = BODY_W / 2 - inset, BODY_H / 2 - inset, 0.2
    curve = bpy.data.curves.new("Border", "CURVE")
    curve.dimensions = "2D"
    curve.bevel_depth = 0.0
    curve.extrude = 0.0
    spline = curve.splines.new("POLY")
    pts = []
    for cx, cy, start in ((w - r, h - r, 0), (-w + r, h - r, 90), (-w + r, -h + r, 180), (w - r, -h + r, 270)):
        for k in range(9):
            a = math.radians(start + k * 90 / 8)
            pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    spline.points.add(len(pts) - 1)
    for p, (px, py) in zip(spline.points, pts):
        p.co = (px, py, 0, 1)
    spline.use_cyclic_u = True
    curve.offset = 0.0
    border = bpy.data.objects.new("Border", curve)
    border.location = (0, 0, PRINT_Z)
    scene.collection.objects.link(border)
    # Turn the line into a thin ribbon.
    curve.fill_mode = "NONE"
    curve.bevel_depth = 0.0
    bpy.context.view_layer.objects.active = border
    border.select_set(True)
    bpy.ops.object.convert(target="MESH")
    bm = bmesh.new()
    bm.from_mesh(border.data)
    edges = list(bm.edges)
    extruded = bmesh.ops.extrude_edge_only(bm, edges=edges)
    verts = [v for v in extruded["geom"] if isinstance(v, bmesh.types.BMVert)]
    for v in verts:
        length = math.hypot(v.co.x, v.co.y)
        v.co.x *= (length - 0.022) / length
        v.co.y *= (length - 0.022) / length
    bm.to_mesh(border.data)
    bm.free()
    common.assign(border, ink)

    cx, title_y = world(W / 2, face_labels.TITLE_Y)
    common.text(scene, "MudHowl", 0.86, (cx, title_y, PRINT_Z), ink, "ExtraBold", spacing=0.98)
    _, sub_y = world(0, face_labels.SUBTITLE_Y)
    for side in (-1, 1):
        tick(cx + side * 1.12, sub_y, 90, -0.42, 0.42, 0.02, ink)
    for label in face_labels.labels():
        x, y = world(label.x, label.y)
        common.text(scene, label.text, label.size / 100.0, (x, y, PRINT_Z), ink, label.weight, spacing=label.spacing)


def main():
    a = common.args()
    scene = common.reset()
    common.setup_render(scene, W, H, a.samples or 128, transparent=True, threads=a.threads)
    common.camera(scene, H / 100.0)
    common.studio(scene)
    common.shadow_catcher(scene, 12.0, -0.12)

    body_mat = common.enamel("Enamel", common.OLIVE, hammer=0.22)
    ink = common.ink()
    chrome = common.metal()
    dark = common.plastic("Hole", (0.004, 0.004, 0.004), 0.6)
    satin = common.plastic("WellFloor", (0.02, 0.019, 0.014), 0.55)

    enclosure(body_mat)
    for px, py, _ in KNOBS:
        well_floor(px, py, satin)
        knob_scale(px, py, ink)
    toggle_hardware(*TOGGLE, chrome, dark)
    lamp_bezel(*LAMP, chrome, dark)
    graphics(scene, ink)
    common.render_still(scene, a.out)


main()
