#!/usr/bin/env bash
# ymtool play's command line and its sound without a sound server: usage errors and their
# exit codes, a clear message and exit 1 when no device opens, and a whole play through
# SDL's disk audio driver (at the real pace), whose file must hold the 1 kHz test tone; a
# gap is only tolerated as a short starvation of a heavily loaded machine (ymtool then
# reports its underruns).
# Exit 77 (skip) when ymtool was built without play or python3 is missing.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
ymtool=${YMTOOL:-}
root=${SOURCE_DIR:-$here/../..}
tone=$root/tests/sound/tone_1khz.ym
command -v python3 >/dev/null || { echo "SKIP: python3 missing"; exit 77; }
if [ -z "$ymtool" ] || ! "$ymtool" play --help >/dev/null 2>&1; then
  echo "SKIP: ymtool without play"; exit 77
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
unset DISPLAY
fail=0

# expect CODE TEXT-IN-STDERR COMMAND...
expect() {
  local code=$1 text=$2
  shift 2
  "$@" >"$dir/out" 2>"$dir/err"
  local got=$?
  if [ "$got" != "$code" ] || ! grep -q -- "$text" "$dir/err" "$dir/out"; then
    echo "FAIL: $* -> exit $got (want $code), output:"; cat "$dir/out" "$dir/err"; fail=1
  else
    echo "ok: $* -> $code"
  fi
}
printf 'NOPE' >"$dir/bad.ym"
expect 0 "Usage: ymtool play" "$ymtool" play --help
expect 2 "give at least one FILE" "$ymtool" play
expect 2 "unknown option\|--bogus" "$ymtool" play "$tone" --bogus
expect 2 "cannot read" "$ymtool" play "$dir/missing.ym"
expect 1 "Unknow YM format" "$ymtool" play "$dir/bad.ym"
expect 1 "no sound device" env SDL_AUDIODRIVER=pulseaudio \
  PULSE_SERVER="unix:$dir/no-server" "$ymtool" play "$tone"

# A whole play through the disk driver: ends by itself, exit 0.
expect 0 "end of song" env SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$dir/disk.raw" \
  "$ymtool" play "$tone"
if grep -q "underruns" "$dir/err"; then
  echo "note: $(grep underruns "$dir/err")"
fi
python3 "$here/analyse_capture.py" "$dir/disk.raw" 1000 --min-seconds 2.9 --max-seconds 2.95 --max-gap-share 0.02 || fail=1
exit $fail
