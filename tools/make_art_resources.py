#!/usr/bin/python3
"""Generates the embedded artwork, fonts, icons and texts of the program.

Writes, under resources/:
  Res_<Name>.cpp          one array per resource (one file each keeps rebuilds short)
  ResourceData.h          declarations of those arrays
  ResourceTable.h/.cpp    the id table (ids 1-12 and 64008-64045) and the id-less blobs
  Inter-OFL.txt           the licence of the embedded Inter typeface

Steps:
  1. the three-dimensional pieces are rendered by Blender from the scene scripts in
     tools/art/blender/ into build-art/art/ (skipped with --no-render when those renders exist);
  2. the flat pieces, the SVG icons, the icon font and the Tabular Inter cut are drawn;
  3. everything is encoded (PNG film strips with sBIT and frame tEXt chunks before the first IDAT,
     baseline JPEG, zlib for text, SVG and fonts) and written as C++ sources.

Id 1, the default preset, comes from tools/make_preset_resources.py; the table only refers to it.
Needs the packages of tools/art/install-deps.sh; run with Debian's Python:
    /usr/bin/python3 tools/make_art_resources.py [--no-render] [--standin]
--standin draws simple flat stand-ins for the rendered pieces (no Blender needed).
"""

import argparse
import io
import os
import subprocess
import sys
import time
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tools", "art"))

from PIL import Image, ImageDraw  # noqa: E402

import flat_pieces  # noqa: E402
import fonts  # noqa: E402
import pngio  # noqa: E402
import svg_icons  # noqa: E402

OUT_DIR = os.path.join(ROOT, "resources")
BUILD_DIR = os.environ.get("MUDHOWL_BUILD_DIR", os.path.join(ROOT, "build-art"))
if not os.path.isabs(BUILD_DIR):
    BUILD_DIR = os.path.join(ROOT, BUILD_DIR)
ART_DIR = os.path.join(BUILD_DIR, "art")
SHOT_DIR = os.path.join(BUILD_DIR, "screenshots")
BLENDER_DIR = os.path.join(ROOT, "tools", "art", "blender")
TEXT_DIR = os.path.join(ROOT, "tools", "art", "text")

STRIP_BITS = (8, 8, 8, 8)

# Rendered pieces: output file, scene script, extra arguments.
RENDERS = [
    ("knob_strip.png", "knob.py", []),
    ("toggle_strip.png", "toggle.py", []),
    ("lamp_strip.png", "lamp.py", []),
    ("face.png", "face.py", []),
    ("plate.png", "plate.py", ["--layout", "product"]),
    ("default_plate.png", "plate.py", ["--layout", "default"]),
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


def render_all():
    os.makedirs(ART_DIR, exist_ok=True)
    times = {}
    for out_name, script, extra in RENDERS:
        out_path = os.path.join(ART_DIR, out_name)
        cmd = ["blender", "-b", "-noaudio", "--factory-startup", "-P", os.path.join(BLENDER_DIR, script),
               "--", "--out", out_path] + extra
        start = time.time()
        log_path = os.path.join(ART_DIR, out_name + ".log")
        with open(log_path, "w") as log:
            result = subprocess.run(cmd, stdout=log, stderr=subprocess.STDOUT)
        times[out_name] = time.time() - start
        frames_dir = out_path + ".frames"
        if result.returncode == 0 and os.path.isdir(frames_dir):
            stack_frames(frames_dir, out_path)
        if result.returncode != 0 or not os.path.exists(out_path):
            raise RuntimeError("render of %s failed, see %s" % (out_name, log_path))
        print("rendered %-20s %6.1f s" % (out_name, times[out_name]))
    return times


def stack_frames(directory, out_path):
    """Stacks the frames a scene rendered (f_0000.png ...) top to bottom into one strip."""
    names = sorted(n for n in os.listdir(directory) if n.startswith("f_") and n.endswith(".png"))
    frames = [Image.open(os.path.join(directory, n)).convert("RGBA") for n in names]
    width, height = frames[0].size
    strip = Image.new("RGBA", (width, height * len(frames)))
    for i, frame in enumerate(frames):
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
    blank = flat_pieces.blank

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
    ids[12] = raw("emblem", png(flat_pieces.emblem()))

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
        elif res_id in flat_pieces.BANNERS:
            ids[res_id] = raw("banner%d" % res_id, png(flat_pieces.banner(res_id)))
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
    named["compactBypassPicture"] = raw("compactBypassPicture", png(flat_pieces.bypass_picture(), (106, 55)))
    named["compactFaderCap"] = raw("compactFaderCap", png(flat_pieces.fader_cap(57, 96, False)))
    named["compactMeterOverlay"] = raw("compactMeterOverlay", png(flat_pieces.meter_overlay()))
    named["compactBarGradient"] = raw("compactBarGradient", png(flat_pieces.compact_bar_gradient()))
    named["faderThumbHorizontal"] = raw("faderThumbHorizontal", png(flat_pieces.fader_cap(63, 74, True)))
    named["faderThumbVertical"] = raw("faderThumbVertical", png(flat_pieces.fader_cap(94, 38, False)))
    named["barStripHorizontal"] = raw("barStripHorizontal", png(flat_pieces.bar_strip(540, 14, True)))
    named["barStripVertical"] = raw("barStripVertical", png(flat_pieces.bar_strip(540, 14, False)))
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
    resources = list(ids.values()) + list(named.values())
    wanted = {"ResourceData.h", "ResourceTable.h", "ResourceTable.cpp"}
    for res in resources:
        write_if_changed(os.path.join(OUT_DIR, cpp_name(res.name)), array_source(res))
        wanted.add(cpp_name(res.name))
    for old in os.listdir(OUT_DIR):
        if old.startswith("Res_") and old not in wanted:
            os.remove(os.path.join(OUT_DIR, old))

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
            if img.width > 0 and img.width * 4 < img.height:   # a tall strip: show its first frames
                img = img.crop((0, 0, img.width, min(img.height, img.width * 6)))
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


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--no-render", action="store_true", help="reuse the renders in build-art/art")
    parser.add_argument("--standin", action="store_true", help="flat stand-ins instead of renders")
    args = parser.parse_args()
    if args.standin:
        standin_renders()
    elif not args.no_render:
        render_all()
    ids, named = build_resources()
    write_sources(ids, named)
    contact_sheet(ids, named)
    total = sum(len(r.stored) for r in list(ids.values()) + list(named.values()))
    for i in sorted(ids):
        print("%6d %-22s %8d stored %8d expanded" % (i, ids[i].name, len(ids[i].stored), ids[i].expanded_size))
    for n, r in named.items():
        print("%6s %-22s %8d stored %8d expanded" % ("-", n, len(r.stored), r.expanded_size))
    print("total stored bytes: %d" % total)


if __name__ == "__main__":
    main()
