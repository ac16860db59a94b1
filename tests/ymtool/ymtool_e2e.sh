#!/usr/bin/env bash
# End-to-end tests of ymtool on the fixture files: info and --json output, dump lines against
# an independent de-interleaving of the fixture bytes, unpack, exit codes and messages, and
# render output against stored SHA-256 checksums.
#
# Usage: ymtool_e2e.sh YMTOOL FIXTURES_DIR [--update]
#   --update rewrites expected_info.jsonl and render_checksums.txt from the current build
#   (only do that after checking by ear and eye that the new output is right).
set -u
YMTOOL=$1
FIX=$2
UPDATE=${3:-}
HERE=$(cd "$(dirname "$0")" && pwd)
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# expect_exit CODE STDERR_SUBSTRING ARGS...: runs ymtool, checks the exit code and that
# standard error contains the text (an empty text: standard error must be empty).
expect_exit() {
    local code=$1 text=$2
    shift 2
    "$YMTOOL" "$@" >"$TMP/out" 2>"$TMP/err"
    local got=$?
    [ "$got" = "$code" ] || fail "ymtool $* exited $got, expected $code"
    if [ -z "$text" ]; then
        [ ! -s "$TMP/err" ] || fail "ymtool $* wrote to stderr: $(cat "$TMP/err")"
    else
        grep -qF -- "$text" "$TMP/err" || fail "ymtool $*: stderr lacks '$text': $(cat "$TMP/err")"
    fi
}

# --- exit codes and messages -------------------------------------------------------------
while IFS='|' read -r code text args; do
    [ -z "$code" ] && continue
    # shellcheck disable=SC2086
    expect_exit "$code" "$text" $args
done <<CASES
0||--help
0||info --help
0||render --help
0||dump --help
0||unpack --help
2|Usage: ymtool|
2|unknown command 'frobnicate'|frobnicate
2|info: give at least one FILE|info
2|cannot read|info $FIX/does-not-exist.ym
2|unknown option '--bogus'|info $FIX/ym2_small.ym --bogus
1|ymtool: $FIX/unknown.ym: Unknow YM format !|info $FIX/unknown.ym
1|ymtool: $FIX/ym4.ym: No more YM4! support. Use YM5! format.|info $FIX/ym4.ym
1|ymtool: $FIX/bad_crc.lzh: LH5 Depacking Error !|info $FIX/bad_crc.lzh
1|ymtool: $FIX/truncated_ym6.ym: File truncated !|dump $FIX/truncated_ym6.ym
2|-o OUT is required|render $FIX/ym2_small.ym
2|bad value '0' for --chunk|render $FIX/ym2_small.ym -o $TMP/x.wav --chunk 0
2|bad value 'abc' for --seconds|render $FIX/ym2_small.ym -o $TMP/x.wav --seconds abc
2|bad value '-1' for --seconds|render $FIX/ym2_small.ym -o $TMP/x.wav --seconds -1
2|option --seconds needs a value|render $FIX/ym2_small.ym -o $TMP/x.wav --seconds
2|bad value '-3' for --from|dump $FIX/ym2_small.ym --from -3
2|--from 41 is past the last frame|dump $FIX/ym2_small.ym --from 41
2|cannot write|render $FIX/ym2_small.ym -o $TMP/no/such/dir/x.wav
1|nothing to render (the chunked stream ended at once)|render $FIX/mix1_unsigned.ym --chunk 2205 -o $TMP/x.wav
1|Not an LZH archive !|unpack $FIX/ym2_small.ym -o $TMP/x.bin
1|LHARC Header damaged !|unpack $FIX/archives/relabelled_level1.lzh -o $TMP/x.bin
CASES
[ ! -e "$TMP/x.wav" ] && [ ! -e "$TMP/x.bin" ] || fail "a refused command left an output file"

# info --json on a load failure: the error object on standard output.
"$YMTOOL" info "$FIX/unknown.ym" --json >"$TMP/out" 2>/dev/null
[ "$(cat "$TMP/out")" = "{\"file\": \"$FIX/unknown.ym\", \"error\": \"Unknow YM format !\"}" ] ||
    fail "info --json error: $(cat "$TMP/out")"

# --- info --json --------------------------------------------------------------------------
INFO_FILES="ym2_small.ym ym2_small.lzh ym3_leftover.ym ym3b_loop.ym ym5_4bit.ym ym6_effects.ym
ym6_effects.lzh ymt1.ym ymt2.ym mix1_unsigned.ym"
for f in $INFO_FILES; do
    printf '%s\t' "$f"
    (cd "$FIX" && "$YMTOOL" info "$f" --json) || fail "info --json $f"
done >"$TMP/info.jsonl"
if [ "$UPDATE" = "--update" ]; then
    cp "$TMP/info.jsonl" "$HERE/expected_info.jsonl"
else
    diff -u "$HERE/expected_info.jsonl" "$TMP/info.jsonl" >&2 || fail "info --json output differs"
fi
# Every line is valid JSON.
if command -v python3 >/dev/null; then
    cut -f2 "$TMP/info.jsonl" | python3 -c 'import json,sys; [json.loads(l) for l in sys.stdin]' ||
        fail "info --json is not valid JSON"
fi
"$YMTOOL" info "$FIX/ym3b_loop.ym" >"$TMP/out" || fail "info text"
grep -q '^format: *YM 3b (loop)$' "$TMP/out" || fail "info text lacks the format line"
grep -q '^loop frame: *16$' "$TMP/out" || fail "info text lacks the loop frame"

