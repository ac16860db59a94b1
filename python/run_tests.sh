#!/usr/bin/env bash
# Builds and tests the Python package as a user installs it: the C library installed into a
# scratch prefix and found through pkg-config, a fresh virtual environment made with
# --system-site-packages (pybind11, setuptools, NumPy, pytest, soundfile and dask come from
# Debian), `pip install --no-build-isolation`, then pytest on python/tests.
# Usage: run_tests.sh BUILD_DIR SOURCE_DIR YMTOOL [PYTHON]   (PYTHON: /usr/bin/python3)
set -euo pipefail
build=$(realpath "$1")
src=$(realpath "$2")
ymtool=$(realpath "$3")
python=${4:-/usr/bin/python3}
work="$build/python-test"

rm -rf "$work"
mkdir -p "$work"
cmake --install "$build" --prefix "$work/prefix" >/dev/null
export PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig:$work/prefix/lib/x86_64-linux-gnu/pkgconfig"
unset TARNWHISTLE_BUILD_DIR

# pip builds inside the folder it is given: a copy keeps the source tree clean.
cp -r "$src/python" "$work/package"
rm -rf "$work/package/build" "$work/package/src/"*.egg-info

"$python" -m venv --system-site-packages "$work/venv"

# Without the library the build stops at once and says how to provide it.
if PKG_CONFIG_PATH="$work/nowhere" "$work/venv/bin/pip" install --no-build-isolation --no-index \
     "$work/package" >"$work/no-library.log" 2>&1; then
  echo "FAIL: the package built without the library" >&2
  exit 1
fi
grep -q "cannot build the Python package: pkg-config does not know tarnwhistle (PKG_CONFIG_PATH=$work/nowhere)" "$work/no-library.log" || {
  cat "$work/no-library.log" >&2
  echo "FAIL: no clear message when the library is missing" >&2
  exit 1
}
rm -rf "$work/package/build" "$work/package/src/"*.egg-info
"$work/venv/bin/pip" install --quiet --no-build-isolation --no-index "$work/package"

# The tests must use the installed package, not a copy lying next to them.
installed=$("$work/venv/bin/python" -c 'import tarnwhistle; print(tarnwhistle.__file__)')
case "$installed" in
  "$work/venv/"*) ;;
  *) echo "FAIL: tarnwhistle imported from $installed, not the virtual environment" >&2; exit 1 ;;
esac

cd "$work/package/tests"
TARNWHISTLE_SOURCE_DIR="$src" TARNWHISTLE_YMTOOL="$ymtool" \
  "$work/venv/bin/python" -m pytest -q -p no:cacheprovider
