#!/usr/bin/env bash
# The npm package's engine speed against the native library, the same work both ways
# (web/BenchWeb.cpp compiled with g++ -O2 over build/api/libtarnwhistle.a; web/npm/bench.mjs
# over the package's module under Node), processor time, best of five runs each:
#   plain    tw_render, mono, 4096-frame calls (the README's earlier WebAssembly figure)
#   worklet  as the player's worklet renders: stereo floats, 512-frame calls
# Usage: web/npm/bench.sh [SECONDS] [TUNE...]   (default 300 s of output; tunes 106 and 103)
# Needs the native build (build/) and the package (build-web/npm/package, scripts/web.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-300}
shift || true
tunes=("$@")
[ ${#tunes[@]} -gt 0 ] || tunes=(assets/106-tune.ym assets/103-tune.lzh)
native=$(mktemp)
trap 'rm -f "$native"' EXIT
g++ -O2 -std=c++20 -I. web/BenchWeb.cpp build/api/libtarnwhistle.a -o "$native"
figure() { sed -E 's/.*: ([0-9.]+) M .*/\1/'; }
for tune in "${tunes[@]}"; do
  for shape in plain worklet; do
    flag=(); [ "$shape" = worklet ] && flag=(--worklet)
    n=$("$native" "$tune" "$seconds" "${flag[@]}" | figure)
    w=$(node web/npm/bench.mjs build-web/npm/package "$tune" "$seconds" "${flag[@]}" | figure)
    echo "$tune $shape: native $n M/s, package $w M/s: $(awk "BEGIN {printf \"%.0f\", 100 * $w / $n}") % of native"
  done
done
