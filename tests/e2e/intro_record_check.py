#!/usr/bin/env python3
"""Checks a headless recording of the intro (tarnwhistle --headless --record DIR --escape-at S).

Frames: frame 000000 is the set-up's first flip (blank); frame k >= 1 is composed frame k - 1:
four 14-row bars at 20 + sine[(n + 4k) mod 180] / 2 in the ramps 65+7k.., index 0 elsewhere,
the logo's non-key pixels at rows 104..135 (its colours matched to the palette by nearest
colour). The recording ends at the first frame more than 4000 ms after the Escape (simulated
clock: frame n at floor(n * 1000 / 60) ms).
Sound: 4410 samples of silence, the first tune exactly as REF1 (introrender --loop --chunk 2205), then
from a buffer boundary shortly after the Escape the second tune, exactly as REFERENCE_TOOL
renders the switch (the music object keeps its chip and filter state across the switch, so a
fresh render of the second tune differs from it).

Usage: intro_record_check.py DIR ASSETS_DIR REF1.wav REFERENCE_TOOL ESCAPE_SECONDS
Prints what it checked; exits 1 on the first failure.
"""
import math
import os
import struct
import subprocess
import sys
import tempfile
import zlib

W, H = 320, 240
BUFFER = 2205        # samples per sound buffer
SAMPLES_PER_FRAME = 735


def fail(text):
    print("FAIL: " + text)
    sys.exit(1)


