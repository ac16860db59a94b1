#!/usr/bin/env bash
# ymtool over a collection, round two, with the real program and real readers: MP3 texts in
# UTF-8 (ffprobe), outputs that would replace an input or write through a link, long names,
# an OUT that cannot be written, broken tunes and linked folders in a walk, Opus R128 gains
# (opusinfo), the --gain clip count, --album-gain (against ffmpeg's ebur128 filter),
# --skip-existing, --dry-run, --track auto and the summary line.
# Usage: ymtool_batch.sh YMTOOL FIXTURES_DIR
set -uo pipefail
ymtool=${1:?usage: ymtool_batch.sh YMTOOL FIXTURES_DIR}
fix=${2:?}
for tool in metaflac opusinfo ffprobe ffmpeg python3; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool not installed"; exit 77; }
done
dir=$(mktemp -d)
trap 'umount "$dir/ro" 2>/dev/null; rm -rf "$dir"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
src=$fix/ym6_effects.ym

# A copy of ym6_effects.ym titled 'Müller St' in the Atari ST character set (0x81 is ü).
python3 - "$src" "$dir/mu.ym" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
open(sys.argv[2], "wb").write(data.replace(b"Test tune\0", b"M\x81ller St\0"))
PY

# --- MP3 texts: UTF-8 in ID3v2, Latin-1 in ID3v1, with and without ReplayGain ------------------
for args in "" "--no-replaygain"; do
  # shellcheck disable=SC2086
  "$ymtool" render "$dir/mu.ym" -o "$dir/mu.mp3" --album 'Straße' $args || fail "render mp3 $args"
  got=$(ffprobe -v error -show_entries format_tags=title,album -of default=nw=1 "$dir/mu.mp3" | sort | tr '\n' '|')
  [ "$got" = "TAG:album=Straße|TAG:title=Müller St|" ] || fail "MP3 texts ($args): $got"
  [ "$(tail -c 128 "$dir/mu.mp3" | head -c 12 | od -An -tx1 | tr -d ' \n')" = 544147$(printf 'M\xfcller St' | od -An -tx1 | tr -d ' \n') ] ||
    fail "the ID3v1 title is not Latin-1 ($args)"
done
echo "ok: MP3 titles and albums in UTF-8 (ID3v2) and Latin-1 (ID3v1), with ReplayGain or without"

# --- no output replaces an input; none is written through a link ------------------------------
cp "$src" "$dir/in.ym"
cp "$src" "$dir/keep.ym"
ln "$dir/in.ym" "$dir/hard.wav"
ln -s ../keep.ym "$dir/link-target"
while IFS='|' read -r text args; do
  [ -z "$text" ] && continue
  # shellcheck disable=SC2086
  "$ymtool" render $args -q 2>"$dir/err"
  code=$?
  [ "$code" = 2 ] && grep -qF -- "$text" "$dir/err" || fail "render $args: exit $code, $(cat "$dir/err")"
done <<CASES
in.ym: cannot write: it is an input|$dir/in.ym -o $dir/in.ym --format wav
hard.wav: cannot write: it is an input|$dir/in.ym -o $dir/hard.wav
cannot write: it is a symbolic link|$dir/keep.ym -o $dir/link-target --format wav
CASES
cmp -s "$dir/in.ym" "$src" && cmp -s "$dir/keep.ym" "$src" || fail "an input was changed"
# In a batch: a link in OUT where an output goes, pointing at an input.
mkdir -p "$dir/batch-in" "$dir/batch-out"
cp "$src" "$dir/batch-in/a.ym" && cp "$fix/ym2_small.ym" "$dir/batch-in/b.ym"
ln -s ../batch-in/a.ym "$dir/batch-out/a.wav"
"$ymtool" render "$dir/batch-in" -o "$dir/batch-out/" -q 2>"$dir/err"
code=$?
[ "$code" = 1 ] && grep -q "a.wav: cannot write: it is an input" "$dir/err" &&
  [ -f "$dir/batch-out/b.wav" ] || fail "batch over a link: exit $code, $(cat "$dir/err")"
cmp -s "$dir/batch-in/a.ym" "$src" || fail "the batch wrote through the link into its input"
echo "ok: an output that is an input (same file, hard link) or a link is refused, inputs unchanged"

