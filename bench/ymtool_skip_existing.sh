#!/usr/bin/env bash
# A batch resumed: the 1000-tune folder tree of bench/ymtool_collection.sh (20 folders of 50
# files) rendered to FLAC with `ymtool render DIR -o OUT --format flac -j 2 --skip-existing`
# (each tune cut at 20 s with a 3 s fade), then the same command again: every output is
# complete and current, so the second run only plans and checks them. Prints both wall
# times and the second as a share of the first (goal: at most 5 %). Nothing generated is
# kept.
# Usage: bench/ymtool_skip_existing.sh [YMTOOL] [FILES]   (build/tools/ymtool/ymtool, 1000)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
ymtool=${1:-$root/build/tools/ymtool/ymtool}
files=${2:-1000}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$root/bench/make_tune_tree.sh" "$dir" "$files"
run() {
  local start end
  start=$(date +%s.%N)
  "$ymtool" render "$dir/in" -o "$dir/out/" --format flac -j 2 -q --seconds 20 --fade 3 \
    --skip-existing 2>"$dir/err$1"
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}
first=$(run 1)
second=$(run 2)
echo "first run:  $first s ($(tail -1 "$dir/err1"))"
echo "second run: $second s ($(tail -1 "$dir/err2"))"
python3 -c "import sys; a, b = map(float, sys.argv[1:]); print(f'second / first: {100 * b / a:.2f} % (goal: at most 5 %)')" \
  "$first" "$second"
