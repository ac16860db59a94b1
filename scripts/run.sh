#!/usr/bin/env bash
# Runs the intro: installs what is missing, builds it and ymtool (Release, in build/; ymtool
# lands in build/tools/ymtool/ymtool) and starts the intro full
# screen. Escape switches to the second tune; the intro closes itself four seconds later.
# On a machine without a display (no DISPLAY / WAYLAND_DISPLAY, or one SDL cannot open) it
# runs headless instead, presses Escape at 12 s, and records what it showed and played into
# out/ (out/audio.wav and out/frames/NNNNNN.png).
# Usage: scripts/run.sh [tarnwhistle options]   (e.g. --windowed)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh build

jobs=$(nproc)
[ "$jobs" -gt 2 ] || jobs=2
if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build build --target tarnwhistle ymtool -j "$jobs"
intro=build/shell/tarnwhistle
echo "Built the intro ($intro) and ymtool (build/tools/ymtool/ymtool)."

run_headless() {
  echo "Running headless: recording into out/ (Escape at 12 s, closing about 4 s later)."
  rm -rf out/frames out/audio.wav
  mkdir -p out
  "$intro" --headless --record out --escape-at 12 "$@"
  local frames
  frames=$(find out/frames -name '*.png' | wc -l)
  echo
  echo "Recorded $frames frames (320 x 240, 60 per second) in $(pwd)/out/frames/"
  echo "and the sound (44100 Hz mono 16-bit) in $(pwd)/out/audio.wav."
  echo "To join them into a video:"
  echo "  ffmpeg -framerate 60 -i out/frames/%06d.png -i out/audio.wav -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest out/intro.mp4"
}

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found (neither DISPLAY nor WAYLAND_DISPLAY is set)."
  run_headless "$@"
  exit 0
fi

set +e
"$intro" "$@"
code=$?
set -e
if [ "$code" = 3 ]; then
  # Exit code 3: the display layer could not start (SDL cannot open the display).
  echo "The display could not be opened."
  run_headless "$@"
  exit 0
fi
exit "$code"
