#!/usr/bin/env bash
# Converting a collection: 100 tune-minutes (16 copies of the shipped 6:13 tune, each
# rendered looping for 375 s) to FLAC with `ymtool render -j 1` and `-j 2`, timed by
# hyperfine. Prints both wall times, their ratio (goal: -j 2 at most 0.6 of -j 1 on two
# cores) and the speed in times real time (goal: at least 500).
# Usage: bench/ymtool_convert.sh [YMTOOL]   (default build/tools/ymtool/ymtool)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
ymtool=${1:-$root/build/tools/ymtool/ymtool}
command -v hyperfine >/dev/null || { echo "needs hyperfine (Debian package hyperfine)" >&2; exit 2; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
for i in $(seq -w 1 16); do cp "$root/assets/103-tune.lzh" "$dir/tune$i.lzh"; done
render="$ymtool render $dir/tune*.lzh -o $dir/out --format flac --loop --seconds 375 -q"
hyperfine --warmup 1 --runs 3 --export-json "$dir/times.json" \
  --command-name j1 "$render -j 1" --command-name j2 "$render -j 2"
python3 - "$dir/times.json" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
audio = 16 * 375.0
j1, j2 = r["j1"], r["j2"]
print(f"-j 1: {j1:.2f} s ({audio / j1:.0f}x real time); -j 2: {j2:.2f} s ({audio / j2:.0f}x real time)")
print(f"-j 2 / -j 1 = {j2 / j1:.2f} (goal <= 0.60)")
PY
