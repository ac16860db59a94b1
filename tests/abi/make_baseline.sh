#!/usr/bin/env bash
# Writes the ABI baseline of a released library version from a build of it:
#   tests/abi/make_baseline.sh build/api/libtarnwhistle.so > tests/abi/libtarnwhistle-X.Y.abi
# (the gate compares with libtarnwhistle-2.0.abi)
# Only for a new release: the gate compares every later build with the baseline.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
abidw --headers-dir "$here/../../include/tarnwhistle" --drop-private-types \
      --no-corpus-path --no-comp-dir-path "$1"
