#!/usr/bin/env python3
"""Generates the presets embedded in the program.

Writes, under resources/:
  DefaultPreset.xml        the factory "Default" preset document (resource 1)
  FallbackPreset.xml       the preset used when the product supplies no factory presets
  PresetResources.h/.cpp   the default preset zlib-compressed with its expanded length,
                           and the fallback preset as a CVPB blob

The documents are written the way JUCE's XmlElement writer lays out a document with its
default options (header, blank line, two-space indents, attributes wrapped after 60
characters, "\\r\\n" line ends), so that reading one back and writing it again in the
program gives the same bytes.

Run through tools/make_resources.sh, which also generates the artwork.
"""

import os
import struct
import sys
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT_DIR = os.path.join(ROOT, "resources")

NEWLINE = "\r\n"
LINE_WRAP = 60
PRODUCT = "Corvane-MudHowl"

INPUT_UID = "33B2FF10-84EF-4858-93A2-84F33E90DE3C"
OUTPUT_UID = "647C342B-348E-4BD1-830C-424DE2A9F6E3"


class Element:
    def __init__(self, tag, attributes=None, children=None):
        self.tag = tag
        self.attributes = list(attributes or [])
        self.children = list(children or [])


def escape_attribute(text):
    out = []
    for ch in text:
        code = ord(ch)
        if ch == "&":
            out.append("&amp;")
        elif ch == '"':
            out.append("&quot;")
        elif ch == ">":
            out.append("&gt;")
        elif ch == "<":
            out.append("&lt;")
        elif code < 32 or code == 127:
            out.append("&#%d;" % code)
        else:
            out.append(ch)
    return "".join(out)


def write_element(element, indent, out):
    out.append(" " * indent)
    out.append("<" + element.tag)
    attribute_indent = indent + len(element.tag) + 1
    line_length = 0
    for name, value in element.attributes:
        if line_length > LINE_WRAP:
            out.append(NEWLINE)
            out.append(" " * attribute_indent)
            line_length = 0
        text = ' %s="%s"' % (name, escape_attribute(value))
        out.append(text)
        line_length += len(text.encode("utf-8"))
    if element.children:
        out.append(">")
        for child in element.children:
            out.append(NEWLINE)
            write_element(child, indent + 2, out)
        out.append(NEWLINE)
        out.append(" " * indent)
        out.append("</%s>" % element.tag)
    else:
        out.append("/>")


def document_text(root):
    out = ['<?xml version="1.0" encoding="UTF-8"?>', NEWLINE, NEWLINE]
    write_element(root, 0, out)
    out.append(NEWLINE)
    return "".join(out)


def effect(uid, inst, name, position, params, circuit_elements, connection):
    """One "effect" element of a chain state: its parameter state, then (when the effect
    has a fixed circuit) its component values, then its port 0 connection (None: no port)."""
    x_pos, y_pos = position
    state = Element(
        "Parameters",
        [("x_pos", x_pos), ("y_pos", y_pos)],
        [Element("PARAM", [("id", pid), ("value", value)]) for pid, value in params],
    )
    children = [state]
    if circuit_elements:
        children.append(Element("circuit_elements", circuit_elements))
    if connection is not None:
        children.append(Element("port_0", [("connection_0", str(connection)), ("connection_end_0", "0")]))
    return Element("effect", [("uid", uid), ("inst", str(inst)), ("name", name)], children)


def preset(uid, name, vendor, version, chain):
    return Element(
        "Preset",
        [("uid", uid), ("name", name), ("plugin", PRODUCT), ("vendor", vendor),
         ("category", ""), ("version", version)],
        [chain, Element("extra_info")],
    )


def default_preset():
    # Effects in the file's own order; each port_0 names the next effect of the signal
    # path by its position in this list (-1: the output node).
    effects = [
        effect("FAD8DF73-921A-405F-94F7-495C48440AA5", 0, "Muff Tone", ("700.0", "100.0"),
               [("mids", "0.7567998766899109"), ("on_off", "1.0"), ("tone", "0.5"), ("type", "10.0")],
               [("R5", "7700.0"), ("R_mids", "28600.0"), ("R8", "39000.0"), ("R_tone", "100000.0"),
                ("C8", "9.99999993922529e-9"), ("C9", "3.999999886872274e-9")],
               6),
        effect("B7EDE606-ED59-4076-AC78-7E1CFE0A36B8", 2, "Muff 1Stage", ("400.0", "100.0"),
               [("clip1", "-0.4264152050018311"), ("clip2", "0.53962242603302"),
                ("harmonics", "0.4679244458675385"), ("high_q", "1.0"), ("level", "0.920754611492157"),
                ("on_off", "1.0"), ("smoothing", "0.690565824508667"), ("sustain", "0.6314285397529602")],
               None, 3),
        effect("2F2F0F1E-D5FF-473D-8B7C-C5D0E251879D", 0, "Tube Screamer", ("300.0", "100.0"),
               [("diode", "2.0"), ("gain", "0.4895999431610107"), ("num_diodes", "3.0"), ("on_off", "1.0")],
               [("R4", "4700.0"), ("R5", "10000.0"), ("C2", "9.999999974752427e-7"),
                ("C3", "4.700000033608376e-8"), ("C4", "5.099999936253319e-11")],
               1),
        effect("B7EDE606-ED59-4076-AC78-7E1CFE0A36B8", 0, "Muff 1Stage", ("500.0", "100.0"),
               [("clip1", "-0.6679250001907349"), ("clip2", "-0.6679250001907349"),
                ("harmonics", "0.8452830910682678"), ("high_q", "1.0"), ("level", "0.7698113918304443"),
                ("on_off", "1.0"), ("smoothing", "0.5698109865188599"), ("sustain", "0.6685712337493896")],
               None, 4),
        effect("B3611F91-7CE6-484D-A065-B1A6A030CDF4", 0, "Muff Drive", ("600.0", "100.0"),
               [("harmonics", "0.6354621052742004"), ("high_q", "0.0"), ("level", "0.596624493598938"),
                ("n_stages", "1.0"), ("on_off", "1.0"), ("smoothing", "-1.0"), ("sustain", "0.5")],
               None, 0),
        effect("6C6B0EC9-D800-4BDB-9C8B-E0EEE37740D9", 0, "NoiseGate", ("200.0", "100.0"),
               [("attack", "1.813662052154541"), ("hold", "599.4327392578125"), ("makeup", "0.0"),
                ("on_off", "1.0"), ("release", "371.2424011230469"), ("thresh", "-60.0")],
               None, 2),
        effect("2014CA72-561A-4B6C-8063-1AE49A46906F", 0, "Clean Gain", ("800.0", "100.0"),
               [("extend", "0.0"), ("gain", "-18.0"), ("gain_extended", "0.0"), ("invert", "0.0"),
                ("on_off", "1.0")],
               None, 7),
        effect("2014CA72-561A-4B6C-8063-1AE49A46906F", 1, "Clean Gain", ("900.0", "100.0"),
               [("extend", "0.0"), ("gain", "0.0"), ("gain_extended", "0.0"), ("invert", "0.0"),
                ("on_off", "1.0")],
               None, -1),
        effect(INPUT_UID, -1, "Input", ("100.0", "100.0"),
               [("on_off", "1.0"), ("test_noise", "0.0")], None, 5),
        effect(OUTPUT_UID, -1, "Output", ("1000.0", "100.0"), [("on_off", "1.0")], None, None),
    ]
    chain = Element("effect_chain", [("state_version", "1.0.7")], effects)
    return preset("{3267D62F-8A51-C4B9-9491-3EC34A1D5FC5}", "Default", "Corvane", "1.0.7", chain)


