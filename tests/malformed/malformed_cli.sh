#!/usr/bin/env bash
# Damaged tunes through the real ymtool program: each tune of tests/fixtures (and of the
# archives there) and each shipped tune, cut at a few lengths and with a few header bytes
# inverted, run through `ymtool info`, `ymtool render --seconds 1` and (archives) `ymtool
# unpack`. Each run must end with 0 or 1 (never a signal, never a sanitizer report), a
# refusal must print "ymtool: FILE: MESSAGE", and a refused render must leave no output file.
# Usage: malformed_cli.sh YMTOOL SOURCE_DIR
set -uo pipefail
ymtool=${1:?usage: malformed_cli.sh YMTOOL SOURCE_DIR}
root=${2:?usage: malformed_cli.sh YMTOOL SOURCE_DIR}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# In a sanitizer build a report must not pass for a refusal (exit 1): give it its own code.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}exitcode=86"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}halt_on_error=1:exitcode=87"

failures=0
runs=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# check LABEL COMMAND...: runs one ymtool command on $work/tune.
check() {
  local label=$1
  shift
  rm -f "$work/out.wav"
  "$ymtool" "$@" >"$work/stdout" 2>"$work/stderr"
  local code=$?
  runs=$((runs + 1))
  if grep -qE 'Sanitizer|runtime error' "$work/stderr"; then
    fail "$label: ymtool $1: sanitizer report"; cat "$work/stderr" >&2; return
  fi
  case $code in
    0) ;;
    1)
      grep -q "^ymtool: $work/tune: ." "$work/stderr" ||
        fail "$label: ymtool $1: refused without a message"
      [ ! -e "$work/out.wav" ] || fail "$label: ymtool $1: refused render left out.wav"
      ;;
    *) fail "$label: ymtool $1: exit $code"; cat "$work/stderr" >&2 ;;
  esac
}

# The archives: every shape, and one of the level x method grid per level above 0 and method.
archives=()
for tune in "$root"/tests/fixtures/archives/*.lzh; do
  case $(basename "$tune") in
    l[0-9]_*) ;;
    *) archives+=("$tune") ;;
  esac
done
for grid in l1_lh6 l2_lh7 l3_lh5 l3_lh0; do
  archives+=("$root/tests/fixtures/archives/$grid.lzh")
done

for tune in "$root"/tests/fixtures/*.ym "$root"/tests/fixtures/*.lzh "${archives[@]}" \
            "$root"/assets/103-tune.lzh "$root"/assets/106-tune.ym; do
  name=$(basename "$tune")
  size=$(stat -c %s "$tune")
  for length in 0 1 4 7 12 23 34 $((size / 2)) $((size - 1)); do
    [ "$length" -lt "$size" ] || continue
    head -c "$length" "$tune" >"$work/tune"
    check "$name cut to $length" info "$work/tune"
    check "$name cut to $length" render "$work/tune" -o "$work/out.wav" --seconds 1
    case $name in
      *.lzh) check "$name cut to $length" unpack "$work/tune" -o "$work/out.bin" ;;
    esac
  done
  for at in 0 4 8 12 22; do
    [ "$at" -lt "$size" ] || continue
    cp "$tune" "$work/tune"
    byte=$(od -An -tu1 -j "$at" -N1 "$tune" | tr -d ' ')
    printf "\\$(printf %03o $((byte ^ 255)))" |
      dd of="$work/tune" bs=1 seek="$at" conv=notrunc status=none
    check "$name byte $at inverted" info "$work/tune"
    check "$name byte $at inverted" render "$work/tune" -o "$work/out.wav" --seconds 1
    case $name in
      *.lzh) check "$name byte $at inverted" unpack "$work/tune" -o "$work/out.bin" ;;
    esac
  done
done

echo "$runs runs of ymtool, $failures failures"
[ "$failures" -eq 0 ]
