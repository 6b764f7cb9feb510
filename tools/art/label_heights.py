#!/usr/bin/python3
"""Measures the cap height of every printed label of the pedal face and of the rack plates in a
picture: the face or plate picture itself (tools/art/blender/face_labels.py and plate_labels.py
give where each label sits) or a screenshot with them drawn at a known place and size.

A label's cap height is the height of the run of pixel rows, through the label's middle, that
hold ink at least half-way from the plate's tone to the ink's full tone (for minus infinity, whose
sign is printed as tall as the digits, the sign's height).

    label_heights.py face.png                            # the 670 x 695 face picture
    label_heights.py plate.png --plate product           # a plate picture (default: the 2660 x 605 one)
    label_heights.py shot.png --face X Y WIDTH           # the face drawn at (X, Y), WIDTH pixels wide
    label_heights.py shot.png --plate product X Y WIDTH  # the plate drawn so, and the product's face on it
Prints each label with its height in the picture and at 100 %, and exits with 1 when a label
falls below the height it must keep at 100 %.
"""

import argparse
import os
import sys

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "blender"))
import face_labels  # noqa: E402
import plate_labels  # noqa: E402


class Placed:
    """A set of labels drawn in the picture: its pixel (0, 0) at (x0, y0), kx and ky picture pixels
    per pixel of the set across and down, and at_100 screen pixels per pixel of the set (upright)
    where the program draws it at 100 %."""

    def __init__(self, name, labels, x0, y0, kx, ky, at_100):
        self.name, self.labels = name, labels
        self.x0, self.y0, self.kx, self.ky, self.at_100 = x0, y0, kx, ky, at_100


def luminance(image):
    rgba = np.asarray(image.convert("RGBA"), np.float64)
    lum = rgba[..., :3] @ np.array([0.299, 0.587, 0.114])
    return lum * rgba[..., 3] / 255.0


def cap_height(lum, label, where):
    """Height in picture pixels of the label."""
    # The middle of the text only: a wider box would reach the printed border, the bezels and
    # the ticks beside the numbers.
    reach = {"CENTER": (0.25, 0.25), "LEFT": (0.0, 0.4), "RIGHT": (0.4, 0.0)}[label.align]
    half_h = 0.62 * label.size
    x0, y0, kx, ky = where.x0, where.y0, where.kx, where.ky
    left = int(np.floor(x0 + (label.x - reach[0] * len(label.text) * label.size) * kx))
    right = int(np.ceil(x0 + (label.x + reach[1] * len(label.text) * label.size) * kx))
    top, bottom = int(np.floor(y0 + (label.y - half_h) * ky)), int(np.ceil(y0 + (label.y + half_h) * ky))
    box = lum[max(top, 0):bottom, max(left, 0):right]
    if box.size == 0:
        return 0
    plate, ink = np.percentile(box, 30), box.max()
    rows = box.max(axis=1) >= plate + 0.5 * (ink - plate)
    middle = int(round(y0 + label.y * ky)) - max(top, 0)
    middle = min(max(middle, 0), len(rows) - 1)
    if not rows[middle]:
        hits = np.flatnonzero(rows)
        if hits.size == 0:
            return 0
        middle = hits[np.argmin(np.abs(hits - middle))]
    first, last = middle, middle
    while first > 0 and rows[first - 1]:
        first -= 1
    while last + 1 < len(rows) and rows[last + 1]:
        last += 1
    return last - first + 1


def face_at(x, y, width):
    k = width / face_labels.W
    return Placed("face", face_labels.labels(), x, y, k, k, face_labels.DRAWN_SCALE)


def placements(args, picture_size):
    """What the picture shows, from the command line."""
    if args.plate is None:
        return [face_at(*(args.face or (0.0, 0.0, float(face_labels.W))))]
    layout = args.plate[0]
    if layout not in plate_labels.LAYOUTS or len(args.plate) not in (1, 4):
        raise SystemExit("--plate takes product or default, and may add X Y WIDTH")
    plate = plate_labels.Plate(layout)
    if len(args.plate) == 1:
        if picture_size != (plate.w, plate.h):
            raise SystemExit("a %s plate picture is %d x %d" % (layout, plate.w, plate.h))
        return [Placed(layout + " plate", plate.labels(), 0.0, 0.0, 1.0, 1.0, plate.drawn_scale)]
    x, y, width = (float(v) for v in args.plate[1:])
    scale = width / plate.layout["area"][0]     # screen pixels per panel pixel in the picture
    out = [Placed(layout + " plate", plate.labels(), x, y, scale / plate.kx, scale / plate.ky, plate.drawn_scale)]
    face = plate.layout["face"]
    if face is not None and args.face is None:
        out.append(face_at(x + face[0] * scale, y + face[1] * scale, face[2] * scale))
    if args.face is not None:
        out.append(face_at(*args.face))
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("picture")
    parser.add_argument("--face", nargs=3, type=float, metavar=("X", "Y", "WIDTH"),
                        help="where the face is drawn in the picture (default: the picture is the face)")
    parser.add_argument("--plate", nargs="+", metavar="LAYOUT [X Y WIDTH]",
                        help="the picture is the plate of that layout, or shows it at (X, Y), WIDTH pixels wide")
    args = parser.parse_args()
    image = Image.open(args.picture)
    lum = luminance(image)
    failed = False
    for where in placements(args, image.size):
        print(where.name)
        for label in where.labels:
            measured = cap_height(lum, label, where)
            at_100 = measured / where.ky * where.at_100
            low = at_100 < label.min_cap
            failed |= low
            print("  %-24s %5.1f px  (%4.1f px at 100 %%, needs %.0f)%s"
                  % ((label.part + " " + label.text).strip(), measured, at_100, label.min_cap, "  TOO SMALL" if low else ""))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
