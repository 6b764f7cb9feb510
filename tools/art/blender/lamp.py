"""The lamp strip: a faceted red jewel over a chrome reflector, frame 0 dark, frame 1 lit,
51 x 51 each on a transparent film. The frame is drawn at 1.082 face pixels per pixel, so the
camera sees 0.552 units; the jewel covers the hole of the face's bezel.
"""

import os
import sys

import bpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import common  # noqa: E402

JEWEL_RADIUS = 0.192


def jewel_material(lit):
    mat = bpy.data.materials.new("Jewel")
    mat.use_nodes = True
    bsdf = mat.node_tree.nodes.get("Principled BSDF")
    bsdf.inputs["Roughness"].default_value = 0.04
    bsdf.inputs["IOR"].default_value = 1.52
    if not lit:
        # Unlit, the jewel shows as deep red glass over a dark socket: its own colour and its
        # facets' reflections, with little light coming back through it.
        bsdf.inputs["Base Color"].default_value = (0.07, 0.003, 0.002, 1)
        bsdf.inputs["Transmission"].default_value = 0.0
        bsdf.inputs["Specular"].default_value = 0.8
        bsdf.inputs["Clearcoat"].default_value = 1.0
        bsdf.inputs["Clearcoat Roughness"].default_value = 0.03
    else:
        bsdf.inputs["Base Color"].default_value = (0.95, 0.05, 0.02, 1)
        bsdf.inputs["Transmission"].default_value = 1.0
        bsdf.inputs["Emission"].default_value = (1.0, 0.06, 0.015, 1)
        bsdf.inputs["Emission Strength"].default_value = 1.6
    return mat


def build(scene, lit):
    reflector = common.plastic("Reflector", (0.8, 0.76, 0.7), 0.45)
    bpy.ops.mesh.primitive_cylinder_add(vertices=96, radius=JEWEL_RADIUS * 0.95, depth=0.02, location=(0, 0, 0.01))
    common.assign(bpy.context.active_object, reflector)
    if lit:
        bulb = bpy.data.materials.new("Bulb")
        bulb.use_nodes = True
        nodes = bulb.node_tree.nodes
        nodes.remove(nodes.get("Principled BSDF"))
        emission = nodes.new("ShaderNodeEmission")
        emission.inputs["Color"].default_value = (1.0, 0.28, 0.08, 1)
        emission.inputs["Strength"].default_value = 10.0
        bulb.node_tree.links.new(emission.outputs[0], nodes.get("Material Output").inputs["Surface"])
        bpy.ops.mesh.primitive_uv_sphere_add(segments=32, ring_count=16, radius=0.07, location=(0, 0, 0.06))
        common.assign(bpy.context.active_object, bulb)
    # The jewel: a low-polygon dome, flat shaded, so its facets catch the light.
    bpy.ops.mesh.primitive_uv_sphere_add(segments=12, ring_count=6, radius=JEWEL_RADIUS, location=(0, 0, 0.02))
    jewel = bpy.context.active_object
    jewel.scale = (1, 1, 0.72)
    import bmesh
    bm = bmesh.new()
    bm.from_mesh(jewel.data)
    bmesh.ops.delete(bm, geom=[v for v in bm.verts if v.co.z < -1e-4], context="VERTS")
    bmesh.ops.contextual_create(bm, geom=[e for e in bm.edges if e.is_boundary])
    bm.to_mesh(jewel.data)
    bm.free()
    common.assign(jewel, jewel_material(lit))


def main():
    a = common.args()
    frames = a.out + ".frames"
    os.makedirs(frames, exist_ok=True)
    for index, lit in ((0, False), (1, True)):
        scene = common.reset()
        common.setup_render(scene, 51, 51, a.samples or 512, transparent=True)
        scene.cycles.caustics_refractive = True
        common.camera(scene, 0.552)
        common.studio(scene)
        common.shadow_catcher(scene, 2.0, 0.0)
        build(scene, lit)
        common.render_still(scene, os.path.join(frames, "f_%04d.png" % index))


main()
