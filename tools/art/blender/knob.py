"""The knob film strip: a black knurled knob with a cream pointer line, 105 frames of 140 x 140
turning from the minimum (pointer at 7 o'clock, 150 degrees left of top) to the maximum (5 o'clock),
on a transparent film with its soft shadow in the alpha.

On the face the 140-pixel frame is drawn over 150.9 face pixels, so the camera sees 1.509 units.
"""

import os
import sys

import bpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import common  # noqa: E402

FRAMES = 105
SWEEP = 300.0   # degrees from minimum to maximum


def cylinder(name, radius, z0, z1, bevel, mat, vertices=160):
    bpy.ops.mesh.primitive_cylinder_add(vertices=vertices, radius=radius, depth=z1 - z0, location=(0, 0, (z0 + z1) / 2))
    obj = bpy.context.active_object
    obj.name = name
    mod = obj.modifiers.new("Bevel", "BEVEL")
    mod.width = bevel
    mod.segments = 6
    mod.limit_method = "ANGLE"
    bpy.ops.object.shade_smooth()
    obj.data.use_auto_smooth = True
    obj.data.auto_smooth_angle = common.deg(35)
    return common.assign(obj, mat)


def knurled_plastic():
    """Black plastic whose outer part carries fine radial ridges (the knurl, seen on the chamfer)
    and whose top carries faint concentric spin marks."""
    mat = common.plastic("KnobPlastic", common.BLACK, 0.3)
    nodes, links = mat.node_tree.nodes, mat.node_tree.links
    bsdf = nodes.get("Principled BSDF")
    coord = nodes.new("ShaderNodeTexCoord")
    sep = nodes.new("ShaderNodeSeparateXYZ")
    links.new(coord.outputs["Object"], sep.inputs[0])
    angle = nodes.new("ShaderNodeMath")
    angle.operation = "ARCTAN2"
    links.new(sep.outputs["Y"], angle.inputs[0])
    links.new(sep.outputs["X"], angle.inputs[1])
    ridges = nodes.new("ShaderNodeMath")
    ridges.operation = "SINE"
    times = nodes.new("ShaderNodeMath")
    times.operation = "MULTIPLY"
    times.inputs[1].default_value = 40.0
    links.new(angle.outputs[0], times.inputs[0])
    links.new(times.outputs[0], ridges.inputs[0])
    radius = nodes.new("ShaderNodeVectorMath")
    radius.operation = "LENGTH"
    xy = nodes.new("ShaderNodeCombineXYZ")
    links.new(sep.outputs["X"], xy.inputs["X"])
    links.new(sep.outputs["Y"], xy.inputs["Y"])
    links.new(xy.outputs[0], radius.inputs[0])
    outer = nodes.new("ShaderNodeMapRange")
    outer.inputs["From Min"].default_value = 0.36
    outer.inputs["From Max"].default_value = 0.40
    links.new(radius.outputs["Value"], outer.inputs["Value"])
    knurl = nodes.new("ShaderNodeMath")
    knurl.operation = "MULTIPLY"
    links.new(ridges.outputs[0], knurl.inputs[0])
    links.new(outer.outputs["Result"], knurl.inputs[1])
    spin = nodes.new("ShaderNodeMath")
    spin.operation = "SINE"
    spin_scale = nodes.new("ShaderNodeMath")
    spin_scale.operation = "MULTIPLY"
    spin_scale.inputs[1].default_value = 900.0
    links.new(radius.outputs["Value"], spin_scale.inputs[0])
    links.new(spin_scale.outputs[0], spin.inputs[0])
    spin_weak = nodes.new("ShaderNodeMath")
    spin_weak.operation = "MULTIPLY"
    spin_weak.inputs[1].default_value = 0.08
    links.new(spin.outputs[0], spin_weak.inputs[0])
    height = nodes.new("ShaderNodeMath")
    height.operation = "ADD"
    links.new(knurl.outputs[0], height.inputs[0])
    links.new(spin_weak.outputs[0], height.inputs[1])
    bump = nodes.new("ShaderNodeBump")
    bump.inputs["Strength"].default_value = 0.6
    bump.inputs["Distance"].default_value = 0.004
    links.new(height.outputs[0], bump.inputs["Height"])
    links.new(bump.outputs["Normal"], bsdf.inputs["Normal"])
    return mat


def build(scene):
    plastic = knurled_plastic()
    satin = common.plastic("Skirt", (0.018, 0.017, 0.016), 0.45)
    cream = common.ink("Pointer", common.CREAM)

    pivot = bpy.data.objects.new("Pivot", None)
    scene.collection.objects.link(pivot)

    parts = [
        cylinder("Skirt", 0.56, 0.0, 0.10, 0.03, satin),
        cylinder("Body", 0.47, 0.10, 0.56, 0.075, plastic),
    ]
    bpy.ops.mesh.primitive_cube_add(size=1, location=(0, 0.255, 0.5625))
    pointer = bpy.context.active_object
    pointer.name = "Pointer"
    pointer.scale = (0.042, 0.30, 0.006)
    mod = pointer.modifiers.new("Bevel", "BEVEL")
    mod.width = 0.002
    mod.segments = 2
    common.assign(pointer, cream)
    # A small cream dot on the skirt beside the pointer, visible when the pointer hides in shadow.
    bpy.ops.mesh.primitive_cylinder_add(vertices=32, radius=0.028, depth=0.006, location=(0, 0.515, 0.102))
    dot = bpy.context.active_object
    common.assign(dot, cream)
    for part in parts + [pointer, dot]:
        part.parent = pivot

    pivot.rotation_mode = "XYZ"
    for frame in range(FRAMES):
        t = frame / (FRAMES - 1)
        pivot.rotation_euler = (0, 0, common.deg(SWEEP / 2 - SWEEP * t))
        pivot.keyframe_insert("rotation_euler", frame=frame)
    for fc in pivot.animation_data.action.fcurves:
        for kp in fc.keyframe_points:
            kp.interpolation = "LINEAR"


def main():
    a = common.args()
    scene = common.reset()
    common.setup_render(scene, 140, 140, a.samples or 48, transparent=True, threads=a.threads)
    common.camera(scene, 1.509)
    common.studio(scene)
    common.shadow_catcher(scene, 4.0, 0.0)
    build(scene)
    common.render_frames(scene, a.out + ".frames", 0, FRAMES - 1)


main()
