#!/usr/bin/env bash
# ymtool play's command line and its sound without a sound server: usage errors and their
# exit codes, a clear message and exit 1 when no device opens, and a whole play through
# SDL's disk audio driver (at the real pace), whose file must hold the 1 kHz test tone; every
# tune of an archive, --member, broken tunes counted, a FLAC playlist refused plainly; SIGHUP
# and SIGQUIT stop it like q; a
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
printf '#EXTM3U\n' >"$dir/empty.m3u8"
expect 0 "Usage: ymtool play" "$ymtool" play --help
expect 2 "give at least one FILE" "$ymtool" play
expect 2 "unknown option\|--bogus" "$ymtool" play "$tone" --bogus
expect 2 "cannot read" "$ymtool" play "$dir/missing.ym"
expect 1 "Unknow YM format" "$ymtool" play "$dir/bad.ym"
expect 1 "no chip data to play" "$ymtool" play "$root/tests/fixtures/mix1_unsigned.ym"
expect 1 "no tunes found" "$ymtool" play "$dir/empty.m3u8"
expect 1 "no sound device" env SDL_AUDIODRIVER=pulseaudio \
  PULSE_SERVER="unix:$dir/no-server" "$ymtool" play "$tone"

# A closed terminal (SIGHUP) and Ctrl-\ (SIGQUIT) stop playing like q: "stopped", exit 0
# (SIGQUIT's default would end it with a core dump instead).
for sig in HUP QUIT; do
  rm -f "$dir/sig.raw"
  timeout -s KILL 60 env SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$dir/sig.raw" \
    "$ymtool" play "$tone" --loop >"$dir/sig.out" 2>"$dir/sig.err" &
  player=$!
  # Sound reaching the device means the player runs with its handlers in place.
  for _ in $(seq 200); do [ -s "$dir/sig.raw" ] && break; sleep 0.05; done
  pkill -"$sig" -P "$player" -x ymtool || kill -s "$sig" "$player"
  wait "$player"
  got=$?
  if [ "$got" = 0 ] && grep -q "stopped" "$dir/sig.out"; then
    echo "ok: SIG$sig stops play"
  else
    echo "FAIL: SIG$sig: exit $got, output:"; cat "$dir/sig.out" "$dir/sig.err"; fail=1
  fi
done

# A whole play through the disk driver: ends by itself, exit 0.
expect 0 "end of song" env SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$dir/disk.raw" \
  "$ymtool" play "$tone"
if grep -q "underruns" "$dir/err"; then
  echo "note: $(grep underruns "$dir/err")"
fi
python3 "$here/analyse_capture.py" "$dir/disk.raw" 1000 --min-seconds 2.9 --max-seconds 2.95 --max-gap-share 0.02 || fail=1

# A playlist (relative entries, comments, a MIX1 entry refused) and a folder, in order,
# through the disk driver: one plain line per tune.
mkdir -p "$dir/list/sub"
cp "$root/tests/fixtures/ym2_small.ym" "$root/tests/fixtures/ymt1.ym" "$dir/list/sub/"
printf '#EXTM3U\n#EXTINF:1,first\nsub/ym2_small.ym\n\n%s\nsub/ymt1.ym\n' \
  "$root/tests/fixtures/mix1_unsigned.ym" >"$dir/list/all.m3u8"
expect 1 "no chip data to play" env SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$dir/disk2.raw" \
  "$ymtool" play "$dir/list/all.m3u8"
grep -q "^file 1 of 2: ym2_small (0:00)$" "$dir/out" && grep -q "^file 2 of 2: Tracker (0:00)$" "$dir/out" ||
  { echo "FAIL: the playlist's tunes: $(cat "$dir/out")"; fail=1; }
expect 0 "end of song" env SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$dir/disk3.raw" \
  "$ymtool" play "$dir/list/sub"
grep -q "^file 2 of 2: Tracker" "$dir/out" || { echo "FAIL: the folder's tunes: $(cat "$dir/out")"; fail=1; }
# An archive plays each of its tunes (several.lzh: ym2_small.ym, then ym3b_loop.ym); --member N
# the Nth only; a folder with broken tunes reports and counts them; a playlist of FLAC files
# says plainly that play plays YM tunes only.
several=$root/tests/fixtures/archives/several.lzh
disk() { env SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$dir/disk4.raw" "$@"; }
expect 0 "end of song" disk "$ymtool" play "$several"
grep -q "^file 2 of 2: " "$dir/out" || { echo "FAIL: the archive's second tune: $(cat "$dir/out")"; fail=1; }
expect 0 "end of song" disk "$ymtool" play --member 2 "$several"
grep -q "^file 1 of 1: .* (0:00)$" "$dir/out" || { echo "FAIL: --member 2: $(cat "$dir/out")"; fail=1; }
expect 1 "--member 3: it holds 2 tunes" disk "$ymtool" play --member 3 "$several"
mkdir -p "$dir/broken"
cp "$root/tests/fixtures/ym2_small.ym" "$dir/broken/good.ym"
: >"$dir/broken/empty.ym"
printf 'YM6' >"$dir/broken/short.ym"
expect 1 "short.ym: File too short" disk "$ymtool" play "$dir/broken"
[ "$(tail -1 "$dir/err")" = "ymtool: play: 2 of 3 tunes refused" ] && grep -q "empty.ym:" "$dir/err" &&
  grep -q "^file 1 of 1: good" "$dir/out" || { echo "FAIL: a folder with broken tunes: $(cat "$dir/err")"; fail=1; }
"$ymtool" render "$root/tests/fixtures/ym2_small.ym" -o "$dir/a.flac" && printf 'a.flac\n' >"$dir/flac.m3u8"
expect 1 "a.flac: a FLAC file: ymtool play plays YM tunes only" disk "$ymtool" play "$dir/flac.m3u8"
grep -q "Unknow YM format" "$dir/err" && { echo "FAIL: the loader's message for a FLAC file"; fail=1; }
exit $fail
