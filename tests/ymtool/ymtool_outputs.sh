#!/usr/bin/env bash
# Where ymtool writes: outputs that are not plain new files. A symbolic link to a file is
# refused (never written through); a pipe or a device is written in place, never replaced by a
# regular file; a full device gives "cannot write", exit 2, and stays a device.
# Usage: ymtool_outputs.sh YMTOOL FIXTURE_DIR
set -uo pipefail
ymtool=${1:?usage: ymtool_outputs.sh YMTOOL FIXTURE_DIR}
fixtures=${2:?usage: ymtool_outputs.sh YMTOOL FIXTURE_DIR}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# A link to an existing file is never written through (it might lead to an input): refused,
# exit 2, the link and its target as they were. A link to a device (/dev/stdout) is written.
echo old >"$dir/real.wav"
ln -s real.wav "$dir/link.wav"
"$ymtool" render "$fixtures/ym2_small.ym" -o "$dir/link.wav" --seconds 0.5 --chunk 2205 2>"$dir/err"
code=$?
[ "$code" = 2 ] && grep -q "link.wav: cannot write: it is a symbolic link" "$dir/err" ||
  fail "render to a link: exit $code, $(cat "$dir/err")"
[ -L "$dir/link.wav" ] && [ "$(cat "$dir/real.wav")" = old ] || fail "the link or its target changed"
"$ymtool" render "$fixtures/ym2_small.ym" -o /dev/stdout --format wav >"$dir/stdout.wav" 2>"$dir/err" &&
  [ "$(head -c 4 "$dir/stdout.wav")" = RIFF ] || fail "render to /dev/stdout: $(cat "$dir/err")"
echo "ok: a link to a file is refused and left as it was; /dev/stdout is written"

# A pipe: unpack and render stream into it (the WAV header is made before the samples);
# a format that must seek back (FLAC) is refused with a message.
mkfifo "$dir/pipe"
timeout 20 cat "$dir/pipe" >"$dir/got" &
reader=$!
timeout 20 "$ymtool" unpack "$fixtures/ym2_small.lzh" -o "$dir/pipe" 2>"$dir/err" ||
  fail "unpack into a pipe: $(cat "$dir/err")"
wait "$reader"
[ -p "$dir/pipe" ] || fail "the pipe was replaced"
cmp -s "$dir/got" "$fixtures/ym2_small.ym" || fail "the pipe's reader got other bytes"
timeout 20 cat "$dir/pipe" >"$dir/got.wav" &
reader=$!
timeout 20 "$ymtool" render "$fixtures/ym2_small.ym" --format wav -o "$dir/pipe" 2>"$dir/err"
code=$?
wait "$reader"
"$ymtool" render "$fixtures/ym2_small.ym" -o "$dir/file.wav"
[ -p "$dir/pipe" ] || fail "render replaced the pipe"
[ "$code" = 0 ] && cmp -s "$dir/got.wav" "$dir/file.wav" ||
  fail "render into a pipe: exit $code, $(cat "$dir/err")"
timeout 20 cat "$dir/pipe" >/dev/null &
reader=$!
timeout 20 "$ymtool" render "$fixtures/ym2_small.ym" --format flac -o "$dir/pipe" 2>"$dir/err"
code=$?
wait "$reader"
[ -p "$dir/pipe" ] && [ "$code" = 2 ] && grep -q "takes WAV or raw PCM only" "$dir/err" ||
  fail "FLAC into a pipe: exit $code, $(cat "$dir/err")"
echo "ok: a pipe is written in place (unpack; render: the same WAV as a file, FLAC refused), never replaced"

# A full device (made here when allowed: needs root).
if mknod "$dir/full" c 1 7 2>/dev/null; then
  "$ymtool" unpack "$fixtures/ym2_small.lzh" -o "$dir/full" 2>"$dir/err"
  code=$?
  [ -c "$dir/full" ] || fail "the device was replaced"
  [ "$code" = 2 ] && grep -q "^ymtool: $dir/full: cannot write" "$dir/err" ||
    fail "full device: exit $code, $(cat "$dir/err")"
  echo "ok: a full device: 'cannot write', exit 2, still a device"
fi
ls -A "$dir" | grep -q 'tmp-' && fail "a temporary file was left: $(ls "$dir")"
[ "$failures" -eq 0 ]