def read_png(path):
    """Returns (indices as bytes of W*H, palette as list of (r, g, b)) of an 8-bit indexed PNG."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fail(path + ": not a PNG")
    pos, idat, palette, width, height = 8, [], [], 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            if depth != 8 or colour != 3:
                fail(path + ": not 8-bit indexed")
        elif kind == b"PLTE":
            palette = [tuple(body[i:i + 3]) for i in range(0, len(body), 3)]
        elif kind == b"IDAT":
            idat.append(body)
    raw = zlib.decompress(b"".join(idat))
    stride = width
    out = bytearray(width * height)
    prev = bytearray(stride)
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        if f == 1:
            for x in range(1, stride):
                line[x] = (line[x] + line[x - 1]) & 255
        elif f == 2:
            line = bytearray((a + b) & 255 for a, b in zip(line, prev))
        elif f == 3:
            for x in range(stride):
                left = line[x - 1] if x else 0
                line[x] = (line[x] + ((left + prev[x]) >> 1)) & 255
        elif f == 4:
            for x in range(stride):
                a = line[x - 1] if x else 0
                b, c = prev[x], (prev[x - 1] if x else 0)
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[x] = (line[x] + pred) & 255
        out[y * width:(y + 1) * width] = line
        prev = line
    if (width, height) != (W, H):
        fail(path + ": size %dx%d" % (width, height))
    return bytes(out), palette


def read_bmp(path):
    """8-bit bitmap file: (width, height, colour table [(r, g, b)], rows top first)."""
    d = open(path, "rb").read()
    off = struct.unpack("<I", d[10:14])[0]
    hsize, w, h, _, bpp, _, _, _, _, used = struct.unpack("<IiiHHIIiiI", d[14:50])
    n = used or (1 << bpp)
    table = [(d[14 + hsize + 4 * i + 2], d[14 + hsize + 4 * i + 1], d[14 + hsize + 4 * i])
             for i in range(n)]
    stride = (w * bpp + 31) // 32 * 4
    rows = [d[off + (h - 1 - y) * stride: off + (h - 1 - y) * stride + w] for y in range(h)]
    return w, h, table, rows


def nearest(palette, colour):
    best, best_d = 0, None
    for i, p in enumerate(palette):
        dist = sum((a - b) ** 2 for a, b in zip(p, colour))
        if best_d is None or dist < best_d:
            best, best_d = i, dist
    return best


def sine_table():
    def r(v):
        v = round(v, 9)
        return int(math.floor(abs(v) + 0.5)) * (1 if v >= 0 else -1)
    return [190 + 2 * r(85 * math.sin(2 * math.pi * i / 180)) for i in range(180)]


def read_wav(path):
    d = open(path, "rb").read()
    if d[:4] != b"RIFF" or d[8:12] != b"WAVE":
        fail(path + ": not a WAV file")
    pos = 12
    fmt = None
    while pos + 8 <= len(d):
        kind, length = struct.unpack("<4sI", d[pos:pos + 8])
        body = d[pos + 8:pos + 8 + length]
        if kind == b"fmt ":
            fmt = struct.unpack("<HHIIHH", body[:16])
        elif kind == b"data":
            if fmt != (1, 1, 44100, 88200, 2, 16):
                fail(path + ": format %r" % (fmt,))
            return body[:len(body) // 2 * 2]
        pos += 8 + length + (length & 1)
    fail(path + ": no data chunk")


def tick(n):
    return n * 1000 // 60


def main():
    rec, assets, ref1_path, reference_tool, escape_s = sys.argv[1:6]
    escape_ms = round(float(escape_s) * 1000)
    frames_dir = os.path.join(rec, "frames")
    names = sorted(f for f in os.listdir(frames_dir) if f.endswith(".png"))
    count = len(names)
    if names != ["%06d.png" % i for i in range(count)]:
        fail("frame files are not numbered 000000.. without gaps")

    # The clock: Escape posted at the first loop pass at least escape_ms after start-up (the
    # start is read after the first flip); the close at the first frame more than 4000 ms later.
    n_escape = next(n for n in range(1, 10 ** 7) if tick(n) - tick(1) >= escape_ms)
    switch_ms = tick(n_escape)
    n_close = next(n for n in range(n_escape, 10 ** 7) if tick(n) - switch_ms > 4000)
    if count != n_close:
        fail("%d frames recorded, expected %d (close at %d ms, %d ms after the Escape)"
             % (count, n_close, tick(n_close), tick(n_close) - switch_ms))
    print("ok: %d frames; Escape at %d ms; closed at the first frame over 4000 ms later (%d ms)"
          % (count, switch_ms, tick(n_close)))

    # Expected pictures.
    _, _, pal_table, _ = read_bmp(os.path.join(assets, "101-palette.bmp"))
    palette = pal_table[:256]
    lw, lh, logo_table, logo_rows = read_bmp(os.path.join(assets, "105-logo.bmp"))
    convert = [nearest(palette, c) for c in logo_table]
    logo = [bytes(convert[v] for v in row) for row in logo_rows]
    sine = sine_table()
    ramp = [0, 1, 2, 3, 4, 5, 6, 6, 5, 4, 3, 2, 1, 0]

    def expected(n):
        rows = [bytes(W)] * H
        for k in range(4):
            top = 20 + sine[(n + 4 * k) % 180] // 2
            for r in range(14):
                rows[top + r] = bytes([65 + 7 * k + ramp[r]]) * W
        for y in range(32):
            under = rows[104 + y]
            rows[104 + y] = bytes(l if l != 16 else u for l, u in zip(logo[y], under))
        return b"".join(rows)

    first, first_palette = read_png(os.path.join(frames_dir, names[1]))
    if [tuple(p) for p in first_palette[:256]] != [tuple(p) for p in palette]:
        fail("frame 1 is not shown with the palette of bitmap 101")
    tops = [115, 127, 138, 150]
    # Bar rows of the first frame outside the logo, row by row.
    bar_rows = {}
    for k, top in enumerate(tops):
        for r in range(14):
            bar_rows[top + r] = 65 + 7 * k + ramp[r]  # later bars overwrite earlier ones
    for y in range(H):
        if 104 <= y < 136:
            continue
        want = bar_rows.get(y, 0)
        if first[y * W:(y + 1) * W] != bytes([want]) * W:
            fail("frame 1 row %d: expected index %d across" % (y, want))
    print("ok: first frame bar tops 115, 127, 138, 150 with their ramps; index 0 elsewhere")

    seen_through = 0
    for i in range(1, count):
        pixels, _ = read_png(os.path.join(frames_dir, names[i]))
        want = expected(i - 1)
        if pixels != want:
            diff = next(j for j in range(W * H) if pixels[j] != want[j])
            fail("frame %d differs at x %d y %d: %d, expected %d"
                 % (i, diff % W, diff // W, pixels[diff], want[diff]))
        if i == 1:
            for y in range(32):
                for x in range(W):
                    if logo[y][x] == 16 and 65 <= pixels[(104 + y) * W + x] <= 92:
                        seen_through += 1
    if seen_through == 0:
        fail("no bar pixel seen through the logo's transparent pixels")
    print("ok: every frame 1..%d as composed (logo at rows 104-135, %d bar pixels through its "
          "transparent pixels in frame 1)" % (count - 1, seen_through))
    a, _ = read_png(os.path.join(frames_dir, names[1]))
    b, _ = read_png(os.path.join(frames_dir, names[181]))
    if a != b:
        fail("frame 181 does not repeat frame 1")
    print("ok: phases back at the start after 180 frames")

    # Sound.
    audio = read_wav(os.path.join(rec, "audio.wav"))
    ref1 = read_wav(ref1_path)
    samples = len(audio) // 2
    if samples != (count - 1) * SAMPLES_PER_FRAME:
        fail("%d samples recorded, expected %d (735 per frame after the first)"
             % (samples, (count - 1) * SAMPLES_PER_FRAME))
    if audio[:2 * 4410] != bytes(2 * 4410):
        fail("the first 4410 samples are not silence")
    print("ok: %d samples; the first 4410 are silence" % samples)
    escape_sample = (n_escape - 1) * SAMPLES_PER_FRAME
    switch = None
    for s in range(4410, samples, BUFFER):
        if audio[2 * s:2 * (s + BUFFER)] != ref1[2 * (s - 4410):2 * (s - 4410 + BUFFER)]:
            switch = s
            break
    if switch is None:
        fail("the second tune never starts")
    if not (escape_sample <= switch <= escape_sample + 3 * BUFFER + SAMPLES_PER_FRAME):
        fail("the second tune starts at sample %d, the Escape came at sample %d"
             % (switch, escape_sample))
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "reference.raw")
        subprocess.run([reference_tool, os.path.join(assets, "103-tune.lzh"),
                        os.path.join(assets, "106-tune.ym"), str(switch // BUFFER),
                        str(samples), out], check=True)
        reference = open(out, "rb").read()
    if reference != audio:
        j = next(j for j in range(0, len(audio), 2) if audio[j:j + 2] != reference[j:j + 2])
        fail("the sound differs from the tunes and their switch at sample %d" % (j // 2))
    print("ok: first tune sample for sample from 4410 to %d; second tune sample for sample "
          "from %d (%.3f s after the Escape) to the end" % (switch, switch,
                                                            (switch - escape_sample) / 44100))


if __name__ == "__main__":
    main()
