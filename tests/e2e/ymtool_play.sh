#!/usr/bin/env bash
# ymtool play through a real sound server: a private PulseAudio with a null sink, its
# monitor captured with parec while ymtool plays a 3-second 1 kHz test tone; the capture
# must hold the tone (level, frequency, no gaps) and ymtool must end by itself with 0.
# Exit 77 (skip) when PulseAudio or ymtool's play command is not available.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
ymtool=${YMTOOL:-}
tone=${SOURCE_DIR:-$here/../..}/tests/sound/tone_1khz.ym

for tool in pulseaudio pactl pacat parec python3; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool not installed"; exit 77; }
done
if [ -z "$ymtool" ] || ! "$ymtool" play --help >/dev/null 2>&1; then
  echo "SKIP: ymtool without play"; exit 77
fi

. "$here/private_pulse.sh"
start_private_pulse test || { echo "FAIL: PulseAudio did not start"; exit 1; }
# Keep the sink running, and wait for the capture to flow before playing (a new null sink
# stalls about 2 s before it plays).
pacat -d test --format=s16le --rate=44100 --channels=1 --latency-msec=20 /dev/zero &
pids+=($!)
parec -d test.monitor --format=s16le --rate=44100 --channels=1 --latency-msec=20 >"$rt/cap.raw" &
rec=$!
pids+=($rec)
for _ in $(seq 200); do [ -s "$rt/cap.raw" ] && break; sleep 0.05; done
[ -s "$rt/cap.raw" ] || { echo "FAIL: no capture"; exit 1; }

SDL_AUDIODRIVER=pulseaudio timeout 30 "$ymtool" play "$tone" >"$rt/play.out" 2>"$rt/play.err"
status=$?
sleep 0.3
kill "$rec" 2>/dev/null; wait "$rec" 2>/dev/null
cat "$rt/play.out"; cat "$rt/play.err" >&2
if [ "$status" != 0 ]; then
  echo "FAIL: ymtool play exited with $status"; cat "$rt/play.err"; exit 1
fi
grep -q "end of song" "$rt/play.out" || { echo "FAIL: no 'end of song'"; exit 1; }
grep -q "Test tone 1 kHz" "$rt/play.out" || { echo "FAIL: no title in the progress line"; exit 1; }
# Into a log: plain lines, no carriage returns or escape sequences.
if grep -q $'[\r\x1b]' "$rt/play.out"; then
  echo "FAIL: carriage returns or escapes in a log: $(od -c "$rt/play.out" | head -3)"; exit 1
fi
python3 "$here/analyse_capture.py" "$rt/cap.raw" 1000 --min-seconds 2.5 --max-seconds 2.95
