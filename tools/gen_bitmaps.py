#!/usr/bin/env python3
"""Writes the intro's two bitmaps: assets/101-palette.bmp and assets/105-logo.bmp.

101-palette.bmp: a 1 x 1, 8-bit bitmap that exists for its 256-entry colour table, the intro's
palette. Index 0 is black, 1..16 the logo colours (16 = (255, 255, 0), the logo's colour key),
65..92 the four raster-bar ramps (grey, red, green, blue; levels 63 + 32 * k), 167 the light
blue (153, 204, 255) that the logo's one unmatched colour maps to, 210 the key colour again.
The other entries are our own choice: a grey ramp, warm and cool tints and colour ramps.

105-logo.bmp: 320 x 32, 8 bits per pixel, the name in a bold block font of our own, shaded in
the blue ramp (light on top, deep blue at the bottom) with a dark outline and a drop shadow,
on the transparent colour. Its own colour table: entries 1..3 and 16 as in the palette,
entries 4..14 the palette's entries 5..15 (one place higher), entry 15 = (175, 207, 239).
The pixels use only entries 1..16.

Both files are plain Windows bitmaps (BITMAPFILEHEADER + 40-byte BITMAPINFOHEADER,
uncompressed, colours-used 0, rows bottom-up, each row padded to 4 bytes). The output is
deterministic.

Usage: tools/gen_bitmaps.py [--out DIR] [--preview PNG]
  --out DIR      where the two bitmaps go (default: assets/ beside this script's repository)
  --preview PNG  also write the logo over the four bars, scaled x3, as a PNG (for looking at)
"""
import argparse
import os
import struct
import sys
import zlib

LOGO_WIDTH = 320
LOGO_HEIGHT = 32
KEY = (255, 255, 0)

# Palette entries the intro draws with (index: (red, green, blue)).
FIXED_ENTRIES = {
    0: (0, 0, 0),
    1: (239, 239, 239),
    2: (207, 239, 239),
    3: (175, 239, 239),
    4: (143, 239, 239),
    5: (143, 207, 239),
    6: (15, 15, 111),
    7: (15, 15, 143),
    8: (15, 15, 175),
    9: (79, 175, 239),
    10: (15, 15, 239),
    11: (111, 175, 239),
    12: (15, 79, 239),
    13: (15, 111, 239),
    14: (111, 207, 239),
    15: (79, 143, 239),
    16: KEY,
    167: (153, 204, 255),
    210: KEY,
}

UNMATCHED_LOGO_COLOUR = (175, 207, 239)


def ramp(first, colour_of_level):
    """Seven entries from `first` on, levels 63, 95, ..., 255, darkest first."""
    return {first + k: colour_of_level(63 + 32 * k) for k in range(7)}


def lerp(a, b, t):
    return tuple(int(round(a[c] + (b[c] - a[c]) * t)) for c in range(3))


def gradient(first, count, stops):
    """`count` entries from `first` on, running through the colour stops evenly."""
    out = {}
    for k in range(count):
        pos = k * (len(stops) - 1) / (count - 1)
        i = min(int(pos), len(stops) - 2)
        out[first + k] = lerp(stops[i], stops[i + 1], pos - i)
    return out


