#!/usr/bin/env python3
"""Writes music/BuiltinDrums.cpp: the 40 built-in drum samples that YM2 frames trigger.

Each sample is unsigned 8-bit (128 = zero line), synthesised here from sine sweeps, noise and
square waves with exponential decays, designed for playback near 6 kHz (a YM2 frame's timer
count of about 100). Every sample ends with 8 bytes of 128. Fixed seed: the output is the same
on every run. Usage: tools/gen_drums/gen_drums.py [OUTPUT.cpp]
"""
import math
import random
import sys

RATE = 6000.0  # design playback rate in Hz

LENGTHS = [631, 631, 490, 490, 699, 505, 727, 480, 2108, 4231,
           378, 1527, 258, 258, 451, 1795, 271, 633, 1379, 147,
           139, 85, 150, 507, 230, 120, 271, 293, 391, 391,
           391, 407, 407, 407, 317, 407, 311, 459, 329, 656]

NAMES = ["kick", "quiet kick", "snare", "quiet snare", "kick 2", "snare 2", "low tom",
         "mid tom", "crash", "long crash", "clap", "floor tom", "closed hat",
         "quiet closed hat", "open hat", "ride", "rimshot", "high tom",
         "snare roll / long clap", "short hat", "tick", "click", "shaker", "snare 3", "hat 2",
         "blip", "rim 2", "cowbell", "kick 3", "quieter kick 3", "quieter kick 3", "snare 4",
         "quieter snare 4", "quieter snare 4", "clap 2", "tom 4", "hat 3", "open hat 2",
         "percussion", "clap 3"]

TAIL = 8  # bytes of 128 closing every sample

# Quieter copies: entry -> (source entry, lowest byte, highest byte).
QUIET = {1: (0, 88, 167), 3: (2, 88, 167), 13: (12, 64, 191), 29: (28, 48, 207),
         30: (28, 77, 178), 32: (31, 48, 207), 33: (31, 87, 168)}
# Entries that do not span the full 0..255: entry -> (lowest byte, highest byte).
SPANS = {22: (34, 221), 25: (34, 252), 23: (6, 255)}

rng = random.Random(20261213)


def noise(n):
    return [rng.uniform(-1.0, 1.0) for _ in range(n)]


def highpass(x):
    return [x[i] - x[i - 1] if i else x[0] for i in range(len(x))]


def decay(i, tau):
    return math.exp(-i / (tau * RATE))


def sweep(n, f0, f1, tau, bend=0.02):
    """Sine whose pitch falls from f0 to f1 Hz (time constant `bend` s), decaying with tau s."""
    out, phase = [], 0.0
    for i in range(n):
        t = i / RATE
        f = f1 + (f0 - f1) * math.exp(-t / bend)
        phase += 2 * math.pi * f / RATE
        out.append(math.sin(phase) * decay(i, tau))
    return out


def kick(n, f0=160, f1=48, tau=0.05):
    x = sweep(n, f0, f1, tau)
    click = noise(12)
    for i in range(12):
        x[i] += 0.5 * click[i] * (1 - i / 12)
    return x


def snare(n, tone=190, tau=0.035, mix=0.7):
    z = noise(n)
    t = sweep(n, tone * 1.4, tone, tau * 0.6, 0.01)
    return [mix * z[i] * decay(i, tau) + (1 - mix) * t[i] for i in range(n)]


def tom(n, f0, f1, tau):
    x = sweep(n, f0, f1, tau, 0.05)
    z = noise(n)
    return [x[i] + 0.1 * z[i] * decay(i, tau / 4) for i in range(n)]


def hat(n, tau):
    z = highpass(highpass(noise(n)))
    return [z[i] * decay(i, tau) for i in range(n)]


def cymbal(n, tau):
    z = highpass(noise(n))
    ring = [math.copysign(1, math.sin(2 * math.pi * f * i / RATE)) for f in (587, 845)
            for i in range(n)]
    return [(z[i] + 0.15 * (ring[i] + ring[n + i])) * decay(i, tau) for i in range(n)]


def clap(n, bursts=3, gap=0.011, tau=0.04):
    z = highpass(noise(n))
    out = []
    for i in range(n):
        t = i / RATE
        env = decay(i, tau)
        for b in range(bursts):
            if b * gap <= t < (b + 1) * gap:
                env = max(env, math.exp(-(t - b * gap) / 0.004))
        out.append(z[i] * env)
    return out


def roll(n, hits=6, tau=0.02):
    z = noise(n)
    period = n // hits
    return [z[i] * math.exp(-(i % period) / (tau * RATE)) * (0.6 + 0.4 * i / n)
            for i in range(n)]


def square_tone(n, freqs, tau):
    out = []
    for i in range(n):
        s = sum(math.copysign(1, math.sin(2 * math.pi * f * i / RATE)) for f in freqs)
        out.append(s * decay(i, tau))
    return out


def rim(n, f=1700, tau=0.008):
    z = noise(n)
    return [(math.sin(2 * math.pi * f * i / RATE) + 0.6 * z[i]) * decay(i, tau)
            for i in range(n)]


