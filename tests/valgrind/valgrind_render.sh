#!/usr/bin/env bash
# Runs `ymtool render` under valgrind's memcheck for every tune of tests/fixtures (to its end)
# and the two shipped tunes (10 s, once plain and once looping), and `ymtool info --json` for
# every tune; with TARNWHISTLE, also the intro headless through the Escape and the count-down,
# plain and recording. Fails on any memcheck error or leak (definitely or possibly lost).
# Memory still reachable at exit is allowed: the chip's low-pass keeps one process-wide
# scratch block that only grows to the largest block rendered.
# Usage: valgrind_render.sh VALGRIND YMTOOL SOURCE_DIR [TARNWHISTLE]
set -uo pipefail
valgrind=${1:?usage: valgrind_render.sh VALGRIND YMTOOL SOURCE_DIR}
ymtool=${2:?usage: valgrind_render.sh VALGRIND YMTOOL SOURCE_DIR}
root=${3:?usage: valgrind_render.sh VALGRIND YMTOOL SOURCE_DIR}
intro=${4:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
runs=0
# memcheck LABEL ARGS...: ymtool ARGS under memcheck; exit 0 or 1 from ymtool is fine.
memcheck() {
  local label=$1
  shift
  run_memcheck "$label" "$ymtool" "$@"
}
# run_memcheck LABEL PROGRAM ARGS...
run_memcheck() {
  local label=$1
  shift
  "$valgrind" -q --leak-check=full --errors-for-leak-kinds=definite,possible \
    --error-exitcode=99 "$@" >/dev/null 2>"$work/log"
  local code=$?
  runs=$((runs + 1))
  if [ "$code" -ne 0 ] && [ "$code" -ne 1 ] || grep -q '^==[0-9]*==' "$work/log"; then
    echo "FAIL: $label (exit $code)" >&2
    cat "$work/log" >&2
    failures=$((failures + 1))
  fi
}

for tune in "$root"/tests/fixtures/*.ym "$root"/tests/fixtures/*.lzh; do
  name=$(basename "$tune")
  memcheck "render $name" render "$tune" -o "$work/out.wav"
  memcheck "info --json $name" info "$tune" --json
done
for tune in "$root"/assets/103-tune.lzh "$root"/assets/106-tune.ym; do
  name=$(basename "$tune")
  memcheck "render $name" render "$tune" -o "$work/out.wav" --seconds 10
  memcheck "render --loop $name" render "$tune" -o "$work/out.wav" --seconds 10 --loop
  memcheck "info --json $name" info "$tune" --json
done
if [ -n "$intro" ]; then
  run_memcheck "intro headless" "$intro" --headless --escape-at 2
  run_memcheck "intro headless, recording" "$intro" --headless --escape-at 2 --record "$work/rec"
fi
echo "$runs runs under memcheck, $failures failures"
[ "$failures" -eq 0 ]
