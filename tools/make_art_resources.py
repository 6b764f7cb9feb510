#!/usr/bin/python3
"""Generates the embedded artwork, fonts, icons and texts of the program.

Writes, under resources/:
  data/Res_<Name>.cpp     one array per resource (one file each keeps rebuilds short)
  ResourceData.h          declarations of those arrays
  ResourceTable.h/.cpp    the id table (ids 1-12 and 64008-64045) and the id-less blobs
  Inter-OFL.txt           the licence of the embedded Inter typeface

Steps:
  1. the three-dimensional pieces are rendered by Blender from the scene scripts in
     tools/art/blender/ into build-art/art/ (skipped with --no-render when those renders exist);
  2. the flat drawings, the SVG icons, the icon font and the Tabular Inter cut are drawn;
  3. everything is encoded (PNG film strips with sBIT and frame tEXt chunks before the first IDAT,
     baseline JPEG, zlib for text, SVG and fonts) and written as C++ sources.

Id 1, the default preset, comes from tools/make_preset_resources.py; the table only refers to it.
tools/make_resources.sh runs both generators with Debian's Python, which has the packages of
tools/art/install-deps.sh:
    tools/make_resources.sh [--no-render] [--standin] [--threads N]
--standin draws simple flat stand-ins for the rendered pieces (no Blender needed). Two runs write
the same bytes: the scenes render with fixed seeds and sample counts, and the files keep no dates;
tools/make_resources.sh --check regenerates everything from the last commit and compares.
"""

import argparse
import io
import os
import shutil
import subprocess
import sys
import time
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tools", "art"))

import numpy as np  # noqa: E402
from PIL import Image, ImageDraw, ImageFilter  # noqa: E402

import fader_law  # noqa: E402
from face_controls import FACE_CONTROLS  # noqa: E402
import flat_art  # noqa: E402
import fonts  # noqa: E402
import pngio  # noqa: E402
import svg_icons  # noqa: E402

OUT_DIR = os.path.join(ROOT, "resources")
ARRAY_DIR = os.path.join(OUT_DIR, "data")  # the generated arrays, apart from the hand-written reader
BUILD_DIR = os.environ.get("MUDHOWL_BUILD_DIR", os.path.join(ROOT, "build-art"))
if not os.path.isabs(BUILD_DIR):
    BUILD_DIR = os.path.join(ROOT, BUILD_DIR)
ART_DIR = os.path.join(BUILD_DIR, "art")
SHOT_DIR = os.path.join(BUILD_DIR, "screenshots")
BLENDER_DIR = os.path.join(ROOT, "tools", "art", "blender")
TEXT_DIR = os.path.join(ROOT, "tools", "art", "text")

STRIP_BITS = (8, 8, 8, 8)

# Rendered pieces: output file, scene script, extra arguments, and for film strips the edge fade
# of each frame: ("circle", r0, r1) fades the alpha from radius r0 to r1 (pixels from the frame's
# centre), ("edges", d) within d pixels of the frame's border. A soft shadow would otherwise end
# in a visible straight edge where the frame does.
RENDERS = [
    ("knob_strip.png", "knob.py", [], ("circle", 58.0, 69.5)),
    ("toggle_strip.png", "toggle.py", [], ("edges", 7.0)),
    ("lamp_strip.png", "lamp.py", [], ("circle", 20.0, 25.5)),
    ("face.png", "face.py", [], None),
    ("plate.png", "plate.py", ["--layout", "product"], None),
    ("default_plate.png", "plate.py", ["--layout", "default"], None),
]


class Resource:
    """One embedded blob: its C++ array name, stored bytes and expanded length."""

    def __init__(self, name, stored, expanded_size):
        self.name = name
        self.stored = stored
        self.expanded_size = expanded_size


def raw(name, data):
    return Resource(name, data, len(data))


def packed(name, data):
    stored = zlib.compress(data, 9)
    if len(stored) == len(data):
        raise RuntimeError(name + ": a zlib stream as long as its text would read as raw")
    return Resource(name, stored, len(data))


def png(image, frame=None):
    bits = STRIP_BITS if frame is not None and image.mode == "RGBA" else None
    return pngio.encode(image, frame_size=frame, significant_bits=bits)


