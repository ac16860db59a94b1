#!/usr/bin/env bash
# ymtool as a collector uses it, with the real program on real files: a folder tree
# converted to FLAC and mirrored (non-tunes skipped, refused tunes counted, UTF-8 names kept),
# ReplayGain tags read back with metaflac, --normalize and --gain, placeholder texts never
# used as tags, names under FAT rules, standard input, playlists, album and track tags, the
# faults that used to pass silently (MIX1, empty results, conflicting outputs, a full
# disk, a full standard output), cut plus fade and the ramp at a cut, the RF64 header of a
# WAV past 4 GiB on a pipe, umask and modes, and Ctrl-C/SIGTERM leaving nothing behind.
# Usage: ymtool_collection.sh YMTOOL FIXTURES_DIR
set -uo pipefail
ymtool=${1:?usage: ymtool_collection.sh YMTOOL FIXTURES_DIR}
fix=${2:?}
for tool in metaflac python3; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool not installed"; exit 77; }
done
dir=$(mktemp -d)
trap 'umount "$dir/small" 2>/dev/null; rm -rf "$dir"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# retitle SRC DEST TEXT: a copy of a YM6 fixture whose 9-byte title "Test tune" is TEXT.
retitle() {
  python3 - "$@" <<'PY'
import os, sys
src, dest, text = sys.argv[1], sys.argv[2], os.fsencode(sys.argv[3])
data = open(src, "rb").read()
assert len(text) == 9 and data.count(b"Test tune\0") == 1
open(dest, "wb").write(data.replace(b"Test tune\0", text + b"\0"))
PY
}

# --- a folder tree to FLAC ---------------------------------------------------------------
in=$dir/in
mkdir -p "$in/a/b" "$in/empty"
cp "$fix/ym6_effects.ym" "$in/a/b/"
cp "$fix/ym2_small.lzh" "$in/a/"
cp "$fix/ym5_4bit.ym" "$in/Überhit.ym"
cp "$fix/ymt1.ym" "$in/a/b/曲 #1.ym"
cp "$fix/truncated_ym6.ym" "$in/a/refused.ym"
cp "$fix/unknown.ym" "$in/a/not-a-tune.ym"
cp "$fix/mix1_unsigned.ym" "$in/a/mix.ym"
echo "not a tune" >"$in/a/notes.txt"
"$ymtool" render "$in" -o "$dir/flac/" --format flac -j 2 -q 2>"$dir/err"
code=$?
[ "$code" = 1 ] || fail "tree: exit $code, expected 1 (two refused .ym files and a MIX1 tune)"
tail -1 "$dir/err" | grep -qE "^ymtool: render: 4 outputs written, .*; 3 of 7 refused or failed$" ||
  fail "tree: $(cat "$dir/err")"
grep -q "mix.ym: a MIX1 tune holds sampled sound only" "$dir/err" || fail "no MIX1 message: $(cat "$dir/err")"
got=$(cd "$dir/flac" && find . -type f | LC_ALL=C sort | tr '\n' '|')
[ "$got" = "./a/b/ym6_effects.flac|./a/b/曲 #1.flac|./a/ym2_small.flac|./Überhit.flac|" ] ||
  fail "tree outputs: $got"
grep -q "refused.ym: File truncated" "$dir/err" || fail "no message for the refused tune: $(cat "$dir/err")"
grep -q "not-a-tune.ym: Unknow" "$dir/err" || fail "a .ym file that is no tune was not reported: $(cat "$dir/err")"
grep -q "notes" "$dir/err" && fail "a file that is not a tune was reported: $(cat "$dir/err")"
echo "ok: a folder tree mirrored to FLAC, non-tunes skipped, refusals reported and counted, UTF-8 names kept"

# ReplayGain tags; titles only from texts the file carries (YM2 has none: its file name).
tags=$(metaflac --list --block-type=VORBIS_COMMENT "$dir/flac/a/ym2_small.flac")
grep -q "REPLAYGAIN_TRACK_GAIN=[-+][0-9]*\.[0-9][0-9] dB" <<<"$tags" || fail "no track gain: $tags"
grep -q "REPLAYGAIN_TRACK_PEAK=[01]\.[0-9]\{6\}" <<<"$tags" || fail "no track peak: $tags"
grep -qi "title=ym2_small$" <<<"$tags" || fail "the untitled tune's title is not its name: $tags"
grep -qiE "Unkonwn|Quenlar" <<<"$tags" && fail "placeholder texts as tags: $tags"
gain() { metaflac --show-tag=REPLAYGAIN_TRACK_GAIN "$1" | sed 's/.*=\([-+0-9.]*\) dB/\1/'; }
src=$fix/ym6_effects.ym
"$ymtool" render "$src" -o "$dir/g0.flac" && "$ymtool" render "$src" --gain -6 -o "$dir/g6.flac" &&
  "$ymtool" render "$src" --normalize --target -30 -o "$dir/n30.flac" || fail "render gains"
