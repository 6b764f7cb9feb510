"""PNG writing with the chunk layout the program's film-strip reader expects.

PIL cannot write an sBIT chunk nor a tEXt chunk whose keyword holds the whole "frame_w=N" text, and
the strip reader stops looking at the first IDAT, so the chunks are laid out here by hand:
IHDR, [sBIT], [tEXt frame_w=N], [tEXt frame_h=N], [PLTE], IDAT, IEND.
"""

import struct
import zlib

import numpy as np

SIGNATURE = b"\x89PNG\r\n\x1a\n"

COLOUR_TYPES = {"L": 0, "RGB": 2, "P": 3, "RGBA": 6}
CHANNELS = {"L": 1, "RGB": 3, "P": 1, "RGBA": 4}


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def _filter_rows(pixels, bpp):
    """Picks, per row, the PNG filter whose output has the smallest sum of absolute values
    (the usual heuristic); returns the filtered scanlines with their filter bytes."""
    height = pixels.shape[0]
    rows = pixels.reshape(height, -1).astype(np.int16)
    out = bytearray()
    zero = np.zeros_like(rows[0])
    for y in range(height):
        cur = rows[y]
        up = rows[y - 1] if y > 0 else zero
        left = np.concatenate([np.zeros(bpp, np.int16), cur[:-bpp]])
        upleft = np.concatenate([np.zeros(bpp, np.int16), up[:-bpp]])
        p = left + up - upleft
        pa, pb, pc = np.abs(p - left), np.abs(p - up), np.abs(p - upleft)
        paeth = np.where((pa <= pb) & (pa <= pc), left, np.where(pb <= pc, up, upleft))
        candidates = [
            cur,
            cur - left,
            cur - up,
            cur - ((left + up) >> 1),
            cur - paeth,
        ]
        best, best_cost = 0, None
        for kind, filtered in enumerate(candidates):
            as_bytes = (filtered & 0xFF).astype(np.uint8)
            signed = as_bytes.astype(np.int8).astype(np.int32)
            cost = int(np.abs(signed).sum())
            if best_cost is None or cost < best_cost:
                best, best_cost = kind, cost
        out.append(best)
        out += (candidates[best] & 0xFF).astype(np.uint8).tobytes()
    return bytes(out)


def encode(image, frame_size=None, significant_bits=None):
    """Encodes a PIL image (modes L, RGB, RGBA or P) as PNG bytes.

    frame_size: (w, h) to write the two film-strip tEXt chunks; significant_bits: the sBIT
    values (one per channel) written before them."""
    mode = image.mode
    if mode not in COLOUR_TYPES:
        raise ValueError("unsupported mode " + mode)
    width, height = image.size
    pixels = np.asarray(image, dtype=np.uint8)
    bpp = CHANNELS[mode]
    if pixels.ndim == 2:
        pixels = pixels[:, :, None]
    parts = [SIGNATURE, chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, COLOUR_TYPES[mode], 0, 0, 0))]
    if significant_bits is not None:
        parts.append(chunk(b"sBIT", bytes(significant_bits)))
    if frame_size is not None:
        parts.append(chunk(b"tEXt", ("frame_w=%d" % frame_size[0]).encode("ascii") + b"\0"))
        parts.append(chunk(b"tEXt", ("frame_h=%d" % frame_size[1]).encode("ascii") + b"\0"))
    if mode == "P":
        palette = image.getpalette()[: 3 * (int(pixels.max()) + 1)]
        parts.append(chunk(b"PLTE", bytes(palette)))
        raw = b"".join(b"\0" + pixels[y].tobytes() for y in range(height))
    else:
        raw = _filter_rows(pixels, bpp)
    parts.append(chunk(b"IDAT", zlib.compress(raw, 9)))
    parts.append(chunk(b"IEND", b""))
    return b"".join(parts)


def chunks(data):
    """Lists (type, payload) of every chunk of PNG bytes."""
    if not data.startswith(SIGNATURE):
        raise ValueError("not a PNG")
    pos, found = 8, []
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos : pos + 8])
        found.append((kind.decode("latin-1"), data[pos + 8 : pos + 8 + length]))
        pos += 12 + length
    return found
