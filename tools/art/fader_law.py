"""The compact panel's fader law, for the artwork that has to stand where the program puts its
faders and meters: the plates' printed scales (blender/plate_labels.py, which the plate scene
reads inside Blender) and the panel preview (tools/make_art_resources.py). No Blender here.

A position p in [0, 1] stands for 20 ln p + 6 dB: p = 1 is +6 dB, exp(-0.3) is 0 dB and 0 is
silence. The program holds the same law in cvb::VolumeFaderParameter (the compact panel's faders
and meters follow it); the two must not drift apart, or the printed marks leave the fader cap
and the meter bars.
"""

import math

TOP_DB = 6.0   # the level at position 1


def position(db):
    """The position (0..1) of a level in dB; None stands for minus infinity (position 0)."""
    # Written as the program computes it, exp((dB - 6) * 0.05), so the marks fall on the same floats.
    return 0.0 if db is None else math.exp((db - TOP_DB) * 0.05)
