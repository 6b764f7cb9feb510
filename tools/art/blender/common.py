"""Shared set-up of the product's Blender scenes: one studio, one set of materials, one scale.

Every piece is seen straight from above through an orthographic camera, lit by the same lights,
so the separately rendered knob, lever and lamp sit on the rendered face as one object.
World units: 1 unit = 100 pixels of the pedal face picture (670 x 695).

Run inside Blender: blender -b -noaudio --factory-startup -P <scene>.py -- --out FILE [--samples N]
[--threads N] [...]
"""

import argparse
import math
import os
import sys

import bpy

FONT_DIR = "/usr/share/fonts/opentype/inter"

# Linear-light colours of the product.
OLIVE = (0.038, 0.034, 0.016)
MUD = (0.10, 0.068, 0.032)
CREAM = (0.80, 0.74, 0.56)
BLACK = (0.012, 0.012, 0.011)


def args():
    argv = sys.argv[sys.argv.index("--") + 1:] if "--" in sys.argv else []
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--layout", default="")
    parser.add_argument("--samples", type=int, default=0)
    parser.add_argument("--threads", type=int, default=0, help="render threads (0: every core, at most 8)")
    return parser.parse_args(argv)


def reset():
    bpy.ops.wm.read_factory_settings(use_empty=True)
    scene = bpy.context.scene
    scene.unit_settings.system = "NONE"
    return scene


def setup_render(scene, width, height, samples, transparent, threads=0):
    scene.render.engine = "CYCLES"
    cycles = scene.cycles
    cycles.device = "CPU"
    cycles.samples = samples
    cycles.use_adaptive_sampling = False
    cycles.use_denoising = False
    cycles.seed = 7
    cycles.max_bounces = 8
    cycles.glossy_bounces = 4
    cycles.transmission_bounces = 8
    cycles.sample_clamp_indirect = 10.0
    cycles.pixel_filter_type = "BLACKMAN_HARRIS"
    cycles.filter_width = 1.5
    scene.render.threads_mode = "FIXED"
    scene.render.threads = threads or max(1, min(8, os.cpu_count() or 1))
    scene.render.resolution_x = width
    scene.render.resolution_y = height
    scene.render.resolution_percentage = 100
    scene.render.film_transparent = transparent
    scene.render.image_settings.file_format = "PNG"
    scene.render.image_settings.color_mode = "RGBA" if transparent else "RGB"
    scene.render.image_settings.color_depth = "8"
    scene.render.use_persistent_data = True
    scene.view_settings.view_transform = "Filmic"
    scene.view_settings.look = "Medium High Contrast"
    scene.view_settings.exposure = 0.0
    scene.display_settings.display_device = "sRGB"
    scene.render.dither_intensity = 0.5


def camera(scene, ortho_scale, centre=(0.0, 0.0)):
    data = bpy.data.cameras.new("Camera")
    data.type = "ORTHO"
    data.ortho_scale = ortho_scale
    data.clip_start = 0.1
    data.clip_end = 50
    cam = bpy.data.objects.new("Camera", data)
    cam.location = (centre[0], centre[1], 20.0)
    scene.collection.objects.link(cam)
    scene.camera = cam
    return cam


def area_light(scene, name, location, size, power, colour=(1, 1, 1), target=(0, 0, 0), size_y=None):
    data = bpy.data.lights.new(name, "AREA")
    data.energy = power
    data.color = colour
    if size_y is None:
        data.shape = "DISK"
        data.size = size
    else:
        data.shape = "RECTANGLE"
        data.size = size
        data.size_y = size_y
    obj = bpy.data.objects.new(name, data)
    obj.location = location
    scene.collection.objects.link(obj)
    direction = [t - l for t, l in zip(target, location)]
    obj.rotation_euler = _look_rotation(direction)
    return obj


def _look_rotation(direction):
    from mathutils import Vector
    return Vector(direction).to_track_quat("-Z", "Y").to_euler()


