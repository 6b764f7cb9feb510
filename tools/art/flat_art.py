"""Flat artwork drawn with PIL: fader thumbs and caps, bar strips and gradients, the meter overlay,
the bypass picture, the emblem and the promotion banners.

Everything is drawn at four times its size and reduced with a Lanczos filter, so edges are smooth.
Random texture uses fixed seeds, so a rerun gives the same pixels.
"""

import math

import numpy as np
from PIL import Image, ImageDraw, ImageFilter, ImageFont

SS = 4  # supersampling factor

INTER = "/usr/share/fonts/opentype/inter/Inter-%s.otf"

# The product's palette, shared with the rendered pieces.
OLIVE = (75, 74, 44)
OLIVE_DARK = (46, 44, 26)
MUD = (92, 74, 48)
CREAM = (239, 230, 204)
AMBER = (242, 169, 59)
NEAR_BLACK = (22, 21, 19)


def font(weight, size):
    return ImageFont.truetype(INTER % weight, int(round(size)))


def reduce(img, size):
    return img.resize(size, Image.LANCZOS)


def lerp(a, b, t):
    return tuple(int(round(x + (y - x) * t)) for x, y in zip(a, b))


def gradient_stops(stops, t):
    for (t0, c0), (t1, c1) in zip(stops, stops[1:]):
        if t <= t1:
            return lerp(c0, c1, 0 if t1 == t0 else (t - t0) / (t1 - t0))
    return stops[-1][1]


# ---------------------------------------------------------------------------------------------
# Fader thumbs and caps


def fader_cap(width, height, line_vertical, shadow=True):
    """A dark fader cap on transparency: near-black body with a soft sheen, a cream centre line
    and a soft drop shadow in the alpha."""
    W, H = width * SS, height * SS
    pad = int(min(W, H) * 0.1)
    body = Image.new("L", (W, H), 0)
    d = ImageDraw.Draw(body)
    box = (pad, pad, W - pad, H - pad)   # symmetric: the centre line marks the fader position
    radius = min(W, H) * 0.12
    d.rounded_rectangle(box, radius=radius, fill=255)

    shadow_mask = Image.new("L", (W, H), 0)
    ImageDraw.Draw(shadow_mask).rounded_rectangle(
        (box[0] + pad * 0.1, box[1] + pad * 0.4, box[2] + pad * 0.1, box[3] + pad * 0.4), radius=radius, fill=170)
    shadow_mask = shadow_mask.filter(ImageFilter.GaussianBlur(pad * 0.45))

    # Body shading: lighter along the top edge, ridged across the grip.
    yy, xx = np.mgrid[0:H, 0:W].astype(np.float32)
    along = (yy - box[1]) / max(box[3] - box[1], 1) if line_vertical else (xx - box[0]) / max(box[2] - box[0], 1)
    across = (xx - box[0]) / max(box[2] - box[0], 1) if line_vertical else (yy - box[1]) / max(box[3] - box[1], 1)
    base = 30 + 26 * np.clip(1.0 - (yy - box[1]) / max(box[3] - box[1], 1), 0, 1) ** 2
    ridges = 6 * np.cos(along * math.pi * 9) * (np.abs(across - 0.5) > 0.12)
    shade = np.clip(base + ridges, 0, 255)
    rgb = np.stack([shade * 1.0, shade * 0.97, shade * 0.9], axis=-1)

    # A bevel highlight just inside the outline.
    inner = body.filter(ImageFilter.GaussianBlur(pad * 0.25))
    edge = (np.asarray(body, np.float32) - np.asarray(inner, np.float32)).clip(0, 255) / 255.0
    rgb += edge[..., None] * 70

    # The cream centre line.
    line = Image.new("L", (W, H), 0)
    ld = ImageDraw.Draw(line)
    thickness = max(min(W, H) * 0.05, SS * 1.2)
    if line_vertical:
        cx = (box[0] + box[2]) / 2
        ld.rectangle((cx - thickness / 2, box[1] + pad * 0.3, cx + thickness / 2, box[3] - pad * 0.3), fill=255)
    else:
        cy = (box[1] + box[3]) / 2
        ld.rectangle((box[0] + pad * 0.3, cy - thickness / 2, box[2] - pad * 0.3, cy + thickness / 2), fill=255)
    lm = np.asarray(line, np.float32)[..., None] / 255.0
    rgb = rgb * (1 - lm) + np.array(CREAM, np.float32) * lm

    body_a = np.asarray(body, np.float32) / 255.0
    shadow_a = np.asarray(shadow_mask, np.float32) / 255.0 if shadow else np.zeros_like(body_a)
    alpha = body_a + shadow_a * (1 - body_a)
    colour = np.where(alpha[..., None] > 0, rgb * body_a[..., None] / np.maximum(alpha[..., None], 1e-6), 0)
    out = np.dstack([np.clip(colour, 0, 255), np.clip(alpha * 255, 0, 255)]).astype(np.uint8)
    return reduce(Image.fromarray(out, "RGBA"), (width, height))