def jpeg(image, quality):
    buf = io.BytesIO()
    image.convert("RGB").save(buf, format="JPEG", quality=quality, optimize=True, progressive=False,
                              subsampling="4:2:0")
    return buf.getvalue()


# ---------------------------------------------------------------------------------------------
# Rendering


def render_all(only=None, threads=0):
    os.makedirs(ART_DIR, exist_ok=True)
    times = {}
    for out_name, script, extra, fade in RENDERS:
        if only and out_name not in only:
            continue
        out_path = os.path.join(ART_DIR, out_name)
        frames_dir = out_path + ".frames"
        shutil.rmtree(frames_dir, ignore_errors=True)   # no stale frames from an older run
        cmd = ["blender", "-b", "-noaudio", "--factory-startup", "-P", os.path.join(BLENDER_DIR, script),
               "--", "--out", out_path, "--threads", str(threads)] + extra
        start = time.time()
        log_path = os.path.join(ART_DIR, out_name + ".log")
        with open(log_path, "w") as log:
            result = subprocess.run(cmd, stdout=log, stderr=subprocess.STDOUT)
        times[out_name] = time.time() - start
        if result.returncode == 0 and os.path.isdir(frames_dir):
            stack_frames(frames_dir, out_path, fade)
        if result.returncode != 0 or not os.path.exists(out_path):
            raise RuntimeError("render of %s failed, see %s" % (out_name, log_path))
        strip_metadata(out_path)
        print("rendered %-20s %6.1f s" % (out_name, times[out_name]))
    return times


def strip_metadata(path):
    """Writes a PNG again with its pixels only. Blender stamps each file with the date and the
    render times, so two runs that render the same pixels would write different files."""
    with Image.open(path) as img:
        img.load()
        pixels = img.copy()
    pixels.save(path + ".tmp.png")
    os.replace(path + ".tmp.png", path)


ALPHA_FLOOR = 6.0


def restack():
    """Stacks the existing frame renders again (after a change of the fade)."""
    for out_name, _, _, fade in RENDERS:
        frames_dir = os.path.join(ART_DIR, out_name + ".frames")
        if os.path.isdir(frames_dir):
            stack_frames(frames_dir, os.path.join(ART_DIR, out_name), fade)


def edge_fade(width, height, fade):
    """The alpha factor per pixel of a frame (see RENDERS)."""
    yy, xx = np.mgrid[0:height, 0:width].astype(np.float64) + 0.5
    if fade[0] == "circle":
        r = np.hypot(xx - width / 2, yy - height / 2)
        t = np.clip((fade[2] - r) / (fade[2] - fade[1]), 0, 1)
    else:
        d = np.minimum(np.minimum(xx, width - xx), np.minimum(yy, height - yy))
        t = np.clip(d / fade[1], 0, 1)
    return t * t * (3 - 2 * t)


def stack_frames(directory, out_path, fade):
    """Stacks the frames a scene rendered (f_0000.png ...) top to bottom into one strip."""
    names = sorted(n for n in os.listdir(directory) if n.startswith("f_") and n.endswith(".png"))
    for n in names:
        strip_metadata(os.path.join(directory, n))
    frames = [Image.open(os.path.join(directory, n)).convert("RGBA") for n in names]
    width, height = frames[0].size
    factor = edge_fade(width, height, fade) if fade else None
    strip = Image.new("RGBA", (width, height * len(frames)))
    for i, frame in enumerate(frames):
        if factor is not None:
            pixels = np.asarray(frame).astype(np.float64)
            # The shadow catcher leaves a faint sampling haze of a few levels of alpha all over
            # the frame; lift the floor so the empty parts are fully transparent.
            alpha = np.clip((pixels[..., 3] - ALPHA_FLOOR) * 255.0 / (255.0 - ALPHA_FLOOR), 0, 255)
            # Shadow-only pixels (black, partly transparent) are smoothed: their sampling noise
            # only costs bytes.
            shadow = (pixels[..., :3].max(axis=-1) < 6) & (alpha < 250)
            smooth = np.asarray(Image.fromarray(alpha.astype(np.uint8)).filter(ImageFilter.GaussianBlur(1.2)), np.float64)
            alpha = np.where(shadow, smooth, alpha)
            pixels[..., :3] = np.where(shadow[..., None], 0, pixels[..., :3])
            pixels[..., 3] = np.round(alpha * factor)
            frame = Image.fromarray(pixels.astype(np.uint8), "RGBA")
        strip.paste(frame, (0, i * height))
    strip.save(out_path)


