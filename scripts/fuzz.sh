#!/usr/bin/env bash
# Builds and runs one libFuzzer target.
# Usage: scripts/fuzz.sh NAME [SECONDS]
#   NAME     the target fuzz/fuzz_NAME.cpp (e.g. lh5)
#   SECONDS  how long to fuzz (default 60)
# Configures build-fuzz with clang (-fsanitize=fuzzer,address,undefined), builds fuzz_NAME,
# copies fuzz/seeds/NAME/ (if present) into the working corpus fuzz/corpus-NAME/ (ignored
# by git), uses fuzz/dict/NAME.dict if present, and writes findings to fuzz/artifacts/NAME/.
# Prints the executions, the final coverage line and any finding. Exit code: 0 when the run
# found nothing, 1 on a finding, 2 on a usage or build error.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() { sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'; }
case "${1:-}" in
  -h|--help) usage; exit 0 ;;
  "") usage >&2; exit 2 ;;
esac
name=$1
seconds=${2:-60}
if [[ ! "$name" =~ ^[a-z0-9_]+$ ]]; then
  echo "fuzz.sh: bad target name: $name" >&2; exit 2
fi
if [[ ! "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -eq 0 ]; then
  echo "fuzz.sh: SECONDS must be a positive whole number: $seconds" >&2; exit 2
fi
if [ ! -f "fuzz/fuzz_$name.cpp" ]; then
  echo "fuzz.sh: no such target: fuzz/fuzz_$name.cpp" >&2; exit 2
fi
command -v clang++ >/dev/null || { echo "fuzz.sh: clang++ not found" >&2; exit 2; }

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DTARNWHISTLE_FUZZ=ON -DTARNWHISTLE_TESTS=OFF \
  -DTARNWHISTLE_BENCH=OFF -DTARNWHISTLE_ENGINE_ONLY=OFF >/dev/null ||
  { echo "fuzz.sh: configuring build-fuzz failed" >&2; exit 2; }
cmake --build build-fuzz -j2 --target "fuzz_$name" >/dev/null ||
  { echo "fuzz.sh: building fuzz_$name failed" >&2; exit 2; }

corpus="fuzz/corpus-$name"
artifacts="fuzz/artifacts/$name"
mkdir -p "$corpus" "$artifacts"
if [ -d "fuzz/seeds/$name" ]; then cp -n "fuzz/seeds/$name"/* "$corpus"/ 2>/dev/null || true; fi
args=(-max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$artifacts/")
if [ -f "fuzz/dict/$name.dict" ]; then args+=(-dict="fuzz/dict/$name.dict"); fi

log=$(mktemp)
trap 'rm -f "$log"' EXIT
set +e
"build-fuzz/fuzz/fuzz_$name" "${args[@]}" "$corpus" >"$log" 2>&1
status=$?
set -e

grep -E '^#[0-9]+[[:space:]]+(INITED|DONE)' "$log" | tail -2 || true
grep -E '^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' "$log" || true
echo "corpus: $(ls "$corpus" | wc -l) inputs in $corpus"
if [ "$status" -ne 0 ]; then
  echo "== finding (libFuzzer exit $status):"
  grep -E 'ERROR|SUMMARY|Test unit written|runtime error|deadly signal' "$log" || tail -30 "$log"
  exit 1
fi
echo "no findings"
