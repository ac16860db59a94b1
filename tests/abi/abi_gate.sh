#!/usr/bin/env bash
# The ABI gate: the built libtarnwhistle.so against the committed baseline of its public
# interface. Passes when nothing a program built against the baseline relies on changed:
# new calls and fields appended to the end of a public struct are growth; a removed or
# changed call, or a struct changed anywhere but its end, fails.
# Usage: abi_gate.sh LIBRARY [BASELINE]     (remake the baseline: make_baseline.sh LIBRARY)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
library=$1
baseline=${2:-$here/libtarnwhistle-1.1.abi}
headers=$here/../../include/tarnwhistle
if abidiff --no-added-syms --suppressions "$here/tarnwhistle.suppr" \
     --headers-dir1 "$headers" --headers-dir2 "$headers" "$baseline" "$library"; then
  echo "abi_gate: $(basename "$library") keeps the ABI of $(basename "$baseline")"
else
  status=$?
  echo "abi_gate: $(basename "$library") breaks the ABI of $(basename "$baseline") (abidiff status $status)" >&2
  exit 1
fi
