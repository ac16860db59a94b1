#!/usr/bin/env bash
# gst-launch-1.0 filesrc ! decodebin ! audioconvert ! wavenc writes exactly the samples
# `ymtool render` writes with the same settings: a table of tunes (bare, packed, tracker)
# and settings (mono and stereo, 44100, 48000 and 22050 Hz, exact and hi-fi, layouts,
# separation, DC filter, gain, repeats). The decoder's properties are set through decodebin
# (tarnwhistledec0::NAME=VALUE); rate and channels come from caps right after decodebin.
source "$(dirname "$0")/gst_env.sh"
need gst-launch-1.0 python3
[ -n "${YMTOOL:-}" ] || { echo "SKIP: no ymtool"; exit 77; }
help=$("$YMTOOL" render --help 2>&1 || true)

run_case() {
  local name=$1 file=$2 props=$3 caps=$4 opts=$5
  for opt in $opts; do
    case "$opt" in
      --*) grep -q -- "$opt" <<<"$help" || { echo "skip $name: ymtool render has no $opt"; return 0; } ;;
    esac
  done
  local elements=()
  for p in $props; do elements+=("tarnwhistledec0::$p"); done
  local caps_stage=()
  [ "$caps" = - ] || caps_stage=(! "audio/x-raw,$caps")
  timeout 120 gst-launch-1.0 -q filesrc location="$file" ! decodebin "${elements[@]}" "${caps_stage[@]}" \
    ! audioconvert ! audio/x-raw,format=S16LE ! wavenc ! filesink location="$work/gst.wav" ||
    fail "$name: gst-launch-1.0 failed"
  # shellcheck disable=SC2086
  "$YMTOOL" render "$file" -o "$work/ymtool.wav" $opts >/dev/null || fail "$name: ymtool render failed"
  python3 "$(dirname "$0")/wav_equal.py" "$work/gst.wav" "$work/ymtool.wav" || fail "$name"
  echo "ok $name"
}

tune=$SOURCE_DIR/assets/106-tune.ym
# name | file | decoder properties | caps after decodebin | ymtool render options
while IFS='|' read -r name file props caps opts; do
  run_case "$name" "$file" "$props" "$caps" "$opts"
done <<EOT
mono 44100 hi-fi (defaults)|$tune||-|
stereo 48000 hi-fi|$tune|stereo=abc|rate=48000,channels=2|--rate 48000 --stereo abc
stereo from caps alone 48000|$tune||rate=48000,channels=2|--rate 48000 --stereo abc
mono 48000 exact|$tune|quality=exact|rate=48000|--exact --rate 48000
stereo 44100 exact bca 60 % no DC filter|$tune|quality=exact stereo=bca separation=60 dc-filter=false|-|--exact --stereo bca --separation 60 --no-dc-filter
packed YM6 effects stereo 22050 cab|$FIXTURE_DIR/ym6_effects.lzh|stereo=cab|rate=22050|--rate 22050 --stereo cab
packed YM2 exact 8000 Hz|$FIXTURE_DIR/ym2_small.lzh|quality=exact|rate=8000|--exact --rate 8000
tracker YMT1|$FIXTURE_DIR/ymt1.ym||-|
YM3b with two repeats|$FIXTURE_DIR/ym3b_loop.ym|num-loops=2|-|--loops 3
YM3b, two repeats in the looping output mode|$FIXTURE_DIR/ym3b_loop.ym|num-loops=2 output-mode=looping|-|--loops 3
gain -6 dB|$FIXTURE_DIR/ym5_4bit.ym|gain=-6|-|--gain -6
EOT
echo "gst render: ok"
