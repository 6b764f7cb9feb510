"""The toggle lever strip: a chrome bat lever seen from above, frame 0 lever up (effect on),
frame 1 lever down (bypassed), 82 x 117 each on a transparent film.

The frame is drawn at 0.988 face pixels per pixel, so the camera sees 1.1557 units across its
117-pixel height; the pivot sits at the frame's centre, over the face's bushing.
"""

import os
import sys

import bpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import common  # noqa: E402

TILT = 34.0   # degrees from upright
BUSHING_TOP = 0.20


def build(scene):
    chrome = common.metal("LeverChrome", (0.93, 0.93, 0.94), 0.07)
    pivot = bpy.data.objects.new("Pivot", None)
    pivot.location = (0, 0, BUSHING_TOP)
    scene.collection.objects.link(pivot)

    bpy.ops.mesh.primitive_uv_sphere_add(segments=64, ring_count=32, radius=0.115, location=(0, 0, BUSHING_TOP))
    collar = bpy.context.active_object
    collar.scale = (1, 1, 0.55)
    bpy.ops.object.shade_smooth()
    common.assign(collar, chrome)

    length = 0.72
    bpy.ops.mesh.primitive_cone_add(vertices=64, radius1=0.042, radius2=0.056, depth=length, location=(0, 0, length / 2))
    shaft = bpy.context.active_object
    bpy.ops.object.shade_smooth()
    common.assign(shaft, chrome)
    bpy.ops.mesh.primitive_uv_sphere_add(segments=64, ring_count=32, radius=0.068, location=(0, 0, length))
    tip = bpy.context.active_object
    tip.scale = (1, 1, 0.8)
    bpy.ops.object.shade_smooth()
    common.assign(tip, chrome)
    for part in (shaft, tip):
        part.parent = pivot

    pivot.rotation_mode = "XYZ"
    for frame, angle in ((0, -TILT), (1, TILT)):
        pivot.rotation_euler = (common.deg(angle), 0, 0)
        pivot.keyframe_insert("rotation_euler", frame=frame)
    for fc in pivot.animation_data.action.fcurves:
        for kp in fc.keyframe_points:
            kp.interpolation = "CONSTANT"


def main():
    a = common.args()
    scene = common.reset()
    common.setup_render(scene, 82, 117, a.samples or 96, transparent=True, threads=a.threads)
    common.camera(scene, 1.1557)
    common.studio(scene)
    common.shadow_catcher(scene, 4.0, 0.12)
    build(scene)
    common.render_frames(scene, a.out + ".frames", 0, 1)


main()
