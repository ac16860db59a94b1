#!/usr/bin/env python3
"""Checks the built tunes without the engine: file layout, sizes, frame counts, the LZH
wrapper (unpacked again with jlha) and a rough loudness estimate per half second.

The loudness estimate is per frame, from the register values alone: a voice counts with its
volume-table level when its volume is non-zero (or follows the envelope) and its tone or noise
is on, a drum counts for the frames it lasts. It finds silent stretches, nothing finer.

Usage: check_tunes.py [--packed FILE.lzh --unpacked FILE] [--ym6 FILE]
Exit status 0 when every check passes, 1 otherwise.
"""
import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile

YM2_FRAMES = 18650
YM2_SIZE = 4 + 14 * YM2_FRAMES   # 261104
YM6_FRAMES = 209
LEVELS = [20, 53, 88, 125, 193, 258, 385, 525, 753, 1029, 1523, 2077, 3110, 4395, 7073, 10922]

failures = []


def check(ok, text):
    print(("ok    " if ok else "FAIL  ") + text)
    if not ok:
        failures.append(text)


def crc16(data):
    """CRC-16/ARC (polynomial 0xA001 reflected), as LZH headers store it."""
    crc = 0
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def deinterleave(stream, count, stride):
    return [bytes(stream[j * count + i] for j in range(stride)) for i in range(count)]


def loudness(frames, drum_frames):
    """Rough level per frame (sum of sounding voices' levels)."""
    out = []
    drum_left = 0
    for n, f in enumerate(frames):
        if n in drum_frames:
            drum_left = drum_frames[n]
        level = 0
        for i in range(3):
            tone_on = not (f[7] >> i) & 1
            noise_on = not (f[7] >> (3 + i)) & 1
            vol = f[8 + i] & 0x1F
            if vol & 0x10:
                level += LEVELS[15] // 2
            elif tone_on or noise_on:
                level += LEVELS[vol & 15] if vol & 15 else 0
        if drum_left > 0:
            level += 3000
            drum_left -= 1
        out.append(level)
    return out


def longest_quiet(levels, threshold=100, window=25):
    """Longest run of quiet half-second windows, in seconds."""
    longest = run = 0
    for start in range(0, len(levels), window):
        chunk = levels[start:start + window]
        quiet = max(chunk) < threshold
        run = run + 1 if quiet else 0
        longest = max(longest, run)
    return longest * window / 50.0


def check_ym2(data):
    check(data[:4] == b"YM2!", "YM2 magic")
    check(len(data) == YM2_SIZE, "YM2 size %d (want %d)" % (len(data), YM2_SIZE))
    count = (len(data) - 4) // 14
    check(count == YM2_FRAMES, "YM2 frames %d = %.2f s at 50 Hz" % (count, count / 50.0))
    frames = deinterleave(data[4:], count, 14)
    check(frames[0][13] != 0xFF, "YM2 first frame sets the envelope registers")
    drums = {}
    for n, f in enumerate(frames):
        if f[10] & 0x80:
            d = f[10] & 0x7F
            check(d < 40, "YM2 drum number %d at frame %d" % (d, n)) if d >= 40 else None
            check(f[12] != 0, "YM2 drum rate at frame %d" % n) if f[12] == 0 else None
            drums[n] = 3
    levels = loudness(frames, drums)
    quiet = longest_quiet(levels)
    check(quiet <= 1.0, "YM2 longest quiet stretch %.1f s" % quiet)
    print("      YM2 drum hits: %d" % len(drums))


