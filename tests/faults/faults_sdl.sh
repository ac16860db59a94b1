#!/usr/bin/env bash
# Sound and display faults against the real programs through SDL2 (video driver "dummy";
# sound through a private PulseAudio server or none). Each case must end as the design says,
# with the right message and exit code, and never hang (every run is bounded by `timeout`):
#  1. no sound server: the intro runs silently, Escape and the count-down as usual, exit 0,
#     nothing reported;
#  2. the sound server dies while the intro plays (SDL loses the device): the intro goes on
#     and closes on time after the Escape, exit 0;
#  3. the same under `ymtool play`: it plays to the end of the song, exit 0;
#  4. the display refuses the mode (injected): "Couldn't set display mode. Error = 0x88760091",
#     exit 0;
#  5. no video driver can start: the layer does not start, a message, exit 3;
#  6. sound buffers that cannot be queued or prepared (injected, headless): the intro goes on,
#     exit 0, nothing reported.
# Usage: faults_sdl.sh TARNWHISTLE YMTOOL SOURCE_DIR
set -uo pipefail
intro=${1:?usage: faults_sdl.sh TARNWHISTLE YMTOOL SOURCE_DIR}
ymtool=${2:?usage: faults_sdl.sh TARNWHISTLE YMTOOL SOURCE_DIR}
root=${3:?usage: faults_sdl.sh TARNWHISTLE YMTOOL SOURCE_DIR}
for tool in pulseaudio pactl python3 timeout; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool missing"; exit 77; }
done

rt=$(mktemp -d)
pulse=
cleanup() {
  [ -n "$pulse" ] && kill "$pulse" 2>/dev/null && wait "$pulse" 2>/dev/null
  rm -rf "$rt"
}
trap cleanup EXIT
export HOME=$rt XDG_RUNTIME_DIR=$rt TARNWHISTLE_NO_MESSAGEBOX=1
unset DISPLAY WAYLAND_DISPLAY TARNWHISTLE_FAIL
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
now() { date +%s.%N; }
since() { python3 -c "print(round($(now) - $1, 2))"; }

start_pulse() {
  export PULSE_SERVER=unix:$rt/native
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --use-pid-file=no \
    --log-target=stderr --load="module-native-protocol-unix socket=$rt/native auth-anonymous=1" \
    --load="module-null-sink sink_name=test rate=44100 channels=1 format=s16le" \
    2>"$rt/pulse.log" &
  pulse=$!
  for _ in $(seq 200); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
  pactl set-default-sink test >/dev/null || { echo "SKIP: PulseAudio did not start"; exit 77; }
}
stop_pulse() {
  kill "$pulse"
  wait "$pulse" 2>/dev/null
  pulse=
}

# 1. No sound server at all.
t=$(now)
PULSE_SERVER=unix:$rt/nothing-here SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=pulseaudio \
  timeout 60 "$intro" --escape-at 1 >/dev/null 2>"$rt/err"
code=$?
took=$(since "$t")
if [ "$code" != 0 ] || [ -s "$rt/err" ]; then
  fail "no sound server: exit $code"; cat "$rt/err"
else
  echo "ok: no sound server: runs silently, closes after the count-down (${took} s), exit 0, no message"
fi

# 2. The sound server goes away while the intro plays.
start_pulse
t=$(now)
SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=pulseaudio timeout 60 "$intro" --escape-at 3 \
  >/dev/null 2>"$rt/err" &
pid=$!
playing=0
for _ in $(seq 100); do
  if pactl list short sink-inputs 2>/dev/null | grep -q .; then playing=1; break; fi
  sleep 0.05
done
sleep 0.5
stop_pulse
removed_at=$(since "$t")
wait "$pid"
code=$?
took=$(since "$t")
if [ "$playing" != 1 ]; then
  fail "device removed: the intro never played to the server"
elif [ "$code" != 0 ] || ! python3 -c "import sys; sys.exit(not 6.9 <= $took <= 30)"; then
  fail "device removed at ${removed_at} s: exit $code after ${took} s"; cat "$rt/err"
else
  echo "ok: sound device removed at ${removed_at} s: the intro went on, closed at ${took} s" \
       "(Escape at 3 s + 4 s), exit 0"
fi

# 3. The same under ymtool play (a 3-second tone).
start_pulse
t=$(now)
SDL_AUDIODRIVER=pulseaudio timeout 60 "$ymtool" play "$root/tests/sound/tone_1khz.ym" \
  </dev/null >"$rt/out" 2>"$rt/err" &
pid=$!
sleep 1
stop_pulse
wait "$pid"
code=$?
took=$(since "$t")
if [ "$code" != 0 ] || ! grep -q "end of song" "$rt/out"; then
  fail "ymtool play, device removed: exit $code after ${took} s"; cat "$rt/out" "$rt/err"
else
  echo "ok: ymtool play, sound device removed at 1 s: played to the end (${took} s), exit 0"
fi

# 4. The display refuses the mode.
SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$rt/disk.raw \
  TARNWHISTLE_FAIL=SetDisplayMode:0x88760091 timeout 60 "$intro" >/dev/null 2>"$rt/err"
code=$?
if [ "$code" != 0 ] ||
   ! grep -qx "tarnwhistle: Couldn't set display mode. Error = 0x88760091" "$rt/err"; then
  fail "mode refused: exit $code"; cat "$rt/err"
else
  echo "ok: display mode refused: 'Couldn't set display mode. Error = 0x88760091', exit 0"
fi

# 5. No video driver can start.
SDL_VIDEODRIVER=no-such-driver timeout 60 "$intro" >/dev/null 2>"$rt/err"
code=$?
if [ "$code" != 3 ] || ! grep -q "^tarnwhistle: " "$rt/err"; then
  fail "no video: exit $code"; cat "$rt/err"
else
  echo "ok: no video driver: '$(tail -1 "$rt/err")', exit 3"
fi

# 6. Buffers that cannot be queued or prepared, part-way through (headless).
for fault in WaveOutWrite@20 WaveOutPrepareHeader@20 WaveOutWrite@3 WaveOutUnprepareHeader@10; do
  TARNWHISTLE_FAIL=$fault timeout 60 "$intro" --headless --escape-at 2 >/dev/null 2>"$rt/err"
  code=$?
  if [ "$code" != 0 ] || [ -s "$rt/err" ]; then
    fail "$fault: exit $code"; cat "$rt/err"
  else
    echo "ok: $fault: the intro went on and closed after the count-down, exit 0"
  fi
done

[ "$failures" -eq 0 ] || { echo "$failures failures"; exit 1; }
echo "all fault cases passed"