def studio(scene, scale=1.0, world_strength=0.35):
    """The studio every piece shares: a large soft key from the upper left, a cooler fill from the
    lower right, a rim strip at the top, and a dim gradient sky for reflections. Positions are in
    units around the object's own centre, times scale."""
    s = scale
    area_light(scene, "Key", (-4.5 * s, 4.5 * s, 7.5 * s), 5.0 * s, 1600 * s * s, (1.0, 0.96, 0.90))
    area_light(scene, "Fill", (5.0 * s, -3.5 * s, 6.0 * s), 6.0 * s, 420 * s * s, (0.86, 0.92, 1.0))
    area_light(scene, "Rim", (0.0, 6.0 * s, 3.0 * s), 8.0 * s, 300 * s * s, (1.0, 1.0, 1.0), size_y=1.2 * s)

    world = bpy.data.worlds.new("World")
    scene.world = world
    world.use_nodes = True
    nodes, links = world.node_tree.nodes, world.node_tree.links
    nodes.clear()
    coord = nodes.new("ShaderNodeTexCoord")
    sep = nodes.new("ShaderNodeSeparateXYZ")
    ramp = nodes.new("ShaderNodeValToRGB")
    ramp.color_ramp.elements[0].position = 0.0
    ramp.color_ramp.elements[0].color = (0.02, 0.02, 0.02, 1)
    ramp.color_ramp.elements[1].position = 1.0
    ramp.color_ramp.elements[1].color = (0.9, 0.9, 0.92, 1)
    bg = nodes.new("ShaderNodeBackground")
    bg.inputs["Strength"].default_value = world_strength
    out = nodes.new("ShaderNodeOutputWorld")
    links.new(coord.outputs["Generated"], sep.inputs[0])
    links.new(sep.outputs["Z"], ramp.inputs["Fac"])
    links.new(ramp.outputs["Color"], bg.inputs["Color"])
    links.new(bg.outputs["Background"], out.inputs["Surface"])
    # Keep the sky out of the transparent film's alpha and out of camera rays.
    world.cycles_visibility.camera = False


# ---------------------------------------------------------------------------------------------
# Materials


def _principled(name):
    mat = bpy.data.materials.new(name)
    mat.use_nodes = True
    nodes = mat.node_tree.nodes
    bsdf = nodes.get("Principled BSDF")
    return mat, bsdf, nodes, mat.node_tree.links


def enamel(name="Enamel", colour=OLIVE, hammer=0.25, seed_offset=0.0):
    """Hammertone enamel: a coloured base under a clear coat, with a soft dimpled relief."""
    mat, bsdf, nodes, links = _principled(name)
    bsdf.inputs["Base Color"].default_value = colour + (1,)
    bsdf.inputs["Roughness"].default_value = 0.42
    bsdf.inputs["Specular"].default_value = 0.45
    bsdf.inputs["Clearcoat"].default_value = 0.55
    bsdf.inputs["Clearcoat Roughness"].default_value = 0.12
    coord = nodes.new("ShaderNodeTexCoord")
    mapping = nodes.new("ShaderNodeMapping")
    mapping.inputs["Location"].default_value = (seed_offset, seed_offset * 0.7, 0)
    voronoi = nodes.new("ShaderNodeTexVoronoi")
    voronoi.feature = "SMOOTH_F1"
    voronoi.inputs["Scale"].default_value = 9.0
    voronoi.inputs["Smoothness"].default_value = 1.0
    noise = nodes.new("ShaderNodeTexNoise")
    noise.inputs["Scale"].default_value = 60.0
    noise.inputs["Detail"].default_value = 4.0
    mix = nodes.new("ShaderNodeMath")
    mix.operation = "MULTIPLY_ADD"
    mix.inputs[1].default_value = 0.15
    bump = nodes.new("ShaderNodeBump")
    bump.inputs["Strength"].default_value = hammer
    bump.inputs["Distance"].default_value = 0.02
    links.new(coord.outputs["Object"], mapping.inputs["Vector"])
    links.new(mapping.outputs["Vector"], voronoi.inputs["Vector"])
    links.new(mapping.outputs["Vector"], noise.inputs["Vector"])
    links.new(noise.outputs["Fac"], mix.inputs[0])
    links.new(voronoi.outputs["Distance"], mix.inputs[2])
    links.new(mix.outputs[0], bump.inputs["Height"])
    links.new(bump.outputs["Normal"], bsdf.inputs["Normal"])
    # A slight variation of the colour follows the hammer pattern.
    hsv = nodes.new("ShaderNodeHueSaturation")
    hsv.inputs["Color"].default_value = colour + (1,)
    vmap = nodes.new("ShaderNodeMapRange")
    vmap.inputs["To Min"].default_value = 0.85
    vmap.inputs["To Max"].default_value = 1.15
    links.new(voronoi.outputs["Distance"], vmap.inputs["Value"])
    links.new(vmap.outputs["Result"], hsv.inputs["Value"])
    links.new(hsv.outputs["Color"], bsdf.inputs["Base Color"])
    return mat


