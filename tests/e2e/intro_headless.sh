#!/usr/bin/env bash
# The intro run headless with a recording: tarnwhistle --headless --record DIR --escape-at 12.
# Checks every recorded frame (bars, logo, colours, the 180-frame period), the sound sample
# for sample (silence, the first tune as `introrender --loop --chunk 2205` renders it, the switch to the
# second tune after the Escape), the end at the first frame more than 4000 ms after the
# Escape, and exit code 0.
# Usage: intro_headless.sh [BUILD_DIR]   (or TARNWHISTLE_BUILD_DIR; default: build/)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-${TARNWHISTLE_BUILD_DIR:-$root/build}}
build=$(cd "$build" && pwd)
intro=${TARNWHISTLE:-$build/shell/tarnwhistle}
introrender=$build/tools/introrender/introrender
reference=$build/tests/shell/intro_sound_reference
for program in "$intro" "$introrender" "$reference"; do
  [ -x "$program" ] || { echo "missing $program (build first)"; exit 1; }
done
command -v python3 >/dev/null || { echo "SKIP: python3 missing"; exit 77; }

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
escape_at=12

set +e
"$intro" --headless --record "$dir/rec" --escape-at "$escape_at" 2>"$dir/stderr"
code=$?
set -e
if [ "$code" != 0 ]; then
  echo "FAIL: exit code $code"; cat "$dir/stderr"; exit 1
fi
echo "ok: exit code 0"

"$introrender" "$root/assets/103-tune.lzh" -o "$dir/first.wav" --loop --seconds $((escape_at + 6)) --chunk 2205
python3 "$root/tests/e2e/intro_record_check.py" "$dir/rec" "$root/assets" "$dir/first.wav" \
  "$reference" "$escape_at"

# Failures of the real program: a message on standard error and the documented exit code.
expect_failure() {  # expect_failure CODE TEXT COMMAND...
  local want=$1 text=$2; shift 2
  set +e
  "$@" >/dev/null 2>"$dir/err"
  local got=$?
  set -e
  [ "$got" = "$want" ] || { echo "FAIL: '$text': exit code $got, expected $want"; cat "$dir/err"; exit 1; }
  grep -qF "tarnwhistle: $text" "$dir/err" || { echo "FAIL: no '$text'"; cat "$dir/err"; exit 1; }
}
mkdir "$dir/gone"
(cd "$dir/gone" && rmdir "$dir/gone" && expect_failure 255 "Invalid path" "$intro" --headless)
TARNWHISTLE_FAIL=SetDisplayMode:0x88760091 expect_failure 0 \
  "Couldn't set display mode. Error = 0x88760091" "$intro" --headless
TARNWHISTLE_FAIL=Flip@100 expect_failure 1 "Unable to flip video buffers" "$intro" --headless
echo "ok: current directory gone: 'Invalid path', exit 255; display mode refused: its message,"
echo "    exit 0; a presentation failing in the main loop: its message, exit 1"

# No display and no --headless: it says so and how to run headless, exits 3 and writes
# nothing, rather than running on invisibly. Likewise when DISPLAY names no X server (SDL
# would fall back to its offscreen driver; a socket path is never a display number, so no
# server on this machine can answer it). Bounded by timeout: the fault was a run forever.
no_display() {
  env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER TARNWHISTLE_NO_MESSAGEBOX=1 "$@"
}
expect_failure 3 "no display found" no_display timeout 20 "$intro" --record "$dir/nothing"
grep -qF -- "use --headless" "$dir/err" || { echo "FAIL: no hint to run headless"; exit 1; }
[ ! -e "$dir/nothing" ] || { echo "FAIL: a recording folder without a display"; exit 1; }
XDG_RUNTIME_DIR=$dir expect_failure 3 "cannot open the display" \
  no_display DISPLAY="unix:$dir/no-server" timeout 20 "$intro"
grep -qF -- "use --headless" "$dir/err" || { echo "FAIL: no hint to run headless"; exit 1; }
echo "ok: no display (none set, or one that cannot be opened): says so and how to run"
echo "    headless, exit 3"

# Bad options: a message and exit code 2; --help: usage and 0.
for bad in "--nonsense" "--escape-at" "--escape-at=-1" "--escape-at=abc" "--headless=1"; do
  set +e
  "$intro" $bad >/dev/null 2>"$dir/err"
  code=$?
  set -e
  [ "$code" = 2 ] || { echo "FAIL: '$bad' gave exit code $code"; exit 1; }
  grep -q "^tarnwhistle: " "$dir/err" || { echo "FAIL: no message for '$bad'"; exit 1; }
done
"$intro" --help | grep -q -- "--escape-at SECONDS" || { echo "FAIL: --help"; exit 1; }
echo "ok: bad options give a message and exit code 2; --help shows the options"
