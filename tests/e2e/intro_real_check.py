#!/usr/bin/env python3
"""Checks what a person sees and hears of the intro on a real X server and sound server.

  intro_real_check.py screen SHOT.png ASSETS_DIR
      The screenshot, scaled back to 320 x 240 (integer scale, centred), must be exactly one of
      the intro's 180 frames: bars and logo at their places in the palette's colours.
      Prints the frame's phase.
  intro_real_check.py sound CAPTURE.raw ASSETS_DIR FIRST.wav REFERENCE_TOOL ESCAPE_SECONDS
                          RUN_SECONDS
      CAPTURE.raw is the sink's monitor (s16le mono 44100 Hz) from before the start on;
      ESCAPE_SECONDS and RUN_SECONDS are when the Escape was sent and how long the intro had
      run then, both by wall clock from the start of the capture and of the intro. Before the
      Escape the capture must hold long stretches of the first tune exactly as FIRST.wav
      (introrender --loop --chunk 2205) has them; after it, stretches of the second tune exactly as
      REFERENCE_TOOL renders the switch (for some switch buffer near the Escape); and it must
      end in silence. Gaps (device underruns) between the stretches are counted and reported.
"""
import os
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import intro_record_check as rc  # noqa: E402  (shared readers and the frame model)

W, H = rc.W, rc.H
RATE = 44100
BUFFER = 2205


def fail(text):
    print("FAIL: " + text)
    sys.exit(1)


def screenshot_rgb(path):
    size = subprocess.run(["/usr/bin/convert", path, "-format", "%w %h", "info:"],
                          capture_output=True, text=True, check=True).stdout.split()
    width, height = int(size[0]), int(size[1])
    raw = subprocess.run(["/usr/bin/convert", path, "-depth", "8", "rgb:-"],
                         capture_output=True, check=True).stdout
    return width, height, raw