def build_palette():
    pal = {}
    # 17..48: a 32-step grey ramp from near black to white.
    pal.update(gradient(17, 32, [(8, 8, 8), (255, 255, 255)]))
    # 49..64: sunset tints, deep purple to warm gold.
    pal.update(gradient(49, 16, [(40, 0, 60), (160, 30, 90), (240, 120, 40), (255, 220, 120)]))
    # 65..92: the four bar ramps.
    pal.update(ramp(65, lambda v: (v, v, v)))
    pal.update(ramp(72, lambda v: (v, 0, 0)))
    pal.update(ramp(79, lambda v: (0, v, 0)))
    pal.update(ramp(86, lambda v: (0, 0, v)))
    # 93..255: nine hue ramps of 18 steps each (dark, full colour, pastel), then white.
    # The cyan and blue ramps stop a quarter of the way to white, so that the logo's light blue
    # (175, 207, 239) still finds (153, 204, 255) at 167 as its nearest entry.
    hues = [
        ((255, 0, 0), 4), ((255, 128, 0), 4), ((255, 255, 0), 4), ((0, 200, 0), 4),
        ((0, 200, 200), 2), ((0, 96, 255), 2), ((128, 0, 255), 4), ((255, 0, 200), 4),
        ((150, 100, 60), 4),
    ]
    index = 93
    for hue, quarters in hues:
        dark = tuple(c // 8 for c in hue)
        pastel = tuple(c + (255 - c) * (quarters - 1) // 4 for c in hue)
        pal.update(gradient(index, 18, [dark, hue, pastel]))
        index += 18
    pal[index] = (255, 255, 255)
    assert index == 255
    pal.update(FIXED_ENTRIES)
    table = [pal[i] for i in range(256)]
    check_palette(table)
    return table


def nearest(table, colour):
    """Index of the nearest entry by squared distance, the lower index among equals."""
    best, best_d = 0, None
    for i, c in enumerate(table):
        d = sum((c[k] - colour[k]) ** 2 for k in range(3))
        if best_d is None or d < best_d:
            best, best_d = i, d
    return best


def logo_table(palette):
    """The logo's own colour table: 1..3 and 16 as the palette, 4..14 one place higher."""
    table = list(palette)
    for i in range(4, 15):
        table[i] = palette[i + 1]
    table[15] = UNMATCHED_LOGO_COLOUR
    table[16] = KEY
    return table


def check_palette(table):
    for i, c in FIXED_ENTRIES.items():
        assert table[i] == c, i
    for k in range(7):
        v = 63 + 32 * k
        assert table[65 + k] == (v, v, v) and table[72 + k] == (v, 0, 0)
        assert table[79 + k] == (0, v, 0) and table[86 + k] == (0, 0, v)
    # The logo's colours must land where the intro expects them.
    logo = logo_table(table)
    expected = {1: 1, 2: 2, 3: 3, 15: 167, 16: 16}
    expected.update({i: i + 1 for i in range(4, 15)})
    for i, want in expected.items():
        got = nearest(table, logo[i])
        assert got == want, "logo colour %d maps to %d, not %d" % (i, got, want)


# ---- the font: 12 rows per glyph, '#' = filled cell; each cell is 2 x 2 pixels ----
GLYPHS = {
    "T": [
        "###########",
        "###########",
        "....###....",
        "....###....",
        "....###....",
        "....###....",
        "....###....",
        "....###....",
        "....###....",
        "....###....",
        "....###....",
        "....###....",
    ],
    "A": [
        "..########..",
        ".##########.",
        "####....####",
        "###......###",
        "###......###",
        "###......###",
        "############",
        "############",
        "###......###",
        "###......###",
        "###......###",
        "###......###",
    ],
    "R": [
        "##########..",
        "###########.",
        "###.....####",
        "###......###",
        "###.....####",
        "###########.",
        "##########..",
        "###....###..",
        "###....####.",
        "###.....####",
        "###......###",
        "###......###",
    ],
    "N": [
        "####.....###",
        "#####....###",
        "######...###",
        "###.###..###",
        "###.###..###",
        "###..###.###",
        "###..###.###",
        "###...######",
        "###....#####",
        "###.....####",
        "###......###",
        "###......###",
    ],
    "W": [
        "###.........###",
        "###.........###",
        "###.........###",
        "###.........###",
        "###...###...###",
        "###...###...###",
        "###...###...###",
        "###...###...###",
        "###...###...###",
        "####.#####.####",
        "###############",
        ".######.######.",
    ],
    "H": [
        "###......###",
        "###......###",
        "###......###",
        "###......###",
        "###......###",
        "############",
        "############",
        "###......###",
        "###......###",
        "###......###",
        "###......###",
        "###......###",
    ],
    "I": [
        "#######",
        "#######",
        "..###..",
        "..###..",
        "..###..",
        "..###..",
        "..###..",
        "..###..",
        "..###..",
        "..###..",
        "#######",
        "#######",
    ],
    "S": [
        "..##########",
        ".###########",
        "####........",
        "###.........",
        "####........",
        ".##########.",
        "..##########",
        "........####",
        ".........###",
        "........####",
        "###########.",
        "##########..",
    ],
    "L": [
        "###........",
        "###........",
        "###........",
        "###........",
        "###........",
        "###........",
        "###........",
        "###........",
        "###........",
        "###........",
        "###########",
        "###########",
    ],
    "E": [
        "###########",
        "###########",
        "###........",
        "###........",
        "###........",
        "#########..",
        "#########..",
        "###........",
        "###........",
        "###........",
        "###########",
        "###########",
    ],
}

NAME = "TARNWHISTLE"
CELL = 2          # pixels per font cell
GAP = 2           # cells between letters
TOP = 3           # first pixel row of the letters
SHADOW = (2, 2)   # drop shadow offset in pixels (right, down)

# Logo colour-table indices used by the drawing.
HIGHLIGHT = 1                      # (239, 239, 239): top edge of every stroke
FACE_BANDS = [2, 3, 15, 4, 13, 10, 8, 14, 12, 11, 9, 9]   # face colour per 2-pixel row band
LOWER_EDGE = 7                     # (15, 15, 175): bottom edge of every stroke
OUTLINE = 6                        # (15, 15, 143)
SHADOW_COLOUR = 5                  # (15, 15, 111)
TRANSPARENT = 16


def letter_mask():
    """Face mask (rows of booleans) of the whole name, centred in the logo."""
    for ch in NAME:
        rows = GLYPHS[ch]
        assert len(rows) == 12 and all(len(r) == len(rows[0]) for r in rows), ch
    cells = sum(len(GLYPHS[ch][0]) for ch in NAME) + GAP * (len(NAME) - 1)
    width = cells * CELL
    left = (LOGO_WIDTH - width - SHADOW[0]) // 2
    mask = [[False] * LOGO_WIDTH for _ in range(LOGO_HEIGHT)]
    x = left
    for ch in NAME:
        rows = GLYPHS[ch]
        for cy, row in enumerate(rows):
            for cx, cell in enumerate(row):
                if cell == "#":
                    for dy in range(CELL):
                        for dx in range(CELL):
                            mask[TOP + cy * CELL + dy][x + cx * CELL + dx] = True
        x += (len(rows[0]) + GAP) * CELL
    return mask


def draw_logo():
    face = letter_mask()
    h, w = LOGO_HEIGHT, LOGO_WIDTH

    def at(m, y, x):
        return 0 <= y < h and 0 <= x < w and m[y][x]

    outline = [[not face[y][x] and any(at(face, y + dy, x + dx)
                                       for dy in (-1, 0, 1) for dx in (-1, 0, 1))
                for x in range(w)] for y in range(h)]
    solid = [[face[y][x] or outline[y][x] for x in range(w)] for y in range(h)]
    pixels = [[TRANSPARENT] * w for _ in range(h)]
    for y in range(h):
        for x in range(w):
            if face[y][x]:
                if not at(face, y - 1, x):
                    colour = HIGHLIGHT
                elif not at(face, y + 1, x):
                    colour = LOWER_EDGE
                else:
                    colour = FACE_BANDS[(y - TOP) // CELL]
            elif outline[y][x]:
                colour = OUTLINE
            elif at(solid, y - SHADOW[1], x - SHADOW[0]):
                colour = SHADOW_COLOUR
            else:
                continue
            pixels[y][x] = colour
    return pixels


def bmp_bytes(width, height, table, pixels):
    """An uncompressed 8-bit bitmap file; `pixels` is top row first, stored bottom-up."""
    stride = (width + 3) & ~3
    image = bytearray()
    for row in reversed(pixels):
        image += bytes(row) + bytes(stride - width)
    colours = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in table)
    offset = 14 + 40 + len(colours)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 0, len(image), 2835, 2835, 0, 0)
    header = struct.pack("<2sIHHI", b"BM", offset + len(image), 0, 0, offset)
    return header + info + colours + bytes(image)


def png_bytes(rgb_rows):
    height, width = len(rgb_rows), len(rgb_rows[0])
    raw = b"".join(b"\x00" + bytes(v for px in row for v in px) for row in rgb_rows)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    ihdr = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def preview(palette, logo_colours, pixels, scale=3):
    """The logo over bars, as the intro composes it (colours through the palette)."""
    rows = []
    bar_rows = {}
    for k, top in enumerate((96, 104, 114, 124)):
        for r, level in enumerate((0, 1, 2, 3, 4, 5, 6, 6, 5, 4, 3, 2, 1, 0)):
            bar_rows[top + r - 90] = 65 + 7 * k + level
    for y in range(LOGO_HEIGHT + 16):
        ly = y - 8
        row = []
        for x in range(LOGO_WIDTH):
            index = bar_rows.get(y, 0)
            if 0 <= ly < LOGO_HEIGHT and pixels[ly][x] != TRANSPARENT:
                index = nearest(palette, logo_colours[pixels[ly][x]])
            row.extend([palette[index]] * scale)
        rows.extend([row] * scale)
    return png_bytes(rows)


def write_atomic(path, data):
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def main():
    repo = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    ap = argparse.ArgumentParser(description="Write the palette and logo bitmaps.")
    ap.add_argument("--out", default=os.path.join(repo, "assets"),
                    help="output folder (default: %(default)s)")
    ap.add_argument("--preview", help="also write a scaled PNG preview of the logo here")
    args = ap.parse_args()

    palette = build_palette()
    logo_colours = logo_table(palette)
    pixels = draw_logo()
    assert all(1 <= p <= 16 for row in pixels for p in row)

    os.makedirs(args.out, exist_ok=True)
    write_atomic(os.path.join(args.out, "101-palette.bmp"), bmp_bytes(1, 1, palette, [[0]]))
    write_atomic(os.path.join(args.out, "105-logo.bmp"),
                 bmp_bytes(LOGO_WIDTH, LOGO_HEIGHT, logo_colours, pixels))
    if args.preview:
        write_atomic(args.preview, preview(palette, logo_colours, pixels))
    return 0


if __name__ == "__main__":
    sys.exit(main())