def ink(name="Ink", colour=CREAM):
    mat, bsdf, nodes, links = _principled(name)
    bsdf.inputs["Base Color"].default_value = colour + (1,)
    bsdf.inputs["Roughness"].default_value = 0.5
    bsdf.inputs["Specular"].default_value = 0.4
    bsdf.inputs["Clearcoat"].default_value = 0.3
    bsdf.inputs["Clearcoat Roughness"].default_value = 0.15
    return mat


def plastic(name="Plastic", colour=BLACK, roughness=0.28):
    mat, bsdf, nodes, links = _principled(name)
    bsdf.inputs["Base Color"].default_value = colour + (1,)
    bsdf.inputs["Roughness"].default_value = roughness
    bsdf.inputs["Specular"].default_value = 0.5
    return mat


def metal(name="Chrome", colour=(0.92, 0.92, 0.93), roughness=0.06):
    mat, bsdf, nodes, links = _principled(name)
    bsdf.inputs["Base Color"].default_value = colour + (1,)
    bsdf.inputs["Metallic"].default_value = 1.0
    bsdf.inputs["Roughness"].default_value = roughness
    return mat


def shadow_catcher(scene, size, z):
    bpy.ops.mesh.primitive_plane_add(size=size, location=(0, 0, z))
    plane = bpy.context.active_object
    plane.name = "ShadowCatcher"
    plane.is_shadow_catcher = True
    plane.data.materials.append(plastic("CatcherMat", (0.5, 0.5, 0.5), 0.9))
    return plane


def assign(obj, mat):
    obj.data.materials.clear()
    obj.data.materials.append(mat)
    return obj


def text(scene, body, size, location, mat, weight="Bold", align="CENTER", rotation=0.0, spacing=1.0, extrude=0.0):
    """Flat printed text standing on the surface at location (x, y, z)."""
    curve = bpy.data.curves.new("Text_" + body[:12], "FONT")
    curve.body = body
    curve.font = bpy.data.fonts.load(os.path.join(FONT_DIR, "Inter-%s.otf" % weight), check_existing=True)
    curve.size = size
    curve.align_x = align
    curve.align_y = "CENTER"
    curve.space_character = spacing
    curve.extrude = extrude
    curve.resolution_u = 24
    obj = bpy.data.objects.new("Text_" + body[:12], curve)
    obj.location = location
    obj.rotation_euler = (0, 0, rotation)
    scene.collection.objects.link(obj)
    curve.materials.append(mat)
    return obj


def render_still(scene, path):
    scene.render.filepath = path
    bpy.ops.render.render(write_still=True)


def render_frames(scene, directory, first, last):
    """Renders frames first..last as directory/f_0000.png ... (the generator stacks them)."""
    os.makedirs(directory, exist_ok=True)
    scene.frame_start, scene.frame_end = first, last
    scene.render.filepath = os.path.join(directory, "f_")
    scene.render.use_file_extension = True
    bpy.ops.render.render(animation=True)


def deg(x):
    return math.radians(x)
