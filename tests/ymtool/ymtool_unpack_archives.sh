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

# --member N and --all: archives of several members, at each level jlha writes (and level 3),
# hand-made members with hostile names (a level-0 -lh0- archive written below).
several=$FIX/archives/text_then_tunes.lzh
while IFS='|' read -r want args; do
    [ -z "$want" ] && continue
    rm -rf "$TMP/m"
    # shellcheck disable=SC2086
    "$YMTOOL" unpack $args -o "$TMP/m" 2>"$TMP/err"
    code=$?
    [ "$code" = "${want%%:*}" ] || fail "unpack $args: exit $code, $(cat "$TMP/err")"
    case "$want" in
        *:*.ym) cmp -s "$TMP/m" "$FIX/${want#*:}" || fail "unpack $args: not ${want#*:}" ;;
        *:*) grep -qF -- "${want#*:}" "$TMP/err" || fail "unpack $args: $(cat "$TMP/err")" ;;
    esac
done <<CASES
0:ym2_small.ym|$several --member 2
0:ym3b_loop.ym|$several --member 3
1:it holds 3 file members|$several --member 4
0:ym2_small.ym|$FIX/archives/l3_lh5.lzh --member 1
1:LH5 Depacking Error|$FIX/archives/damaged_second_tune.lzh --member 3
2:--member and --all exclude each other|$several --member 2 --all
CASES
"$YMTOOL" unpack --all "$several" -o "$TMP/all" 2>"$TMP/err" &&
    [ "$(ls "$TMP/all" | tr '\n' ' ')" = "first.ym readme.txt second.ym " ] &&
    cmp -s "$TMP/all/second.ym" "$FIX/ym3b_loop.ym" || fail "unpack --all: $(ls "$TMP/all") $(cat "$TMP/err")"
"$YMTOOL" unpack --all "$FIX/archives/damaged_second_tune.lzh" -o "$TMP/dmg" 2>"$TMP/err"
code=$?
[ "$code" = 1 ] && [ "$(ls "$TMP/dmg" | tr '\n' ' ')" = "first.ym readme.txt " ] &&
    grep -q "(member 3): LH5 Depacking Error" "$TMP/err" || fail "unpack --all, member 3 damaged: exit $code, $(cat "$TMP/err")"
if command -v jlha >/dev/null 2>&1; then
    mkdir -p "$TMP/j/sub"
    cp "$FIX/ym2_small.ym" "$TMP/j/a.ym" && cp "$FIX/ym3b_loop.ym" "$TMP/j/sub/b.ym"
    for level in 0 1 2; do
        rm -rf "$TMP/j/l.lzh" "$TMP/jall"
        (cd "$TMP/j" && jlha "c${level}o5" l.lzh a.ym sub/b.ym >/dev/null 2>&1) || fail "jlha c${level}o5"
        "$YMTOOL" unpack --all "$TMP/j/l.lzh" -o "$TMP/jall" && cmp -s "$TMP/jall/a.ym" "$TMP/j/a.ym" &&
            cmp -s "$TMP/jall/b.ym" "$TMP/j/sub/b.ym" || fail "unpack --all of a level-$level archive: $(ls "$TMP/jall")"
    done
fi
python3 - "$TMP/hostile.lzh" <<'PY'
import struct, sys
def crc16(data):
    crc = 0
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc
out = b""
for name in [b"../../evil.ym", b"/abs/CON", b"\x01.hidden", b"twin.ym", b"TWIN.ym", b"dir\\"]:
    data = name + b" data"
    body = b"-lh0-" + struct.pack("<IIIBBB", len(data), len(data), 0, 0x20, 0, len(name)) + name
    body += struct.pack("<H", crc16(data))
    out += bytes([len(body), sum(body) & 0xFF]) + body + data
open(sys.argv[1], "wb").write(out + b"\0")
PY
"$YMTOOL" unpack --all "$TMP/hostile.lzh" -o "$TMP/h/out" 2>"$TMP/err" || fail "hostile names: $(cat "$TMP/err")"
[ "$(cd "$TMP/h" && find . | LC_ALL=C sort | tr '\n' ' ')" = ". ./out ./out/TWIN (2).ym ./out/_.hidden ./out/_CON ./out/evil.ym ./out/member-6 ./out/twin.ym " ] ||
    fail "hostile names: $(cd "$TMP/h" && find . | LC_ALL=C sort | tr '\n' ' ')"
grep -q "twin.ym data" "$TMP/h/out/twin.ym" || fail "hostile names: twin.ym holds the wrong member"
echo "unpack --member N and --all: members picked, names kept safe"

[ "$failures" = 0 ] && echo "ymtool unpack archives: all passed"
[ "$failures" = 0 ]