# --- a name at the file system's 255-byte limit; temporary names stay short --------------------
long=$(printf 'n%.0s' $(seq 251))
"$ymtool" render "$src" -o "$dir/$long.wav" 2>"$dir/err" && [ -f "$dir/$long.wav" ] ||
  fail "a 255-byte name: $(cat "$dir/err")"
echo "ok: a 255-byte output name"

# --- an OUT that cannot be written: one message, the batch stops, exit 2 ----------------------
mkdir "$dir/ro"
if mount -t tmpfs -o ro,size=64k tmpfs "$dir/ro" 2>/dev/null; then
  "$ymtool" render "$src" "$fix/ym2_small.ym" "$fix/ym5_4bit.ym" "$fix/ym3b_loop.ym" \
    -o "$dir/ro/" -j 1 -q 2>"$dir/err"
  code=$?
  [ "$code" = 2 ] && [ "$(grep -c "Read-only file system" "$dir/err")" = 1 ] &&
    tail -1 "$dir/err" | grep -q "0 outputs written.*4 of 4 refused or failed" ||
    fail "read-only OUT: exit $code, $(cat "$dir/err")"
  umount "$dir/ro"
  echo "ok: a read-only OUT: one message, the batch stops, exit 2"
else
  echo "NOTE: no tmpfs can be mounted here: the read-only OUT is not checked"
fi

# --- a walk: broken tunes reported and counted, linked folders followed once ------------------
w=$dir/walk
mkdir -p "$w/real/sub"
cp "$src" "$w/real/good.ym"
cp "$fix/ym2_small.lzh" "$w/real/sub/packed.lzh"
: >"$w/real/empty.ym"
printf 'YM6' >"$w/real/short.YM"
cp "$fix/unknown.ym" "$w/real/badmagic.ym"
echo notes >"$w/real/notes.txt"
ln -s real "$w/twin"  # after real/ in path order: real/ is walked, the link is not
ln -s .. "$w/real/sub/up"  # a cycle
for cmd in "info" "info --table" "render -o $dir/walk-out/ -q"; do
  # shellcheck disable=SC2086
  timeout 20 "$ymtool" $cmd "$w" >"$dir/out" 2>"$dir/err"
  code=$?
  [ "$code" = 1 ] || fail "$cmd on a walk: exit $code"
  for bad in empty.ym short.YM badmagic.ym; do
    [ "$(grep -c "real/$bad:" "$dir/err")" = 1 ] || fail "$cmd: $bad not reported once: $(cat "$dir/err")"
  done
  grep -q "notes.txt\|twin/" "$dir/err" "$dir/out" && fail "$cmd: notes or the second way in: $(cat "$dir/err")"
done
tail -1 "$dir/err" | grep -q "2 outputs written.*3 of 5 refused or failed" || fail "render walk: $(tail -1 "$dir/err")"
"$ymtool" info "$w" 2>"$dir/err" >/dev/null
[ "$(tail -1 "$dir/err")" = "ymtool: info: 3 of 5 files refused" ] || fail "info walk: $(cat "$dir/err")"
got=$("$ymtool" info --table "$w" 2>/dev/null)
tail -1 <<<"$got" | grep -qx "2 tunes, total .*, 3 refused" || fail "info --table walk: $got"
rm -rf "$w/real"
mkdir -p "$dir/elsewhere" && cp "$src" "$dir/elsewhere/t.ym" && rm "$w/twin" && ln -s ../elsewhere "$w/linked"
got=$(COLUMNS=300 "$ymtool" info --table "$w" 2>/dev/null)
grep -q "^$w/linked/t.ym" <<<"$got" || fail "a linked folder is not followed: $got"
echo "ok: empty, short and bad-magic tunes reported once and counted (info, render); linked folders once, cycles end"

# --- Opus: R128_TRACK_GAIN in Q7.8 against -23 LUFS, beside ReplayGain ------------------------
"$ymtool" render "$src" -o "$dir/t.opus" || fail "render opus"
opusinfo "$dir/t.opus" >"$dir/oi" 2>&1 || fail "opusinfo: $(cat "$dir/oi")"
python3 - "$dir/oi" <<'PY' || fail "R128_TRACK_GAIN: $(grep -E 'R128|REPLAYGAIN' "$dir/oi")"
import re, sys
text = open(sys.argv[1], encoding="utf-8", errors="replace").read()
r128 = int(re.search(r"R128_TRACK_GAIN=(-?\d+)", text).group(1))
rg = float(re.search(r"REPLAYGAIN_TRACK_GAIN=([-+0-9.]+) dB", text).group(1))
# ReplayGain's reference is -18 LUFS, R128's -23: the same loudness, 5 dB apart.
assert abs(r128 / 256 - (rg - 5)) <= 0.01, (r128, rg)
PY
echo "ok: Opus carries R128_TRACK_GAIN (Q7.8, -23 LUFS) matching its ReplayGain"

