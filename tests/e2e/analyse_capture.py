#!/usr/bin/env python3
"""Checks a capture of signed 16-bit mono PCM at 44100 Hz for one steady tone.

Usage: analyse_capture.py FILE.raw FREQUENCY_HZ [--min-seconds S] [--max-gap-share F]
                         [--max-seconds S]
Finds the loud part (10 ms windows whose level, after removing the mean, is above a
threshold), then checks inside it: the level, the dominant frequency (rising zero crossings
of the mean-free signal, counted in the loud windows only, as the tone is a square wave),
and the silent windows (gaps). A machine under heavy load can starve the sound server for a
moment, so a few silent windows are tolerated (--max-gap-share, default 10 %); a stream that
drops out at every buffer (nearly every window) fails. --max-seconds limits the check to
that much time from the start of the tone (what follows the end of a song is not the tone). The frequency is counted in the
windows at full level only, where no gap cuts the tone. Prints the figures; exit 0
when all hold, 1 otherwise.
"""
import math
import struct
import sys

RATE = 44100
WINDOW = RATE // 100  # 10 ms
LOUD_RMS = 1000.0     # a full-volume tone is about 5000


def main():
    args = sys.argv[1:]
    options = {"--min-seconds": 1.0, "--max-gap-share": 0.10, "--max-seconds": 0.0}
    for name in options:
        if name in args:
            i = args.index(name)
            options[name] = float(args[i + 1])
            del args[i : i + 2]
    min_seconds = options["--min-seconds"]
    max_gap_share = options["--max-gap-share"]
    path, expected = args[0], float(args[1])
    data = open(path, "rb").read()
    count = len(data) // 2
    samples = struct.unpack("<%dh" % count, data[: count * 2])

    def window_rms(start):
        part = samples[start : start + WINDOW]
        mean = sum(part) / len(part)
        return math.sqrt(sum((v - mean) ** 2 for v in part) / len(part))

    loud = [w for w in range(0, count - WINDOW, WINDOW) if window_rms(w) > LOUD_RMS]
    if not loud:
        print(f"no tone in {count} samples ({count / RATE:.2f} s)")
        return 1
    first, last = loud[0], loud[-1] + WINDOW
    if options["--max-seconds"] > 0:
        last = min(last, first + int(options["--max-seconds"] * RATE) // WINDOW * WINDOW)
    # Leave the edges out: the first and last windows may be partly silent.
    windows = list(range(first + WINDOW, last - 2 * WINDOW, WINDOW))
    body = samples[first + WINDOW : last - WINDOW]
    seconds = len(body) / RATE
    mean = sum(body) / len(body)
    levels = {w: window_rms(w) for w in windows}
    quiet = [w for w in windows if levels[w] <= LOUD_RMS]
    full_level = sorted(levels.values())[len(windows) // 2] * 0.9 if windows else 0.0
    quiet_set = set(w for w in windows if levels[w] < full_level)
    rms_sum = 0.0
    crossings = 0
    loud_windows = 0
    for w in windows:
        if w in quiet_set:
            continue
        part = [v - mean for v in samples[w : w + WINDOW + 1]]
        rms_sum += sum(v * v for v in part[:-1])
        crossings += sum(1 for a, b in zip(part, part[1:]) if a < 0 <= b)
        loud_windows += 1
    loud_seconds = loud_windows * WINDOW / RATE
    rms = math.sqrt(rms_sum / max(1, loud_windows * WINDOW))
    frequency = crossings / loud_seconds if loud_seconds > 0 else 0.0
    gap_share = len(quiet) / max(1, len(windows))
    print(f"capture {count / RATE:.2f} s, tone {seconds:.2f} s, level {rms:.0f} rms, "
          f"frequency {frequency:.1f} Hz (expected {expected:.1f}), "
          f"silent windows {len(quiet)} of {len(windows)}")
    ok = True
    if seconds < min_seconds:
        print(f"FAIL: tone shorter than {min_seconds} s")
        ok = False
    if abs(frequency - expected) > expected * 0.02:
        print("FAIL: frequency off by more than 2 %")
        ok = False
    if quiet:
        print(f"gaps at {[round(w / RATE, 2) for w in quiet[:10]]} s")
    if gap_share > max_gap_share:
        print(f"FAIL: more than {max_gap_share:.0%} of the tone is silent")
        ok = False
    if rms < 2 * LOUD_RMS:
        print("FAIL: level too low")
        ok = False
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