def bar_strip(length, thickness, horizontal):
    """The status-bar meter strip: dark green, olive, amber along the length; lighter toward the
    top (horizontal) or left (vertical) edge, darker toward the other."""
    low, mid, high, high_light = (66, 106, 2), (112, 155, 12), (225, 183, 54), (250, 204, 59)
    img = np.zeros((thickness, length, 3), np.float32)
    for i in range(length):
        t = i / (length - 1)
        centre = np.array(gradient_stops([(0, low), (0.5, mid), (1, high)], t), np.float32)
        light = centre + (np.array(high_light, np.float32) - np.array(high, np.float32)) * t + (1 - t) * 22
        light = np.minimum(light, 255)
        dark = centre * 0.72
        for j in range(thickness):
            a = j / (thickness - 1) * 2 - 1          # -1 at the lit edge, +1 at the dark edge
            img[j, i] = centre + (light - centre) * max(-a, 0) + (dark - centre) * max(a, 0)
    out = Image.fromarray(np.clip(img + 0.5, 0, 255).astype(np.uint8), "RGB")
    if not horizontal:
        out = out.transpose(Image.ROTATE_90)          # high end at the top, lit edge at the left
    return out


def compact_bar_gradient():
    """The compact meter's bar colours: yellow at the top, through green, to dark green below."""
    h, w = 540, 14
    stops = [(0, (255, 214, 46)), (0.12, (236, 200, 40)), (0.28, (150, 196, 44)), (0.6, (64, 160, 52)),
             (1.0, (22, 86, 30))]
    img = np.zeros((h, w, 3), np.float32)
    for y in range(h):
        c = np.array(gradient_stops(stops, y / (h - 1)), np.float32)
        for x in range(w):
            a = x / (w - 1)
            img[y, x] = c * (1.08 - 0.22 * abs(a - 0.35))
    return Image.fromarray(np.clip(img, 0, 255).astype(np.uint8), "RGB")


