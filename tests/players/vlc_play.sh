#!/usr/bin/env bash
# The VLC module through the real VLC, headless: `cvlc --aout afile` (VLC's own file output)
# writes exactly the samples `ymtool render` writes with the same rate, channels and quality
# for a bare, a packed and a tracker tune and an archive's second tune (the title picked in
# the address, file.lzh#1); `--start-time` lands where `ymtool render --start` lands; the
# CLI interface shows the texts and length the library gives; refused and MIX1 files end
# with VLC's error and the loader's message, no output and no hang. VLC refuses to run as
# root: it runs as `nobody` then. Not in the sanitizer build: VLC 3.0.24 deadlocks in its
# own start-up (bindtextdomain, before any module is probed) when the AddressSanitizer
# runtime is preloaded, with or without this module; the library's sanitizer tests cover
# the code the module calls.
source "$(dirname "$0")/players_env.sh"
[ -z "$ASAN_RUNTIME" ] || { echo "SKIP: VLC does not start with the sanitizer runtime preloaded"; exit 77; }
need cvlc python3 timeout
[ -e "$VLC_PLUGIN_DIR/demux/libtarnwhistle_plugin.so" ] || fail "no module in $VLC_PLUGIN_DIR"
as_user=()
[ "$(id -u)" = 0 ] && { need runuser; as_user=(runuser -u nobody --); }
chmod 777 "$work"

# vlc OUT.wav ARGS...: decodes with VLC's file output into OUT.wav; VLC's log in $work/log.
vlc() {
  local out=$1
  shift
  rm -f "$out"
  timeout 120 "${as_user[@]}" env HOME="$work" VLC_PLUGIN_PATH="$VLC_PLUGIN_DIR" \
    cvlc -I dummy --no-video --aout afile --audiofile-file "$out" --audiofile-wav \
    --play-and-exit "$@" >"$work/log" 2>&1 || { cat "$work/log"; fail "cvlc $*: no end within 120 s or an error exit"; }
}

[ -n "${YMTOOL:-}" ] || { echo "SKIP: no ymtool"; exit 77; }
# name | fixture | VLC arguments (%F: the file's address) | ymtool render options
while IFS='|' read -r name fixture args opts; do
  file=$(stage "$fixture")
  # shellcheck disable=SC2086
  vlc "$work/vlc.wav" ${args//%F/$file}
  # shellcheck disable=SC2086
  "$YMTOOL" render "$file" -o "$work/ymtool.wav" -q $opts || fail "$name: ymtool render failed"
  same_pcm "$work/vlc.wav" "$work/ymtool.wav" || fail "$name"
  echo "ok $name"
done <<EOT
bare YM6, mono 44100 hi-fi (defaults)|$SOURCE_DIR/assets/106-tune.ym|%F|
packed YM2, exact 22050 Hz|$FIXTURE_DIR/ym2_small.lzh|--tarnwhistle-exact --tarnwhistle-rate 22050 %F|--exact --rate 22050
tracker YMT1, stereo abc 48000 Hz|$FIXTURE_DIR/ymt1.ym|--tarnwhistle-stereo abc --tarnwhistle-rate 48000 %F|--stereo abc --rate 48000
YM5 stereo bca 60 %, no DC filter, two passes|$FIXTURE_DIR/ym5_4bit.ym|--tarnwhistle-stereo bca --tarnwhistle-separation 60 --no-tarnwhistle-dc-filter --tarnwhistle-loops 2 %F|--stereo bca --separation 60 --no-dc-filter --loops 2
archive's second tune (title 1)|$FIXTURE_DIR/archives/text_then_tunes.lzh|file://%F#1|--member 2
seek: --start-time 1.5|$SOURCE_DIR/assets/106-tune.ym|--start-time 1.5 %F|--start 1.5
EOT

# Texts and length through the CLI interface: the texts the file carries, the length in
# whole seconds; YM2 carries no texts, so VLC shows none of the loader's.
cli() {
  (sleep 1.5; echo info; echo get_length; sleep 0.5; echo quit) |
    timeout 60 "${as_user[@]}" env HOME="$work" VLC_PLUGIN_PATH="$VLC_PLUGIN_DIR" \
    cvlc -I cli --aout dummy --start-paused "$1" 2>/dev/null
}
file=$(stage "$SOURCE_DIR/assets/106-tune.ym")
cli "$file" >"$work/cli"
json=$("$YMTOOL" info "$file" --json)
for key in title author comment; do
  value=$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])[sys.argv[2]])' "$json" "$key")
  label=$key; [ "$key" = author ] && label=artist; [ "$key" = comment ] && label=description
  grep -qF "| $label: $value" "$work/cli" || { cat "$work/cli"; fail "VLC shows no $label '$value'"; }
done
seconds=$(python3 -c 'import json,sys; print(int(json.loads(sys.argv[1])["durationSeconds"]))' "$json")
grep -qE "^(> )?$seconds\s*$" "$work/cli" || { cat "$work/cli"; fail "VLC's length is not $seconds s"; }
cli "$(stage "$FIXTURE_DIR/ym2_small.ym")" >"$work/cli"
! grep -q "| \(title\|artist\|description\):" "$work/cli" || { cat "$work/cli"; fail "YM2 texts shown"; }
echo "ok texts and length"

# A YM6 header on 70 MiB (a sparse file): past the largest file the plugin reads.
printf 'YM6!LeOnArD!' >"$work/huge.ym"
truncate -s 70M "$work/huge.ym"
# Refused files: VLC's error carrying the loader's message, no output, exit within the timeout.
while IFS='|' read -r fixture message; do
  file=$(stage "$fixture")
  vlc "$work/bad.wav" "$file"
  grep -qF "tarnwhistle demux error: $message" "$work/log" || { cat "$work/log"; fail "$fixture: no error '$message'"; }
  [ ! -s "$work/bad.wav" ] || fail "$fixture: output written"
  echo "ok refused $(basename "$fixture")"
done <<EOT
$FIXTURE_DIR/mix1_signed.ym|MIX1 (Digi-Mix) tunes hold sample blocks and no chip music
$FIXTURE_DIR/bad_check.ym|Not a valid YM format !
$FIXTURE_DIR/ym4.ym|No more YM4! support
$FIXTURE_DIR/truncated_ym6.ym|File truncated !
$FIXTURE_DIR/bad_crc.lzh|LH5 Depacking Error !
$work/huge.ym|The file is empty, larger than 64 MiB or cannot be read
EOT
echo "vlc: ok"
