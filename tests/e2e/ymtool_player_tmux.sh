#!/usr/bin/env bash
# ymtool play's terminal player driven in a real terminal (tmux, a private server) with SDL's
# disk audio driver: the screen shows the title and the total; Right moves the time on by
# 5 s; space stops the clock; key 2 mutes voice B and unmutes it; q ends the program with the terminal modes as they were and
# the alternate screen left. Then a tune played to its end: the audio the device got holds
# exactly what `ymtool render` with the same options writes.
# Exit 77 (skip) when tmux, python3 or ymtool's play command is missing.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
ymtool=${YMTOOL:-}
root=${SOURCE_DIR:-$here/../..}
for tool in tmux python3; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool not installed"; exit 77; }
done
if [ -z "$ymtool" ] || ! "$ymtool" play --help >/dev/null 2>&1; then
  echo "SKIP: ymtool without play"; exit 77
fi
dir=$(mktemp -d)
socket="$dir/tmux.sock"
tm() { tmux -S "$socket" "$@"; }
cleanup() {
  tm kill-server 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

tm -f /dev/null new-session -d -x 100 -y 30 -s t "env -i PATH=$PATH TERM=xterm-256color HOME=$dir bash --norc --noprofile"
screen() { tm capture-pane -p -t t; }
# wait_for TEXT SECONDS: until the screen shows TEXT.
wait_for() {
  for _ in $(seq $(($2 * 10))); do
    screen | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  return 1
}
# The time shown, in seconds.
shown() { screen | sed -n 's/^\([0-9]*\):\([0-9][0-9]\) \/ .*/\1 \2/p' | head -1 | awk '{print $1 * 60 + $2}'; }

tune=$root/assets/106-tune.ym
cd "$dir" || exit 1
tm send-keys -t t "cd $dir; stty -g >before; SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$dir/disk1.raw $ymtool play $tune --loops 30 2>err; echo \$? >code; stty -g >after; echo DONE\"\"1" Enter
wait_for "Title   Count-down" 10 || fail "no title on the screen: $(screen)"
total=$("$ymtool" render "$tune" --loops 30 --format raw -o - | wc -c)
total_text=$(python3 -c "s = $total // 2 // 44100; print(f'{s // 60}:{s % 60:02d}')")
wait_for "/ $total_text" 5 || fail "the total $total_text is not shown: $(screen)"
sleep 1.2
t1=$(shown)
tm send-keys -t t Right
sleep 0.6
t2=$(shown)
[ -n "$t1" ] && [ -n "$t2" ] && [ $((t2 - t1)) -ge 5 ] && [ $((t2 - t1)) -le 7 ] ||
  fail "Right: the time went from '$t1' to '$t2' (5 s on expected)"
tm send-keys -t t Space
sleep 0.3
t3=$(shown)
wait_for "paused" 2 || fail "space: no 'paused' on the screen"
sleep 2
t4=$(shown)
[ -n "$t3" ] && [ "$t3" = "$t4" ] || fail "space: the clock went on from '$t3' to '$t4'"
tm send-keys -t t Space
sleep 0.3
wait_for "underruns 0" 1 || fail "underruns shown: $(screen | grep underruns)"
# Key 2 mutes voice B (its row says so, its meter stays); 2 again brings it back.
tm send-keys -t t 2
wait_for_row() {
  for _ in $(seq $(($2 * 10))); do
    screen | grep -q -- "$1" && return 0
    sleep 0.1
  done
  return 1
}
wait_for_row '^B .*muted$' 2 || fail "key 2: voice B not shown muted: $(screen)"
screen | grep -q '^[AC] .*muted$' && fail "key 2 muted another voice: $(screen)"
tm send-keys -t t 2
for _ in $(seq 20); do screen | grep -q 'muted$' || break; sleep 0.1; done
screen | grep -q 'muted$' && fail "key 2 again: a voice still shown muted: $(screen)"
tm send-keys -t t q
wait_for "DONE1" 10 || fail "q did not end the player: $(screen)"
[ "$(cat code 2>/dev/null)" = 0 ] || fail "exit code $(cat code 2>/dev/null): $(cat err)"
cmp -s before after || fail "the terminal modes differ after q: $(cat before) / $(cat after)"
[ "$(tm display-message -p -t t '#{alternate_on}')" = 0 ] || fail "the alternate screen was not left"
screen | grep -q "^stopped" || fail "no 'stopped' line after q: $(screen)"
echo "ok: title and total shown, Right +5 s ($t1 -> $t2), space stops the clock, q restores the terminal"
# The pause went out and came back through a ramp of a few milliseconds: the samples next
# to the silence of the pause are near 0 (a jump from the waveform to 0 would click).
python3 - "$dir/disk1.raw" <<'PY' || fail "the pause does not ramp"
import array, sys
s = array.array("h", open(sys.argv[1], "rb").read())
first = next(i for i, v in enumerate(s) if v)
runs, i = [], first
while i < len(s):
    if s[i] == 0:
        j = i
        while j < len(s) and s[j] == 0:
            j += 1
        if j - i >= 4410 and j < len(s):  # 0.1 s of silence inside the stream: the pause
            runs.append((i, j))
        i = j
    else:
        i += 1
if not runs:
    sys.exit("no pause found in the device's stream")
# The 8 samples at each edge against the level just outside the 5 ms (221-sample) ramp:
# a ramp leaves them under 4 % of it, a jump about 100 %.
worst = 0.0
for a, b in runs:
    for edge, level in ((s[a - 8:a], s[a - 2000:a - 300]), (s[b:b + 8], s[b + 300:b + 2000])):
        local = max(abs(v) for v in level)
        if local:
            worst = max(worst, max(abs(v) for v in edge) / local)
if worst > 0.15:
    sys.exit(f"a pause edge is {worst:.0%} of the level around it")
print(f"{len(runs)} pause(s), edges at most {worst:.1%} of the level around them")
PY

# An untitled tune shows its file name; a tracker tune says once that it has no chip voices;
# a small window keeps each line on its row.
tm resize-window -t t -x 40 -y 12 2>/dev/null || tm resize-pane -t t -x 40 -y 12
tm send-keys -t t "clear; SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$dir/disk3.raw $ymtool play $root/tests/fixtures/ym2_small.ym $root/tests/fixtures/ymt1.ym --loop 2>err3; echo DONE\"\"3" Enter
wait_for "Title   ym2_small" 10 || fail "no file name for an untitled tune: $(screen)"
screen | grep -q "File    ym2_small" || fail "no File line: $(screen)"
[ "$(screen | awk 'length > 40' | wc -l)" = 0 ] || fail "lines wider than the window: $(screen)"
screen | grep -q "^A  " || fail "the voices do not fit: $(screen)"
tm send-keys -t t n
wait_for "Title   Tracker" 10 || fail "n: no second file: $(screen)"
sleep 0.3
[ "$(screen | grep -c "no chip voices")" = 1 ] || fail "the no-voices line is not there once: $(screen)"
tm send-keys -t t q
wait_for "DONE3" 10 || fail "q did not end the third player: $(screen)"
tm resize-window -t t -x 100 -y 30 2>/dev/null || tm resize-pane -t t -x 100 -y 30
echo "ok: file name for an untitled tune, a 40x12 window, one no-voices line"

# A whole play (stereo, 48000 Hz) to the end; the device's stream holds the render.
fixture=$root/tests/fixtures/ym6_effects.ym
options="--stereo bac --separation 70 --rate 48000 --loops 2"
tm send-keys -t t "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$dir/disk2.raw $ymtool play $fixture $options 2>err2; echo \$? >code2; echo DONE\"\"2" Enter
wait_for "DONE2" 20 || fail "the second play did not end: $(screen)"
[ "$(cat code2 2>/dev/null)" = 0 ] || fail "second play: exit $(cat code2 2>/dev/null): $(cat err2)"
# shellcheck disable=SC2086
"$ymtool" render "$fixture" $options --format raw -o "$dir/render.raw" || fail "render"
python3 - "$dir/disk2.raw" "$dir/render.raw" <<'PY' || fail "the played audio is not the render"
import sys
played, rendered = (open(p, "rb").read() for p in sys.argv[1:3])
start = 0
# The device plays zeros before the tune starts; the render begins at the first sample that
# is not zero (the DC filter starts the output at 0), and must follow on whole.
lead = len(rendered) - len(rendered.lstrip(b"\0"))
body = rendered[lead:]
at = played.find(body[:4096])
if at < 0 or played[at:at + len(body)] != body:
    sys.exit(f"render ({len(rendered)} bytes) not found whole in the played stream ({len(played)} bytes)")
if at % 4:
    sys.exit("the render sits off a stereo frame boundary")
print(f"played stream holds the render whole at byte {at}")
PY
echo "ok: the audio played equals render with the same options"
[ "$failures" -eq 0 ]
