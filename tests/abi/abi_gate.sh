#!/usr/bin/env bash
# The ABI gate: the built libtarnwhistle.so against the committed baseline of its public
# interface (2.0). Passes only when abidiff finds nothing a 2.0 caller relies on changed:
# new calls are growth, and so are fields appended to tw_settings or tw_info (the only
# structs that carry struct_size); any other change, and any failure of abidiff itself (a
# crash, an unreadable file), fails the gate. The layout test (layout_check.c) is the
# second check and pins every offset.
# Usage: abi_gate.sh LIBRARY [BASELINE]     (remake the baseline: make_baseline.sh LIBRARY)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
library=$1
baseline=${2:-$here/libtarnwhistle-2.0.abi}
headers=$here/../../include/tarnwhistle
abidiff --no-added-syms --suppressions "$here/tarnwhistle.suppr" \
  --headers-dir1 "$headers" --headers-dir2 "$headers" "$baseline" "$library"
status=$?
# abidiff's status: 0 equal; bit 0 an error of its own, bit 1 a usage error, bit 2 an ABI
# change, bit 3 an incompatible change; above 127 it was killed by a signal. Only 0 passes.
if [ "$status" -eq 0 ]; then
  echo "abi_gate: $(basename "$library") keeps the ABI of $(basename "$baseline")"
  exit 0
fi
echo "abi_gate: $(basename "$library") against $(basename "$baseline"): abidiff status $status (a change, or abidiff failed): not passed" >&2
exit 1