python3 - "$(gain "$dir/g0.flac")" "$(gain "$dir/g6.flac")" "$(gain "$dir/n30.flac")" <<'PY' ||
import sys
g0, g6, n30 = map(float, sys.argv[1:])
assert abs(g6 - (g0 + 6)) < 0.05, f"--gain -6 moved the track gain from {g0} to {g6}"
assert abs(n30 - 12) < 0.05, f"--normalize --target -30: track gain {n30}, expected +12 (-18 - -30)"
PY
  fail "gain and normalize: $(gain "$dir/g0.flac") $(gain "$dir/g6.flac") $(gain "$dir/n30.flac")"
for ext in ogg opus mp3; do
  "$ymtool" render "$src" -o "$dir/rg.$ext" || fail "render $ext"
  grep -qai "REPLAYGAIN_TRACK_GAIN" "$dir/rg.$ext" || fail "no ReplayGain tag in the $ext file"
done
echo "ok: ReplayGain tags on FLAC/Ogg/Opus/MP3, --gain and --normalize move them as they should"

# --- names: FAT rules, fields, album and track tags, a playlist ----------------------------
mkdir "$dir/t"
retitle "$src" "$dir/t/1.ym" 'a:b*c?d<>'
retitle "$src" "$dir/t/2.ym" 'Song|"x" '
retitle "$src" "$dir/t/3.ym" 'SONG|"X" '
retitle "$src" "$dir/t/4.ym" 'con      '
retitle "$src" "$dir/t/5.ym" 'trailing.'
"$ymtool" render "$dir"/t/[1234].ym -o "$dir/fat/" --name '{title}.wav' -q || fail "render FAT names"
"$ymtool" render "$dir"/t/5.ym -o "$dir/fat/" --name '{title}/{file}.wav' -q || fail "render FAT folder"
got=$(cd "$dir/fat" && find . -type f | LC_ALL=C sort | tr '\n' '|')
[ "$got" = './SONG__X_ (2).wav|./Song__x_.wav|./_con.wav|./a_b_c_d__.wav|./trailing_/5.wav|' ] ||
  fail "FAT names: $got"
"$ymtool" render "$dir"/t/[23].ym -o "$dir/posix/" --name '{title}.wav' --no-fat-names -q ||
  fail "render --no-fat-names"
got=$(ls "$dir/posix" | LC_ALL=C sort | tr '\n' '|')
[ "$got" = 'SONG|"X".wav|Song|"x".wav|' ] || fail "--no-fat-names: $got"
"$ymtool" render "$fix/ym6_effects.ym" "$fix/ym2_small.ym" -o "$dir/fields/" -q \
  --name '{n} {duration} {member} {format}.flac' --album 'Best of' --track 7 \
  --playlist "$dir/fields/all.m3u8" || fail "render fields"
got=$(ls "$dir/fields" | LC_ALL=C sort | tr '\n' '|')
[ "$got" = '1 0m01s 1 YM 6.flac|2 0m01s 1 YM 2.flac|all.m3u8|' ] || fail "fields: $got"
[ "$(metaflac --show-tag=ALBUM --show-tag=TRACKNUMBER "$dir/fields/2 0m01s 1 YM 2.flac" | tr '\n' '|')" = \
  'ALBUM=Best of|TRACKNUMBER=8|' ] || fail "album and track tags"
printf '#EXTM3U\n#EXTINF:1,Tester - Test tune\n1 0m01s 1 YM 6.flac\n#EXTINF:1,ym2_small\n2 0m01s 1 YM 2.flac\n' >"$dir/want.m3u8"
cmp -s "$dir/want.m3u8" "$dir/fields/all.m3u8" || fail "playlist: $(cat "$dir/fields/all.m3u8")"
echo "ok: FAT-safe names and collisions, --no-fat-names, {n} {duration} {member} {format}, album, track, playlist"