# --- dump: compared with the stream of the plain fixture, de-interleaved here --------------
# dump_expected FILE STREAM_OFFSET FRAMES WIDTH FROM COUNT
dump_expected() {
    python3 - "$@" <<'PY'
import sys
path, off, frames, width, first, count = sys.argv[1], *map(int, sys.argv[2:])
data = open(path, "rb").read()
for i in range(first, min(frames, first + count)):
    print(f"{i}:" + "".join(f" {data[off + j * frames + i]:02x}" for j in range(width)))
PY
}
if command -v python3 >/dev/null; then
    while read -r file off frames width from count; do
        "$YMTOOL" dump "$FIX/$file" --from "$from" --count "$count" >"$TMP/dump" ||
            fail "dump $file"
        dump_expected "$FIX/$file" "$off" "$frames" "$width" "$from" "$count" >"$TMP/dump.want"
        cmp -s "$TMP/dump" "$TMP/dump.want" || fail "dump $file --from $from --count $count"
    done <<DUMPS
ym3_leftover.ym 4 100 14 0 100
ym3_leftover.ym 4 100 14 98 5
ym2_small.lzh 0 0 14 0 0
ym6_effects.ym 584 64 16 60 10
ymt1.ym 1054 12 8 0 12
DUMPS
fi
# The packed fixture dumps the same lines as the plain one.
"$YMTOOL" dump "$FIX/ym2_small.ym" >"$TMP/a" && "$YMTOOL" dump "$FIX/ym2_small.lzh" >"$TMP/b" &&
    cmp -s "$TMP/a" "$TMP/b" && [ "$(wc -l <"$TMP/a")" = 40 ] || fail "dump of packed and plain YM2"
[ "$(head -c 4 "$TMP/a")" = "0: 1" ] || fail "dump line format: $(head -1 "$TMP/a")"
"$YMTOOL" dump "$FIX/mix1_unsigned.ym" >"$TMP/out" && [ ! -s "$TMP/out" ] || fail "dump of MIX1"

# --- unpack -------------------------------------------------------------------------------
for base in ym2_small ym6_effects; do
    expect_exit 0 "" unpack "$FIX/$base.lzh" -o "$TMP/$base.bin"
    cmp -s "$TMP/$base.bin" "$FIX/$base.ym" || fail "unpack $base.lzh differs from $base.ym"
done

# --- render -------------------------------------------------------------------------------
# The intro's timing (--chunk 2205, 50 ms calls): sizes follow from the render rules, 44
# header bytes + 2 bytes per sample, and the bytes are those ymtool wrote before it moved
# onto the library (the stored checksums).
while read -r bytes args; do
    # shellcheck disable=SC2086
    "$YMTOOL" render $args -o "$TMP/r.wav" || fail "render $args"
    size=$(stat -c %s "$TMP/r.wav")
    [ "$size" = "$bytes" ] || fail "render $args: $size bytes, expected $bytes"
done <<SIZES
39734 $FIX/ym3b_loop.ym --chunk 2205
35324 $FIX/ym3b_loop.ym --loop --chunk 2205
88244 $FIX/ym3b_loop.ym --loop --seconds 1 --chunk 2205
44144 $FIX/mix1_unsigned.ym --seconds 0.5 --chunk 2205
SIZES
# Renders compared with stored checksums.
while read -r name args; do
    [ -z "$name" ] && continue
    # shellcheck disable=SC2086
    "$YMTOOL" render "$FIX/"$args -o "$TMP/$name.wav" || fail "render $name"
    printf '%s  %s\n' "$(sha256sum <"$TMP/$name.wav" | cut -d' ' -f1)" "$name"
done >"$TMP/checksums" <<RENDERS
ym2_small ym2_small.ym --chunk 2205
ym2_small_packed ym2_small.lzh --chunk 2205
ym3b_loop_4s ym3b_loop.ym --loop --seconds 4 --chunk 2205
ym5_4bit ym5_4bit.ym --chunk 2205
ym6_effects_loop ym6_effects.ym --loop --seconds 3 --chunk 1000
ymt1 ymt1.ym --chunk 2205
ymt2_loop ymt2.ym --loop --seconds 1 --chunk 2205
mix1 mix1_unsigned.ym --seconds 0.1 --chunk 2205
RENDERS
if [ "$UPDATE" = "--update" ]; then
    cp "$TMP/checksums" "$HERE/render_checksums.txt"
else
    diff -u "$HERE/render_checksums.txt" "$TMP/checksums" >&2 || fail "render checksums differ"
fi
# The packed and the plain YM2 fixture render the same bytes; a second run is identical.
a=$(grep ' ym2_small$' "$TMP/checksums" | cut -d' ' -f1)
b=$(grep ' ym2_small_packed$' "$TMP/checksums" | cut -d' ' -f1)
[ "$a" = "$b" ] || fail "packed and plain YM2 render differently"
"$YMTOOL" render "$FIX/ym2_small.ym" --chunk 2205 -o "$TMP/again.wav" || fail "render again"
[ "$(sha256sum <"$TMP/again.wav" | cut -d' ' -f1)" = "$a" ] || fail "render is not deterministic"
# No temporary files are left behind.
ls -A "$TMP" | grep -q 'tmp-' && fail "temporary output left behind"

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "ymtool end-to-end: all checks passed"
