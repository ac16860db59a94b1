#!/usr/bin/env bash
# The Audacious plugin through the real Audacious, headless (`audacious -H` in a private
# D-Bus session, driven by audtool): its file writer output writes exactly the samples
# `ymtool render` writes with the same rate, channels and quality (set in the plugin's
# section of Audacious's configuration, where its settings page keeps them) for a bare, a
# packed and a tracker tune and an archive's second tune (subtune "?2"); a start at 1.5 s (Audacious
# resuming the song where it was left) lands where `ymtool render --start 1.5` lands; tags
# and length are the library's; refused and MIX1 files end with the loader's message, no
# output and no hang. Audacious finds its plugins beside its own program: a copy of it runs
# from a scratch tree holding our plugin as the only input plugin, ALSA and the file writer
# as outputs, and Debian's playlist containers. Audacious never picks the file writer by
# itself: a first session switches to it with audtool, and every later one starts from the
# plugin registry that session saved. In the sanitizer build Audacious runs with the
# sanitizer runtime preloaded.
source "$(dirname "$0")/players_env.sh"
need audacious audtool dbus-run-session python3 timeout
[ -f "$AUDACIOUS_PLUGIN" ] || fail "no plugin $AUDACIOUS_PLUGIN"
system_dir=$(pkg-config --variable=plugin_dir audacious 2>/dev/null || echo /usr/lib/x86_64-linux-gnu/audacious)
[ -f "$system_dir/Output/filewriter.so" ] || { echo "SKIP: no file writer (audacious-plugins)"; exit 77; }

# The scratch tree: bin/audacious and the plugin folder at the same place relative to it as
# in the installed tree.
bindir=$(dirname "$(readlink -f "$(command -v audacious)")")
rel=$(python3 -c 'import os,sys; print(os.path.relpath(sys.argv[1], sys.argv[2]))' "$system_dir" "$bindir")
tree=$work/tree
mkdir -p "$tree/bin" "$tree/bin/$rel/Input" "$tree/bin/$rel/Output" "$tree/share"
cp "$bindir/audacious" "$tree/bin/"
ln -s "$AUDACIOUS_PLUGIN" "$tree/bin/$rel/Input/tarnwhistle.so"
ln -s "$system_dir/Output/filewriter.so" "$system_dir/Output/alsa.so" "$tree/bin/$rel/Output/"
ln -s "$system_dir/Container" "$tree/bin/$rel/Container"
data_rel=$(python3 -c 'import os,sys; print(os.path.relpath("/usr/share/audacious", sys.argv[1]))' "$bindir")
mkdir -p "$(dirname "$tree/bin/$data_rel")"
ln -s /usr/share/audacious "$tree/bin/$data_rel"

