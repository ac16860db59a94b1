#!/usr/bin/env python3
"""Seeds of fuzz_api: each fixture tune behind the settings header fuzz_api reads (a mask of
fields taken raw, a byte of folded choices, the raw int32 fields rate, channels, layout,
separation, repeat and member, the raw doubles fade and gain, a raw int64 seek target and a
call-size byte).
Usage: fuzz/make_api_seeds.py   (writes fuzz/seeds/api/)"""
import os
import struct

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
out = os.path.join(root, "fuzz", "seeds", "api")
os.makedirs(out, exist_ok=True)
tunes = ["ym2_small.lzh", "ym5_4bit.ym", "ym6_effects.ym", "ymt2.ym", "mix1_signed.ym",
         "archives/l2_lh6.lzh", "archives/text_then_tunes.lzh",
         "archives/damaged_second_tune.lzh"]


def header(raw, pick, rate=0, channels=0, layout=0, separation=0, repeat=0, member=0,
           fade=0.0, gain=0.0, target=0, calls=0):
    return (struct.pack("<HB", raw, pick) +
            struct.pack("<6i", rate, channels, layout, separation, repeat, member) +
            struct.pack("<2d", fade, gain) + struct.pack("<qB", target, calls))


settings = [
    header(0, 0x03, repeat=3, target=30000),                   # exact, mono, 44100
    header(0, 0x2B, separation=55, repeat=200, target=-1, calls=0x80),  # hi-fi stereo, fade
    header(0, 0xB4, repeat=2, member=1, target=2**62, calls=0xFF),      # 48000 Hz, DC, endless
    header(0x05C1, 0x06, rate=192000, layout=5, member=7, repeat=3600, fade=3600.0,
           gain=24.0, target=2**63 - 1),                       # raw rate, repeat INT_MAX
    header(0x0800, 0xC3, repeat=17, target=12345),             # an older, shorter struct
]
for tune in tunes:
    data = open(os.path.join(root, "tests", "fixtures", tune), "rb").read()
    for k, prefix in enumerate(settings):
        name = os.path.basename(tune).replace(".", "_") + f"_{k}"
        with open(os.path.join(out, name), "wb") as f:
            f.write(prefix + data)