def meter_overlay():
    """Glass over the compact meter: a dark bezel, LED segment gaps across both bars and a soft
    reflection; transparent where the bars show."""
    w, h = 68, 371
    W, H = w * SS, h * SS
    img = Image.new("RGBA", (W, H), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    segments = 46
    top, bottom = 2 * SS, H - 2 * SS
    for i in range(1, segments):
        y = top + (bottom - top) * i / segments
        d.rectangle((0, y - SS * 0.55, W, y + SS * 0.55), fill=(10, 10, 9, 150))
    # Gap between the two bars.
    d.rectangle((W / 2 - SS * 1.6, 0, W / 2 + SS * 1.6, H), fill=(14, 14, 12, 210))
    # Bezel.
    d.rectangle((0, 0, W - 1, H - 1), outline=(8, 8, 7, 255), width=int(SS * 2.2))
    d.rectangle((SS * 2.2, SS * 2.2, W - SS * 2.2, H - SS * 2.2), outline=(70, 66, 56, 120), width=SS)
    # Reflection: a soft diagonal band.
    glare = Image.new("L", (W, H), 0)
    gd = ImageDraw.Draw(glare)
    gd.polygon([(0, H * 0.04), (W * 0.45, 0), (W * 0.45, H * 0.25), (0, H * 0.45)], fill=34)
    glare = glare.filter(ImageFilter.GaussianBlur(SS * 6))
    white = Image.new("RGBA", (W, H), (255, 255, 255, 0))
    white.putalpha(glare)
    img = Image.alpha_composite(img, white)
    return reduce(img, (w, h))


def bypass_picture():
    """Two halves of 106 x 55: the plate with BYPASS, and the same plate lit red."""
    w, h = 106, 55
    out = Image.new("RGBA", (w, h * 2), (0, 0, 0, 0))
    for half, lit in ((0, False), (1, True)):
        W, H = w * SS, h * SS
        img = Image.new("RGBA", (W, H), (0, 0, 0, 0))
        d = ImageDraw.Draw(img)
        top = (176, 58, 40) if lit else (92, 88, 80)
        bottom = (112, 24, 16) if lit else (52, 50, 46)
        mask = Image.new("L", (W, H), 0)
        ImageDraw.Draw(mask).rounded_rectangle((SS * 2, SS * 2, W - SS * 2, H - SS * 3), radius=SS * 6, fill=255)
        grad = Image.new("RGBA", (W, H))
        gd = ImageDraw.Draw(grad)
        for y in range(H):
            gd.line((0, y, W, y), fill=lerp(top, bottom, y / H) + (255,))
        img.paste(grad, (0, 0), mask)
        d.rounded_rectangle((SS * 2, SS * 2, W - SS * 2, H - SS * 3), radius=SS * 6, outline=(20, 18, 16, 255), width=SS * 2)
        text_colour = (255, 226, 200, 255) if lit else (214, 206, 186, 255)
        if lit:
            glow = Image.new("RGBA", (W, H), (0, 0, 0, 0))
            ImageDraw.Draw(glow).text((W / 2, H / 2 - SS), "BYPASS", font=font("Bold", 17 * SS), fill=(255, 120, 80, 200), anchor="mm")
            img = Image.alpha_composite(img, glow.filter(ImageFilter.GaussianBlur(SS * 3)))
            d = ImageDraw.Draw(img)
        d.text((W / 2, H / 2 - SS), "BYPASS", font=font("Bold", 17 * SS), fill=text_colour, anchor="mm")
        out.paste(reduce(img, (w, h)), (0, half * h))
    return out


# ---------------------------------------------------------------------------------------------
# Emblem


def _arc_text(img, text, centre, radius, start_deg, fnt, fill, clockwise=True, spacing=1.0):
    """Sets text along a circle, each letter rotated to stand on the arc."""
    widths = [fnt.getlength(ch) for ch in text]
    total = sum(widths) * spacing
    angle = start_deg - math.degrees(total / radius) / 2 * (1 if clockwise else -1)
    for ch, wch in zip(text, widths):
        step = math.degrees(wch * spacing / radius)
        mid = angle + (step / 2 if clockwise else -step / 2)
        size = int(fnt.size * 2)
        tile = Image.new("RGBA", (size, size), (0, 0, 0, 0))
        ImageDraw.Draw(tile).text((size / 2, size / 2), ch, font=fnt, fill=fill, anchor="mm")
        rot = -(mid + 90) if clockwise else -(mid - 90)
        tile = tile.rotate(rot, resample=Image.BICUBIC)
        a = math.radians(mid)
        x = centre[0] + radius * math.cos(a) - size / 2
        y = centre[1] + radius * math.sin(a) - size / 2
        img.alpha_composite(tile, (int(round(x)), int(round(y))))
        angle += step if clockwise else -step


def emblem(size=512):
    S = size * SS
    c = S / 2
    yy, xx = np.mgrid[0:S, 0:S].astype(np.float32)
    r = np.hypot(xx - c, yy - c) / c
    # Enamel disc with a light from the upper left.
    light = np.clip(0.75 - ((xx - c * 0.6) ** 2 + (yy - c * 0.55) ** 2) ** 0.5 / S * 0.9, 0, 1)
    base = np.array(OLIVE, np.float32)[None, None, :] * (0.72 + 0.5 * light[..., None])
    rng = np.random.default_rng(12)
    grain = rng.normal(0, 3.0, (S // 4, S // 4)).astype(np.float32)
    grain = np.asarray(Image.fromarray(grain).resize((S, S), Image.BICUBIC))
    base += grain[..., None]
    # Chrome rim.
    rim = (r > 0.905) & (r <= 0.985)
    rim_shade = 150 + 90 * np.cos((np.arctan2(yy - c, xx - c) + 2.3)) * 0.8
    base[rim] = np.stack([rim_shade, rim_shade * 0.97, rim_shade * 0.9], -1)[rim]
    outer = (r > 0.985) & (r <= 1.0)
    base[outer] = (28, 27, 22)
    alpha = np.clip((1.0 - r) * c / 1.2, 0, 1)
    img = Image.fromarray(np.dstack([np.clip(base, 0, 255), alpha * 255]).astype(np.uint8), "RGBA")
    d = ImageDraw.Draw(img)
    # Cream inner ring and lettering.
    ring_r = 0.66 * c
    d.ellipse((c - ring_r, c - ring_r, c + ring_r, c + ring_r), outline=CREAM + (255,), width=int(S * 0.012))
    ring2 = 0.885 * c
    d.ellipse((c - ring2, c - ring2, c + ring2, c + ring2), outline=CREAM + (255,), width=int(S * 0.006))
    _arc_text(img, "MUDHOWL", (c, c), 0.775 * c, -90, font("Bold", S * 0.105), CREAM + (255,), True, 1.12)
    _arc_text(img, "CORVANE", (c, c), 0.775 * c, 90, font("SemiBold", S * 0.07), CREAM + (255,), False, 1.25)
    for ang in (180, 0):
        a = math.radians(ang)
        px, py = c + 0.775 * c * math.cos(a), c + 0.775 * c * math.sin(a)
        d.ellipse((px - S * 0.012, py - S * 0.012, px + S * 0.012, py + S * 0.012), fill=AMBER + (255,))
    # The fuzz wave: a clipped square wave across the centre, and the amber jewel below.
    pts = [(-0.5, 0), (-0.36, 0), (-0.36, -0.2), (-0.18, -0.2), (-0.18, 0.2), (0.0, 0.2), (0.0, -0.2),
           (0.18, -0.2), (0.18, 0.2), (0.36, 0.2), (0.36, 0), (0.5, 0)]
    pts = [(c + x * c, c - 0.06 * c + y * c) for x, y in pts]
    d.line(pts, fill=CREAM + (255,), width=int(S * 0.034), joint="curve")
    for p in (pts[0], pts[-1]):
        rr = S * 0.017
        d.ellipse((p[0] - rr, p[1] - rr, p[0] + rr, p[1] + rr), fill=CREAM + (255,))
    jr = 0.085 * c
    jy = c + 0.4 * c
    d.ellipse((c - jr * 1.3, jy - jr * 1.3, c + jr * 1.3, jy + jr * 1.3), fill=(200, 196, 186, 255))
    d.ellipse((c - jr, jy - jr, c + jr, jy + jr), fill=(196, 110, 22, 255))
    d.ellipse((c - jr * 0.55, jy - jr * 0.75, c + jr * 0.1, jy - jr * 0.15), fill=(255, 214, 140, 255))
    return reduce(img, (size, size))


# ---------------------------------------------------------------------------------------------
# Promotion banners

BANNERS = {
    64040: ("MudHowl", "A fuzz that growls back.", "Three knobs, one howl."),
    64039: ("Volume  \u00b7  Tone  \u00b7  Sustain", "Dial in the mud, keep the bite.", ""),
    64038: ("Preset exchange", "Share your MudHowl tones with other players.", ""),
    64037: ("Tone recipes", "Doom, garage, shoegaze: settings to start from.", ""),
    64034: ("Join the Corvane community", "Questions, clips and tips from players.", ""),
    64036: ("Corvane newsletter", "New pedals and updates, a few times a year.", ""),
    64035: ("Made by Corvane", "Pedals and plug-ins for guitarists.", ""),
}
PALETTE_BANNERS = {64037, 64038, 64039, 64040}


def _knob_motif(d, cx, cy, r, angle_deg):
    d.ellipse((cx - r * 1.25, cy - r * 1.25, cx + r * 1.25, cy + r * 1.25), outline=CREAM + (150,), width=max(2, int(r * 0.06)))
    d.ellipse((cx - r, cy - r, cx + r, cy + r), fill=(18, 17, 15, 255))
    d.ellipse((cx - r * 0.82, cy - r * 0.82, cx + r * 0.82, cy + r * 0.82), fill=(34, 33, 30, 255))
    a = math.radians(angle_deg - 90)
    d.line((cx + r * 0.2 * math.cos(a), cy + r * 0.2 * math.sin(a), cx + r * 0.78 * math.cos(a), cy + r * 0.78 * math.sin(a)),
           fill=CREAM + (255,), width=max(2, int(r * 0.12)))
    for i in range(11):
        t = math.radians(-150 + i * 30 - 90)
        d.line((cx + r * 1.38 * math.cos(t), cy + r * 1.38 * math.sin(t), cx + r * 1.55 * math.cos(t), cy + r * 1.55 * math.sin(t)),
               fill=CREAM + (200,), width=max(2, int(r * 0.05)))


def banner(res_id):
    w, h = 728, 90
    W, H = w * SS, h * SS
    title, line1, line2 = BANNERS[res_id]
    seed = res_id - 64000
    rng = np.random.default_rng(seed)
    yy, xx = np.mgrid[0:H, 0:W].astype(np.float32)
    hue = [(OLIVE, MUD), (MUD, OLIVE_DARK), (OLIVE_DARK, OLIVE), (MUD, OLIVE)][seed % 4]
    t = np.clip(xx / W * 0.8 + yy / H * 0.2, 0, 1)[..., None]
    bg = np.array(hue[0], np.float32) * (1 - t) + np.array(hue[1], np.float32) * t
    noise = rng.normal(0, 2.5, (H // 8, W // 8)).astype(np.float32)
    bg += np.asarray(Image.fromarray(noise).resize((W, H), Image.BICUBIC))[..., None]
    img = Image.fromarray(np.clip(bg, 0, 255).astype(np.uint8), "RGB").convert("RGBA")
    d = ImageDraw.Draw(img)
    d.rectangle((0, 0, W, SS * 3), fill=AMBER + (255,))
    _knob_motif(d, H * 0.55, H * 0.55, H * 0.27, -150 + (seed * 47) % 300)
    x0 = H * 1.15
    d.text((x0, H * 0.36), title, font=font("Bold", 30 * SS), fill=CREAM + (255,), anchor="lm")
    d.text((x0, H * 0.72), line1, font=font("Regular", 17 * SS), fill=(222, 212, 186, 255), anchor="lm")
    # Call to action on the right.
    label = "Learn more" if res_id not in (64034, 64036) else ("Join" if res_id == 64034 else "Subscribe")
    bf = font("SemiBold", 16 * SS)
    bw = bf.getlength(label) + 34 * SS
    bx1, by0 = W - 24 * SS, H / 2 - 17 * SS
    d.rounded_rectangle((bx1 - bw, by0, bx1, by0 + 34 * SS), radius=17 * SS, fill=AMBER + (255,))
    d.text((bx1 - bw / 2, H / 2), label, font=bf, fill=(40, 30, 12, 255), anchor="mm")
    if line2:
        d.text((bx1 - bw - 24 * SS, H / 2), line2, font=font("SemiBold", 15 * SS), fill=AMBER + (255,), anchor="rm")
    out = reduce(img.convert("RGB"), (w, h))
    if res_id in PALETTE_BANNERS:
        out = out.quantize(colors=256, method=Image.MEDIANCUT, dither=Image.FLOYDSTEINBERG)
    return out


# ---------------------------------------------------------------------------------------------
# Minimal files for ids the program never asks for


def blank(size, mode):
    if mode == "P":
        img = Image.new("P", size, 0)
        img.putpalette([0, 0, 0])
        return img
    return Image.new(mode, size, (0,) * len(mode))
