#!/usr/bin/env bash
# The DC filter's cost inside tw_render: its share of the processor cycles (perf record, user
# space) while bench_api renders the busy YM6 tune with the filter on, and what that share
# adds to a render without the filter (share / (1 - share)). Shares of one run's own cycles
# hold on a machine shared with other work, where wall-clock medians swing by 20 %.
# Needs perf (Debian's linux-perf). Usage: bench/dc_filter_cost.sh BENCH_API [SECONDS]
set -euo pipefail
bench=$1
seconds=${2:-2}
data=$(mktemp)
trap 'rm -f "$data"' EXIT
printf '%-30s %8s %10s\n' benchmark share "added"
for name in BM_TwRenderMonoDcFilter BM_TwRenderHifiMonoDcFilter BM_TwRenderStereoDcFilter; do
    perf record -q -o "$data" "$bench" --benchmark_filter="^$name\$" \
        --benchmark_min_time="$seconds" >/dev/null 2>&1
    perf report -i "$data" --stdio 2>/dev/null |
        awk -v name="$name" '/DcFilter|storeRounded|storeStereo/ { s += $1 }
            END { printf "%-30s %7.1f%% %9.1f%%\n", name, s, 100 * s / (100 - s) }'
done