def standin_renders():
    """Plain flat stand-ins of the rendered pieces, of the right sizes and frame layouts."""
    os.makedirs(ART_DIR, exist_ok=True)

    def disc_strip(size, frames, colour, pointer):
        img = Image.new("RGBA", (size, size * frames), (0, 0, 0, 0))
        d = ImageDraw.Draw(img)
        for i in range(frames):
            cy = i * size + size / 2
            r = size * 0.38
            d.ellipse((size / 2 - r, cy - r, size / 2 + r, cy + r), fill=colour)
            if pointer:
                import math
                a = math.radians(-150 + 300 * i / max(frames - 1, 1) - 90)
                d.line((size / 2, cy, size / 2 + r * math.cos(a), cy + r * math.sin(a)), fill=(239, 230, 204, 255), width=4)
        return img

    disc_strip(140, 105, (20, 20, 20, 255), True).save(os.path.join(ART_DIR, "knob_strip.png"))
    lamp = Image.new("RGBA", (51, 102), (0, 0, 0, 0))
    d = ImageDraw.Draw(lamp)
    d.ellipse((8, 8, 43, 43), fill=(90, 20, 10, 255))
    d.ellipse((8, 59, 43, 94), fill=(255, 60, 30, 255))
    lamp.save(os.path.join(ART_DIR, "lamp_strip.png"))
    toggle = Image.new("RGBA", (82, 234), (0, 0, 0, 0))
    d = ImageDraw.Draw(toggle)
    d.rounded_rectangle((35, 10, 47, 60), radius=6, fill=(200, 200, 205, 255))
    d.rounded_rectangle((35, 174, 47, 224), radius=6, fill=(200, 200, 205, 255))
    toggle.save(os.path.join(ART_DIR, "toggle_strip.png"))
    face = Image.new("RGBA", (670, 695), (0, 0, 0, 0))
    ImageDraw.Draw(face).rounded_rectangle((10, 10, 660, 685), radius=40, fill=(75, 74, 44, 255))
    face.save(os.path.join(ART_DIR, "face.png"))
    Image.new("RGB", (1580, 815), (40, 38, 34)).save(os.path.join(ART_DIR, "plate.png"))
    Image.new("RGB", (2660, 605), (40, 38, 34)).save(os.path.join(ART_DIR, "default_plate.png"))


def rendered(name, mode, size):
    img = Image.open(os.path.join(ART_DIR, name))
    img.load()
    if img.size != size:
        raise RuntimeError("%s is %dx%d, expected %dx%d" % ((name,) + img.size + size))
    return img.convert(mode)


# ---------------------------------------------------------------------------------------------
# The resources


def crlf_text(file_name):
    with open(os.path.join(TEXT_DIR, file_name), encoding="ascii") as f:
        return f.read().replace("\r\n", "\n").replace("\n", "\r\n").encode("ascii")


