#!/usr/bin/env bash
# The README's command blocks for ymtool and the Python package, run as a new user would on
# a fresh Debian machine: each indented block in those sections that begins with a command
# is extracted (continued lines joined) and run in a scratch folder, with a scratch HOME
# holding a few tunes (~/tunes) and the sound going to SDL's disk driver. What is changed,
# and why: `-S .` names the source tree (the commands run in the scratch folder); `cmake
# --install` gets a scratch `--prefix` (and no sudo), whose bin/ comes first on PATH, so
# the README's own install provides `ymtool`. Left out: package installs (the bootstrap
# does them), a play that repeats for ever, a dask scheduler address of the example, and
# the Python test itself (CTest runs it). Every command must exit 0, and the help texts the
# README quotes must be the program's.
# Usage: ymtool_readme.sh SOURCE_DIR
set -uo pipefail
src=$(realpath "${1:?usage: ymtool_readme.sh SOURCE_DIR}")
for tool in python3 metaflac sox; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool not installed"; exit 77; }
done
/usr/bin/python3 -c 'import pybind11, numpy, soundfile, dask.distributed' 2>/dev/null ||
  { echo "SKIP: Debian's pybind11, numpy, soundfile or dask missing"; exit 77; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOME=$scratch/home
work=$scratch/work
mkdir -p "$HOME/tunes/more" "$work"
cp "$src/tests/fixtures/ym6_effects.ym" "$HOME/tunes/tune.ym"
cp "$src/assets/106-tune.ym" "$HOME/tunes/"
cp "$src/tests/fixtures/archives/several.lzh" "$HOME/tunes/"
cp "$src/tests/fixtures/ym5_4bit.ym" "$HOME/tunes/more/five.ym"
cp "$src/tests/fixtures/ym6_effects.ym" "$work/tune.ym"
cp "$src/tests/fixtures/ym6_effects.lzh" "$work/tune.lzh"
cp "$src/tests/fixtures/ym3b_loop.ym" "$work/song.ym"
cp -r "$src/python" "$work/python"
rm -rf "$work/python/build" "$work/python/src/"*.egg-info
export PATH="$scratch/prefix/bin:$PATH"
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$scratch/disk.raw
if command -v ccache >/dev/null; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
fi

python3 - "$src/README.md" >"$scratch/commands" <<'PY'
import re, sys
text = open(sys.argv[1], encoding="utf-8").read()
sections = re.split(r"^(?=## )", text, flags=re.M)
owned = [s for s in sections if s.startswith(("## Using the engine: `ymtool`", "## From Python"))]
starts = ("ymtool ", "cmake ", "sudo ", "venv/bin/", "/usr/bin/python3 ", "ls ", "metaflac ",
          "TARNWHISTLE_BUILD_DIR=", "bash ")
for section in owned:
    for block in re.findall(r"(?:^|\n\n)((?:(?: {4}| {7}).*\n?)+)", section):
        lines = [l.strip() for l in block.rstrip("\n").split("\n")]
        if not lines[0].startswith(starts):
            continue
        joined = "\n".join(lines).replace("\\\n", " ")
        for command in joined.split("\n"):
            if "FILE" in command or "  -  " in command:  # a synopsis, the player's screen
                continue
            print(command)
PY
[ -s "$scratch/commands" ] || { echo "FAIL: no commands found in the README"; exit 1; }

failures=0
ran=0
while IFS= read -r command; do
  case $command in
    "sudo apt-get"* | *"--repeat"* | *"--scheduler"* | "bash python/run_tests.sh"*)
      echo "left out: $command"; continue ;;
  esac
  run=${command#sudo }
  run=${run//-S ./-S $src}
  if [[ $run == "cmake --install"* && $run != *--prefix* ]]; then run+=" --prefix $scratch/prefix"; fi
  (cd "$work" && timeout 1500 bash -c "$run") >"$scratch/out" 2>&1
  code=$?
  ran=$((ran + 1))
  if [ "$code" = 0 ]; then
    echo "ok: $command"
  else
    echo "FAIL: $command: exit $code"
    tail -20 "$scratch/out"
    failures=$((failures + 1))
  fi
done <"$scratch/commands"
# The help texts the README quotes are the program's own.
for cmd in render play; do
  python3 - "$src/README.md" "$cmd" >"$scratch/quoted" <<'PY'
import sys
text = open(sys.argv[1], encoding="utf-8").read()
marker = f"`ymtool {sys.argv[2]} --help`:\n\n"
lines = text[text.index(marker) + len(marker):].split("\n")
block = []
for line in lines:
    if line and not line.startswith("    "):
        break
    block.append(line[4:])
print("\n".join(block).strip("\n"))
PY
  ymtool "$cmd" --help >"$scratch/help"
  if ! diff -u "$scratch/help" "$scratch/quoted" >"$scratch/diff"; then
    echo "FAIL: the README's 'ymtool $cmd --help' differs from the program's:"
    cat "$scratch/diff"
    failures=$((failures + 1))
  fi
done
echo "$ran commands run, $failures failed"
[ "$failures" -eq 0 ]
