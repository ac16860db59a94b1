#!/usr/bin/env bash
# ymtool render as a converter: FLAC that decodes (flac -d) to exactly the library's samples
# (render_raw, the library's example program, as the peer), tags read back with metaflac,
# lengths and exactness of --loops/--fade/--start/--seconds, a batch with a refused file,
# names from hostile titles staying in the folder, collisions, -j 1 and -j 2 giving the same
# bytes, and standard output giving the same WAV as a file.
# Usage: ymtool_convert.sh YMTOOL RENDER_RAW FIXTURES_DIR
set -uo pipefail
ymtool=${1:?usage: ymtool_convert.sh YMTOOL RENDER_RAW FIXTURES_DIR}
render_raw=${2:?}
fix=${3:?}
for tool in flac metaflac python3; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool not installed"; exit 77; }
done
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# --- FLAC decodes to the library's samples; tags ------------------------------------------
# render_raw: stereo ABC, DC filter, one pass and a 3-second fade, 16-bit little-endian.
for tune in ym6_effects.ym ym2_small.lzh ymt1.ym; do
  "$render_raw" "$fix/$tune" >"$dir/peer.raw" || fail "render_raw $tune"
  "$ymtool" render "$fix/$tune" --stereo abc --fade 3 -o "$dir/t.flac" || fail "render $tune"
  flac -d -s -f --force-raw-format --endian=little --sign=signed -o "$dir/t.raw" "$dir/t.flac" ||
    fail "flac -d $tune"
  cmp -s "$dir/peer.raw" "$dir/t.raw" || fail "$tune: FLAC samples differ from the library's"
done
echo "ok: FLAC decodes to exactly the library's samples"
"$ymtool" render "$fix/ym6_effects.ym" -o "$dir/tags.flac" || fail "render tags"
tags=$(metaflac --export-tags-to=- "$dir/tags.flac")
for want in "title=Test tune" "artist=Tester" "comment=Made by make_fixtures.py" "software=ymtool "; do
  grep -qi "^$want" <<<"$tags" || fail "tag '$want' missing: $tags"
done
echo "ok: tags read back with metaflac"

# --- lengths and exactness -----------------------------------------------------------------
# ym3b_loop.ym: 20 frames at 50 Hz, loop frame 16: one pass 17640 frames at 44100 Hz, each
# repeat 4 x 882 = 3528 more. Raw output, no DC filter, so the parts compare bit for bit.
frames() { echo $(($(stat -c %s "$1") / 2)); }
raw() { "$ymtool" render "$fix/ym3b_loop.ym" --no-dc-filter --format raw -o "$dir/$1.raw" "${@:2}"; }
raw full --loops 3 --fade 0.5
while read -r name want args; do
  # shellcheck disable=SC2086
  raw "$name" $args || fail "render $args"
  got=$(frames "$dir/$name.raw")
  [ "$got" = "$want" ] || fail "$args: $got frames, expected $want"
done <<LENGTHS
once 17640
loops3 24696 --loops 3
fade 39690 --fade 0.5
seconds 13230 --seconds 0.3
seconds_past 17640 --seconds 9
start 13230 --start 0.1
start_cut 4410 --start 0.1 --seconds 0.1
loop_seconds 88200 --loop --seconds 2
loop 17640 --loop
LENGTHS
frames "$dir/full.raw" | grep -qx 46746 || fail "--loops 3 --fade 0.5: $(frames "$dir/full.raw") frames"
python3 - "$dir" <<'PY' || fail "a part of the render differs from the whole"
import sys
d = sys.argv[1]
full = open(f"{d}/full.raw", "rb").read()
def part(name, start_frame):
    data = open(f"{d}/{name}.raw", "rb").read()
    if full[2 * start_frame: 2 * start_frame + len(data)] != data:
        sys.exit(f"{name} is not frames {start_frame}.. of the whole render")
part("loops3", 0)          # --loops 3 is the start of --loops 3 --fade 0.5
part("once", 0)
part("seconds", 0)
part("start", 4410)        # --start 0.1: a seek, exact
part("start_cut", 4410)
PY
echo "ok: --loops/--fade/--start/--seconds lengths, and each part equals the whole render"

# --- standard output -----------------------------------------------------------------------
"$ymtool" render "$fix/ym6_effects.ym" --bits 24 -o - >"$dir/stdout.wav" || fail "-o -"
"$ymtool" render "$fix/ym6_effects.ym" --bits 24 -o "$dir/file.wav" || fail "render wav"
cmp -s "$dir/stdout.wav" "$dir/file.wav" || fail "-o - differs from the file"
echo "ok: -o - streams the same WAV as a file"

# --- a batch with a refused file -------------------------------------------------------------
"$ymtool" render "$fix/ym2_small.ym" "$fix/unknown.ym" "$fix/ym5_4bit.ym" -o "$dir/batch" -q \
  2>"$dir/err"
