#!/usr/bin/env bash
# End-to-end test of `ymtool unpack` on LZH archives (tests/fixtures/archives/, made by
# make_archives.py there): every header level (0-3) x method (-lh0-, -lh5-, -lh6-, -lh7-) and the
# archives with a directory entry first or several members write the first file member byte
# for byte; damaged and refused archives exit 1 with their message and leave no output; when
# jlha is installed, fresh archives of a larger file round-trip too.
#
# Usage: ymtool_unpack_archives.sh YMTOOL FIXTURES_DIR
set -u
YMTOOL=${1:?usage: ymtool_unpack_archives.sh YMTOOL FIXTURES_DIR}
FIX=${2:?usage: ymtool_unpack_archives.sh YMTOOL FIXTURES_DIR}
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# unpacks ARCHIVE EXPECTED: ymtool unpack must exit 0, say nothing and write EXPECTED's bytes.
unpacks() {
    rm -f "$TMP/out.bin"
    "$YMTOOL" unpack "$1" -o "$TMP/out.bin" 2>"$TMP/err"
    local code=$?
    [ "$code" = 0 ] || { fail "unpack $1 exited $code: $(cat "$TMP/err")"; return; }
    [ ! -s "$TMP/err" ] || fail "unpack $1 wrote to stderr: $(cat "$TMP/err")"
    cmp -s "$TMP/out.bin" "$2" || fail "unpack $1 differs from $2"
}

for level in 0 1 2 3; do
    for method in lh0 lh5 lh6 lh7; do
        unpacks "$FIX/archives/l${level}_${method}.lzh" "$FIX/ym2_small.ym"
    done
done
unpacks "$FIX/archives/dir_first.lzh" "$FIX/ym2_small.ym"
unpacks "$FIX/archives/several.lzh" "$FIX/ym2_small.ym"

# Refusals: FILE|MESSAGE
while IFS='|' read -r file message; do
    [ -z "$file" ] && continue
    rm -f "$TMP/out.bin"
    "$YMTOOL" unpack "$FIX/$file" -o "$TMP/out.bin" 2>"$TMP/err"
    code=$?
    [ "$code" = 1 ] || fail "unpack $file exited $code, expected 1"
    [ "$(cat "$TMP/err")" = "ymtool: $FIX/$file: $message" ] ||
        fail "unpack $file: stderr '$(cat "$TMP/err")', expected '$message'"
    [ ! -e "$TMP/out.bin" ] || fail "unpack $file left an output file"
done <<CASES
archives/only_dir.lzh|LHARC archive holds no file !
archives/bad_header_crc.lzh|LHARC Header CRC error !
archives/extended_past_header.lzh|LHARC Header damaged !
archives/cut_extended.lzh|LHARC Header truncated !
archives/method_lh1.lzh|LHARC method -lh1- not supported !
archives/method_lzs.lzh|LHARC method -lzs- not supported !
archives/level4.lzh|LHARC Header level must be 0 to 3 !
archives/relabelled_lh6.lzh|LH5 Depacking Error !
bad_crc.lzh|LH5 Depacking Error !
fuzz_huge_unpacked.lzh|File too large !
ym2_small.ym|Not an LZH archive !
CASES

# Fresh archives of a 200 KB file whose repeats lie 20000 bytes apart (past the -lh5-
# dictionary, inside the -lh6- and -lh7- ones), at each level jlha writes.
if command -v jlha >/dev/null 2>&1; then
    mkdir "$TMP/src"
    python3 - "$TMP/src/data.bin" <<'PY'
import random, sys
random.seed(11)
block = bytes(random.choice(b"abcdefgh") for _ in range(20000))
open(sys.argv[1], "wb").write(block * 10)
PY
    for level in 0 1 2; do
        for option in z o5 o6 o7; do
            rm -f "$TMP/src/a.lzh"
            (cd "$TMP/src" && jlha "c$level$option" a.lzh data.bin >/dev/null 2>&1) ||
                { fail "jlha c$level$option failed"; continue; }
            unpacks "$TMP/src/a.lzh" "$TMP/src/data.bin"
        done
    done
else
    echo "jlha not installed: fresh archives skipped"
fi

[ "$failures" = 0 ] && echo "ymtool unpack archives: all passed"
[ "$failures" = 0 ]
