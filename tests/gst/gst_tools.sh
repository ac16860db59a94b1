#!/usr/bin/env bash
# The plugin as the GStreamer tools see it: gst-inspect-1.0 lists the element, its rank and
# properties and the type finder; gst-typefind-1.0 calls YM-family files (bare, and packed at
# every header level, stored or compressed, behind a folder or a text) audio/x-ym and leaves
# others (archives without a tune) alone; gst-launch-1.0 on refused files and a MIX1 tune ends
# with the loader's message and exit code 1 (not a signal).
source "$(dirname "$0")/gst_env.sh"
need gst-inspect-1.0 gst-typefind-1.0 gst-launch-1.0

inspect=$(gst-inspect-1.0 tarnwhistledec)
for want in 'Rank +primary' 'Klass +Codec/Decoder/Audio' 'audio/x-ym' 'format: \{ \(string\)S16LE, \(string\)F32LE \}' \
            'rate: \[ 8000, 192000 \]' 'channels: \[ 1, 2 \]' \
            '^  quality +:' '"hifi"' '\(0\): exact' '^  stereo +:' '\(6\): cba' '^  separation +:' \
            '^  dc-filter +:' 'Boolean. Default: true' '^  gain +:' '^  num-loops +:' \
            '^  current-subsong +:' '^  output-mode +:' '^  mute +:' '\(0x00000004\): c' 'License +MIT/X11' 'Origin URL +https://' \
            '^  subsong-mode +:'; do
  grep -Eq -- "$want" <<<"$inspect" || fail "gst-inspect-1.0 tarnwhistledec lacks /$want/"
done
grep -Eq "tarnwhistle_ym: ym" <<<"$(gst-inspect-1.0 tarnwhistle)" || fail "the type finder is not listed"

# file  expected type (- for none of ours)
while read -r file want; do
  got=$(gst-typefind-1.0 "$file" 2>&1 | sed -n 's/^.* - //p')
  if [ "$want" = - ]; then
    [ "$got" != audio/x-ym ] || fail "gst-typefind-1.0 $file: audio/x-ym, wanted something else"
  else
    [ "$got" = "$want" ] || fail "gst-typefind-1.0 $file: '$got', wanted $want"
  fi
done <<EOT
$SOURCE_DIR/assets/106-tune.ym audio/x-ym
$SOURCE_DIR/assets/103-tune.lzh audio/x-ym
$FIXTURE_DIR/ym2_small.ym audio/x-ym
$FIXTURE_DIR/ym3_leftover.ym audio/x-ym
$FIXTURE_DIR/ym3b_loop.ym audio/x-ym
$FIXTURE_DIR/ym5_4bit.ym audio/x-ym
$FIXTURE_DIR/ym6_effects.ym audio/x-ym
$FIXTURE_DIR/ymt1.ym audio/x-ym
$FIXTURE_DIR/ymt2.ym audio/x-ym
$FIXTURE_DIR/mix1_signed.ym audio/x-ym
$FIXTURE_DIR/ym2_small.lzh audio/x-ym
$FIXTURE_DIR/ym6_effects.lzh audio/x-ym
$FIXTURE_DIR/archives/l0_lh0.lzh audio/x-ym
$FIXTURE_DIR/archives/l0_lh5.lzh audio/x-ym
$FIXTURE_DIR/archives/l1_lh0.lzh audio/x-ym
$FIXTURE_DIR/archives/l1_lh7.lzh audio/x-ym
$FIXTURE_DIR/archives/l2_lh0.lzh audio/x-ym
$FIXTURE_DIR/archives/l2_lh6.lzh audio/x-ym
$FIXTURE_DIR/archives/l3_lh0.lzh audio/x-ym
$FIXTURE_DIR/archives/l3_lh5.lzh audio/x-ym
$FIXTURE_DIR/archives/dir_first.lzh audio/x-ym
$FIXTURE_DIR/archives/several.lzh audio/x-ym
$FIXTURE_DIR/archives/text_then_tunes.lzh audio/x-ym
$FIXTURE_DIR/archives/no_tune.lzh -
$FIXTURE_DIR/archives/only_dir.lzh -
$FIXTURE_DIR/archives/level4.lzh -
$FIXTURE_DIR/unknown.ym -
$SOURCE_DIR/assets/101-palette.bmp -
EOT

# file  the message the error must carry
while IFS='|' read -r file message; do
  set +e
  timeout 60 gst-launch-1.0 -q filesrc location="$file" ! decodebin ! audioconvert ! fakesink \
    >"$work/out" 2>&1
  rc=$?
  set -e
  [ "$rc" = 1 ] || { cat "$work/out"; fail "$file: exit code $rc, wanted 1"; }
  grep -q "^ERROR: from element .*tarnwhistledec0: .*$message" "$work/out" ||
    { cat "$work/out"; fail "$file: no error carrying '$message'"; }
done <<EOT
$FIXTURE_DIR/mix1_signed.ym|MIX1 (Digi-Mix) tunes hold sample blocks and no chip music
$FIXTURE_DIR/bad_check.ym|Not a valid YM format !
$FIXTURE_DIR/ym4.ym|No more YM4! support
$FIXTURE_DIR/truncated_ym6.ym|File truncated !
$FIXTURE_DIR/zero_rate.ym|Invalid frame rate !
$FIXTURE_DIR/no_voices.ym|Invalid voice count !
$FIXTURE_DIR/bad_crc.lzh|LH5 Depacking Error !
EOT
echo "gst tools: ok"