def blip(n, f=1200, tau=0.006):
    return [math.sin(2 * math.pi * f * i / RATE) * decay(i, tau) for i in range(n)]


def shaker(n):
    z = highpass(noise(n))
    return [z[i] * math.sin(math.pi * i / n) ** 2 for i in range(n)]


def percussion(n):
    x = sweep(n, 900, 420, 0.03, 0.01)
    z = noise(n)
    return [x[i] + 0.3 * z[i] * decay(i, 0.004) for i in range(n)]


def body(entry, n):
    """The unscaled shape of one full-level entry (n points before the closing tail)."""
    makers = {
        0: lambda: kick(n), 2: lambda: snare(n), 4: lambda: kick(n, 200, 55, 0.06),
        5: lambda: snare(n, 240, 0.03, 0.8), 6: lambda: tom(n, 180, 90, 0.07),
        7: lambda: tom(n, 260, 140, 0.05), 8: lambda: cymbal(n, 0.12),
        9: lambda: cymbal(n, 0.25), 10: lambda: clap(n), 11: lambda: tom(n, 130, 65, 0.1),
        12: lambda: hat(n, 0.008), 14: lambda: hat(n, 0.03), 15: lambda: cymbal(n, 0.1),
        16: lambda: rim(n), 17: lambda: tom(n, 380, 220, 0.04),
        18: lambda: roll(n), 19: lambda: hat(n, 0.004), 20: lambda: blip(n, 2400, 0.003),
        21: lambda: rim(n, 2800, 0.002), 22: lambda: shaker(n),
        23: lambda: snare(n, 210, 0.03, 0.6), 24: lambda: hat(n, 0.01),
        25: lambda: blip(n), 26: lambda: rim(n, 1300, 0.01),
        27: lambda: square_tone(n, (540, 800), 0.02), 28: lambda: kick(n, 140, 45, 0.04),
        31: lambda: snare(n, 170, 0.03, 0.75), 34: lambda: clap(n, 4, 0.008, 0.025),
        35: lambda: tom(n, 220, 110, 0.05), 36: lambda: hat(n, 0.012),
        37: lambda: hat(n, 0.04), 38: lambda: percussion(n), 39: lambda: clap(n, 2, 0.014, 0.05),
    }
    return makers[entry]()


def to_bytes(shape, lo, hi):
    """Scales a shape so that its lowest point is byte lo and its highest byte hi
    (each side of the zero line with its own gain), then closes it with the tail."""
    neg = min(shape)
    pos = max(shape)
    out = []
    for v in shape:
        if v < 0:
            d = round(v * (128 - lo) / -neg)
        else:
            d = round(v * (hi - 128) / pos)
        out.append(max(lo, min(hi, 128 + d)))
    return out + [128] * TAIL


def quieter(source, lo, hi):
    """Scales the swing of a full-range sample (0..255) down to lo..hi."""
    out = []
    for b in source:
        d = b - 128
        d = round(d * (128 - lo) / 128) if d < 0 else round(d * (hi - 128) / 127)
        out.append(128 + d)
    return out


def build():
    samples = [None] * 40
    for entry in range(40):
        if entry in QUIET:
            continue
        lo, hi = SPANS.get(entry, (0, 255))
        samples[entry] = to_bytes(body(entry, LENGTHS[entry] - TAIL), lo, hi)
    for entry, (source, lo, hi) in QUIET.items():
        samples[entry] = quieter(samples[source], lo, hi)
    for entry in range(40):
        assert len(samples[entry]) == LENGTHS[entry], entry
    return samples


def write(path, samples):
    lines = [
        "/*",
        " * The 40 built-in drum samples of YM2 tunes: unsigned 8-bit, 128 = zero line, each",
        " * closed by 8 bytes of 128. Our own art, synthesised for playback near 6 kHz.",
        " * Generated by tools/gen_drums/gen_drums.py; do not edit by hand.",
        " */",
        '#include "music/BuiltinDrums.h"',
        "",
        "namespace {",
        "",
    ]
    for entry, data in enumerate(samples):
        lines.append(f"// {entry}: {NAMES[entry]}, {len(data)} bytes")
        lines.append(f"const uint8_t kDrum{entry}[{len(data)}] = {{")
        for k in range(0, len(data), 16):
            lines.append("    " + ", ".join(str(b) for b in data[k:k + 16]) + ",")
        lines.append("};")
        lines.append("")
    lines.append("}  // namespace")
    lines.append("")
    lines.append("const uint8_t* const builtinDrumData[kBuiltinDrumCount] = {")
    for k in range(0, 40, 8):
        lines.append("    " + ", ".join(f"kDrum{e}" for e in range(k, k + 8)) + ",")
    lines.append("};")
    lines.append("")
    lines.append("const uint32_t builtinDrumSize[kBuiltinDrumCount] = {")
    for k in range(0, 40, 10):
        lines.append("    " + ", ".join(str(n) for n in LENGTHS[k:k + 10]) + ",")
    lines.append("};")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else "music/BuiltinDrums.cpp"
    write(out, build())
