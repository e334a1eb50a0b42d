#!/usr/bin/env python3
"""Writes the program's two icon files.

setup.ico (icon group 101): 48, 32 and 16 px in 24-bit colour and 24 px in 256 colours,
then 64, 40 and 20 px in 24-bit colour.
uninstall.ico (icon group 103): 32 px in 16 colours, then 64, 48, 40, 24, 20 and 16 px in
16 colours.

Each image is a BITMAPINFOHEADER DIB of twice the height (colour rows, then the 1-bit
AND mask), bottom-up, rows padded to 4 bytes. The drawing is a globe above a closed
book; the uninstaller's globe carries a red minus badge.

Usage: make_icons.py OUTPUT_DIR
"""
import math
import struct
import sys

# ---- drawing -------------------------------------------------------------------------

def globe_and_book(u, v, badge):
    """Colour (r, g, b) at the normalised point (u, v) of the icon (0..1, v downwards),
    or None where the icon is transparent."""
    if badge and 0.58 <= u <= 0.98 and 0.58 <= v <= 0.98:
        du, dv = u - 0.78, v - 0.78
        if du * du + dv * dv <= 0.2 * 0.2:
            if abs(dv) < 0.05 and abs(du) < 0.13:
                return (255, 255, 255)
            return (200, 0, 0)
    # book: cover, page edge, spine
    if 0.74 <= v <= 0.96 and 0.06 <= u <= 0.94:
        if v < 0.80:
            return (250, 244, 220)        # pages
        if u < 0.14:
            return (90, 40, 20)           # spine
        return (140, 60, 30)              # cover
    # globe
    cu, cv, r = 0.5, 0.40, 0.36
    du, dv = u - cu, v - cv
    d = math.sqrt(du * du + dv * dv)
    if d <= r:
        if d > r - 0.035:
            return (10, 40, 110)          # rim
        lon = math.asin(max(-1.0, min(1.0, du / math.sqrt(max(1e-9, r * r - dv * dv)))))
        lat = math.asin(max(-1.0, min(1.0, dv / r)))
        land = math.sin(3.0 * lon + 1.3) + math.cos(4.0 * lat - 0.4) > 0.9
        grid = (abs(math.sin(3.0 * lon)) < 0.08) or (abs(math.sin(3.0 * lat)) < 0.08)
        if grid:
            return (200, 220, 255)
        return (40, 150, 60) if land else (30, 90, 200)
    # stand between globe and book
    if 0.46 <= u <= 0.54 and 0.76 - 0.02 > v >= cv + r - 0.01:
        return (120, 110, 100)
    return None


def render(size, badge):
    """Rows top to bottom of (r, g, b) or None."""
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            row.append(globe_and_book((x + 0.5) / size, (y + 0.5) / size, badge))
        rows.append(row)
    return rows

# ---- palettes ------------------------------------------------------------------------

VGA16 = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
         (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0),
         (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255)]


def palette256():
    levels = [0, 51, 102, 153, 204, 255]
    colours = [(r, g, b) for r in levels for g in levels for b in levels]  # 216
    colours += [(i * 255 // 39, i * 255 // 39, i * 255 // 39) for i in range(40)]
    return colours[:256]


def nearest(palette, colour):
    best, best_d = 0, None
    for i, p in enumerate(palette):
        d = sum((a - b) * (a - b) for a, b in zip(p, colour))
        if best_d is None or d < best_d:
            best, best_d = i, d
    return best

# ---- DIB encoding --------------------------------------------------------------------

def padded(row_bytes):
    return row_bytes + b"\0" * ((-len(row_bytes)) % 4)


def and_mask(rows):
    out = b""
    for row in reversed(rows):
        bits = bytearray((len(row) + 7) // 8)
        for x, c in enumerate(row):
            if c is None:
                bits[x // 8] |= 0x80 >> (x % 8)
        out += padded(bytes(bits))
    return out


def dib(rows, bits, palette=None):
    size = len(rows)
    colours = len(palette) if palette else 0
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, bits, 0, 0, 0, 0, 0, 0)
    table = b"".join(struct.pack("BBBB", b, g, r, 0) for (r, g, b) in (palette or []))
    pixels = b""
    for row in reversed(rows):
        if bits == 24:
            line = b"".join(struct.pack("BBB", *(reversed(c or (0, 0, 0)))) for c in row)
        elif bits == 8:
            line = bytes(nearest(palette, c) if c else 0 for c in row)
        else:  # 4 bits per pixel, high nibble first
            idx = [nearest(palette, c) if c else 0 for c in row]
            line = bytes((idx[i] << 4) | (idx[i + 1] if i + 1 < len(idx) else 0)
                         for i in range(0, len(idx), 2))
        pixels += padded(line)
    body = header + table + pixels + and_mask(rows)
    return body, colours


def write_ico(path, images):
    """images: list of (size, bits, palette or None, badge)."""
    entries, datas = [], []
    offset = 6 + 16 * len(images)
    for size, bits, palette, badge in images:
        data, colours = dib(render(size, badge), bits, palette)
        count = colours if colours < 256 else 0
        entries.append(struct.pack("<BBBBHHII", size % 256, size % 256, count, 0, 1, bits,
                                   len(data), offset))
        datas.append(data)
        offset += len(data)
    with open(path, "wb") as f:
        f.write(struct.pack("<HHH", 0, 1, len(images)))
        f.write(b"".join(entries))
        f.write(b"".join(datas))


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: make_icons.py OUTPUT_DIR\n")
        return 2
    out = sys.argv[1]
    # After the first images, those of the sizes that the system asks for at 120, 144 and
    # 192 DPI (big icons 40, 48 and 64 px, small icons 20, 24 and 32 px), so that no
    # image is stretched at those DPIs.
    write_ico(out + "/setup.ico", [(48, 24, None, False), (32, 24, None, False),
                                   (16, 24, None, False), (24, 8, palette256(), False),
                                   (64, 24, None, False), (40, 24, None, False),
                                   (20, 24, None, False)])
    write_ico(out + "/uninstall.ico", [(32, 4, VGA16, True), (64, 4, VGA16, True), (48, 4, VGA16, True),
                                       (40, 4, VGA16, True), (24, 4, VGA16, True), (20, 4, VGA16, True),
                                       (16, 4, VGA16, True)])
    return 0


if __name__ == "__main__":
    sys.exit(main())
