#!/usr/bin/env bash
# Installs the library into a scratch prefix, then builds the examples against it the two
# ways a user would (pkg-config with the C compiler, and CMake's find_package) and runs them:
# the raw render must equal the library's own stream as ymtool-free C code gets it, the
# texts must name the tune.
# Usage: install_examples.sh BUILD_DIR SOURCE_DIR [EXTRA_FLAGS]
#   EXTRA_FLAGS: compiler and linker flags the library's own build needs of its users
#   (the sanitizer runtime of a sanitizer build).
set -euo pipefail
build=$1
src=$2
extra=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
export PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig:$work/prefix/lib/x86_64-linux-gnu/pkgconfig"
libdir=$(pkg-config --variable=libdir tarnwhistle)

# Only the C API leaves the shared library (code and data).
if nm -D --defined-only "$libdir/libtarnwhistle.so.2" | awk '$2 ~ /^[TDBRG]$/ {print $3}' | grep -v '^tw_'; then
  echo "FAIL: symbols other than tw_* exported" >&2
  exit 1
fi
# The static library defines global names only in the C API (tw_*, tw_tune's members) and in
# the engine's namespace, so a static link collides with nothing. Weak definitions (inline
# functions and templates, such as the standard library's, instantiated here) merge at link
# time and are left out, and so are the markers an AddressSanitizer build adds beside each
# global (__odr_asan.NAME).
if nm -g -C --defined-only "$libdir/libtarnwhistle.a" 2>/dev/null |
     sed -n 's/^[0-9a-f]* [TDBRG] //p' | grep -v -e '^tw_' -e '^tarnwhistle::' -e '^__odr_asan'; then
  echo "FAIL: the static library defines names outside tw_* and tarnwhistle::" >&2
  exit 1
fi
test "$(readelf -d "$libdir/libtarnwhistle.so" | sed -n 's/.*SONAME.*\[\(.*\)\].*/\1/p')" = libtarnwhistle.so.2

# pkg-config and the C compiler, shared library.
cc -std=c11 -Wall -Wextra -Werror $extra -o "$work/render_raw" "$src/examples/render_raw.c" \
   $(pkg-config --cflags --libs tarnwhistle)
cc -std=c11 -Wall -Wextra -Werror $extra -o "$work/print_texts" "$src/examples/print_texts.c" \
   $(pkg-config --cflags --libs tarnwhistle)
# pkg-config, static library.
cc -std=c11 -Wall -Wextra -Werror $extra -o "$work/print_texts_static" "$src/examples/print_texts.c" \
   $(pkg-config --cflags tarnwhistle) "$libdir/libtarnwhistle.a" $(pkg-config --libs-only-l --static tarnwhistle | sed 's/-ltarnwhistle//')
# CMake's find_package.
cmake -S "$src/examples" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$work/prefix" \
      -DCMAKE_C_FLAGS="$extra" -DCMAKE_EXE_LINKER_FLAGS="$extra" >/dev/null
cmake --build "$work/cmake-build" >/dev/null

export LD_LIBRARY_PATH="$libdir"
tune="$src/assets/106-tune.ym"
"$work/render_raw" "$tune" > "$work/a.raw"
"$work/cmake-build/render_raw" "$tune" > "$work/b.raw"
cmp "$work/a.raw" "$work/b.raw"
# One pass of 209 frames at 50 Hz plus the 3-second fade, stereo 16-bit.
test "$(stat -c %s "$work/a.raw")" -eq $(( (209 * 882 + 3 * 44100) * 4 ))

for prog in "$work/print_texts" "$work/print_texts_static" "$work/cmake-build/print_texts"; do
  out=$("$prog" "$tune")
  grep -q '^  format ' <<<"$out"
  grep -q '^  length   4.18 s' <<<"$out"
done
if "$work/print_texts" "$src/tests/fixtures/unknown.ym" 2>"$work/err"; then
  echo "FAIL: a refused file gave exit 0" >&2
  exit 1
fi
grep -q 'Unknow YM format !' "$work/err"
echo "install and examples: ok"
