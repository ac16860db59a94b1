#!/usr/bin/env python3
"""Loudness and pitch checks on a rendered tune (16-bit mono WAV, e.g. from `ymtool render`).

  analyze_wav.py FILE.wav [--window 0.5] [--quiet-rms 150] [--allow-end S]
      prints the AC RMS (mean removed) of every window, the quietest windows and the longest
      run of windows below --quiet-rms; exit 1 when a quiet run longer than one second starts
      before the last --allow-end seconds.
  analyze_wav.py FILE.wav --pitch START LENGTH
      estimates the fundamental of the stretch [START, START + LENGTH) seconds by
      autocorrelation and prints it with the nearest note name.
Standard library only.
"""
import argparse
import array
import math
import sys
import wave

NAMES = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"]


def read(path):
    with wave.open(path, "rb") as w:
        if w.getsampwidth() != 2 or w.getnchannels() != 1:
            raise SystemExit("analyze_wav.py: %s is not 16-bit mono" % path)
        rate = w.getframerate()
        data = array.array("h", w.readframes(w.getnframes()))
    if sys.byteorder == "big":
        data.byteswap()
    return rate, data


def rms_windows(rate, data, window):
    size = int(rate * window)
    out = []
    for start in range(0, len(data) - size + 1, size):
        chunk = data[start:start + size]
        mean = sum(chunk) / size
        out.append(math.sqrt(sum((x - mean) ** 2 for x in chunk) / size))
    return out


def pitch(rate, data, start, length):
    a = int(start * rate)
    seg = data[a:a + int(length * rate)]
    mean = sum(seg) / len(seg)
    seg = [x - mean for x in seg]
    best_lag, best = 0, 0.0
    energy = sum(x * x for x in seg) or 1.0
    lags = range(int(rate / 2000), int(rate / 30))
    scores = {}
    for lag in lags:
        s = sum(seg[i] * seg[i + lag] for i in range(0, len(seg) - lag, 2))
        scores[lag] = s / energy
    # Only lags past the first dip below zero count (a slow wave correlates at short lags);
    # of those, the first that comes near the highest score is the period (not a multiple).
    first = next((lag for lag in lags if scores[lag] < 0), lags[0])
    lags = range(first, lags[-1] + 1)
    peak = max(scores[lag] for lag in lags)
    for lag in lags:
        if scores[lag] >= 0.9 * peak and scores[lag] >= scores.get(lag - 1, -1e9) \
                and scores[lag] >= scores.get(lag + 1, -1e9):
            best_lag, best = lag, scores[lag]
            break
    freq = rate / best_lag
    midi = 69 + 12 * math.log2(freq / 440.0)
    near = int(round(midi))
    return freq, "%s%d" % (NAMES[near % 12], near // 12 - 1), 100 * (midi - near), best


def main():
    ap = argparse.ArgumentParser(description="Loudness and pitch checks on a rendered tune.")
    ap.add_argument("wav")
    ap.add_argument("--window", type=float, default=0.5, help="window in s (default 0.5)")
    ap.add_argument("--quiet-rms", type=float, default=150.0,
                    help="AC RMS below which a window counts as silent (default 150)")
    ap.add_argument("--allow-end", type=float, default=0.0,
                    help="seconds at the end where silence is allowed (default 0)")
    ap.add_argument("--pitch", nargs=2, type=float, metavar=("START", "LENGTH"))
    args = ap.parse_args()
    rate, data = read(args.wav)
    if args.pitch:
        freq, name, cents, score = pitch(rate, data, *args.pitch)
        print("%.2f Hz  %s %+.0f cents  (correlation %.2f)" % (freq, name, cents, score))
        return 0
    levels = rms_windows(rate, data, args.window)
    duration = len(data) / float(rate)
    print("%s: %.2f s, %d windows of %.2f s" % (args.wav, duration, len(levels), args.window))
    print("RMS min %.0f  median %.0f  max %.0f" % (min(levels), sorted(levels)[len(levels) // 2],
                                                  max(levels)))
    quietest = sorted(range(len(levels)), key=lambda i: levels[i])[:5]
    print("quietest windows: " + ", ".join("%.1f s: %.0f" % (i * args.window, levels[i])
                                           for i in quietest))
    longest, run, worst_start = 0, 0, None
    limit = duration - args.allow_end
    for i, level in enumerate(levels):
        if level < args.quiet_rms and i * args.window < limit:
            run += 1
            if run > longest:
                longest, worst_start = run, (i - run + 1) * args.window
        else:
            run = 0
    where = "" if worst_start is None else " from %.1f s" % worst_start
    print("longest quiet run: %.1f s%s" % (longest * args.window, where))
    return 1 if longest * args.window > 1.0 else 0


if __name__ == "__main__":
    sys.exit(main())