def check_lzh(packed, unpacked):
    head = packed
    check(head[0] != 0, "LZH header size byte %d" % head[0])
    check(head[2:7] == b"-lh5-", "LZH method %r" % head[2:7])
    check(head[20] == 0, "LZH header level %d" % head[20])
    n = head[21]
    check(n == 7, "LZH member name %r (%d bytes)" % (head[22:22 + n], n))
    size = struct.unpack_from("<I", head, 11)[0]
    check(size == len(unpacked), "LZH unpacked size %d" % size)
    crc = struct.unpack_from("<H", head, 22 + n)[0]
    check(crc == crc16(unpacked), "LZH CRC-16 %04x" % crc)
    print("      LZH packed size %d bytes (file %d)" % (struct.unpack_from("<I", head, 7)[0],
                                                      len(packed)))
    tool = shutil.which("jlha")
    if tool:
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "p.lzh")
            with open(path, "wb") as f:
                f.write(packed)
            subprocess.run([tool, "xfq", "p.lzh"], cwd=tmp, check=False,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            name = head[22:22 + n].decode("latin-1")
            out = os.path.join(tmp, name)
            same = os.path.exists(out) and open(out, "rb").read() == unpacked
            check(same, "jlha unpacks the member to the same bytes")


def check_ym6(data):
    check(data[:4] == b"YM6!", "YM6 magic")
    check(data[4:12] == b"QuEnLaR!", "YM6 check string")
    frames_n, attrs, drums_n, clock, rate, loop, extra = struct.unpack_from(">IIHIHIH", data, 12)
    check(frames_n == YM6_FRAMES, "YM6 frames %d (%.2f s)" % (frames_n, frames_n / float(rate)))
    check(rate == 50, "YM6 frame rate %d" % rate)
    check(clock == 2000000, "YM6 clock %d" % clock)
    check(loop < frames_n, "YM6 loop frame %d" % loop)
    print("      YM6 attributes %#x, %d drums, %d extra bytes" % (attrs, drums_n, extra))
    pos = 34 + extra
    sizes = []
    for _ in range(drums_n):
        size = struct.unpack_from(">I", data, pos)[0]
        sizes.append(size)
        pos += 4 + size
    print("      YM6 drum sizes %s" % sizes)
    texts = []
    for _ in range(3):
        end = data.index(b"\0", pos)
        texts.append(data[pos:end].decode("latin-1"))
        pos = end + 1
    print("      YM6 texts %r" % texts)
    stream = data[pos:pos + 16 * frames_n]
    check(len(stream) == 16 * frames_n, "YM6 frame stream complete")
    check(data[pos + 16 * frames_n:] == b"End!", "YM6 ends with End! right after the frames")
    frames = deinterleave(stream, frames_n, 16)
    drum_frames = {}
    kinds = set()
    for n, f in enumerate(frames):
        for code_byte, pre_byte, count_byte in ((1, 6, 14), (3, 8, 15)):
            code = f[code_byte] & 0xF0
            if code & 0x30 == 0:
                continue
            voice = ((code >> 4) & 3) - 1
            kind = code & 0xC0
            kinds.add(kind)
            pre = f[pre_byte] >> 5
            check(pre != 0 and f[count_byte] != 0, "YM6 timer set at frame %d" % n) \
                if (pre == 0 or f[count_byte] == 0) else None
            if kind == 0x40:
                s = f[8 + voice] & 0x1F
                check(s < drums_n, "YM6 drum %d at frame %d" % (s, n)) if s >= drums_n else None
                drum_frames[n] = 5
    check(0x00 in kinds, "YM6 uses a SID voice")
    check(0x40 in kinds, "YM6 uses digidrums")
    check(0xC0 in kinds, "YM6 uses the sync-buzzer")
    levels = loudness(frames, drum_frames)
    quiet = longest_quiet(levels[:-50])
    check(quiet <= 1.0, "YM6 longest quiet stretch before the last second %.1f s" % quiet)


def main():
    ap = argparse.ArgumentParser(description="Check the built tunes.")
    ap.add_argument("--packed")
    ap.add_argument("--unpacked")
    ap.add_argument("--ym6")
    args = ap.parse_args()
    if args.unpacked:
        unpacked = open(args.unpacked, "rb").read()
        check_ym2(unpacked)
        if args.packed:
            check_lzh(open(args.packed, "rb").read(), unpacked)
    if args.ym6:
        check_ym6(open(args.ym6, "rb").read())
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
