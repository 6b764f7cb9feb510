"""The SVG icons, written by hand.

Icons that the program recolours (the close button, the input-muted indicator, the collapse and
expand icons) are drawn in pure black (#000000) on transparency: JUCE's replaceColour swaps exactly
that colour for the button's state colours. The others carry their own colours.
"""

import math

OLIVE, OLIVE_DARK, CREAM, AMBER, RED = "#4b4a2c", "#2e2c1a", "#efe6cc", "#f2a93b", "#c8341f"

HEAD = '<svg xmlns="http://www.w3.org/2000/svg" version="1.1" width="%s" height="%s" viewBox="0 0 %s %s">\n'


def svg(width, height, body, view=None):
    vw, vh = view if view else (width, height)
    return (HEAD % (width, height, vw, vh) + body + "</svg>\n").encode("ascii")


def minimal(size=24):
    """A valid, empty icon for ids the program never asks for."""
    return svg(size, size, "")


def update_logo():
    """The product badge of the new-version dialog, 512 x 512."""
    wave = []
    for i in range(9):
        x = 136 + i * 30
        y = 256 + (-58 if i % 2 == 0 else 58)
        wave.append("%d,%d" % (x, y))
    body = (
        '  <circle cx="256" cy="256" r="246" fill="%s"/>\n' % OLIVE_DARK
        + '  <circle cx="256" cy="256" r="222" fill="%s"/>\n' % OLIVE
        + '  <circle cx="256" cy="256" r="200" fill="none" stroke="%s" stroke-width="10"/>\n' % CREAM
        + '  <path d="M 96 256 L 136 256 L 136 198 L 196 198 L 196 314 L 256 314 L 256 198 L 316 198 '
        'L 316 314 L 376 314 L 376 256 L 416 256" fill="none" stroke="%s" stroke-width="22" '
        'stroke-linejoin="round" stroke-linecap="round"/>\n' % CREAM
        + '  <circle cx="256" cy="392" r="22" fill="%s"/>\n' % AMBER
        + '  <circle cx="256" cy="392" r="22" fill="none" stroke="%s" stroke-width="6"/>\n' % CREAM
    )
    return svg(512, 512, body)


def collapse_icon():
    """Two chevrons pointing at each other: fold the panel away (1024 x 1024, black)."""
    body = (
        '  <path d="M 272 232 L 512 432 L 752 232" fill="none" stroke="#000000" stroke-width="96" '
        'stroke-linecap="round" stroke-linejoin="round"/>\n'
        '  <path d="M 272 792 L 512 592 L 752 792" fill="none" stroke="#000000" stroke-width="96" '
        'stroke-linecap="round" stroke-linejoin="round"/>\n'
    )
    return svg(1024, 1024, body)


def expand_icon():
    """Two chevrons pointing apart: unfold the panel (1024 x 1024, black)."""
    body = (
        '  <path d="M 272 432 L 512 232 L 752 432" fill="none" stroke="#000000" stroke-width="96" '
        'stroke-linecap="round" stroke-linejoin="round"/>\n'
        '  <path d="M 272 592 L 512 792 L 752 592" fill="none" stroke="#000000" stroke-width="96" '
        'stroke-linecap="round" stroke-linejoin="round"/>\n'
    )
    return svg(1024, 1024, body)


def grip_icon():
    """Six dots of a drag grip, light, for a dark header drawn at half opacity (580 x 580)."""
    dots = "".join(
        '  <circle cx="%d" cy="%d" r="52" fill="#e8e8e8"/>\n' % (x, y)
        for x in (210, 370) for y in (130, 290, 450)
    )
    return svg(580, 580, dots)


def close_icon():
    body = (
        '  <path d="M 136 136 L 376 376 M 376 136 L 136 376" fill="none" stroke="#000000" '
        'stroke-width="56" stroke-linecap="round"/>\n'
    )
    return svg(512, 512, body)


def input_muted_icon():
    """A microphone struck through (view box 100 x 100, black)."""
    body = (
        '  <rect x="38" y="12" width="24" height="44" rx="12" ry="12" fill="#000000"/>\n'
        '  <path d="M 26 46 C 26 60 36 70 50 70 C 64 70 74 60 74 46 M 50 70 L 50 84 M 36 86 L 64 86" '
        'fill="none" stroke="#000000" stroke-width="7" stroke-linecap="round"/>\n'
        '  <path d="M 16 14 L 84 86" fill="none" stroke="#000000" stroke-width="8" stroke-linecap="round"/>\n'
    )
    return svg(100, 100, body, view=(100, 100))


def _holly_leaf(cx, cy, angle, length, colour):
    """A holly leaf with five points on each side, as one closed path around (cx, cy)."""
    pts = []
    n = 5
    for side in (1, -1):
        rng = range(n + 1) if side == 1 else range(n, -1, -1)
        for i in rng:
            t = i / float(n)
            along = -length / 2 + t * length
            width = math.sin(math.pi * t) * length * 0.26
            spike = 1.25 if (i % 2 == 1) else 0.78
            pts.append((along, side * width * (spike if 0 < i < n else 1.0)))
    a = math.radians(angle)
    ca, sa = math.cos(a), math.sin(a)
    coords = ["%.2f %.2f" % (cx + x * ca - y * sa, cy + x * sa + y * ca) for x, y in pts]
    return '  <path d="M %s Z" fill="%s" stroke="#1d4a24" stroke-width="2" stroke-linejoin="round"/>\n' % (
        " L ".join(coords), colour)


def winter_decoration():
    """A holly sprig with berries (view box 204.22 x 205.01)."""
    body = (
        _holly_leaf(78, 118, -35, 118, "#2f7a3a")
        + _holly_leaf(128, 120, 35, 112, "#3a8c45")
        + _holly_leaf(102, 80, -92, 96, "#2a6d34")
        + "".join('  <circle cx="%s" cy="%s" r="15" fill="#c4222b" stroke="#7a1016" stroke-width="2"/>\n'
                  '  <circle cx="%s" cy="%s" r="4.5" fill="#f6b0a8"/>\n' % (x, y, x - 5, y - 5)
                  for x, y in ((92, 122), (116, 128), (104, 104)))
    )
    return svg("204.22", "205.01", body, view=("204.22", "205.01"))


def autumn_decoration():
    """A pumpkin (512 x 512)."""
    body = (
        '  <path d="M 250 120 C 246 90 262 60 296 48 L 306 70 C 284 80 276 100 280 124 Z" '
        'fill="#5b4a1f"/>\n'
        '  <path d="M 282 96 C 320 70 372 78 392 104 C 350 110 318 112 282 110 Z" fill="#4f7d2c"/>\n'
        '  <ellipse cx="160" cy="300" rx="112" ry="170" fill="#d8691e"/>\n'
        '  <ellipse cx="352" cy="300" rx="112" ry="170" fill="#d8691e"/>\n'
        '  <ellipse cx="256" cy="300" rx="118" ry="182" fill="#ec8226"/>\n'
        '  <path d="M 256 124 C 228 200 228 400 256 480 M 160 134 C 120 220 130 400 168 466 '
        'M 352 134 C 392 220 382 400 344 466" fill="none" stroke="#b8561a" stroke-width="8"/>\n'
    )
    return svg(512, 512, body)