code=$?
[ "$code" = 1 ] || fail "batch with a refused file: exit $code"
tail -1 "$dir/err" | grep -qE "^ymtool: render: 2 outputs written, 0:00:0[0-9] of audio, in [0-9.]+ s; 1 of 3 refused or failed$" ||
  fail "batch last line: $(tail -1 "$dir/err")"
grep -q "unknown.ym: Unknow YM format" "$dir/err" || fail "no message for the refused file"
[ "$(ls "$dir/batch" | sort | tr '\n' ' ')" = "ym2_small.wav ym5_4bit.wav " ] ||
  fail "batch outputs: $(ls -a "$dir/batch")"
echo "ok: a batch goes on past a refused file, exit 1, a last line with the count"

# --- hostile titles, collisions ------------------------------------------------------------
mkdir -p "$dir/names/inside"
"$ymtool" render "$fix"/titles/*.ym "$fix/ym6_effects.ym" "$fix/ym6_effects.lzh" \
  -o "$dir/names/inside" --name '{title}.flac' -q || fail "render hostile titles"
got=$(cd "$dir/names/inside" && ls -A | LC_ALL=C sort | tr '\n' '|')
want='Test tune (2).flac|Test tune.flac|_._.._x.flac|_hidden.flac|a_b.flac|bell tab new line [31m.flac|'
[ "$got" = "$want" ] || fail "names: $got"
[ "$(find "$dir/names" -type f | wc -l)" = 6 ] || fail "an output landed outside the folder"
# '/' in --name makes sub-folders; '..' and leading slashes cannot leave the folder.
"$ymtool" render "$fix/ym6_effects.ym" -o "$dir/names/sub/" --name '/../a/../../{title}/x.wav' -q ||
  fail "a '/' in --name"
[ -f "$dir/names/sub/a/Test tune/x.wav" ] || fail "a '/' in --name: $(find "$dir/names/sub")"
"$ymtool" render "$fix/ym2_small.ym" "$fix/ym5_4bit.ym" -o "$dir/names/idx" \
  --name '{index}-{author}-{file}.{format}.ogg' -q || fail "render index names"
[ "$(ls "$dir/names/idx" | tr '\n' '|')" = "1-unknown-ym2_small.YM 2.ogg|2-Tester-ym5_4bit.YM 5.ogg|" ] ||
  fail "index names: $(ls "$dir/names/idx")"
echo "ok: hostile titles stay in the folder, equal names get (2), fields fill in"

# --- -j 1 and -j 2 ---------------------------------------------------------------------------
set -- "$fix"/ym[2356]*.ym "$fix"/ymt*.ym "$fix"/ym*.lzh "$fix"/titles/*.ym
"$ymtool" render "$@" -o "$dir/j1" --format flac -j 1 -q || fail "-j 1"
"$ymtool" render "$@" -o "$dir/j2" --format flac -j 2 -q || fail "-j 2"
[ "$(ls "$dir/j1" | wc -l)" = $# ] || fail "-j 1 wrote $(ls "$dir/j1" | wc -l) of $# files"
diff -r "$dir/j1" "$dir/j2" >/dev/null || fail "-j 1 and -j 2 outputs differ"
echo "ok: -j 1 and -j 2 write identical files"

# --- usage ------------------------------------------------------------------------------------
while IFS='|' read -r text args; do
  # shellcheck disable=SC2086
  "$ymtool" render "$fix/ym2_small.ym" $args 2>"$dir/err" >/dev/null
  code=$?
  [ "$code" = 2 ] && grep -qF -- "$text" "$dir/err" || fail "render $args: exit $code, $(cat "$dir/err")"
done <<CASES
unknown extension|-o $dir/x.xyz
--chunk cannot be combined with --rate|-o $dir/x.wav --chunk 5 --rate 48000
--quality applies to ogg, opus and mp3|-o $dir/x.wav --quality 3
Opus takes 8000|-o $dir/x.opus --rate 44100
FLAC takes 16 or 24 bits|-o $dir/x.flac --bits 32f
bad value 'xyz' for --stereo|-o $dir/x.wav --stereo xyz
--separation needs --stereo|-o $dir/x.wav --separation 50
--loop and --loops exclude each other|-o $dir/x.wav --loop --loops 2
the extension says another format than --format|-o $dir/x.mp3 --format flac
--normalize and --gain exclude each other|-o $dir/x.flac --normalize --gain 3
bad value '25' for --gain|-o $dir/x.flac --gain 25
bad value '-9223372036854775808' for --gain|-o $dir/x.flac --gain -9223372036854775808
bad value '99999999999999999999' for --member|-o $dir/x.flac --member 99999999999999999999
bad value '-80' for --target|-o $dir/x.flac --normalize --target -80
--exact and --hifi exclude each other|-o $dir/x.wav --exact --hifi
CASES
ls "$dir" | grep -q '^x\.' && fail "a refused render left an output"
echo "ok: bad combinations are refused with exit 2 and no output"

[ "$failures" -eq 0 ] && echo "ymtool convert: all checks passed"
[ "$failures" -eq 0 ]
