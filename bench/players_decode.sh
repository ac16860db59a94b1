#!/usr/bin/env bash
# Measures the VLC module and the Audacious plugin against ymtool on the same work: the 6:13
# packed tune 103, mono 44100 Hz hi-fi with the DC filter (every program's default), decoded
# to a WAV file by
#   cvlc --sout '#std{access=file,mux=wav,dst=OUT}'   (VLC's stream output to a file; its
#                                                      audio output --aout afile plays in
#                                                      real time: not measured)
#   audacious -H with its file writer output, driven by audtool (whole session, start-up
#                                                      and shutdown included)
#   ymtool render TUNE -o OUT
# whole processes, best of three runs each. Goal: each player at most 1.5 x ymtool's time.
# Usage: bench/players_decode.sh [BUILD_DIR]        (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(readlink -f "${1:-build}")
ymtool=$build/tools/ymtool/ymtool
vlc_dir=$build/vlc/plugins
aud_plugin=$build/audacious/plugins/Input/tarnwhistle.so
for f in "$ymtool" "$vlc_dir/demux/libtarnwhistle_plugin.so" "$aud_plugin"; do
  [ -e "$f" ] || { echo "players_decode.sh: no $f: build first" >&2; exit 2; }
done
work=$(mktemp -d)
chmod 777 "$work"
trap 'rm -rf "$work"' EXIT
cp assets/103-tune.lzh "$work/tune.lzh"
chmod 644 "$work/tune.lzh"
as_user=()
[ "$(id -u)" = 0 ] && as_user=(runuser -u nobody --)

# Audacious from a scratch tree (our plugin, the file writer and ALSA), file writer switched on.
system_dir=$(pkg-config --variable=plugin_dir audacious)
bindir=$(dirname "$(readlink -f "$(command -v audacious)")")
rel=$(python3 -c 'import os,sys; print(os.path.relpath(sys.argv[1], sys.argv[2]))' "$system_dir" "$bindir")
tree=$work/tree
mkdir -p "$tree/bin/$rel/Input" "$tree/bin/$rel/Output" "$work/out" "$work/home/.config/audacious"
cp "$bindir/audacious" "$tree/bin/"
ln -s "$aud_plugin" "$tree/bin/$rel/Input/"
ln -s "$system_dir/Output/filewriter.so" "$system_dir/Output/alsa.so" "$tree/bin/$rel/Output/"
ln -s "$system_dir/Container" "$tree/bin/$rel/Container"
data_rel=$(python3 -c 'import os,sys; print(os.path.relpath("/usr/share/audacious", sys.argv[1]))' "$bindir")
mkdir -p "$(dirname "$tree/bin/$data_rel")"
ln -s /usr/share/audacious "$tree/bin/$data_rel"
printf '[audacious]\noutput_bit_depth=16\n\n[filewriter]\nfile_path=file://%s/out\nfileext=0\nuse_suffix=FALSE\nsave_original=FALSE\nfilenamefromtags=FALSE\n' \
  "$work" >"$work/home/.config/audacious/config"
aud() {
  HOME=$work/home XDG_CONFIG_HOME=$work/home/.config dbus-run-session -- sh -c "
    '$tree/bin/audacious' -H >/dev/null 2>&1 & pid=\$!
    until audtool version >/dev/null 2>&1; do sleep 0.02; done
    $1
    audtool shutdown; wait \$pid" 2>/dev/null
}
aud "audtool plugin-enable filewriter on"
play="audtool playlist-clear; audtool playlist-addurl file://$work/tune.lzh; audtool playback-play
      until [ \"\$(audtool playback-status)\" = stopped ]; do sleep 0.02; done"
idle="true"

best() { # best of three wall times of "$@", in ms
  local best_ms=0
  for _ in 1 2 3; do
    local t0 t1
    t0=$(date +%s%N); "$@" >/dev/null 2>&1; t1=$(date +%s%N)
    local ms=$(((t1 - t0) / 1000000))
    if [ "$best_ms" = 0 ] || [ "$ms" -lt "$best_ms" ]; then best_ms=$ms; fi
  done
  echo "$best_ms"
}
cp tests/fixtures/ym2_small.ym "$work/short.ym"  # 0.8 s: VLC's start-up and shutdown
chmod 644 "$work/short.ym"
vlc_run() {
  "${as_user[@]}" env HOME="$work" VLC_PLUGIN_PATH="$vlc_dir" cvlc -I dummy --no-video \
    --sout "#std{access=file,mux=wav,dst=$work/vlc.wav}" --play-and-exit "$work/$1"
}
y=$(best "$ymtool" render "$work/tune.lzh" -o "$work/ymtool.wav" -q)
v=$(best vlc_run tune.lzh)
v0=$(best vlc_run short.ym)
a=$(best aud "$play")
a0=$(best aud "$idle")
python3 - "$y" "$v" "$v0" "$a" "$a0" <<'PY'
import sys
y, v, v0, a, a0 = (int(x) for x in sys.argv[1:])
print(f"best of 3: ymtool render {y} ms")
print(f"cvlc --sout {v} ms (ratio {v / y:.2f}); with a 0.8 s tune {v0} ms: "
      f"the 6:13 tune's own share {v - v0} ms (ratio {(v - v0) / y:.2f})")
print(f"audacious session {a} ms (ratio {a / y:.2f}); start-up and shutdown alone {a0} ms: "
      f"decoding {a - a0} ms (ratio {(a - a0) / y:.2f}); goal <= 1.5")
PY
