#!/usr/bin/env bash
# ymtool play under load: a private PulseAudio with two null sinks, a CPU burner on every
# core, ymtool looping the 1 kHz test tune on one sink and, in the same run, a bare 1 kHz
# tone from pacat on the other. The player's own underrun count (the device asked and no
# sample was ready) is what it reports; the captures of both sinks' monitors show the gaps
# (silent 10 ms windows) the sound server left in each, the bare tone's being what the
# server drops by itself. Not part of the test run.
# Usage: bench/play_under_load.sh YMTOOL SOURCE_DIR [SECONDS]
set -uo pipefail
ymtool=$1
src=$2
seconds=${3:-20}
. "$src/tests/e2e/private_pulse.sh"
start_private_pulse test bare || { echo "PulseAudio did not start" >&2; exit 1; }

for _ in $(seq "$(nproc)"); do
  sh -c 'while :; do :; done' &
  pids+=($!)
done
echo "burners: $(nproc); load: $(cut -d' ' -f1 /proc/loadavg)"

# The bare tone, made by sox, through pacat for the same time.
sox -n -r 44100 -b 16 -c 1 -e signed "$rt/tone.raw" synth "$seconds" sine 1000 vol 0.3
for sink in test bare; do
  parec -d $sink.monitor --format=s16le --rate=44100 --channels=1 --latency-msec=20 >"$rt/$sink.raw" &
  pids+=($!)
done
sleep 1
PULSE_SINK=bare pacat --format=s16le --rate=44100 --channels=1 "$rt/tone.raw" &
pids+=($!)
SDL_AUDIODRIVER=pulseaudio PULSE_SINK=test timeout -s INT "$seconds" "$ymtool" play \
  "$src/tests/sound/tone_1khz.ym" --loop >"$rt/play.out" 2>"$rt/play.err"
sleep 0.5
tr '\r' '\n' <"$rt/play.out" | tail -2
cat "$rt/play.err"
grep -q "ran dry" "$rt/play.err" || echo "player's own underruns: 0"
for sink in test bare; do
  echo "capture of the $( [ $sink = test ] && echo player || echo bare tone ):"
  python3 "$src/tests/e2e/analyse_capture.py" "$rt/$sink.raw" 1000 --max-gap-share 1
done
