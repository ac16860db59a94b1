#!/usr/bin/env python3
"""Writes tone_1khz.ym: a YM6! tune of 150 frames (3 s at 50 frames per second) holding one
steady square tone of 1000 Hz on voice A at full volume (tone period 125 at the 2 MHz chip
clock: 2000000 / (16 * 125) = 1000 Hz), voices B and C and the noise off, no effects, no loop
point. Used by the sound tests and the ymtool play end-to-end test.

Usage: make_tone.py [OUTPUT]   (default: tone_1khz.ym beside this script)
"""
import os
import struct
import sys

FRAMES = 150
REGISTERS = [
    125, 0,  # voice A period: 125
    0, 0,    # voice B period
    0, 0,    # voice C period
    0,       # noise period
    0x3E,    # mixer: tone A on; tones B, C and every noise off
    15,      # voice A volume: 15, no envelope
    0, 0,    # voices B, C volume
    0, 0, 0,  # envelope period and shape (unused)
    0, 0,    # effect timer counts: none
]


def build():
    out = bytearray(b"YM6!QuEnLaR!")
    out += struct.pack(">IIHIHIH", FRAMES, 1, 0, 2000000, 50, 0, 0)
    for text in (b"Test tone 1 kHz", b"tarnwhistle tests", b""):
        out += text + b"\0"
    # Interleaved: register 0 of every frame, then register 1 of every frame, ...
    for value in REGISTERS:
        out += bytes([value]) * FRAMES
    out += b"End!"
    return bytes(out)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "tone_1khz.ym")
    data = build()
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)
    print(f"{path}: {len(data)} bytes")


if __name__ == "__main__":
    main()