def build_resources():
    """Returns (id entries {id: Resource}, named blobs {name: Resource})."""
    ids, named = {}, {}
    blank = flat_art.blank

    ids[2] = raw("toggleStrip", png(rendered("toggle_strip.png", "RGBA", (82, 234)), (82, 117)))
    ids[3] = raw("lampStrip", png(rendered("lamp_strip.png", "RGBA", (51, 102)), (51, 51)))
    ids[4] = raw("toggleStripUnused", png(blank((82, 234), "RGBA"), (82, 117)))
    ids[5] = raw("knobStrip", png(rendered("knob_strip.png", "RGBA", (140, 14700)), (140, 140)))
    ids[6] = raw("compactPlate", jpeg(rendered("plate.png", "RGB", (1580, 815)), 88))
    ids[7] = packed("licenceGeneral", crlf_text("licence-general.txt"))
    ids[8] = packed("licenceProduct", crlf_text("licence-product.txt"))

    import icon_font  # FontForge is only needed here
    icon_path = os.path.join(ART_DIR, "MudHowlIcons.ttf")
    icon_font.build(icon_path)
    with open(icon_path, "rb") as f:
        ids[9] = packed("iconFont", f.read())

    ids[10] = raw("smallStripUnused", png(blank((64, 8128), "RGBA"), (64, 64)))
    ids[11] = raw("pedalFace", png(rendered("face.png", "RGBA", (670, 695))))
    ids[12] = raw("emblem", png(flat_art.emblem()))

    svgs = {
        64008: ("svgUpdateLogo", svg_icons.update_logo()),
        64009: ("svgCollapse", svg_icons.collapse_icon()),
        64010: ("svgExpand", svg_icons.expand_icon()),
        64011: ("svgGrip", svg_icons.grip_icon()),
        64012: ("svgClose", svg_icons.close_icon()),
        64019: ("svgInputMuted", svg_icons.input_muted_icon()),
        64031: ("svgWinterDecoration", svg_icons.winter_decoration()),
        64032: ("svgAutumnDecoration", svg_icons.autumn_decoration()),
    }
    for res_id in range(64008, 64046):
        if res_id in svgs:
            ids[res_id] = packed(*svgs[res_id])
        elif res_id == 64013:
            ids[res_id] = raw("pngUnused64013", png(blank((134, 128), "RGBA")))
        elif res_id == 64033:
            ids[res_id] = raw("pngUnused64033", png(blank((134, 128), "P")))
        elif res_id == 64041:
            ids[res_id] = raw("pngUnused64041", png(blank((24, 24), "RGBA")))
        elif res_id in flat_art.BANNERS:
            ids[res_id] = raw("banner%d" % res_id, png(flat_art.banner(res_id)))
        else:
            ids[res_id] = packed("svgUnused%d" % res_id, svg_icons.minimal())

    named["interRegular"] = packed("interRegular", fonts.inter_bytes("Regular"))
    named["interBold"] = packed("interBold", fonts.inter_bytes("Bold"))
    named["interSemiBold"] = packed("interSemiBold", fonts.inter_bytes("SemiBold"))
    tabular_path = os.path.join(ART_DIR, "InterTabular-Regular.otf")
    fonts.make_tabular(tabular_path)
    with open(tabular_path, "rb") as f:
        named["interTabular"] = packed("interTabular", f.read())

    named["defaultCompactPlate"] = raw("defaultCompactPlate", jpeg(rendered("default_plate.png", "RGB", (2660, 605)), 86))
    named["compactBypassPicture"] = raw("compactBypassPicture", png(flat_art.bypass_picture(), (106, 55)))
    named["compactFaderCap"] = raw("compactFaderCap", png(flat_art.fader_cap(57, 96, False)))
    named["compactMeterOverlay"] = raw("compactMeterOverlay", png(flat_art.meter_overlay()))
    named["compactBarGradient"] = raw("compactBarGradient", png(flat_art.compact_bar_gradient()))
    named["faderThumbHorizontal"] = raw("faderThumbHorizontal", png(flat_art.fader_cap(63, 74, True)))
    named["faderThumbVertical"] = raw("faderThumbVertical", png(flat_art.fader_cap(94, 38, False)))
    named["barStripHorizontal"] = raw("barStripHorizontal", png(flat_art.bar_strip(540, 14, True)))
    named["barStripVertical"] = raw("barStripVertical", png(flat_art.bar_strip(540, 14, False)))
    return ids, named


# ---------------------------------------------------------------------------------------------
# C++ output

BANNER = "// Generated by tools/make_art_resources.py: do not edit, run the script instead.\n"


def cpp_name(name):
    return "Res_" + name[0].upper() + name[1:] + ".cpp"


