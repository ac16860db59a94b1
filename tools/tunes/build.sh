#!/bin/sh
# Rebuilds the two tunes from their scores:
#   assets/103-tune.lzh  the YM2 tune, packed as an LZH level-0 -lh5- member named "tune.ym"
#   assets/106-tune.ym   the plain YM6 tune
# Needs python3 and jlha (Debian package jlha-utils). The output is the same on every run:
# the packed member's time stamp is fixed.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

if ! command -v jlha >/dev/null 2>&1; then
    echo "build.sh: jlha not found (apt-get install jlha-utils)" >&2
    exit 1
fi

python3 "$here/compose.py" "$here/scores/103.score" -o "$work/tune.ym"
python3 "$here/compose.py" "$here/scores/106.score" -o "$work/106-tune.ym"

# Level-0 header and -lh5- method: "c0o5" (other option orders give a level-2 header).
touch -t 202601010000.00 "$work/tune.ym"
(cd "$work" && TZ=UTC jlha c0o5 packed.lzh tune.ym >/dev/null)
python3 "$here/check_tunes.py" --packed "$work/packed.lzh" --unpacked "$work/tune.ym" \
    --ym6 "$work/106-tune.ym"

# With the engine's command-line tool at hand (YMTOOL=path, or a build-*/ tree), load and
# render both tunes and check that no window of the sound is silent.
ymtool=${YMTOOL:-}
if [ -z "$ymtool" ]; then
    for candidate in "$repo"/build-assets/tools/ymtool/ymtool "$repo"/build/tools/ymtool/ymtool; do
        if [ -x "$candidate" ]; then ymtool=$candidate; break; fi
    done
fi
if [ -n "$ymtool" ]; then
    "$ymtool" info "$work/packed.lzh" >/dev/null
    "$ymtool" info "$work/106-tune.ym" >/dev/null
    "$ymtool" render "$work/packed.lzh" -o "$work/103.wav"
    "$ymtool" render "$work/106-tune.ym" -o "$work/106.wav"
    python3 "$here/analyze_wav.py" "$work/103.wav"
    python3 "$here/analyze_wav.py" "$work/106.wav" --allow-end 1
else
    echo "build.sh: no ymtool found; skipped the render check"
fi

mkdir -p "$repo/assets"
cp "$work/packed.lzh" "$repo/assets/103-tune.lzh.tmp"
mv "$repo/assets/103-tune.lzh.tmp" "$repo/assets/103-tune.lzh"
cp "$work/106-tune.ym" "$repo/assets/106-tune.ym.tmp"
mv "$repo/assets/106-tune.ym.tmp" "$repo/assets/106-tune.ym"
echo "build.sh: wrote assets/103-tune.lzh and assets/106-tune.ym"
