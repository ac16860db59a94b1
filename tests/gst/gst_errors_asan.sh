#!/usr/bin/env bash
# The sanitizer build's check of the plugin: gst-launch-1.0 is not instrumented, so the
# AddressSanitizer runtime is preloaded (leak checks off: GStreamer keeps its registry and
# types to the end by design). Refused files and a MIX1 tune end with the loader's message
# and exit code 1; a good tune and an archive decode to the end. Any sanitizer report
# aborts gst-launch-1.0 with another exit code and fails the test.
# Usage: gst_errors_asan.sh C_COMPILER
source "$(dirname "$0")/gst_env.sh"
need gst-launch-1.0
runtime=$("$1" -print-file-name=libasan.so)
[ -f "$runtime" ] || { echo "SKIP: no AddressSanitizer runtime next to $1"; exit 77; }
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

launch() {
  LD_PRELOAD="$runtime" timeout 120 gst-launch-1.0 -q filesrc location="$1" ! decodebin \
    ! audioconvert ! fakesink >"$work/out" 2>&1
}
while IFS='|' read -r file message; do
  set +e
  launch "$file"
  rc=$?
  set -e
  if [ -z "$message" ]; then
    [ "$rc" = 0 ] || { cat "$work/out"; fail "$file: exit code $rc, wanted 0"; }
  else
    [ "$rc" = 1 ] || { cat "$work/out"; fail "$file: exit code $rc, wanted 1"; }
    grep -q "^ERROR: from element .*tarnwhistledec0: .*$message" "$work/out" ||
      { cat "$work/out"; fail "$file: no error carrying '$message'"; }
  fi
  ! grep -q "ERROR: AddressSanitizer\|runtime error:" "$work/out" || { cat "$work/out"; fail "$file: sanitizer report"; }
done <<EOT
$FIXTURE_DIR/mix1_signed.ym|MIX1 (Digi-Mix) tunes hold sample blocks and no chip music
$FIXTURE_DIR/bad_check.ym|Not a valid YM format !
$FIXTURE_DIR/ym4.ym|No more YM4! support
$FIXTURE_DIR/truncated_ym6.ym|File truncated !
$FIXTURE_DIR/bad_crc.lzh|LH5 Depacking Error !
$FIXTURE_DIR/ym6_effects.lzh|
$FIXTURE_DIR/ymt1.ym|
EOT
echo "gst errors under AddressSanitizer: ok"