def write_if_changed(path, text):
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    with open(path + ".tmp", "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(path + ".tmp", path)


def array_source(res):
    values = [str(b) for b in res.stored]
    lines, line = [], "   "
    for v in values:
        if len(line) + len(v) + 2 > 110:
            lines.append(line)
            line = "   "
        line += " " + v + ","
    lines.append(line)
    return (BANNER + '#include "resources/ResourceData.h"\n\nnamespace resources::data\n{\n'
            + "const unsigned char %s[%d] = {\n%s\n};\n} // namespace resources::data\n"
            % (res.name, len(res.stored), "\n".join(lines)))


TABLE_HEADER = BANNER + """#pragma once
#include <cstdint>
#include <cstddef>

namespace resources
{
/** One embedded blob. When storedSize == expandedSize it is stored raw (PNG, JPEG); otherwise
    data is a zlib stream (RFC 1950) inflating to exactly expandedSize bytes. */
struct Blob
{
    const unsigned char* data;
    std::uint32_t storedSize;
    std::uint32_t expandedSize;
};

/** A blob with its resource id. */
struct IdEntry
{
    int id;
    Blob blob;
};

/** Every resource that has an id: 1..12 and 64008..64045, ascending by id, nothing else. Id 1 is the
    default preset that tools/make_preset_resources.py already generates (resources/PresetResources.*):
    the table refers to that array, it is not embedded twice. */
extern const IdEntry idTable[];
extern const std::size_t idTableSize;

// Fonts (zlib-compressed OpenType; the icon font is id 9 in the id table).
extern const Blob interRegular, interBold, interSemiBold, interTabular;

// Pictures used without an id (raw).
extern const Blob defaultCompactPlate;      // JPEG 2660 x 605
extern const Blob compactBypassPicture;     // PNG 106 x 110, two halves, tEXt frame_w=106 / frame_h=55
extern const Blob compactFaderCap;          // PNG 57 x 96
extern const Blob compactMeterOverlay;      // PNG 68 x 371
extern const Blob compactBarGradient;       // PNG 14 x 540
extern const Blob faderThumbHorizontal;     // PNG 63 x 74, RGBA
extern const Blob faderThumbVertical;       // PNG 94 x 38, RGBA
extern const Blob barStripHorizontal;       // PNG 540 x 14, RGB
extern const Blob barStripVertical;         // PNG 14 x 540, RGB
}
"""


def write_sources(ids, named):
    os.makedirs(ARRAY_DIR, exist_ok=True)
    resources = list(ids.values()) + list(named.values())
    wanted = {"ResourceData.h", "ResourceTable.h", "ResourceTable.cpp"}
    for res in resources:
        write_if_changed(os.path.join(ARRAY_DIR, cpp_name(res.name)), array_source(res))
        wanted.add(cpp_name(res.name))
    for old in os.listdir(ARRAY_DIR):
        if old.startswith("Res_") and old not in wanted:
            os.remove(os.path.join(ARRAY_DIR, old))

    decls = "".join("extern const unsigned char %s[%d];\n" % (r.name, len(r.stored)) for r in resources)
    write_if_changed(os.path.join(OUT_DIR, "ResourceData.h"),
                     BANNER + "#pragma once\n\nnamespace resources::data\n{\n" + decls + "} // namespace resources::data\n")
    write_if_changed(os.path.join(OUT_DIR, "ResourceTable.h"), TABLE_HEADER)

    def blob(r):
        return "{ data::%s, %du, %du }" % (r.name, len(r.stored), r.expanded_size)

    rows = ["    { 1, { ::mudhowl::resources::defaultPresetZlib,\n"
            "           static_cast<std::uint32_t> (::mudhowl::resources::defaultPresetZlibSize),\n"
            "           static_cast<std::uint32_t> (::mudhowl::resources::defaultPresetExpandedSize) } },"]
    rows += ["    { %d, %s }," % (i, blob(ids[i])) for i in sorted(ids)]
    named_rows = "".join("const Blob %s %s;\n" % (n, blob(r)) for n, r in named.items())
    source = (BANNER + '#include "resources/ResourceTable.h"\n#include "resources/ResourceData.h"\n'
              '#include "resources/PresetResources.h"\n\nnamespace resources\n{\n'
              "const IdEntry idTable[] = {\n" + "\n".join(rows) + "\n};\n\n"
              "const std::size_t idTableSize = sizeof (idTable) / sizeof (idTable[0]);\n\n"
              + named_rows + "} // namespace resources\n")
    write_if_changed(os.path.join(OUT_DIR, "ResourceTable.cpp"), source)
    write_if_changed(os.path.join(OUT_DIR, "Inter-OFL.txt"), fonts.ofl_text())


# ---------------------------------------------------------------------------------------------
# Contact sheet


def contact_sheet(ids, named):
    """Every picture on one sheet, on a checkerboard so transparency shows."""
    os.makedirs(SHOT_DIR, exist_ok=True)
    pictures = []
    for label, res in [(str(i), ids[i]) for i in sorted(ids)] + sorted(named.items()):
        data = res.stored
        if data[:4] == b"\x89PNG" or data[:2] == b"\xff\xd8":
            img = Image.open(io.BytesIO(data)).convert("RGBA")
            if b"frame_h=" in data[:200] and img.height > img.width * 6:   # a film strip: its first frames
                img = img.crop((0, 0, img.width, img.width * 6))
            pictures.append((label, img))
            img.save(os.path.join(SHOT_DIR, "res-%s.png" % label))
    cell = 300
    cols = 6
    rows = (len(pictures) + cols - 1) // cols
    sheet = Image.new("RGBA", (cols * cell, rows * (cell + 20)), (255, 255, 255, 255))
    d = ImageDraw.Draw(sheet)
    for n, (label, img) in enumerate(pictures):
        x, y = (n % cols) * cell, (n // cols) * (cell + 20)
        for cy in range(0, cell, 10):
            for cx in range(0, cell, 10):
                if (cx + cy) // 10 % 2:
                    d.rectangle((x + cx, y + cy, x + cx + 9, y + cy + 9), fill=(225, 225, 225, 255))
        scale = min((cell - 10) / img.width, (cell - 10) / img.height, 1.0)
        shown = img.resize((max(1, int(img.width * scale)), max(1, int(img.height * scale))), Image.LANCZOS)
        sheet.alpha_composite(shown, (x + (cell - shown.width) // 2, y + (cell - shown.height) // 2))
        d.text((x + 4, y + cell + 4), "%s %dx%d" % (label, img.width, img.height), fill=(0, 0, 0, 255))
    sheet.save(os.path.join(SHOT_DIR, "contact-sheet.png"))


# ---------------------------------------------------------------------------------------------
# Previews of the assembled panels (drawn here with PIL, as the panels place their pictures)



def _decode(res):
    return Image.open(io.BytesIO(res.stored)).convert("RGBA")


def _frame(strip, size, index):
    return strip.crop((0, index * size[1], size[0], (index + 1) * size[1]))


def _bounds(rel, w, h, x0=0.0, y0=0.0):
    import math
    left, top = math.floor(rel[0] * w), math.floor(rel[1] * h)
    return (x0 + left, y0 + top, math.ceil((rel[0] + rel[2]) * w) - left, math.ceil((rel[1] + rel[3]) * h) - top)


def _draw_centred(canvas, img, box):
    x, y, w, h = box
    s = min(w / img.width, h / img.height)
    nw, nh = max(1, round(img.width * s)), max(1, round(img.height * s))
    canvas.alpha_composite(img.resize((nw, nh), Image.LANCZOS), (round(x + (w - nw) / 2), round(y + (h - nh) / 2)))


def draw_face(canvas, ids, box, knob_frames=(0, 52, 104), toggle_frame=0, lamp_frame=1):
    x, y, w, h = box
    canvas.alpha_composite(_decode(ids[11]).resize((w, h), Image.LANCZOS), (x, y))
    frames = list(knob_frames) + [toggle_frame, lamp_frame]
    for (rel, res_id, size), index in zip(FACE_CONTROLS, frames):
        _draw_centred(canvas, _frame(_decode(ids[res_id]), size, index), _bounds(rel, w, h, x, y))


def panel_preview(ids, named, factor=1):
    """The product's compact panel (869 x 478) with its face, faders at 0 and -10 dB and meters."""
    W, H = 869 * factor, 478 * factor
    canvas = Image.new("RGBA", (W, H), (23, 33, 43, 255))
    plate = _decode(ids[6]).resize((W, round(448.25 * factor)), Image.LANCZOS)
    canvas.alpha_composite(plate, (0, 0))
    draw_face(canvas, ids, (253 * factor, 29 * factor, 364 * factor, 378 * factor))
    overlay = _decode(named["compactMeterOverlay"])
    gradient = _decode(named["compactBarGradient"])
    for mx, levels in ((101, (0.62, 0.55)), (727, (0.45, 0.5))):
        mx, my, mw, mh = mx * factor, 66 * factor, 47 * factor, 305 * factor
        canvas.paste((23, 23, 23, 255), (mx, my, mx + mw, my + mh))
        share = mw // 2
        for i, level in enumerate(levels):
            bx, by, bw, bh = mx + i * share + 2 * factor, my + factor, share - 4 * factor, mh - 2 * factor
            canvas.paste((28, 33, 38, 255), (bx, by, bx + bw, by + bh))
            bar = gradient.resize((bw, bh), Image.LANCZOS)
            top = round(bh - level * bh)
            canvas.alpha_composite(bar.crop((0, top, bw, bh)), (bx, by + top))
        canvas.alpha_composite(overlay.resize((mw, mh), Image.LANCZOS), (mx, my))
    cap = _decode(named["compactFaderCap"])
    for fx, db in ((43, 0.0), (786, -10.0)):
        fx, fy, fw, fh = fx * factor, 59 * factor, 47 * factor, 345 * factor
        dh = cap.height * fw / cap.width
        p = fader_law.position(db)
        canvas.alpha_composite(cap.resize((fw, round(dh)), Image.LANCZOS), (fx, round(fy + (fh - dh) * (1 - p))))
    return canvas


def previews(ids, named):
    os.makedirs(SHOT_DIR, exist_ok=True)
    panel_preview(ids, named).save(os.path.join(SHOT_DIR, "compact-panel.png"))
    panel_preview(ids, named, 2).save(os.path.join(SHOT_DIR, "compact-panel-2x.png"))
    face = Image.new("RGBA", (670, 695), (40, 38, 34, 255))
    draw_face(face, ids, (0, 0, 670, 695))
    face.save(os.path.join(SHOT_DIR, "face-assembled.png"))
    bounds = face.copy()
    d = ImageDraw.Draw(bounds)
    for rel, _, _ in FACE_CONTROLS:
        x, y, w, h = _bounds(rel, 670, 695)
        d.rectangle((x, y, x + w - 1, y + h - 1), outline=(255, 0, 255, 255))
    bounds.save(os.path.join(SHOT_DIR, "face-control-bounds.png"))
    strip = _decode(ids[5])
    sheet = Image.new("RGBA", (140 * 15, 140 * 7), (75, 74, 44, 255))
    for i in range(105):
        sheet.alpha_composite(_frame(strip, (140, 140), i), ((i % 15) * 140, (i // 15) * 140))
    sheet.save(os.path.join(SHOT_DIR, "knob-frames.png"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--no-render", action="store_true", help="reuse the renders in build-art/art")
    parser.add_argument("--standin", action="store_true", help="flat stand-ins instead of renders")
    parser.add_argument("--only", nargs="+", metavar="RENDER", help="render only these (e.g. face.png)")
    parser.add_argument("--threads", type=int, default=0, help="Blender's render threads (0: every core, at most 8)")
    args = parser.parse_args()
    if args.standin:
        standin_renders()
    elif not args.no_render:
        render_all(args.only, args.threads)
        if args.only:
            restack()
    else:
        restack()
    ids, named = build_resources()
    write_sources(ids, named)
    contact_sheet(ids, named)
    previews(ids, named)
    total = sum(len(r.stored) for r in list(ids.values()) + list(named.values()))
    for i in sorted(ids):
        print("%6d %-22s %8d stored %8d expanded" % (i, ids[i].name, len(ids[i].stored), ids[i].expanded_size))
    for n, r in named.items():
        print("%6s %-22s %8d stored %8d expanded" % ("-", n, len(r.stored), r.expanded_size))
    print("total stored bytes: %d" % total)


if __name__ == "__main__":
    main()