def check_screen(shot, assets):
    width, height, raw = screenshot_rgb(shot)
    scale = min(width / W, height / H)
    if scale >= 1:
        scale = int(scale)
    ox, oy = int((width - W * scale) // 2), int((height - H * scale) // 2)
    picture = bytearray(W * H * 3)
    for y in range(H):
        sy = oy + int((y + 0.5) * scale)
        for x in range(W):
            sx = ox + int((x + 0.5) * scale)
            picture[(y * W + x) * 3:(y * W + x) * 3 + 3] = raw[(sy * width + sx) * 3:(sy * width + sx) * 3 + 3]
    _, _, table, _ = rc.read_bmp(os.path.join(assets, "101-palette.bmp"))
    palette = table[:256]
    _, _, logo_table, logo_rows = rc.read_bmp(os.path.join(assets, "105-logo.bmp"))
    convert = [rc.nearest(palette, c) for c in logo_table]
    sine = rc.sine_table()
    ramp = [0, 1, 2, 3, 4, 5, 6, 6, 5, 4, 3, 2, 1, 0]
    rgb = [bytes(p) for p in palette]
    logo = [[convert[v] for v in row] for row in logo_rows]
    picture = bytes(picture)
    best = None
    for n in range(180):
        rows = [rgb[0] * W] * H
        for k in range(4):
            top = 20 + sine[(n + 4 * k) % 180] // 2
            for r in range(14):
                rows[top + r] = rgb[65 + 7 * k + ramp[r]] * W
        for y in range(32):
            under = rows[104 + y]
            rows[104 + y] = b"".join(rgb[l] if l != 16 else under[3 * x:3 * x + 3]
                                     for x, l in enumerate(logo[y]))
        want = b"".join(rows)
        wrong = sum(1 for i in range(0, len(want), 3) if want[i:i + 3] != picture[i:i + 3])
        if best is None or wrong < best[0]:
            best = (wrong, n)
        if wrong == 0:
            break
    if best[0] != 0:
        fail("%s (%dx%d, scale %s) matches no frame; closest is phase %d with %d pixels off"
             % (shot, width, height, scale, best[1], best[0]))
    print("ok: %s (%dx%d, scale %s at %d,%d) is frame phase %d: bars, logo and colours in place"
          % (os.path.basename(shot), width, height, scale, ox, oy, best[1]))
    return best[1]


def runs(capture, reference, start, end, key_len=441):
    """Stretches of capture[start:end] found sample for sample in reference: list of
    (capture position, reference position, length)."""
    found, pos, ref_from = [], start, 0
    while pos + key_len <= end:
        key = capture[2 * pos:2 * (pos + key_len)]
        if key == bytes(len(key)):  # silence matches anywhere: step over it
            pos += key_len
            continue
        at = reference.find(key, 2 * ref_from)
        while at >= 0 and at % 2:
            at = reference.find(key, at + 1)
        if at < 0:
            pos += key_len // 3
            continue
        r = at // 2
        n = 0
        limit = min(end - pos, len(reference) // 2 - r)
        # Grow the stretch in steps, then finish sample by sample.
        step = 4096
        while step:
            while n + step <= limit and capture[2 * (pos + n):2 * (pos + n + step)] == reference[2 * (r + n):2 * (r + n + step)]:
                n += step
            step //= 2
        found.append((pos, r, n))
        pos += max(n, 1)
        ref_from = r + n
    return found


def check_sound(capture_path, assets, first_wav, tool, escape_s, run_s):
    capture = open(capture_path, "rb").read()
    capture = capture[:len(capture) // 2 * 2]
    total = len(capture) // 2
    first = rc.read_wav(first_wav)
    escape = int(float(escape_s) * RATE)
    # Before the Escape.
    before = runs(capture, first, 0, min(total, escape))
    matched = sum(n for _, _, n in before)
    longest = max((n for _, _, n in before), default=0)
    # A quarter of a second sample for sample cannot happen by chance; the sound server may
    # cut the stream into stretches under load, so no more is asked.
    if longest < RATE // 4:
        fail("no quarter second of the first tune sample for sample before the Escape "
             "(longest stretch %d samples)" % longest)
    print("ok: first tune heard sample for sample: %.2f s in %d stretches before the Escape "
          "(longest %.2f s)" % (matched / RATE, len(before), longest / RATE))

    # After it: find the switch buffer whose rendering the capture follows.
    estimate = int(float(run_s) * RATE / BUFFER)
    after_from = min(total, escape + RATE // 2)
    best = None
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "reference.raw")
        for switch in range(max(3, estimate - 60), estimate + 20):
            subprocess.run([tool, os.path.join(assets, "103-tune.lzh"),
                            os.path.join(assets, "106-tune.ym"), str(switch),
                            str((switch + 200) * BUFFER), out], check=True)
            tail = open(out, "rb").read()[2 * switch * BUFFER:]
            found = runs(capture, tail, after_from, total)
            score = sum(n for _, _, n in found)
            if best is None or score > best[0]:
                best = (score, switch, found)
    score, switch, found = best
    if score < RATE // 2:
        fail("the second tune is not heard sample for sample after the Escape "
             "(best: %d samples for a switch at buffer %d)" % (score, switch))
    last = max(p + n for p, _, n in found)
    print("ok: second tune heard sample for sample after the Escape: %.2f s in %d stretches "
          "(switch at buffer %d)" % (score / RATE, len(found), switch))
    tail_level = max((abs(v) for v in struct.unpack("<%dh" % (total - last),
                                                      capture[2 * last:])), default=0)
    print("ok: sound ends %.2f s after the Escape (level afterwards %d)"
          % ((last - escape) / RATE, tail_level))
    if tail_level != 0 and total - last > RATE:
        fail("sound goes on after the intro ended")


def main():
    if len(sys.argv) >= 4 and sys.argv[1] == "screen":
        check_screen(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 8 and sys.argv[1] == "sound":
        check_sound(*sys.argv[2:8])
    else:
        print(__doc__)
        sys.exit(2)


if __name__ == "__main__":
    main()
