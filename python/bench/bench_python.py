#!/usr/bin/env python3
"""Measures the Python package against the C library (figures printed, nothing asserted):

1. Tune.render() of a 5-minute tune against tw_render from C on the same tune and settings
   (a small C program built here against the same static library, rendering in calls of
   4096 frames and in one call), best of several runs, as sample frames per second;
2. the time `import tarnwhistle` takes (python -X importtime), alone and with NumPy
   already imported;
3. two tunes rendered in two threads at once against one after the other;
4. how much Python code another thread runs during a render (the GIL is released).

    python/bench/bench_python.py --build-dir build      (in a venv with tarnwhistle)

The tune is made here: 15000 register frames at 50 Hz keeping every part of the chip
busy (three tones, envelope, noise, a SID voice, a digidrum every 8 frames).
"""

import argparse
import os
import re
import struct
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

FRAMES = 15000  # 5 minutes at 50 Hz

C_TIMING = r"""
#define _POSIX_C_SOURCE 199309L
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include "tarnwhistle/tarnwhistle.h"

static double seconds(clockid_t clock) {
    struct timespec t;
    clock_gettime(clock, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

/* Usage: timing FILE CHANNELS FLOAT CALL_FRAMES RUNS; prints the best run's CPU time and
   the best wall time in seconds. */
int main(int argc, char **argv) {
    if (argc != 6) return 2;
    tw_settings s;
    tw_default_settings(&s);
    s.channels = atoi(argv[2]);
    int as_float = atoi(argv[3]);
    long call = atol(argv[4]);
    int runs = atoi(argv[5]);
    double best = 1e300, best_wall = 1e300;
    for (int r = 0; r < runs; ++r) {
        const char *message = NULL;
        tw_tune *t = tw_open_file(argv[1], &s, NULL, &message);
        if (!t) { fprintf(stderr, "%s\n", message); return 1; }
        size_t frames = (size_t)tw_length(t);
        size_t per = call > 0 ? (size_t)call : frames;
        void *out = malloc(per * s.channels * (as_float ? sizeof(float) : sizeof(short)));
        double start = seconds(CLOCK_PROCESS_CPUTIME_ID), wall = seconds(CLOCK_MONOTONIC);
        size_t done = 0, n;
        do {
            n = as_float ? tw_render_float(t, out, per) : tw_render(t, out, per);
            done += n;
        } while (n == per && done < frames);
        double took = seconds(CLOCK_PROCESS_CPUTIME_ID) - start;
        wall = seconds(CLOCK_MONOTONIC) - wall;
        if (took < best) best = took;
        if (wall < best_wall) best_wall = wall;
        free(out);
        tw_close(t);
    }
    printf("%.6f %.6f\n", best, best_wall);
    return 0;
}
"""


def busy_ym6(frames: int) -> bytes:
    regs = []
    for i in range(frames):
        regs.append([
            40 + i % 200, 0x20 | 1, 90 + i % 120, (0x70 if i % 8 == 0 else 0), 200 - i % 150, 0,
            0x20 | 7, 0x30, 0x40 | 0x10, 13, 1, 30 + i % 50, 0, 0x0E if i % 16 == 0 else 0xFF,
            50, 30])
    out = bytearray(b"YM6!QuEnLaR!")
    out += struct.pack(">IIHIHIH", frames, 1, 2, 2000000, 50, 0, 0)
    for d in range(2):
        out += struct.pack(">I", 2000) + bytes((i * (d + 3) * 37) & 0xFF for i in range(2000))
    out += b"busy\0bench\0\0"
    for c in range(16):
        out += bytes(r[c] for r in regs)
    return bytes(out + b"End!")


def build_c_timing(build_dir: Path, work: Path) -> Path:
    cache = (build_dir / "CMakeCache.txt").read_text()
    source = Path(re.search(r"^CMAKE_HOME_DIRECTORY:INTERNAL=(.*)$", cache, re.M).group(1))
    c_file = work / "timing.c"
    c_file.write_text(C_TIMING)
    program = work / "timing"
    subprocess.run(["cc", "-O2", "-std=c11", "-o", program, c_file, f"-I{source / 'include'}",
                    build_dir / "api" / "libtarnwhistle.a", "-lstdc++", "-lm"], check=True)
    return program


def python_render(path: Path, channels: int, dtype: str) -> tuple:
    """CPU and wall seconds of one Tune.render() of the whole tune."""
    import tarnwhistle

    with tarnwhistle.open(path, channels=channels) as tune:
        start, wall = time.process_time(), time.perf_counter()
        tune.render(dtype=dtype)
        return time.process_time() - start, time.perf_counter() - wall


