#!/usr/bin/env bash
# A program built against library 1.x (SONAME libtarnwhistle.so.1, version node TARNWHISTLE_1)
# must not run against 2.0 alone: the dynamic loader refuses it, naming the missing library,
# rather than letting it call into structs of another layout. A program built against 2.0
# runs. The 1.x library is stood in for by a stub with 1.x's SONAME and version node, built
# here: only its names matter to the loader.
# Usage: soname_check.sh LIBTARNWHISTLE_SO CC
set -euo pipefail
library=$1
cc=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "soname_check: $*" >&2; exit 1; }

soname=$(readelf -d "$library" | sed -n 's/.*SONAME.*\[\(.*\)\].*/\1/p')
[ "$soname" = libtarnwhistle.so.2 ] || fail "SONAME is '$soname', not libtarnwhistle.so.2"
# (The symbol table is read whole first: grep -q stopping early would fail the pipe.)
symbols=$(readelf --dyn-syms -W "$library")
grep -q ' tw_open_memory@@TARNWHISTLE_2$' <<<"$symbols" ||
  fail "tw_open_memory is not in the version node TARNWHISTLE_2"

cat >"$work/caller.c" <<'C'
#include <stdio.h>
const char *tw_version(void);
int main(void) { printf("%s\n", tw_version()); return 0; }
C
# The 1.x stand-in: same call, 1.x's SONAME and version node.
printf 'TARNWHISTLE_1 { global: tw_*; local: *; };\n' >"$work/v1.map"
printf 'const char *tw_version(void) { return "1.1.0"; }\n' >"$work/v1.c"
mkdir "$work/v1" "$work/v2"
"$cc" -shared -fPIC -o "$work/v1/libtarnwhistle.so.1" -Wl,-soname,libtarnwhistle.so.1 \
  -Wl,--version-script="$work/v1.map" "$work/v1.c"
ln -s libtarnwhistle.so.1 "$work/v1/libtarnwhistle.so"
"$cc" -o "$work/old" "$work/caller.c" -L"$work/v1" -ltarnwhistle

# 2.0 alone: the link farm holds only the library under test.
cp "$library" "$work/v2/libtarnwhistle.so.2"
ln -s libtarnwhistle.so.2 "$work/v2/libtarnwhistle.so"
"$cc" -o "$work/new" "$work/caller.c" -L"$work/v2" -ltarnwhistle

if out=$(LD_LIBRARY_PATH="$work/v2" "$work/old" 2>&1); then
  fail "a 1.x program ran against 2.0: $out"
fi
grep -q 'libtarnwhistle.so.1: cannot open shared object file' <<<"$out" ||
  fail "the loader did not name the missing 1.x library: $out"
echo "soname_check: a 1.x program is refused: $out"
new=$(LD_LIBRARY_PATH="$work/v2" "$work/new") || fail "a 2.0 program does not run"
[ "$new" = 2.0.0 ] || fail "a 2.0 program got version '$new'"
echo "soname_check: a 2.0 program runs against $soname ($new)"
