#!/usr/bin/env bash
# cmake --install puts ymtool, both man pages and the completions where the system looks:
# the man pages render with man -l without warnings and name every option --help lists;
# bash completes commands and options; zsh loads its completion function.
# Usage: ymtool_install.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
build=${1:?usage: ymtool_install.sh BUILD_DIR SOURCE_DIR}
src=${2:?}
command -v man >/dev/null || { echo "SKIP: man not installed"; exit 77; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
# The ymtool component, and the intro's when the intro is built (a whole install needs
# every target built; a build of ymtool alone checks the intro's page from the source).
components=(ymtool)
[ -x "$build/shell/tarnwhistle" ] && components+=(intro)
for component in "${components[@]}"; do
  cmake --install "$build" --prefix "$dir/usr" --component "$component" >"$dir/log" 2>&1 ||
    fail "cmake --install --component $component: $(tail -3 "$dir/log")"
done
if [ ! -x "$build/shell/tarnwhistle" ]; then
  mkdir -p "$dir/usr/share/man/man1"
  cp "$src/shell/tarnwhistle.1" "$dir/usr/share/man/man1/"
fi
for f in bin/ymtool share/man/man1/ymtool.1 share/man/man1/tarnwhistle.1 \
  share/bash-completion/completions/ymtool share/zsh/vendor-completions/_ymtool; do
  [ -e "$dir/usr/$f" ] || fail "not installed: $f"
done
for page in ymtool tarnwhistle; do
  MANWIDTH=80 man --warnings -l "$dir/usr/share/man/man1/$page.1" >"$dir/$page.txt" 2>"$dir/$page.err" ||
    fail "man -l $page.1"
  [ -s "$dir/$page.err" ] && fail "man warnings for $page.1: $(cat "$dir/$page.err")"
  grep -q "^NAME" "$dir/$page.txt" && grep -q "^SYNOPSIS" "$dir/$page.txt" || fail "$page.1 lacks its sections"
done
# Every option of every ymtool command's --help is in the man page.
ymtool=$dir/usr/bin/ymtool
for cmd in info render play dump unpack; do
  "$ymtool" "$cmd" --help 2>/dev/null | grep -oE -- '--[a-z][a-z-]*' | sort -u | while read -r opt; do
    grep -qF -- "$opt" "$dir/ymtool.txt" || echo "$cmd $opt"
  done
done >"$dir/missing"
[ -s "$dir/missing" ] && fail "options missing from the man page: $(tr '\n' ' ' <"$dir/missing")"
grep -q -- "--escape-at" "$dir/tarnwhistle.txt" || fail "tarnwhistle.1 lacks --escape-at"
echo "ok: installed, and the man pages render with every option"

if command -v bash >/dev/null; then
  got=$(bash --norc --noprofile -c "
    source '$dir/usr/share/bash-completion/completions/ymtool'
    COMP_WORDS=(ymtool re); COMP_CWORD=1; _ymtool; echo \"\${COMPREPLY[*]}\"
    COMP_WORDS=(ymtool render --norm); COMP_CWORD=2; _ymtool; echo \"\${COMPREPLY[*]}\"
    COMP_WORDS=(ymtool render --stereo b); COMP_CWORD=3; _ymtool; echo \"\${COMPREPLY[*]}\"" 2>&1)
  [ "$got" = $'render\n--normalize\nbac bca' ] || fail "bash completion: $got"
  echo "ok: bash completes commands, options and values"
fi
if command -v zsh >/dev/null; then
  zsh -f -c "fpath=('$dir/usr/share/zsh/vendor-completions' \$fpath); autoload -Uz compinit; compinit -u -d '$dir/zcomp'; autoload -Uz _ymtool; (( \${+functions[_ymtool]} )) && [[ \${_comps[ymtool]} == _ymtool ]]" ||
    fail "zsh does not pick up _ymtool"
  echo "ok: zsh loads the ymtool completion"
fi
[ "$failures" -eq 0 ]
