#!/usr/bin/env python3
"""Writes the seed inputs of the bitmap fuzz target into fuzz/seeds/bitmap/.

The two shipped bitmaps in both forms (file, and resource = the file without its 14-byte
header), plus small bitmaps of each accepted depth (1, 4 and 8 bits per pixel), bottom-up
and top-down, with a short colour table (colours-used set) and with a longer info header.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "seeds", "bitmap")
ASSETS = os.path.join(HERE, "..", "assets")


def info_header(width, height, bpp, colours_used, header_bytes=40):
    head = struct.pack("<IiiHHIIiiII", header_bytes, width, height, 1, bpp, 0, 0, 2835, 2835,
                       colours_used, 0)
    return head + bytes(header_bytes - 40)


def bitmap(width, height, bpp, colours_used=0, header_bytes=40):
    entries = colours_used or (1 << bpp)
    table = b"".join(bytes([(i * 37) & 255, (i * 91) & 255, (i * 13) & 255, 0])
                     for i in range(entries))
    row_bytes = ((width * bpp + 31) // 32) * 4
    rows = b"".join(bytes((y * 17 + x * 5) & 255 for x in range(row_bytes))
                    for y in range(abs(height)))
    resource = info_header(width, height, bpp, colours_used, header_bytes) + table + rows
    offset = 14 + header_bytes + len(table)
    file_header = b"BM" + struct.pack("<IHHI", 14 + len(resource), 0, 0, offset)
    return resource, file_header + resource


def main():
    os.makedirs(OUT, exist_ok=True)
    seeds = {}
    for name in ("101-palette.bmp", "105-logo.bmp"):
        with open(os.path.join(ASSETS, name), "rb") as f:
            data = f.read()
        stem = name.split(".")[0]
        seeds[stem + ".file.bmp"] = data
        seeds[stem + ".resource.bin"] = data[14:]
    cases = [("bpp1", 13, 5, 1, 0, 40), ("bpp4_top_down", 7, -3, 4, 0, 40),
             ("bpp8_used16", 9, 4, 8, 16, 40), ("bpp8_v5_header", 4, 4, 8, 0, 124)]
    for name, width, height, bpp, used, header in cases:
        resource, whole = bitmap(width, height, bpp, used, header)
        seeds[name + ".file.bmp"] = whole
        seeds[name + ".resource.bin"] = resource
    for name, data in sorted(seeds.items()):
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
