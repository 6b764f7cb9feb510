#!/usr/bin/python3
"""Measures the cap height of every printed label of the pedal face in a picture: the face
picture itself (tools/art/blender/face_labels.py gives where each label sits) or a screenshot
with the face drawn at a known place and size.

A label's cap height is the height of the run of pixel rows, through the label's middle, that
hold ink at least half-way from the plate's tone to the ink's full tone.

    label_heights.py face.png                      # the 670 x 695 face picture
    label_heights.py shot.png --face X Y WIDTH     # the face drawn at (X, Y), WIDTH pixels wide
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


def luminance(image):
    rgba = np.asarray(image.convert("RGBA"), np.float64)
    lum = rgba[..., :3] @ np.array([0.299, 0.587, 0.114])
    return lum * rgba[..., 3] / 255.0


def cap_height(lum, label, x0, y0, k):
    """Height in picture pixels of the label whose face-pixel placement is mapped by (x0, y0, k)."""
    # The middle of the text only: a wider box would reach the printed border and the bezels.
    half_w = 0.25 * len(label.text) * label.size
    half_h = 0.62 * label.size
    left, right = int(np.floor(x0 + (label.x - half_w) * k)), int(np.ceil(x0 + (label.x + half_w) * k))
    top, bottom = int(np.floor(y0 + (label.y - half_h) * k)), int(np.ceil(y0 + (label.y + half_h) * k))
    box = lum[max(top, 0):bottom, max(left, 0):right]
    if box.size == 0:
        return 0
    plate, ink = np.percentile(box, 30), box.max()
    rows = box.max(axis=1) >= plate + 0.5 * (ink - plate)
    middle = int(round(y0 + label.y * k)) - max(top, 0)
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


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("picture")
    parser.add_argument("--face", nargs=3, type=float, metavar=("X", "Y", "WIDTH"),
                        help="where the face is drawn in the picture (default: the picture is the face)")
    args = parser.parse_args()
    lum = luminance(Image.open(args.picture))
    x0, y0, width = args.face or (0.0, 0.0, float(face_labels.W))
    k = width / face_labels.W
    failed = False
    for label in face_labels.labels():
        measured = cap_height(lum, label, x0, y0, k)
        at_100 = measured / k * face_labels.DRAWN_SCALE
        low = at_100 < label.min_cap
        failed |= low
        print("%-8s %5.1f px  (%4.1f px at 100 %%, needs %.0f)%s"
              % (label.text, measured, at_100, label.min_cap, "  TOO SMALL" if low else ""))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
