#!/usr/bin/env python3
"""Writes the seed inputs of the LZH archive fuzz target into fuzz/seeds/lzh/.

The archive fixtures of tests/fixtures/archives (the tune packed by jlha at header levels
0, 1, 2 with -lh0-, -lh5-, -lh6-, -lh7-, their level-3 conversions, and the damaged and
refused shapes), plus hand-made members: one stored member at each level with extended
headers of each type read (header CRC, name, directory, 64-bit sizes) and one skipped,
a directory entry before a member, and a level-1 member whose extended headers count in
its packed size.
"""
import os
import shutil
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "seeds", "lzh")
ARCHIVES = os.path.join(HERE, "..", "tests", "fixtures", "archives")
DATA = b"hello"

sys.path.insert(0, ARCHIVES)
from make_archives import crc16  # noqa: E402  CRC-16/ARC, as the fixture archives use it


def extended(kind, body, width):
    """One extended header without its trailing next-size field, and its full size."""
    return bytes([kind]) + body, 1 + len(body) + width


def chain(headers, width):
    """Extended headers, each followed by the size of the next; and the first one's size."""
    out = b""
    sizes = [size for _, size in headers] + [0]
    for i, (body, _) in enumerate(headers):
        out += body + sizes[i + 1].to_bytes(width, "little")
    return out, sizes[0]


def with_header_crc(header, at):
    header = bytearray(header)
    struct.pack_into("<H", header, at, crc16(header))
    return bytes(header)


def level0(name=b"a.ym", method=b"-lh0-", packed=len(DATA)):
    body = method + struct.pack("<IIIBB", packed, len(DATA), 0, 0x20, 0)
    body += bytes([len(name)]) + name + struct.pack("<H", crc16(DATA))
    return bytes([len(body), sum(body) & 0xFF]) + body


def level1():
    exts, first = chain([extended(0, b"\0\0", 2), extended(2, b"dir\xff", 2),
                         extended(0x50, b"\xa4\x81", 2)], 2)
    name = b"b.ym"
    body = b"-lh0-" + struct.pack("<IIIBB", len(DATA) + len(exts), len(DATA), 0, 0x20, 1)
    body += bytes([len(name)]) + name + struct.pack("<HBH", crc16(DATA), ord("U"), first)
    header = bytes([len(body), 0]) + body + exts
    return with_header_crc(header, len(body) + 2 + 1)


def level2or3(level):
    width = 2 if level == 2 else 4
    exts, first = chain([extended(0, b"\0\0", width), extended(1, b"c.ym", width),
                         extended(2, b"x\xffy\xff", width),
                         extended(0x42, struct.pack("<QQ", len(DATA), len(DATA)), width)],
                        width)
    fixed = 26 if level == 2 else 32
    whole = fixed + len(exts)
    fields = b"-lh0-" + struct.pack("<IIIBBHB", len(DATA), len(DATA), 0, 0x20, level,
                                    crc16(DATA), ord("U"))
    if level == 2:
        header = struct.pack("<H", whole) + fields + struct.pack("<H", first)
    else:
        header = struct.pack("<H", 4) + fields + struct.pack("<II", whole, first)
    return with_header_crc(header + exts, fixed + 1)


def main():
    os.makedirs(OUT, exist_ok=True)
    for name in sorted(os.listdir(ARCHIVES)):
        if name.endswith(".lzh"):
            shutil.copy(os.path.join(ARCHIVES, name), os.path.join(OUT, name))
    seeds = {
        "hand-level0.lzh": level0() + DATA + b"\0",
        "hand-level1.lzh": level1() + DATA + b"\0",
        "hand-level2.lzh": level2or3(2) + DATA + b"\0",
        "hand-level3.lzh": level2or3(3) + DATA + b"\0",
        "hand-dir-then-file.lzh": level0(b"d\\", b"-lhd-", 0) + level0(b"d\\a.ym") + DATA,
    }
    for name, data in seeds.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
