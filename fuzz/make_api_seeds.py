#!/usr/bin/env python3
"""Seeds of fuzz_api: each fixture tune behind four settings bytes (quality, channels, rate,
DC filter; layout and separation; repeats and fade; call sizes and seek point).
Usage: fuzz/make_api_seeds.py   (writes fuzz/seeds/api/)"""
import os

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
out = os.path.join(root, "fuzz", "seeds", "api")
os.makedirs(out, exist_ok=True)
tunes = ["ym2_small.lzh", "ym5_4bit.ym", "ym6_effects.ym", "ymt2.ym", "mix1_signed.ym",
         "archives/l2_lh6.lzh", "archives/text_then_tunes.lzh",
         "archives/damaged_second_tune.lzh"]
settings = [bytes([0x0C, 0x00, 0x00, 0x10]),   # exact, mono, 44100
            bytes([0x0F, 0x37, 0x25, 0x80]),   # hi-fi, stereo, 44100, separation 55, fade
            bytes([0x33, 0x02, 0x03, 0xFF]),   # hi-fi, stereo, 48000 Hz, DC filter, endless
            bytes([0x18, 0x64, 0x41, 0x40])]   # exact, mono, 192000 Hz, 1 repeat, fade
for tune in tunes:
    data = open(os.path.join(root, "tests", "fixtures", tune), "rb").read()
    for k, prefix in enumerate(settings):
        name = os.path.basename(tune).replace(".", "_") + f"_{k}"
        with open(os.path.join(out, name), "wb") as f:
            f.write(prefix + data)
