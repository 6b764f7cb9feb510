"""The Inter cuts the program embeds.

Regular, Bold and SemiBold are Debian's fonts-inter files as they are (CFF OpenType, which JUCE's
FreeType loader reads). The Tabular cut is derived from Regular: the ten digits (and the colon and
semicolon that travel with them in the font's own tabular feature) are mapped straight to the
tabular-figure glyphs, so numbers keep their width while they change without any shaping support.
"""

import os

from fontTools.ttLib import TTFont

INTER_DIR = "/usr/share/fonts/opentype/inter"
CUTS = {"Regular": "Inter-Regular.otf", "Bold": "Inter-Bold.otf", "SemiBold": "Inter-SemiBold.otf"}
OFL_SOURCE = "/usr/share/doc/fonts-inter/copyright"


def inter_bytes(cut):
    with open(os.path.join(INTER_DIR, CUTS[cut]), "rb") as f:
        return f.read()


def _tabular_mapping(font):
    gsub = font["GSUB"].table
    mapping = {}
    for record in gsub.FeatureList.FeatureRecord:
        if record.FeatureTag != "tnum":
            continue
        for index in record.Feature.LookupListIndex:
            for sub in gsub.LookupList.Lookup[index].SubTable:
                mapping.update(getattr(sub, "mapping", None) or {})
    return mapping


def make_tabular(out_path):
    # Keep the source's timestamps, so a rerun writes the same bytes.
    font = TTFont(os.path.join(INTER_DIR, CUTS["Regular"]), recalcTimestamp=False)
    mapping = _tabular_mapping(font)
    for table in font["cmap"].tables:
        if not table.isUnicode():
            continue
        for code in list(range(0x30, 0x3C)):
            name = table.cmap.get(code)
            if name in mapping:
                table.cmap[code] = mapping[name]
    advances = {font["hmtx"][font.getBestCmap()[c]][0] for c in range(0x30, 0x3A)}
    if len(advances) != 1:
        raise RuntimeError("tabular digits differ in advance: %r" % advances)

    names = font["name"]
    family, full, postscript = "Inter Tabular", "Inter Tabular Regular", "InterTabular-Regular"
    for record in list(names.names):
        if record.nameID in (1, 16):
            names.setName(family, record.nameID, record.platformID, record.platEncID, record.langID)
        elif record.nameID == 4:
            names.setName(full, 4, record.platformID, record.platEncID, record.langID)
        elif record.nameID == 6:
            names.setName(postscript, 6, record.platformID, record.platEncID, record.langID)
        elif record.nameID == 3:
            names.setName("Inter Tabular Regular (derived)", 3, record.platformID, record.platEncID, record.langID)
    font["CFF "].cff.fontNames = [postscript]
    font.save(out_path)
    return advances.pop()


def ofl_text():
    """The OFL text of Debian's copyright file, without its machine-readable framing."""
    with open(OFL_SOURCE, encoding="utf-8") as f:
        lines = f.read().splitlines()
    start = next(i for i, line in enumerate(lines) if line.strip() == "License: OFL-1.1")
    body = []
    for line in lines[start + 1 :]:
        if line and not line.startswith(" "):
            break
        text = line[1:] if line.startswith(" ") else line
        body.append("" if text == "." else text)
    header = [
        "The Inter typeface (Regular, Bold, SemiBold and the derived \"Inter Tabular\" cut)",
        "Copyright 2016-2022 The Inter Project Authors",
        "",
        "This Font Software is licensed under the SIL Open Font License, Version 1.1.",
        "",
    ]
    return "\n".join(header + body).rstrip() + "\n"