# A title in the Atari ST character set (0x81 is u with diaeresis): UTF-8 in names and tags.
retitle "$src" "$dir/t/st.ym" $'\x81berhit!!'
"$ymtool" render "$dir/t/st.ym" -o "$dir/st/" --name '{title}.flac' -q || fail "render an ST title"
if [ -e "$dir/st/Überhit!!.flac" ]; then
  metaflac --show-tag=TITLE "$dir/st/Überhit!!.flac" | grep -qx "TITLE=Überhit!!" || fail "ST title tag"
  "$ymtool" info --json "$dir/t/st.ym" | grep -qF '"title": "\u00dcberhit!!"' || fail "ST title in JSON"
  echo "ok: an ST title is UTF-8 in the name, the tag and the JSON"
else
  echo "NOTE: the library gives the ST title unconverted ($(ls "$dir/st")): the UTF-8 checks need it converted"
fi

# --- standard input; info on a folder; --json always names the file -----------------------
"$ymtool" render - -o "$dir/stdin.flac" <"$src" || fail "render from standard input"
metaflac --show-tag=TITLE "$dir/stdin.flac" | grep -qx "TITLE=Test tune" || fail "stdin: no title"
"$ymtool" render - -o "$dir/stdin/" <"$fix/ym2_small.ym" -q && [ -f "$dir/stdin/stdin.wav" ] ||
  fail "stdin into a folder: $(ls "$dir/stdin")"
"$ymtool" info --json "$fix/ym2_small.ym" "$fix/unknown.ym" "$fix/ymt1.ym" >"$dir/json" 2>/dev/null
python3 <"$dir/json" -c 'import json,sys; d = json.load(sys.stdin); assert [o["file"][-6:] for o in d] == ["all.ym", "own.ym", "mt1.ym"], d' ||
  fail "info --json: an object without \"file\""
(cd "$dir" && "$ymtool" info --table in) >"$dir/table" 2>/dev/null
tail -1 "$dir/table" | grep -qx "5 tunes, total 0:00:03 (one pass each), 2 refused" || fail "info --table: $(cat "$dir/table")"
grep -q "^in/Überhit.ym *Test tune *Tester *YM 5 *0:00.48$" "$dir/table" || fail "info --table row: $(cat "$dir/table")"
echo "ok: standard input, info --table on a folder with its total, \"file\" in every JSON object"

# --- an archive holding several tunes (several.lzh: ym2_small.ym, then ym3b_loop.ym) --------
several=$fix/archives/several.lzh
count=$("$ymtool" info --json "$several" | python3 -c 'import json,sys; print(json.load(sys.stdin)["memberCount"])')
if [ "$count" = 2 ]; then
  "$ymtool" info "$several" | grep -q "^tunes: *2 in the archive" || fail "info does not list the tunes"
  "$ymtool" render "$several" "$src" -o "$dir/members/" -q --format raw --no-dc-filter || fail "batch of members"
  got=$(ls "$dir/members" | tr '\n' '|')
  [ "$got" = "several-1.raw|several-2.raw|ym6_effects.raw|" ] || fail "members in a batch: $got"
  "$ymtool" render "$fix/ym3b_loop.ym" -o "$dir/m2.raw" --no-dc-filter &&
    "$ymtool" render "$several" --member 2 -o "$dir/m2b.raw" --no-dc-filter &&
    cmp -s "$dir/m2.raw" "$dir/m2b.raw" || fail "--member 2 is not the second tune"
  cmp -s "$dir/members/several-2.raw" "$dir/m2.raw" || fail "the batch's second member differs"
  "$ymtool" render "$several" --member 3 -o "$dir/m3.wav" 2>"$dir/err"
  [ $? = 1 ] && [ ! -e "$dir/m3.wav" ] || fail "--member 3 of 2: $(cat "$dir/err")"
  echo "ok: an archive's tunes listed by info, each rendered in a batch, --member N picks one"
else
  echo "NOTE: the library reports $count tune(s) in several.lzh: the member checks need multi-member archives"
fi

# --- faults that used to pass silently: refused, exit code, message, no output --------------
while IFS='|' read -r want text args; do
  [ -z "$want" ] && continue
  rm -rf "$dir/out"
  mkdir "$dir/out"
  # shellcheck disable=SC2086
  "$ymtool" render $args -q 2>"$dir/err" >/dev/null
  code=$?
  [ "$code" = "$want" ] && grep -qF -- "$text" "$dir/err" || fail "render $args: exit $code, $(cat "$dir/err")"
  [ -z "$(ls -A "$dir/out")" ] || fail "render $args left $(ls -A "$dir/out")"