# aud_session NAME [SEEK_MS] -- URI...: a fresh configuration (file writer: 16-bit WAV into
# $work/out/NAME), the URIs added (archives expanded into their tunes), the LAST entry played
# to its end; with SEEK_MS the configuration makes Audacious resume that entry there.
# Audacious's log in $work/log; prints nothing.
aud_session() {
  local name=${1//[^A-Za-z0-9]/_} seek_ms=${2:-}
  shift 2
  local home=$work/home-$name out=$work/out/$name
  rm -rf "$home" "$out"
  mkdir -p "$home/.config/audacious/playlists" "$out"
  [ ! -f "$work/plugin-registry" ] || cp "$work/plugin-registry" "$home/.config/audacious/"
  cat >"$home/.config/audacious/config" <<CFG
[audacious]
output_bit_depth=16
slow_probe=TRUE
resume_playback_on_startup=${seek_ms:+TRUE}

[filewriter]
file_path=file://$out
fileext=0
use_suffix=FALSE
save_original=FALSE
filenamefromtags=FALSE

[tarnwhistle]
CFG
  # The plugin's settings page writes its section of the same file: KEY=VALUE words.
  for setting in ${SETTINGS:-}; do echo "$setting" >>"$home/.config/audacious/config"; done
  local script
  if [ -n "$seek_ms" ]; then
    printf '1000' >"$home/.config/audacious/playlists/order"
    { echo "title=Test"; for uri in "$@"; do echo "uri=$uri"; done; } \
      >"$home/.config/audacious/playlists/1000.audpl"
    printf 'active 0\nplaying 0\nplaylist 0\nposition %d\nshuffle 0\nresume-state 1\nresume-time %d\n' \
      $(($# - 1)) "$seek_ms" >"$home/.config/audacious/playlist-state"
    # Audacious resumes headless paused: the file writer has its header and no sample yet.
    # (Should it resume playing, the song may be over before the first look.)
    script='until status=$(audtool playback-status 2>/dev/null) &&
                  { [ "$status" != stopped ] || [ -n "$(ls "$OUT")" ]; }; do alive; sleep 0.1; done
            [ "$status" != paused ] || audtool playback-playpause
            while audtool playback-playing; do alive; sleep 0.1; done'
  else
    script='until audtool version >/dev/null 2>&1; do alive; sleep 0.1; done
            for uri in "$@"; do audtool playlist-addurl "$uri"; done
            until [ "$(audtool playlist-length)" -ge "$WANT" ]; do alive; sleep 0.1; done
            audtool playlist-jump "$(audtool playlist-length)"; audtool playback-play
            while audtool playback-playing; do alive; sleep 0.1; done'
  fi
  timeout 120 env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local" \
    OUT="$out" WANT="${WANT:-$#}" dbus-run-session -- sh -c "
      ${asan_env[*]} '$tree/bin/audacious' -H >'$work/log' 2>&1 & pid=\$!
      alive() { kill -0 \$pid 2>/dev/null || exit 3; }  # Audacious gone: no waiting on
      $script
      audtool playlist-tuple-data title \"\$(audtool playlist-length)\" >'$work/title' 2>/dev/null || true
      audtool shutdown; wait \$pid" sh "$@" >/dev/null 2>&1 ||
    { cat "$work/log"; fail "$name: Audacious did not finish (exit code $?)"; }
  ! grep -q "ERROR: AddressSanitizer\|runtime error:" "$work/log" || { cat "$work/log"; fail "$name: sanitizer report"; }
}
# The first session: the file writer switched on, the registry kept.
WANT=0 timeout 60 env HOME="$work/home-prime" XDG_CONFIG_HOME="$work/home-prime/.config" \
  dbus-run-session -- sh -c "${asan_env[*]} '$tree/bin/audacious' -H >'$work/log' 2>&1 & pid=\$!
    until audtool version >/dev/null 2>&1; do sleep 0.1; done
    audtool plugin-enable filewriter on; audtool shutdown; wait \$pid" >/dev/null 2>&1 ||
  { cat "$work/log"; fail "Audacious did not start"; }
cp "$work/home-prime/.config/audacious/plugin-registry" "$work/plugin-registry"
grep -q "^output .*filewriter" "$work/plugin-registry" || fail "no file writer in the registry"

# The one WAV the file writer wrote for session NAME.
written() { ls "$work/out/${1//[^A-Za-z0-9]/_}"/*.wav 2>/dev/null | head -1 || true; }

[ -n "${YMTOOL:-}" ] || { echo "SKIP: no ymtool"; exit 77; }
# name | fixture | entries after adding | resume at (ms) | plugin settings | ymtool options
while IFS='|' read -r name fixture entries seek settings opts; do
  file=$(stage "$fixture")
  WANT=$entries SETTINGS=$settings aud_session "$name" "$seek" "file://$file"
  wav=$(written "$name")
  [ -n "$wav" ] || { cat "$work/log"; fail "$name: nothing written"; }
  # shellcheck disable=SC2086
  "$YMTOOL" render "$file" -o "$work/ymtool.wav" -q $opts || fail "$name: ymtool render failed"
  same_pcm "$wav" "$work/ymtool.wav" || fail "$name"
  echo "ok $name"
done <<EOT
bare YM6, mono 44100 hi-fi (defaults)|$SOURCE_DIR/assets/106-tune.ym|1|||
packed YM2, exact 22050 Hz|$FIXTURE_DIR/ym2_small.lzh|1||exact=TRUE rate=22050|--exact --rate 22050
tracker YMT1, stereo abc 48000 Hz|$FIXTURE_DIR/ymt1.ym|1||stereo=1 rate=48000|--stereo abc --rate 48000
YM5 stereo bca 60 %, no DC filter, two passes, 0.5 s fade|$FIXTURE_DIR/ym5_4bit.ym|1||stereo=4 separation=60 dc_filter=FALSE loops=2 fade=0.5|--stereo bca --separation 60 --no-dc-filter --loops 2 --fade 0.5
archive's second tune (subtune ?2)|$FIXTURE_DIR/archives/text_then_tunes.lzh|2|||--member 2
resumed at 1.5 s|$SOURCE_DIR/assets/106-tune.ym|1|1500||--start 1.5
EOT

# Tags and length as the library gives them (the playlist entry's tuple); YM2 carries no
# texts, so the entry shows none of the loader's.
file=$(stage "$SOURCE_DIR/assets/106-tune.ym")
json=$("$YMTOOL" info "$file" --json)
WANT=1 aud_session tags "" "file://$file"
python3 - "$json" "$work/title" <<'PY' || fail "tags"
import json, sys
info = json.loads(sys.argv[1])
shown = open(sys.argv[2]).read().strip()
if shown != info["title"]:
  sys.exit(f"title {shown!r}, wanted {info['title']!r}")
PY
tags() {
  WANT=1 timeout 60 env HOME="$work/home-tags" XDG_CONFIG_HOME="$work/home-tags/.config" \
    dbus-run-session -- sh -c "${asan_env[*]} '$tree/bin/audacious' -H >'$work/log' 2>&1 & pid=\$!
      until audtool version >/dev/null 2>&1; do sleep 0.1; done
      audtool playlist-clear; audtool playlist-addurl '$1'
      until [ \"\$(audtool playlist-length)\" -ge 1 ]; do sleep 0.1; done
      for field in title artist comment length codec; do
        echo \"\$field=\$(audtool playlist-tuple-data \$field 1)\"; done
      audtool shutdown; wait \$pid" 2>/dev/null
  ! grep -q "ERROR: AddressSanitizer\|runtime error:" "$work/log" || { cat "$work/log" >&2; fail "sanitizer report"; }
}
tags "file://$file" >"$work/tags"
ms=$(python3 -c 'import json,sys; print(round(json.loads(sys.argv[1])["durationSeconds"] * 1000))' "$json")
for expected in "title=$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["title"])' "$json")" \
                "artist=$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["author"])' "$json")" \
                "comment=$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["comment"])' "$json")" \
                "length=$ms" "codec=YM 6"; do
  grep -qxF "$expected" "$work/tags" || { cat "$work/tags"; fail "no tag $expected"; }
done
tags "file://$(stage "$FIXTURE_DIR/ym2_small.ym")" >"$work/tags"
# Audacious's own fallback from the file name, no comment: none of the loader's texts.
grep -qx "title=ym2_small" "$work/tags" && grep -qx "comment=" "$work/tags" ||
  { cat "$work/tags"; fail "YM2 texts shown"; }
echo "ok tags and length"

# A YM6 header on 70 MiB (a sparse file): past the largest file the plugin reads.
printf 'YM6!LeOnArD!' >"$work/huge.ym"
truncate -s 70M "$work/huge.ym"
# Refused files: the loader's message in Audacious's log, nothing written, no hang.
while IFS='|' read -r fixture message; do
  file=$(stage "$fixture")
  WANT=1 aud_session refused "" "file://$file"
  grep -qF "$message" "$work/log" || { cat "$work/log"; fail "$fixture: no message '$message'"; }
  wav=$(written refused)
  [ -z "$wav" ] || [ "$(stat -c %s "$wav")" -le 44 ] || fail "$fixture: samples written"
  echo "ok refused $(basename "$fixture")"
done <<EOT
$FIXTURE_DIR/mix1_signed.ym|MIX1 (Digi-Mix) tunes hold sample blocks and no chip music
$FIXTURE_DIR/ym4.ym|No more YM4! support
$FIXTURE_DIR/truncated_ym6.ym|File truncated !
$FIXTURE_DIR/bad_crc.lzh|LH5 Depacking Error !
$work/huge.ym|The file is empty, too large or cannot be read
EOT
echo "audacious: ok"