# --- --gain: clipped samples counted on standard error -------------------------------------
while IFS='|' read -r gain want; do
  "$ymtool" render "$src" --gain "$gain" -o "$dir/g.wav" 2>"$dir/err" || fail "--gain $gain"
  if [ "$want" = clip ]; then
    grep -qE "g.wav: --gain clipped [0-9]+ samples .*--normalize" "$dir/err" || fail "--gain $gain: $(cat "$dir/err")"
  else
    [ ! -s "$dir/err" ] || fail "--gain $gain: $(cat "$dir/err")"
  fi
done <<CASES
24|clip
-6|none
CASES
echo "ok: --gain reports the samples it clipped, and only then"

# --- --album-gain: one gain per album, as ffmpeg's ebur128 measures the tunes together ---------
a=$dir/album
mkdir -p "$a/in/one" "$a/in/two"
cp "$src" "$a/in/one/a.ym" && cp "$fix/ym5_4bit.ym" "$a/in/one/b.ym" && cp "$fix/ym3b_loop.ym" "$a/in/two/c.ym"
"$ymtool" render "$a/in" -o "$a/out/" --format flac --album-gain -q 2>"$dir/err" || fail "--album-gain: $(cat "$dir/err")"
album() { metaflac --show-tag=REPLAYGAIN_ALBUM_GAIN "$1" | sed 's/.*=\([-+0-9.]*\) dB/\1/'; }
[ "$(album "$a/out/one/a.flac")" = "$(album "$a/out/one/b.flac")" ] && [ -n "$(album "$a/out/one/a.flac")" ] ||
  fail "one album, two gains: $(album "$a/out/one/a.flac") $(album "$a/out/one/b.flac")"
ffmpeg -nostats -hide_banner -i "$a/out/one/a.flac" -i "$a/out/one/b.flac" \
  -filter_complex "concat=n=2:v=0:a=1,ebur128" -f null - 2>"$dir/ebur" || fail "ffmpeg ebur128"
lufs=$(sed -n 's/^ *I: *\([-0-9.]*\) LUFS$/\1/p' "$dir/ebur" | tail -1)
python3 -c "import sys; g, l = float(sys.argv[1]), float(sys.argv[2]); assert abs(g - (-18 - l)) <= 0.15, (g, l)" \
  "$(album "$a/out/one/a.flac")" "$lufs" || fail "album gain $(album "$a/out/one/a.flac") vs ffmpeg's $lufs LUFS"
track=$(metaflac --show-tag=REPLAYGAIN_TRACK_GAIN "$a/out/two/c.flac" | sed 's/.*=//')
[ "$(album "$a/out/two/c.flac") dB" = "$track" ] || fail "a one-tune album's gain is not its track gain"
"$ymtool" render "$a/in" -o "$a/opus/" --format opus --album-gain --album Both -q || fail "--album-gain opus"
opusinfo "$a/opus/one/a.opus" | grep -q "R128_ALBUM_GAIN=-\?[0-9]" || fail "no R128_ALBUM_GAIN"
[ "$(opusinfo "$a/opus/one/a.opus" | grep R128_ALBUM)" = "$(opusinfo "$a/opus/two/c.opus" | grep R128_ALBUM)" ] ||
  fail "--album Both: the folders got different album gains"
echo "ok: --album-gain per folder (as ffmpeg's ebur128 over the tunes together) or per --album; Opus R128_ALBUM_GAIN"

# --- --track auto: numbers per output folder with the total -------------------------------
"$ymtool" render "$a/in" -o "$a/tr/" --format flac --track auto -q || fail "--track auto"
got=$(for f in one/a one/b two/c; do metaflac --show-tag=TRACKNUMBER --show-tag=TRACKTOTAL "$a/tr/$f.flac"; done | tr '\n' ' ')
[ "$got" = "TRACKNUMBER=1 TRACKTOTAL=2 TRACKNUMBER=2 TRACKTOTAL=2 TRACKNUMBER=1 TRACKTOTAL=1 " ] ||
  fail "--track auto: $got"
