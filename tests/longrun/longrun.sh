#!/usr/bin/env bash
# Long runs (not part of CTest): an hour of the intro and an hour of a looping tune.
#  1. The intro on the headless platform for SECONDS of simulated time, then the Escape and
#     the count-down (longrun_intro, one line per simulated second).
#  2. `introrender --loop --chunk 2205 --seconds SECONDS` of the second tune (the intro's
#     timing), its resident memory
#     sampled from /proc every 20 ms against the seconds of audio written so far.
# Checked: resident memory flat after the first minute (growth at most SLACK_KB), no
# underrun, the sound device played exactly 735 samples per frame, and the output still
# changing across the hour (pictures and sound differ between one-minute windows; the WAV's
# one-second windows are never all silent or all the same).
# Usage: tests/longrun/longrun.sh [BUILD_DIR] [SECONDS]   (defaults: build-robust, 3600)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build-robust}
seconds=${2:-3600}
slack_kb=${SLACK_KB:-256}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for program in "$build/tests/longrun/longrun_intro" "$build/tools/introrender/introrender"; do
  [ -x "$program" ] || { echo "longrun.sh: $program not built" >&2; exit 2; }
done

echo "== intro: $seconds s of simulated time, then Escape and the count-down"
start=$(date +%s.%N)
"$build/tests/longrun/longrun_intro" "$seconds" >"$work/intro.log"
end=$(date +%s.%N)
echo "wall-clock time: $(python3 -c "print(round($end - $start, 1))") s"

echo "== introrender --loop --chunk 2205 --seconds $seconds assets/106-tune.ym (a plain 44-byte WAV header)"
start=$(date +%s.%N)
"$build/tools/introrender/introrender" assets/106-tune.ym -o "$work/loop.wav" --loop --chunk 2205 \
  --seconds "$seconds" &
pid=$!
: >"$work/render.rss"
# One sample every 20 ms: the seconds of audio written so far (from the temporary output's
# size) and the resident memory.
while kill -0 "$pid" 2>/dev/null; do
  rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status" 2>/dev/null || true)
  bytes=$(stat -c %s "$work"/loop.wav.tmp-* 2>/dev/null | head -1 || true)
  [ -n "$rss" ] && [ -n "$bytes" ] && echo "$(( (bytes - 44) / 88200 )) $rss" >>"$work/render.rss"
  sleep 0.02
done
wait "$pid"
end=$(date +%s.%N)
echo "wall-clock time: $(python3 -c "print(round($end - $start, 1))") s"

python3 - "$work" "$seconds" "$slack_kb" <<'EOF'
import struct, sys
work, seconds, slack = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
ok = True

def fail(text):
    global ok
    ok = False
    print("FAIL:", text)

# Intro: SECOND RSS UNDERRUNS PLAYED FRAMES FRAME_HASH AUDIO_HASH, then "exit CODE".
rows, code = [], None
for line in open(f"{work}/intro.log"):
    f = line.split()
    if f[0] == "exit":
        code = int(f[1])
    else:
        rows.append((int(f[0]), int(f[1]), int(f[2]), int(f[3]), int(f[4]), f[5], f[6]))
print(f"intro: {len(rows)} simulated seconds, exit code {code}")
if code != 0:
    fail(f"intro exit code {code}")
after = [r for r in rows if r[0] >= 60]
rss_all = [r[1] for r in rows]
rss_after = [r[1] for r in after]
print(f"intro RSS: first {rss_all[0]} kB, after 1 min {rss_after[0]} kB, "
      f"min/max after 1 min {min(rss_after)}/{max(rss_after)} kB, last {rss_all[-1]} kB")
if max(rss_after) - rss_after[0] > slack:
    fail(f"intro RSS grew by {max(rss_after) - rss_after[0]} kB after the first minute")
underruns = max(r[2] for r in rows)
print(f"intro underruns: {underruns}")
if underruns:
    fail("underruns counted")
# The stream opens after the first flip: the device plays 735 samples per later frame.
bad = [r for r in rows if r[3] and r[3] != 735 * (r[4] - 1)]
print(f"intro samples played at the last sample: {rows[-1][3]} over {rows[-1][4]} frames")
if bad:
    fail(f"samples played not 735 per frame at {bad[0]}")
windows = {}
for r in rows:
    windows.setdefault(r[0] // 60, (set(), set()))
    windows[r[0] // 60][0].add(r[5])
    windows[r[0] // 60][1].add(r[6])
stuck = [m for m, (fr, au) in windows.items() if len(fr) < 2 or len(au) < 2]
print(f"intro: {len(windows)} one-minute windows, distinct pictures per window "
      f"{min(len(w[0]) for w in windows.values())}..{max(len(w[0]) for w in windows.values())}, "
      f"distinct sound per window {min(len(w[1]) for w in windows.values())}.."
      f"{max(len(w[1]) for w in windows.values())}")
if stuck:
    fail(f"intro output stuck in minutes {stuck[:5]}")

# Render: RSS against the seconds of audio written, then the WAV's one-second windows.
samples = [tuple(map(int, l.split())) for l in open(f"{work}/render.rss")]
samples = [s for s in samples if s[0] >= 0]
if samples:
    steady = [s[1] for s in samples if s[0] >= 60] or [samples[-1][1]]
    print(f"render RSS: {len(samples)} samples from {samples[0][0]} s to {samples[-1][0]} s of "
          f"audio, first {samples[0][1]} kB, min/max after 1 min of audio "
          f"{min(steady)}/{max(steady)} kB, last {samples[-1][1]} kB")
    if max(steady) - steady[0] > slack:
        fail(f"render RSS grew by {max(steady) - steady[0]} kB")
with open(f"{work}/loop.wav", "rb") as w:
    header = w.read(44)
    n = struct.unpack("<I", header[40:44])[0] // 2
    print(f"render: {n} samples = {n / 44100:.1f} s")
    if n != seconds * 44100:
        fail(f"render wrote {n} samples, not {seconds * 44100}")
    silent, same, previous, levels = 0, 0, None, []
    for second in range(n // 44100):
        block = w.read(88200)
        values = struct.unpack(f"<{len(block) // 2}h", block)
        peak = max(abs(v) for v in values)
        levels.append(peak)
        silent += peak == 0
        same += block == previous
        previous = block
    print(f"render: {len(levels)} one-second windows, {silent} silent, {same} equal to the one "
          f"before, peak level min/max {min(levels)}/{max(levels)}")
    if silent > len(levels) // 10 or same:
        fail("render output stuck or silent")
print("long runs:", "passed" if ok else "FAILED")
sys.exit(0 if ok else 1)
EOF
