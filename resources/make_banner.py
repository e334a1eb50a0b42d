#!/usr/bin/env python3
"""Draws the dialogs' banner and writes it as resources/banner.bmp.

The banner is 144 x 22 pixels: a small globe on the left and the word QUILLMARK in
rounded block letters with a soft shadow, on a transparent background, so that the
setup can composite it over the button face colour of any scheme.

File layout (what the resource compiler turns into bitmap resource 104, dropping the
file header):
    BITMAPFILEHEADER   14 bytes  "BM", file size, 0, 0, offset of the pixels (54)
    BITMAPINFOHEADER   40 bytes  width 144, height 22 (bottom-up), 1 plane, 32 bits,
                                 BI_RGB, image size, 3780 pixels per metre both ways,
                                 no colour table
    pixels             144 * 22 * 4 bytes, bottom row first, each blue, green, red,
                                 alpha with the colours premultiplied by alpha

Run it from anywhere: python3 resources/make_banner.py [output path]
"""
import math
import struct
import sys
from pathlib import Path

WIDTH, HEIGHT = 144, 22
SUPERSAMPLE = 4  # samples per pixel along each axis
PIXELS_PER_METRE = 3780

# 5 x 7 letter shapes, one string per row, '#' marks a cell.
LETTERS = {
    "Q": [".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"],
    "U": ["#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "I": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "#####"],
    "L": ["#....", "#....", "#....", "#....", "#....", "#....", "#####"],
    "M": ["#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"],
    "A": [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "R": ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
    "K": ["#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"],
}
WORD = "QUILLMARK"
CELL = 2.0            # letter cells are 2 x 2 pixels
LETTER_ADVANCE = 12.0  # 5 cells and one cell of spacing
TEXT_LEFT = 28.0
TEXT_TOP = 4.0
TEXT_COLOUR = (24, 46, 98)
SHADOW_COLOUR = (0, 0, 0)
SHADOW_ALPHA = 0.35
SHADOW_OFFSET = 1.0

GLOBE_CENTRE = (11.0, 11.0)
GLOBE_RADIUS = 10.0
OCEAN_DARK = (22, 70, 150)
OCEAN_LIGHT = (110, 175, 235)
GRID_COLOUR = (230, 240, 250)
RIM_COLOUR = (12, 36, 84)

UNDERLINE_COLOUR = (200, 150, 40)  # a gold rule under the word that fades out


def letter_cell(x, y, left, top):
    """True when (x, y) lies inside a rounded cell of the word placed at left, top."""
    column = int((x - left) // LETTER_ADVANCE)
    if column < 0 or column >= len(WORD):
        return False
    local_x = x - left - column * LETTER_ADVANCE
    local_y = y - top
    cx, cy = int(local_x // CELL), int(local_y // CELL)
    if not (0 <= cx < 5 and 0 <= cy < 7):
        return False
    if LETTERS[WORD[column]][cy][cx] != "#":
        return False
    # Round the outer corners of a cell whose neighbours on both sides are empty, so
    # that the letters look drawn rather than stamped.
    rows = LETTERS[WORD[column]]
    fx, fy = local_x / CELL - cx, local_y / CELL - cy

    def filled(i, j):
        return 0 <= i < 5 and 0 <= j < 7 and rows[j][i] == "#"

    for corner_x, corner_y, dx, dy in ((0, 0, -1, -1), (1, 0, 1, -1), (0, 1, -1, 1), (1, 1, 1, 1)):
        if filled(cx + dx, cy) or filled(cx, cy + dy):
            continue
        # Within the corner's quarter of the cell, keep only the quarter disc.
        ddx, ddy = abs(fx - corner_x), abs(fy - corner_y)
        if ddx < 0.5 and ddy < 0.5 and math.hypot(0.5 - ddx, 0.5 - ddy) > 0.5:
            return False
    return True


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def globe_sample(x, y):
    """Straight colour and coverage of the globe at (x, y), or None outside it."""
    gx, gy = x - GLOBE_CENTRE[0], y - GLOBE_CENTRE[1]
    distance = math.hypot(gx, gy)
    if distance > GLOBE_RADIUS:
        return None
    if distance > GLOBE_RADIUS - 1.0:
        return RIM_COLOUR
    # Light from the upper left.
    light = max(0.0, min(1.0, 0.5 - (gx + gy) / (2.8 * GLOBE_RADIUS)))
    colour = mix(OCEAN_DARK, OCEAN_LIGHT, light)
    # Parallels at 0 and +-half the radius, meridians at 0 and +-half the width.
    inner = GLOBE_RADIUS - 1.0
    half_width = math.sqrt(max(0.0, inner * inner - gy * gy))
    on_grid = any(abs(gy - p) < 0.45 for p in (0.0, -inner / 2, inner / 2))
    if half_width > 0:
        for k in (0.0, 0.55, -0.55):
            if abs(gx - k * half_width) < 0.45:
                on_grid = True
    if on_grid:
        colour = mix(colour, GRID_COLOUR, 0.55)
    return colour


def sample(x, y):
    """Straight (r, g, b) and alpha 0..1 of the picture at the point (x, y)."""
    globe = globe_sample(x, y)
    if globe is not None:
        return globe, 1.0
    if letter_cell(x, y, TEXT_LEFT, TEXT_TOP):
        return TEXT_COLOUR, 1.0
    if letter_cell(x - SHADOW_OFFSET, y - SHADOW_OFFSET, TEXT_LEFT, TEXT_TOP):
        return SHADOW_COLOUR, SHADOW_ALPHA
    underline_top = TEXT_TOP + 7 * CELL + 2.0
    if underline_top <= y < underline_top + 1.0 and TEXT_LEFT <= x < TEXT_LEFT + 106.0:
        fade = 1.0 - (x - TEXT_LEFT) / 106.0
        return UNDERLINE_COLOUR, 0.9 * fade
    return (0, 0, 0), 0.0


def render():
    """Rows top first, each pixel (b, g, r, a) premultiplied, as bytes 0..255."""
    rows = []
    step = 1.0 / SUPERSAMPLE
    for py in range(HEIGHT):
        row = []
        for px in range(WIDTH):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SUPERSAMPLE):
                for sx in range(SUPERSAMPLE):
                    colour, alpha = sample(px + (sx + 0.5) * step, py + (sy + 0.5) * step)
                    for i in range(3):
                        acc[i] += colour[i] * alpha
                    acc[3] += alpha
            n = SUPERSAMPLE * SUPERSAMPLE
            a = round(255 * acc[3] / n)
            # Premultiplied colours never exceed the alpha.
            r, g, b = (min(a, round(acc[i] / n)) for i in range(3))
            row.append((b, g, r, a))
        rows.append(row)
    return rows


def bmp_bytes(rows):
    pixels = bytearray()
    for row in reversed(rows):  # bottom-up
        for b, g, r, a in row:
            pixels += bytes((b, g, r, a))
    info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 32, 0, len(pixels),
                       PIXELS_PER_METRE, PIXELS_PER_METRE, 0, 0)
    offset = 14 + len(info)
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    return header + info + bytes(pixels)


def main():
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).with_name("banner.bmp")
    out.write_bytes(bmp_bytes(render()))


if __name__ == "__main__":
    main()