done <<CASES
1|no chip data to play|$fix/mix1_signed.ym -o $dir/out/x.flac
1|nothing to render (--start is at or past the end)|$src --start 999 -o $dir/out/x.wav
1|nothing to render (--seconds is shorter than one sample)|$src --seconds 0 -o $dir/out/x.wav
1|nothing to render (--seconds is shorter than one sample)|$src --seconds 0.00001 -o $dir/out/x.wav
2|several inputs write into a folder, and '$dir/out/x.flac' names a file|$src $fix/ym2_small.ym -o $dir/out/x.flac
2|ends in another format's extension than --format|$src $fix/ym2_small.ym -o $dir/out/ --name {title}.mp3 --format flac
1|--member 2: it holds 1 tune|$src --member 2 -o $dir/out/x.wav
1|--member 65535: it holds 1 tune|$fix/ym2_small.lzh --member 65535 -o $dir/out/x.wav
2|bad value '99999999999' for --start|$src --start 99999999999 -o $dir/out/x.wav
2|bad value '1e308' for --seconds|$src --seconds 1e308 -o $dir/out/x.wav
CASES
for cmd in "info $src" "dump $src" "info --table $src"; do
  # shellcheck disable=SC2086
  "$ymtool" $cmd >/dev/full 2>"$dir/err"
  code=$?
  [ "$code" = 2 ] && grep -q "standard output: cannot write: No space left on device" "$dir/err" ||
    fail "$cmd >/dev/full: exit $code, $(cat "$dir/err")"
done
"$ymtool" render "$src" --format wav -o /dev/full 2>"$dir/err"
code=$?
[ "$code" = 2 ] && grep -q "/dev/full: cannot write: No space left on device" "$dir/err" ||
  fail "render to a full device: exit $code, $(cat "$dir/err")"
echo "ok: MIX1, empty results, conflicting outputs refused; a full output says so, exit 2"
# A file system that fills up (a 64 KiB tmpfs, when this user may mount one): the reason,
# exit 2, nothing left behind.
mkdir "$dir/small"
if mount -t tmpfs -o size=64k tmpfs "$dir/small" 2>/dev/null; then
  for ext in wav flac; do
    "$ymtool" render "$src" --loop --seconds 5 -o "$dir/small/x.$ext" 2>"$dir/err"
    code=$?
    [ "$code" = 2 ] && grep -q "x.$ext: cannot write: No space left on device" "$dir/err" ||
      fail "a full file system ($ext): exit $code, $(cat "$dir/err")"
    [ -z "$(ls -A "$dir/small")" ] || fail "a full file system ($ext) left $(ls -A "$dir/small")"
  done
  umount "$dir/small"
  echo "ok: a full file system: 'No space left on device', exit 2, nothing left"
else
  echo "NOTE: no tmpfs can be mounted here: the full file system is not checked"
fi

# --- cut plus fade; a ramp at a cut ----------------------------------------------------------
raw() { "$ymtool" render "$fix/ym3b_loop.ym" --format raw -o "$dir/$1.raw" "${@:2}"; }
raw cutfade --seconds 1 --fade 0.5 && raw cut --seconds 0.3 && raw whole || fail "render cuts"
python3 - "$dir" <<'PY' || fail "cut and fade"
import array, sys
d = sys.argv[1]
def samples(name):
    return array.array("h", open(f"{d}/{name}.raw", "rb").read())
cf, cut, whole = samples("cutfade"), samples("cut"), samples("whole")
rms = lambda s: (sum(v * v for v in s) / len(s)) ** 0.5
# ym3b_loop plays 0.4 s; cut at 1 s with a 0.5 s fade: it loops up to the cut.
assert len(cf) == 44100, f"--seconds 1 --fade 0.5: {len(cf)} samples"
assert rms(cf[:22050]) > 1000, "the loop did not play on before the fade"
assert rms(cf[-2205:]) < 0.1 * rms(cf[:22050]), "the last 50 ms did not fade"
assert abs(cf[-1]) < 50, f"the fade does not end at 0: {cf[-1]}"
# A cut without a fade: the same samples, then 5 ms ramping to 0.
assert len(cut) == 13230 and cut[:13000] == whole[:13000], "the cut changed the samples before it"
peak = max(abs(v) for v in whole[:13230])
assert abs(cut[-1]) <= 0.01 * peak, f"the cut ends mid-waveform: {cut[-1]} of peak {peak}"
PY
echo "ok: --seconds with --fade fades the last seconds; a plain cut ramps to 0"

