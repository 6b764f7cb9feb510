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
    nodes, links = mat.node_tree.nodes, mat.node_tree.links
    bsdf = nodes.get("Principled BSDF")
    bsdf.inputs["Roughness"].default_value = 0.04
    bsdf.inputs["IOR"].default_value = 1.52
    bsdf.inputs["Transmission"].default_value = 0.0
    bsdf.inputs["Specular"].default_value = 0.8
    bsdf.inputs["Clearcoat"].default_value = 1.0
    bsdf.inputs["Clearcoat Roughness"].default_value = 0.03
    if not lit:
        # Unlit, the jewel shows as deep red glass over a dark socket: its own colour and its
        # facets' reflections, with little light coming back through it.
        bsdf.inputs["Base Color"].default_value = (0.07, 0.003, 0.002, 1)
        return mat
    # Lit, the jewel's own colour carries the glow: hot orange on the axis, red towards the rim,
    # under the same clear facets. It is not made of emissive or refracting glass: Debian's Cycles
    # (3.4) renders those a few levels differently on every run, even with one thread and a fixed
    # seed, and the generator must write the same bytes each time.
    coord = nodes.new("ShaderNodeTexCoord")
    sep = nodes.new("ShaderNodeSeparateXYZ")
    flat = nodes.new("ShaderNodeCombineXYZ")
    radius = nodes.new("ShaderNodeVectorMath")
    radius.operation = "LENGTH"
    ramp = nodes.new("ShaderNodeValToRGB")
    ramp.color_ramp.interpolation = "EASE"
    ramp.color_ramp.elements[0].position = 0.0
    ramp.color_ramp.elements[0].color = (1.0, 0.22, 0.045, 1)
    ramp.color_ramp.elements[1].position = 1.0
    ramp.color_ramp.elements[1].color = (0.55, 0.035, 0.012, 1)
    ramp.color_ramp.elements.new(0.45).color = (0.9, 0.09, 0.02, 1)
    scale = nodes.new("ShaderNodeMath")
    scale.operation = "DIVIDE"
    scale.inputs[1].default_value = JEWEL_RADIUS
    links.new(coord.outputs["Object"], sep.inputs[0])
    links.new(sep.outputs["X"], flat.inputs["X"])
    links.new(sep.outputs["Y"], flat.inputs["Y"])
    links.new(flat.outputs[0], radius.inputs[0])
    links.new(radius.outputs["Value"], scale.inputs[0])
    links.new(scale.outputs[0], ramp.inputs["Fac"])
    links.new(ramp.outputs["Color"], bsdf.inputs["Base Color"])
    return mat


def build(scene, lit):
    reflector = common.plastic("Reflector", (0.8, 0.76, 0.7), 0.45)
    bpy.ops.mesh.primitive_cylinder_add(vertices=96, radius=JEWEL_RADIUS * 0.95, depth=0.02, location=(0, 0, 0.01))
    common.assign(bpy.context.active_object, reflector)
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
        common.setup_render(scene, 51, 51, a.samples or 512, transparent=True, threads=a.threads)
        common.camera(scene, 0.552)
        common.studio(scene)
        common.shadow_catcher(scene, 2.0, 0.0)
        build(scene, lit)
        common.render_still(scene, os.path.join(frames, "f_%04d.png" % index))


main()
