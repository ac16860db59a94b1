#!/bin/sh
# Run inside the throwaway root after `apt-get install ./*.deb`, with no environment
# variables of ours: what a user of the installed packages gets. $1: a folder holding
# tune.ym and use_library.c. Prints "FAIL: ..." and exits 1 at the first fault.
set -eu
t=$1
fail() { echo "FAIL: $*"; exit 1; }

gst-inspect-1.0 tarnwhistledec >"$t/inspect.txt" 2>&1 || { cat "$t/inspect.txt"; fail "gst-inspect-1.0 tarnwhistledec"; }
grep -q 'License *MIT' "$t/inspect.txt" || fail "the plugin's licence is not MIT"
echo "ok gst-inspect-1.0 finds tarnwhistledec"

# playbin (type finder, decodebin, the decoder) writes what ymtool renders by default
# (raw 16-bit mono PCM at 44100 Hz from both).
gst-launch-1.0 -q playbin uri="file://$t/tune.ym" video-sink=fakesink \
  audio-sink="audioconvert ! audio/x-raw,format=S16LE,rate=44100,channels=1 ! filesink location=$t/gst.raw" ||
  fail "playbin did not decode the tune"
ymtool render "$t/tune.ym" -o "$t/ymtool.raw" --format raw -q || fail "ymtool render"
[ -s "$t/ymtool.raw" ] && cmp "$t/gst.raw" "$t/ymtool.raw" || fail "playbin and ymtool render differ"
echo "ok playbin decodes what ymtool renders"

python3 -c 'import tarnwhistle' || fail "import tarnwhistle"
echo "ok python3 imports tarnwhistle"

# shellcheck disable=SC2046
cc -o "$t/use_library" "$t/use_library.c" $(pkg-config --cflags --libs tarnwhistle) || fail "a C program does not build"
"$t/use_library" "$t/tune.ym" || fail "the C program failed"
ldd "$t/use_library" | grep -q 'libtarnwhistle\.so\.2 => /' || fail "the C program is not linked to libtarnwhistle.so.2"
echo "ok a C program builds with pkg-config and runs"

gio mime audio/x-ym >"$t/mime.txt" 2>&1 || true
grep -q 'ymtool\.desktop' "$t/mime.txt" || { cat "$t/mime.txt"; fail "gio mime audio/x-ym does not name ymtool.desktop"; }
[ "$(gio info -a standard::content-type "$t/tune.ym" | sed -n 's/.*content-type: //p')" = audio/x-ym ] ||
  fail "the desktop does not call tune.ym audio/x-ym"
desktop-file-validate /usr/share/applications/ymtool.desktop /usr/share/applications/tarnwhistle.desktop ||
  fail "desktop-file-validate"
echo "ok gio mime audio/x-ym names ymtool.desktop"

tarnwhistle --help >/dev/null || fail "tarnwhistle --help"
man -w ymtool >/dev/null 2>&1 || [ -e /usr/share/man/man1/ymtool.1.gz ] || fail "no ymtool man page"
echo "ok the intro and ymtool's man page are there"
