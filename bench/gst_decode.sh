#!/usr/bin/env bash
# Measures the GStreamer plugin against ymtool on the same work: the 6:13 packed tune 103,
# mono 44100 Hz hi-fi with the DC filter (both programs' defaults), decoded by
#   gst-launch-1.0 filesrc ! decodebin ! fakesink sync=false
# and by
#   ymtool render TUNE --format wav -o /dev/null
# whole processes, with hyperfine (Debian's package) when it is installed, else the best of
# five runs timed here. Goal: GStreamer at most 1.5 x ymtool's time.
# Usage: bench/gst_decode.sh [BUILD_DIR]        (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
ymtool=$build/tools/ymtool/ymtool
plugins=$build/gst/plugins
tune=assets/103-tune.lzh
[ -x "$ymtool" ] || { echo "gst_decode.sh: no $ymtool: build first" >&2; exit 2; }
[ -e "$plugins/libgsttarnwhistle.so" ] || { echo "gst_decode.sh: no plugin in $plugins" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export GST_PLUGIN_PATH=$plugins GST_REGISTRY=$work/registry.bin
gst="gst-launch-1.0 -q filesrc location=$tune ! decodebin ! fakesink sync=false"
ym="$ymtool render $tune --format wav -o /dev/null"
$gst # builds the registry once

if command -v hyperfine >/dev/null; then
  hyperfine --warmup 2 --runs 15 -N --export-json "$work/times.json" "$gst" "$ym"
  python3 - "$work/times.json" <<'PY'
import json, sys
gst, ym = json.load(open(sys.argv[1]))["results"]
print(f"median wall: gst-launch-1.0 {gst['median'] * 1000:.1f} ms, ymtool render "
      f"{ym['median'] * 1000:.1f} ms, ratio {gst['median'] / ym['median']:.2f} (goal <= 1.5)")
cpu = lambda r: r["user"] + r["system"]
print(f"mean CPU: gst-launch-1.0 {cpu(gst) * 1000:.1f} ms, ymtool render {cpu(ym) * 1000:.1f} ms, "
      f"ratio {cpu(gst) / cpu(ym):.2f}")
PY
else
  best() {
    local best_ns=0
    for _ in 1 2 3 4 5; do
      local t0 t1
      t0=$(date +%s%N); "$@" >/dev/null; t1=$(date +%s%N)
      if [ "$best_ns" = 0 ] || [ $((t1 - t0)) -lt "$best_ns" ]; then best_ns=$((t1 - t0)); fi
    done
    echo "$best_ns"
  }
  # shellcheck disable=SC2086
  g=$(best $gst); y=$(best $ym)
  python3 -c "print(f'best of 5: gst-launch-1.0 {$g/1e6:.1f} ms, ymtool render {$y/1e6:.1f} ms, ratio {$g/$y:.2f} (goal <= 1.5)')"
fi
