#!/usr/bin/env bash
# Every sample the engine produces stays the same across reworks of its insides: the
# intro's recording (tarnwhistle --headless --record DIR --escape-at 12, DIR/audio.wav),
# renders with the intro's call-size timing, and the library's frame-aligned renders in
# exact and hi-fi quality, mono and stereo, with loops and a seek. Each output's SHA-256 is
# compared with sample_identity.txt (taken from the build before the rework). The library
# renders leave the DC filter off: its samples are the output stage's, not the synthesis's.
# Usage: sample_identity.sh [BUILD_DIR] [--update]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-${TARNWHISTLE_BUILD_DIR:-$root/build}}
build=$(cd "$build" && pwd)
update=${2:-}
intro=$build/shell/tarnwhistle
ymtool=$build/tools/ymtool/ymtool
introrender=$build/tools/introrender/introrender
fix=$root/tests/fixtures
for program in "$intro" "$ymtool" "$introrender"; do
  [ -x "$program" ] || { echo "missing $program (build first)"; exit 1; }
done

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

hash() { sha256sum <"$1" | cut -d' ' -f1; }

{
  "$intro" --headless --record "$dir/rec" --escape-at 12 2>/dev/null
  printf '%s  intro\n' "$(hash "$dir/rec/audio.wav")"

  # name | introrender arguments (the intro's timing: calls of N samples)
  while IFS='|' read -r name args; do
    # shellcheck disable=SC2086
    "$introrender" $args -o "$dir/c.wav"
    printf '%s  %s\n' "$(hash "$dir/c.wav")" "$name"
  done <<CHUNKS
chunk_103_loop|$root/assets/103-tune.lzh --loop --seconds 20 --chunk 2205
chunk_106_loop|$root/assets/106-tune.ym --loop --seconds 20 --chunk 2205
chunk_ym6_odd|$fix/ym6_effects.ym --loop --seconds 3 --chunk 997
chunk_ymt2_small|$fix/ymt2.ym --loop --seconds 2 --chunk 1
CHUNKS

  # name | ymtool render arguments (the library's timing)
  while IFS='|' read -r name args; do
    # shellcheck disable=SC2086
    "$ymtool" render $args --no-dc-filter --format raw -q -o "$dir/l.raw"
    printf '%s  %s\n' "$(hash "$dir/l.raw")" "$name"
  done <<RENDERS
hifi_ym2|$fix/ym2_small.ym
hifi_ym3b_loops|$fix/ym3b_loop.ym --loops 3
hifi_ym5|$fix/ym5_4bit.ym
hifi_ym6_stereo|$fix/ym6_effects.ym --loops 2 --stereo acb --separation 70
hifi_ymt1|$fix/ymt1.ym
hifi_ymt2_loops|$fix/ymt2.ym --loops 3
hifi_103_start|$root/assets/103-tune.lzh --start 7.3 --seconds 30 --rate 48000
exact_ym2|$fix/ym2_small.ym --exact
exact_ym3b_loops|$fix/ym3b_loop.ym --loops 3 --exact
exact_ym5|$fix/ym5_4bit.ym --exact --rate 22050
exact_ym6_stereo|$fix/ym6_effects.ym --loops 2 --stereo bca --exact
exact_ymt1_stereo|$fix/ymt1.ym --exact --stereo abc
exact_106_start|$root/assets/106-tune.ym --loops 4 --start 11.1 --exact
RENDERS
} >"$dir/sums"

if [ "$update" = "--update" ]; then
  cp "$dir/sums" "$here/sample_identity.txt"
  echo "sample_identity.txt rewritten"
else
  diff -u "$here/sample_identity.txt" "$dir/sums" >&2 || { echo "FAIL: samples changed"; exit 1; }
  echo "ok: $(wc -l <"$dir/sums") renders identical to the stored hashes"
fi
