#!/usr/bin/env bash
# ymtool's span and mute options: --seconds/--fade/--start give what ymtool 1.1 wrote (stored
# SHA-256 digests of its raw output; the DC filter off, since 1.1's filter is gone), --mute
# takes voice letters in any case and order and refuses anything else, muting every voice
# leaves silence; the intro's call-size timing is no ymtool option (introrender has it).
#
# Usage: ymtool_span_mute.sh YMTOOL SOURCE_DIR
set -u
YMTOOL=$1
ROOT=$2
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
digest() { sha256sum <"$1" | cut -d' ' -f1; }

# Digests of ymtool 1.1's `render FILE OPTIONS --no-dc-filter --format raw -o out.raw`.
while read -r sha file args; do
    [ -z "$sha" ] && continue
    # shellcheck disable=SC2086
    "$YMTOOL" render "$ROOT/$file" $args --no-dc-filter --format raw -q -o "$TMP/r.raw" ||
        fail "render $file $args"
    [ "$(digest "$TMP/r.raw")" = "$sha" ] || fail "render $file $args differs from 1.1's"
done <<DIGESTS
09de97a367fec48fe5877f3100d21104c26ce8d8127cc4e67bb659ab6a9de57e assets/106-tune.ym --loop --seconds 10
fcd9725e28200cf883934fb33184d23c989e536d9b074d1a39784a860531bddc assets/106-tune.ym --seconds 10 --fade 3
266ef707543dbe380f7cba6029e1229abbc6a233df8ec52609c28f52825eac61 assets/106-tune.ym --start 1.5 --seconds 6 --fade 2
5fe2bc6c7ceb9e1ca3db455cfa048d96886381d263ff22b46dd795e657a1e459 tests/fixtures/ym6_effects.ym --seconds 5 --fade 2 --stereo acb --rate 48000
77a64be2fe9ceafdd2b38d15eb952f1cd869e9d713e0b052e1bff4c4a887ad98 assets/106-tune.ym --loops 2 --seconds 600 --fade 1
687633eaefd519d67b3bc94863aa0c3d27d96506901003a9800459150cbc79d4 assets/106-tune.ym --seconds 2
DIGESTS

# --start and --seconds count the frames of the decimal typed: 1.15 s at 20000 Hz is frame
# 23000 (its double times the rate is 22999.999...), as a GStreamer seek to 1.15 s lands.
"$YMTOOL" render "$ROOT/assets/106-tune.ym" --rate 20000 --seconds 1.35 --no-dc-filter \
    --format raw -q -o "$TMP/whole.raw" || fail "render --seconds 1.35"
"$YMTOOL" render "$ROOT/assets/106-tune.ym" --rate 20000 --start 1.15 --seconds 0.2 \
    --no-dc-filter --format raw -q -o "$TMP/from.raw" || fail "render --start 1.15"
[ "$(stat -c %s "$TMP/from.raw")" = 8000 ] || fail "--seconds 0.2 at 20000 Hz is not 4000 frames"
tail -c 8000 "$TMP/whole.raw" | cmp -s - "$TMP/from.raw" ||
    fail "--start 1.15 at 20000 Hz does not begin at frame 23000"

# --mute values: accepted ones render, refused ones exit 2 naming the option.
tune=$ROOT/tests/fixtures/ym6_effects.ym
while IFS='|' read -r code value; do
    [ -z "$code" ] && continue
    "$YMTOOL" render "$tune" --mute "$value" -q -o "$TMP/m.wav" 2>"$TMP/err"
    got=$?
    [ "$got" = "$code" ] || fail "--mute '$value' exited $got, expected $code"
    if [ "$code" = 2 ]; then
        grep -qF "bad value '$value' for --mute" "$TMP/err" ||
            fail "--mute '$value': no clear message: $(cat "$TMP/err")"
    fi
done <<VALUES
0|a
0|C
0|a,c
0|C,A,b
0|b,b
2|
2|d
2|ab
2|a,
2|,a
2|a,,c
2|1
2|a;c
VALUES

# Order and case do not matter; a muted voice changes the output; all muted is silence.
"$YMTOOL" render "$tune" --mute a,C --format raw -q -o "$TMP/ac.raw" || fail "render --mute a,C"
"$YMTOOL" render "$tune" --mute c,A --format raw -q -o "$TMP/ca.raw" || fail "render --mute c,A"
"$YMTOOL" render "$tune" --format raw -q -o "$TMP/all.raw" || fail "render"
cmp -s "$TMP/ac.raw" "$TMP/ca.raw" || fail "--mute a,C and --mute c,A differ"
cmp -s "$TMP/ac.raw" "$TMP/all.raw" && fail "--mute a,C changes nothing"
"$YMTOOL" render "$tune" --mute a,b,c --stereo abc --format raw -q -o "$TMP/none.raw" ||
    fail "render --mute a,b,c"
[ -s "$TMP/none.raw" ] && ! tr -d '\000' <"$TMP/none.raw" | grep -q . ||
    fail "--mute a,b,c is not silence"

"$YMTOOL" render "$tune" --mute a --chunk 2205 -o "$TMP/c.wav" 2>"$TMP/err"
[ $? = 2 ] && grep -qF -- "unknown option '--chunk'" "$TMP/err" ||
    fail "--mute with --chunk: $(cat "$TMP/err")"

[ "$failures" = 0 ] || exit 1
echo "ok: span digests as 1.1, decimal starts, --mute values, order, silence, no --chunk"
