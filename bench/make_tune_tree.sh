#!/usr/bin/env bash
# The benchmark collection: FILES tunes (copies of the shipped tunes and of small test
# tunes, in turn) in folders of 50 under DIR/in, with a file that is not a tune in each
# folder, as a collector's tree looks. Used by ymtool_collection.sh and
# ymtool_skip_existing.sh.
# Usage: bench/make_tune_tree.sh DIR FILES
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1
files=$2
sources=("$root/assets/103-tune.lzh" "$root/assets/106-tune.ym" "$root/tests/fixtures/ym6_effects.ym"
         "$root/tests/fixtures/ym5_4bit.ym" "$root/tests/fixtures/ymt1.ym" "$root/tests/fixtures/ymt2.ym"
         "$root/tests/fixtures/ym2_small.lzh" "$root/tests/fixtures/ym3b_loop.ym")
for ((i = 0; i < files; i++)); do
  folder="$dir/in/folder$((i / 50))"
  mkdir -p "$folder"
  src=${sources[$((i % ${#sources[@]}))]}
  cp "$src" "$folder/tune$i.${src##*.}"
  if ((i % 50 == 0)); then echo "notes" >"$folder/readme.txt"; fi
done
sync
