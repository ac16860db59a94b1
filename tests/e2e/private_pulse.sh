# Sourced by scripts that play through a PulseAudio server of their own: a scratch folder
# `rt`, a list `pids` of background processes ended (and `rt` removed) on exit, and
# start_private_pulse SINK... which starts the server in `rt` with one null sink per name
# (44100 Hz, mono, 16-bit; the first is the default), points PULSE_SERVER, HOME and
# XDG_RUNTIME_DIR at it and unsets DISPLAY. Returns 1, with the server's log on standard
# output, when it does not come up.
rt=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$rt"
}
trap cleanup EXIT

start_private_pulse() {
  export PULSE_SERVER=unix:$rt/native HOME=$rt XDG_RUNTIME_DIR=$rt
  unset DISPLAY
  local sinks=() name
  for name in "$@"; do
    sinks+=(--load="module-null-sink sink_name=$name rate=44100 channels=1 format=s16le")
  done
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --use-pid-file=no \
    --log-target=stderr --log-level=error \
    --load="module-native-protocol-unix socket=$rt/native auth-anonymous=1" \
    "${sinks[@]}" 2>"$rt/pulse.log" &
  pids+=($!)
  for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
  pactl info >/dev/null 2>&1 || { cat "$rt/pulse.log"; return 1; }
  pactl set-default-sink "$1"
}
