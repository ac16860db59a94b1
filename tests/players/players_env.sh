# Sourced by the media-player tests: a scratch folder every user can write (VLC runs as
# `nobody`), `need TOOL...` that skips the test (exit 77) when a tool is missing, `fail`,
# `same_pcm A.wav B.wav`, and under the sanitizer build the AddressSanitizer runtime to
# preload into the uninstrumented players (ASAN_RUNTIME; leak checks off: the players keep
# their plugins and caches to the end by design; VLC does not start that way, see vlc_play.sh).
# From CTest: SOURCE_DIR, FIXTURE_DIR, YMTOOL; VLC_PLUGIN_DIR or AUDACIOUS_PLUGIN; SANITIZE_CC.
set -euo pipefail
need() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
  done
}
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT
same_pcm() { python3 "$SOURCE_DIR/tests/gst/wav_equal.py" "$1" "$2"; }
ASAN_RUNTIME=""
if [ -n "${SANITIZE_CC:-}" ]; then
  ASAN_RUNTIME=$("$SANITIZE_CC" -print-file-name=libasan.so)
  [ -f "$ASAN_RUNTIME" ] || { echo "SKIP: no AddressSanitizer runtime next to $SANITIZE_CC"; exit 77; }
fi
asan_env=(env)
if [ -n "$ASAN_RUNTIME" ]; then
  asan_env=(env LD_PRELOAD="$ASAN_RUNTIME" ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
            UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1)
fi
# A copy of a fixture in the scratch folder (readable by every user): prints its path.
stage() {
  local to=$work/in/${2:-$(basename "$1")}
  mkdir -p "$work/in"
  chmod 755 "$work/in"
  cp "$1" "$to"
  chmod 644 "$to"
  echo "$to"
}
