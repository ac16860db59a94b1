#!/usr/bin/env bash
# The intro for real: on an X server (Xvfb, full screen under a window manager) with a
# PulseAudio null sink, both started here and stopped by PID. Takes screenshots and finds the
# bars and the logo in place and in colour; captures the sink's monitor and finds the first
# tune sample for sample; sends Escape and finds the second tune; sees the intro end by itself
# about four seconds later with exit code 0.
# Skips (exit 77) when a tool is missing. Usage: intro_real.sh [BUILD_DIR]
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-${TARNWHISTLE_BUILD_DIR:-$root/build}}
build=$(cd "$build" && pwd)
intro=${TARNWHISTLE:-$build/shell/tarnwhistle}
introrender=$build/tools/introrender/introrender
reference=$build/tests/shell/intro_sound_reference
for program in "$intro" "$introrender" "$reference"; do
  [ -x "$program" ] || { echo "missing $program (build first)"; exit 1; }
done
for tool in Xvfb matchbox-window-manager xdotool import pulseaudio pactl pacat parec python3; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool missing"; exit 77; }
done
[ -x /usr/bin/convert ] || { echo "SKIP: /usr/bin/convert missing"; exit 77; }

dir=$(mktemp -d)
pids=()
cleanup() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null; done
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do wait "${pids[i]}" 2>/dev/null; done
  rm -rf "$dir"
}
trap cleanup EXIT
now() { date +%s.%N; }
since() { python3 -c "import sys; print('%.3f' % (float(sys.argv[2]) - float(sys.argv[1])))" "$1" "$2"; }
wait_for() {  # wait_for SECONDS COMMAND...: poll until COMMAND succeeds
  local limit=$1; shift
  local end=$(($(date +%s) + limit))
  until "$@"; do
    [ "$(date +%s)" -lt "$end" ] || return 1
    sleep 0.05
  done
}
fail() { echo "FAIL: $*"; [ -s "$dir/intro.err" ] && cat "$dir/intro.err"; exit 1; }

# X server, window manager (full screen needs one).
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
pids+=($!)
wait_for 10 test -s "$dir/display" || fail "Xvfb did not start"
export DISPLAY=:$(cat "$dir/display")
matchbox-window-manager -use_titlebar no >/dev/null 2>&1 &
pids+=($!)

# Sound server with a null sink; keep it awake and capture its monitor.
rt=$dir/pulse
mkdir -p "$rt"
export PULSE_SERVER=unix:$rt/native HOME=$rt XDG_RUNTIME_DIR=$rt
pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --use-pid-file=no \
  --log-target=stderr \
  --load="module-native-protocol-unix socket=$rt/native auth-anonymous=1" \
  --load="module-null-sink sink_name=test rate=44100 channels=1 format=s16le" \
  2>"$dir/pulse.log" &
pids+=($!)
wait_for 10 pactl info >/dev/null 2>&1 || fail "PulseAudio did not start"
pactl set-default-sink test
pacat -d test --format=s16le --rate=44100 --channels=1 --latency-msec=20 /dev/zero &
pids+=($!)
parec -d test.monitor --format=s16le --rate=44100 --channels=1 --latency-msec=20 \
  >"$dir/capture.raw" &
capture_pid=$!
pids+=($capture_pid)
wait_for 10 test -s "$dir/capture.raw" || fail "no capture from the sink's monitor"
capture_start=$(now)

# The intro, full screen.
start=$(now)
SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=pulseaudio "$intro" 2>"$dir/intro.err" &
intro_pid=$!
pids+=($intro_pid)
xdotool search --sync --name '^tarnwhistle$' >/dev/null 2>&1 || fail "no window"
sleep 2
for shot in 1 2 3; do
  import -window root "$dir/shot$shot.png" || fail "screenshot"
  sleep 0.4
done
kill -0 "$intro_pid" 2>/dev/null || fail "the intro ended before the Escape"

escape=$(now)
xdotool key Escape
waited=0
while kill -0 "$intro_pid" 2>/dev/null; do
  sleep 0.02
  waited=$((waited + 1))
  [ "$waited" -lt 500 ] || fail "the intro did not end within 10 s of the Escape"
done
ended=$(now)
wait "$intro_pid"
code=$?
[ "$code" = 0 ] || fail "exit code $code"
after=$(since "$escape" "$ended")
python3 -c "import sys; sys.exit(0 if 3.9 <= float(sys.argv[1]) <= 6.0 else 1)" "$after" ||
  fail "the intro ended $after s after the Escape (about 4 s expected)"
echo "ok: the intro ended by itself $after s after the Escape, exit code 0"
sleep 0.5
kill "$capture_pid"

for shot in 1 2 3; do
  python3 "$root/tests/e2e/intro_real_check.py" screen "$dir/shot$shot.png" "$root/assets" ||
    fail "screenshot $shot"
done
"$introrender" "$root/assets/103-tune.lzh" -o "$dir/first.wav" --loop --seconds 30 --chunk 2205 >/dev/null
python3 "$root/tests/e2e/intro_real_check.py" sound "$dir/capture.raw" "$root/assets" \
  "$dir/first.wav" "$reference" "$(since "$capture_start" "$escape")" "$(since "$start" "$escape")" ||
  fail "sound"