def fallback_preset():
    effects = [
        effect(INPUT_UID, -1, "Input", ("100.0", "100.0"), [("on_off", "1.0"), ("test_noise", "0.0")], None, -1),
        effect(OUTPUT_UID, -1, "Output", ("300.0", "100.0"), [("on_off", "1.0")], None, None),
    ]
    chain = Element("effect_chain", [("state_version", "1.0.5")], effects)
    return preset("{5C1A7E02-93B4-4F6D-A8E1-0B7D2C64F319}", "Default", "Corvane", "1.0.0", chain)


def cvpb_blob(text_bytes):
    # Same container as the program's preset files: magic, u16 version 1, u32 text size,
    # then a zlib stream made at level 5 with a 15-bit window and memory level 8.
    compressor = zlib.compressobj(5, zlib.DEFLATED, 15, 8, zlib.Z_DEFAULT_STRATEGY)
    data = compressor.compress(text_bytes) + compressor.flush()
    return b"CVPB" + struct.pack("<HI", 1, len(text_bytes)) + data


def c_array(data):
    lines = []
    for start in range(0, len(data), 16):
        lines.append("    " + ", ".join("0x%02x" % b for b in data[start:start + 16]) + ",")
    return "\n".join(lines)


HEADER = """// Generated by tools/make_preset_resources.py: do not edit, run the script instead.
#pragma once

#include <cstddef>

namespace mudhowl::resources
{{

/** The factory "Default" preset document (resources/DefaultPreset.xml) as a zlib stream. */
extern const unsigned char defaultPresetZlib[];
constexpr std::size_t defaultPresetZlibSize = {zsize};

/** Byte length of the document once inflated. */
constexpr std::size_t defaultPresetExpandedSize = {xsize};

/** A CVPB blob of resources/FallbackPreset.xml: the input node straight to the output node. */
extern const unsigned char fallbackPresetBlob[];
constexpr std::size_t fallbackPresetBlobSize = {bsize};

}} // namespace mudhowl::resources
"""

SOURCE = """// Generated by tools/make_preset_resources.py: do not edit, run the script instead.
#include "resources/PresetResources.h"

namespace mudhowl::resources
{{

const unsigned char defaultPresetZlib[] = {{
{zdata}
}};

const unsigned char fallbackPresetBlob[] = {{
{bdata}
}};

static_assert (sizeof (defaultPresetZlib) == defaultPresetZlibSize);
static_assert (sizeof (fallbackPresetBlob) == fallbackPresetBlobSize);

}} // namespace mudhowl::resources
"""


def write_bytes(name, data):
    with open(os.path.join(OUT_DIR, name), "wb") as f:
        f.write(data)


def main():
    os.makedirs(OUT_DIR, exist_ok=True)

    default_text = document_text(default_preset()).encode("utf-8")
    fallback_text = document_text(fallback_preset()).encode("utf-8")

    default_zlib = zlib.compress(default_text, 9)
    assert zlib.decompress(default_zlib) == default_text
    blob = cvpb_blob(fallback_text)

    write_bytes("DefaultPreset.xml", default_text)
    write_bytes("FallbackPreset.xml", fallback_text)
    write_bytes("PresetResources.h", HEADER.format(zsize=len(default_zlib), xsize=len(default_text),
                                                    bsize=len(blob)).encode("utf-8"))
    write_bytes("PresetResources.cpp", SOURCE.format(zdata=c_array(default_zlib),
                                                      bdata=c_array(blob)).encode("utf-8"))

    print("default preset: %d bytes, %d stored" % (len(default_text), len(default_zlib)))
    print("fallback preset: %d bytes, blob %d bytes" % (len(fallback_text), len(blob)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