echo "ok: --track auto numbers each output folder from 1, with TRACKTOTAL"

# --- --dry-run writes nothing; --skip-existing keeps what is complete and current --------------
"$ymtool" render "$a/in" -o "$a/dry/" --dry-run >"$dir/out" 2>"$dir/err" || fail "--dry-run: $(cat "$dir/err")"
[ ! -e "$a/dry" ] && [ "$(grep -c " -> $a/dry/" "$dir/out")" = 3 ] || fail "--dry-run: $(cat "$dir/out")"
s=$a/skip
runs() { "$ymtool" render "$a/in" -o "$s/" --format flac --skip-existing -q "$@" 2>&1 | tail -1; }
runs >/dev/null
touch -d '2 minutes ago' "$s/one/a.flac" 2>/dev/null  # changed behind ymtool's back: rendered anew
touch -d '1 minute ago' "$a/in/one/b.ym"  # a changed input: rendered anew
while IFS='|' read -r want args; do
  # shellcheck disable=SC2086
  got=$(runs $args)
  grep -q "$want" <<<"$got" || fail "--skip-existing $args: $got (want $want)"
done <<CASES
2 outputs written, 1 kept|
0 outputs written, 3 kept|
3 outputs written|--gain -1
0 outputs written, 3 kept|--gain -1
CASES
got=$("$ymtool" render "$a/in" -o "$s/" --format flac --skip-existing --gain -1 --dry-run 2>/dev/null)
[ "$(grep -c "(kept" <<<"$got")" = 3 ] || fail "--dry-run does not show the kept outputs: $got"
[ $(($(date +%s) - $(stat -c %Y "$s/one/a.flac"))) -lt 60 ] || fail "the changed output was not rendered anew"
echo "ok: --dry-run writes nothing; --skip-existing keeps complete outputs, renders changed inputs, outputs and settings"

# --- info --table fits COLUMNS, wide characters take two columns; info --loudness -------------
t=$dir/table
mkdir -p "$t"
cp "$fix/ymt1.ym" "$t/曲 #1.ym"
cp "$src" "$t/a_rather_long_latin_name_for_the_table.ym"
for cols in 200 60 40; do
  (cd "$dir" && COLUMNS=$cols "$ymtool" info --table table) >"$dir/out" || fail "info --table COLUMNS=$cols"
  python3 - "$dir/out" "$cols" <<'PY' || fail "info --table COLUMNS=$cols: $(cat "$dir/out")"
import sys, unicodedata
lines = open(sys.argv[1], encoding="utf-8").read().splitlines()[:-1]
width = lambda s: sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in s)
# Every row's LENGTH column (and the header's) starts at the same column, within the width.
starts = {width(line[: line.rindex("  ") + 2]) for line in lines}
assert len(starts) == 1, [(width(l), l) for l in lines]
assert max(width(l) for l in lines) <= int(sys.argv[2]) or int(sys.argv[2]) < 50, lines
PY
done
got=$(cd "$dir" && COLUMNS=60 "$ymtool" info --table table)
grep -q "^table/a_rather_long.*…  Test tune" <<<"$got" || fail "a long name is not cut with …: $got"
"$ymtool" info --loudness "$src" >"$dir/out" && "$ymtool" render "$src" -o "$dir/l.flac" || fail "--loudness"
python3 - "$(sed -n 's/^loudness: *\([-0-9.]*\) LUFS.*/\1/p' "$dir/out")" \
  "$(metaflac --show-tag=REPLAYGAIN_TRACK_GAIN "$dir/l.flac" | sed 's/.*=\([-+0-9.]*\) dB/\1/')" <<'PY' ||
import sys
lufs, gain = map(float, sys.argv[1:])
assert abs((-18 - lufs) - gain) <= 0.01, (lufs, gain)
PY
  fail "info --loudness and the ReplayGain tag disagree: $(cat "$dir/out")"
"$ymtool" info --json --loudness "$src" | python3 -c 'import json,sys; d = json.load(sys.stdin); assert d["loudnessLufs"] < 0 and d["peakDbfs"] < 0, d' ||
  fail "info --json --loudness"
echo "ok: info --table fits COLUMNS with CJK names aligned, long names cut; --loudness agrees with ReplayGain"

[ "$failures" -eq 0 ] && echo "ymtool batch: all checks passed"
[ "$failures" -eq 0 ]