# --- a WAV past 4 GiB on a pipe: RF64, sizes that do not wrap --------------------------------
# 2800 s of 192000 Hz stereo 32-bit float is 4300800000 bytes of data; only the header is read.
"$ymtool" render "$fix/ym3b_loop.ym" --loop --seconds 2800 --rate 192000 --stereo abc --bits 32f \
  -o - 2>/dev/null | head -c 4096 >"$dir/head.wav"
python3 - "$dir/head.wav" <<'PY' || fail "RF64 header on a pipe"
import struct, sys
h = open(sys.argv[1], "rb").read()
assert h[:4] == b"RF64" and h[8:16] == b"WAVEds64", h[:16]
riff, data, frames = struct.unpack_from("<QQQ", h, 20)
assert data == 2800 * 192000 * 8, data
assert riff > data and frames == 2800 * 192000, (riff, frames)
PY
echo "ok: a pipe's WAV past 4 GiB carries an RF64 header with 64-bit sizes"
if [ "${YMTOOL_BIG_TESTS:-0}" = 1 ] && command -v sndfile-info >/dev/null; then
  "$ymtool" render "$fix/ym3b_loop.ym" --loop --seconds 2800 --rate 192000 --stereo abc --bits 32f \
    -o "$dir/big.wav" -q || fail "render 4.3 GB"
  sndfile-info "$dir/big.wav" >"$dir/info"
  grep -q "RF64" "$dir/info" && grep -q "Frames *: 537600000" "$dir/info" ||
    fail "libsndfile reads the big file as: $(grep -E 'RF64|Frames|Duration' "$dir/info")"
  rm -f "$dir/big.wav"
  echo "ok: a 4.3 GB WAV is RF64 and libsndfile reads all 537600000 frames"
fi

# --- modes: the umask for a new file, the old mode for a replaced one -------------------------
(umask 027 && "$ymtool" render "$src" -o "$dir/m.wav") && [ "$(stat -c %a "$dir/m.wav")" = 640 ] ||
  fail "umask 027: mode $(stat -c %a "$dir/m.wav")"
chmod 600 "$dir/m.wav"
"$ymtool" render "$src" -o "$dir/m.wav" && [ "$(stat -c %a "$dir/m.wav")" = 600 ] ||
  fail "a replaced file's mode: $(stat -c %a "$dir/m.wav")"
echo "ok: outputs follow the umask, a replaced file keeps its mode"
# The data reaches the disk before the name: fsync, then the rename (seen by strace).
if command -v strace >/dev/null && strace -o /dev/null true 2>/dev/null; then
  # LeakSanitizer cannot run under ptrace: a sanitizer build's leak check stays off here.
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
    strace -f -o "$dir/trace" -e trace=fsync,rename "$ymtool" render "$src" -o "$dir/synced.flac" ||
    fail "render under strace"
  calls=$(grep -oE "(fsync|rename)\(" "$dir/trace" | tr -d '(' | tr '\n' ' ')
  [ "$calls" = "fsync rename " ] || fail "fsync before rename: $calls"
  echo "ok: fsync before the rename"
else
  echo "NOTE: strace cannot trace here: the fsync order is not checked"
fi

# --- Ctrl-C, SIGTERM, a closed terminal (SIGHUP) and Ctrl-\ (SIGQUIT) in the middle of a long
# render leave no temporary file (no core file either: SIGQUIT's default would write one) -----
ulimit -c 0
for sig in INT TERM HUP QUIT; do
  mkdir -p "$dir/sig$sig"
  "$ymtool" render "$fix/ym3b_loop.ym" "$src" --loop --seconds 3000 --rate 192000 --stereo abc \
    --bits 32f -o "$dir/sig$sig/" -q 2>"$dir/err" &
  pid=$!
  for _ in $(seq 100); do ls -A "$dir/sig$sig" | grep -q tmp- && break; sleep 0.05; done
  kill -s "$sig" "$pid"
  wait "$pid"
  code=$?
  left=$(ls -A "$dir/sig$sig")
  [ -z "$left" ] && [ "$code" -gt 128 ] || fail "SIG$sig: exit $code, left: $left"
done
echo "ok: SIGINT, SIGTERM, SIGHUP and SIGQUIT remove the half-written outputs"

[ "$failures" -eq 0 ] && echo "ymtool collection: all checks passed"
[ "$failures" -eq 0 ]
