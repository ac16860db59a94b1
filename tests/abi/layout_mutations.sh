#!/usr/bin/env bash
# The layout test catches the breaks a tool's diff can miss: each case below changes a copy of
# the public header the way a careless edit would, compiles layout_check.c against it and
# expects the check to fail; the header as it is must pass.
# Usage: layout_mutations.sh CC
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cc=$1
header=$here/../../include/tarnwhistle/tarnwhistle.h
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# name | perl substitution applied to the header (-0777: the whole file at once)
cases=(
  "unchanged|s/^//"
  "a middle field widened and a field appended|s/int voice_count;/int64_t voice_count;/; s/(\} tw_info;)/    int later;\n\$1/"
  "tw_voice grown|s/(int noise_on;[^\n]*\n)(\} tw_voice;)/\$1    int pan;\n\$2/"
  "an error code renumbered|s/TW_ERROR_IO = 2/TW_ERROR_IO = 5/"
  "two fields swapped|s/(    int sample_rate;[^\n]*\n)(    int channels;[^\n]*\n)/\$2\$1/"
  "an enum constant inserted|s/TW_LAYOUT_ACB,/TW_LAYOUT_ACB,\n    TW_LAYOUT_XYZ,/"
)
for entry in "${cases[@]}"; do
  name=${entry%%|*}
  change=${entry#*|}
  mkdir -p "$work/include/tarnwhistle"
  perl -0777 -pe "$change" "$header" >"$work/include/tarnwhistle/tarnwhistle.h"
  if [ "$name" != unchanged ] && cmp -s "$header" "$work/include/tarnwhistle/tarnwhistle.h"; then
    # A pattern that no longer matches the header would test nothing.
    echo "FAIL $name: the change did not apply"
    failures=$((failures + 1))
    continue
  fi
  "$cc" -std=c99 -I"$work/include" -o "$work/check" "$here/layout_check.c"
  if "$work/check" "$here/layout-2.txt" >"$work/out" 2>&1; then status=0; else status=$?; fi
  if [ "$name" = unchanged ]; then want=0; else want=1; fi
  if [ "$status" = "$want" ]; then
    echo "ok   $name: layout_check exit $status"
  else
    echo "FAIL $name: layout_check exit $status, wanted $want"; cat "$work/out"
    failures=$((failures + 1))
  fi
done
[ "$failures" = 0 ] || exit 1
