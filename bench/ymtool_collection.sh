#!/usr/bin/env bash
# A collection of 1000 tunes converted to FLAC as a collector does: a generated folder tree
# (20 folders of 50 files, copies of the shipped tunes and of small test tunes, plus a few
# files that are not tunes), rendered with `ymtool render DIR -o OUT --format flac -j 2`,
# each tune cut at 20 s with a 3 s fade (the usual stop-after). Prints the wall time, the
# speed, and the share of the workers' time spent outside rendering and encoding (planning,
# opening files, ReplayGain tags, fsync and rename; goal: under 5 %), from the timings
# ymtool reports when YMTOOL_TIMINGS is set. Nothing generated is kept.
# Usage: bench/ymtool_collection.sh [YMTOOL] [FILES] [RENDER OPTIONS...]
#        (build/tools/ymtool/ymtool, 1000; e.g. --no-replaygain to leave the loudness out)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
ymtool=${1:-$root/build/tools/ymtool/ymtool}
files=${2:-1000}
shift $(($# < 2 ? $# : 2))
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$root/bench/make_tune_tree.sh" "$dir" "$files"
start=$(date +%s.%N)
YMTOOL_TIMINGS=1 "$ymtool" render "$dir/in" -o "$dir/out/" --format flac -j 2 -q \
  --seconds 20 --fade 3 "$@" 2>"$dir/err"
end=$(date +%s.%N)
written=$(find "$dir/out" -name '*.flac' | wc -l)
python3 - "$start" "$end" "$written" "$(grep '^ymtool: timings:' "$dir/err")" <<'PY'
import re, sys
start, end, written, timings = float(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
wall = end - start
audio = written * 20.0
m = re.search(r"([\d.]+) s wall, (\d+) workers, ([\d.]+) s rendering and encoding, ([\d.]+) %"
              r".*processor time ([\d.]+) s, ([\d.]+) s of it rendering and encoding, ([\d.]+) %"
              r".*loudness measurement \(within rendering\) ([\d.]+) s", timings)
print(f"{written} FLAC files, {audio / 3600:.2f} h of audio in {wall:.1f} s ({audio / wall:.0f}x real time)")
print(f"inside ymtool: {m.group(1)} s wall, {m.group(2)} workers, {m.group(3)} s rendering and encoding")
print(f"share outside rendering and encoding: {m.group(4)} % of the workers' wall time (goal: under 5 %)")
print(f"processor time: {m.group(5)} s, {m.group(6)} s rendering and encoding, {m.group(7)} % outside them")
print(f"of which the ReplayGain loudness measurement (EBU R128): {m.group(8)} s "
      f"({100 * float(m.group(8)) / float(m.group(5)):.1f} % of the processor time)")
PY