def c_render(timing: Path, path: Path, channels: int, dtype: str, call_frames: int) -> tuple:
    """CPU and wall seconds of tw_render over the whole tune from the C program."""
    out = subprocess.run([timing, path, str(channels), str(int(dtype == "float32")),
                          str(call_frames), "1"], capture_output=True, text=True, check=True)
    cpu, wall = out.stdout.split()
    return float(cpu), float(wall)


def import_ms(code: str) -> float:
    """The cumulative -X importtime of tarnwhistle in a fresh interpreter, best of 7, ms."""
    best = float("inf")
    for _ in range(7):
        err = subprocess.run([sys.executable, "-X", "importtime", "-c", code],
                             capture_output=True, text=True, check=True).stderr
        for line in err.splitlines():
            parts = line.split("|")
            if len(parts) == 3 and parts[2].strip() == "tarnwhistle":
                best = min(best, int(parts[1]) / 1000.0)
    return best


def main() -> None:
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--build-dir", type=Path, default=Path("build"),
                   help="CMake build tree with api/libtarnwhistle.a (build)")
    p.add_argument("--runs", type=int, default=5, help="runs per figure, the best kept (5)")
    args = p.parse_args()
    import tarnwhistle

    with tempfile.TemporaryDirectory() as tmp:
        work = Path(tmp)
        tune = work / "busy5min.ym"
        tune.write_bytes(busy_ym6(FRAMES))
        timing = build_c_timing(args.build_dir.resolve(), work)
        with tarnwhistle.open(tune) as t:
            length = t.length
        print(f"tune: {FRAMES} frames at 50 Hz, {length} sample frames ({length / 44100:.0f} s), hi-fi")
        print(f"1. render of the whole tune, best of {args.runs} rounds (C and Python taking"
              " turns); speeds from CPU time, wall time in brackets")
        for channels, dtype in [(1, "int16"), (2, "int16"), (1, "float32")]:
            best = {"C 4096-frame calls": (1e9, 1e9), "C one call": (1e9, 1e9),
                    "Python render()": (1e9, 1e9)}
            for _ in range(args.runs):
                runs = {"C 4096-frame calls": c_render(timing, tune, channels, dtype, 4096),
                        "C one call": c_render(timing, tune, channels, dtype, 0),
                        "Python render()": python_render(tune, channels, dtype)}
                best = {k: (min(best[k][0], v[0]), min(best[k][1], v[1])) for k, v in runs.items()}
            figures = "  ".join(f"{k} {length / v[0] / 1e6:.1f} ({length / v[1] / 1e6:.1f})"
                                for k, v in best.items())
            c_best = min(best["C 4096-frame calls"][0], best["C one call"][0])
            print(f"   {'mono' if channels == 1 else 'stereo'} {dtype}: {figures} M frames/s;"
                  f" Python at {100 * c_best / best['Python render()'][0]:.1f} % of the faster C")

        alone = import_ms("import tarnwhistle")
        with_numpy = import_ms("import numpy; import tarnwhistle")
        print(f"2. import tarnwhistle: {alone:.1f} ms (NumPy is imported by the first render);"
              f" with NumPy already imported: {with_numpy:.1f} ms")

        # Wall time and the process's CPU time: on a busy machine the wall time may not
        # drop, but CPU time beyond the wall time shows both threads rendering at once.
        one_by_one, together = [], []
        for _ in range(args.runs):
            tunes = [tarnwhistle.open(tune) for _ in range(2)]
            start, cpu = time.perf_counter(), time.process_time()
            for t in tunes:
                t.render()
            one_by_one.append((time.perf_counter() - start, time.process_time() - cpu))
            tunes = [tarnwhistle.open(tune) for _ in range(2)]
            threads = [threading.Thread(target=t.render) for t in tunes]
            start, cpu = time.perf_counter(), time.process_time()
            for th in threads:
                th.start()
            for th in threads:
                th.join()
            together.append((time.perf_counter() - start, time.process_time() - cpu))
        (a, a_cpu), (b, b_cpu) = min(one_by_one), min(together)
        print(f"3. two 5-minute tunes: one after the other {a:.2f} s (CPU {a_cpu:.2f} s),"
              f" two threads {b:.2f} s (CPU {b_cpu:.2f} s): {a / b:.2f}x faster"
              f" ({os.cpu_count()} cores, load average {os.getloadavg()[0]:.1f})")
        # The GIL let go: Python code in the main thread runs while a render works.
        with tarnwhistle.open(tune) as t:
            t.render(1)
            worker = threading.Thread(target=t.render)
            steps = 0
            worker.start()
            while worker.is_alive():
                steps += 1
            worker.join()
        print(f"4. while one thread rendered the tune, the main thread ran {steps} loop steps"
              " (none if the render held the GIL)")


if __name__ == "__main__":
    main()
