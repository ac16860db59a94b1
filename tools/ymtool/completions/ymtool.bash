# bash completion for ymtool: commands, each command's options, option values and files.
_ymtool() {
  local cur prev cmd
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD-1]}
  cmd=${COMP_WORDS[1]}
  if [ "$COMP_CWORD" -eq 1 ]; then
    mapfile -t COMPREPLY < <(compgen -W "info render play dump unpack --help --version" -- "$cur")
    return
  fi
  local sound="--rate --stereo --separation --exact --hifi --gain --no-dc-filter --loops --fade --start --loop --mute"
  local opts
  case $cmd in
    info) opts="--json --table --member --loudness --help" ;;
    render) opts="-o --output --name --no-fat-names --format --bits --quality --member --normalize --target --no-replaygain --album --album-gain --track --skip-existing --dry-run --playlist --seconds --chunk -j --jobs -q --quiet --help $sound" ;;
    play) opts="--shuffle --repeat --member --help $sound" ;;
    dump) opts="--from --count --help" ;;
    unpack) opts="-o --output --member --all --help" ;;
    *) return ;;
  esac
  case $prev in
    --stereo) mapfile -t COMPREPLY < <(compgen -W "abc acb bac bca cab cba" -- "$cur"); return ;;
    --format) mapfile -t COMPREPLY < <(compgen -W "wav flac ogg opus mp3 raw" -- "$cur"); return ;;
    --bits) mapfile -t COMPREPLY < <(compgen -W "16 24 32f" -- "$cur"); return ;;
    --mute) mapfile -t COMPREPLY < <(compgen -W "a b c a,b a,c b,c" -- "$cur"); return ;;
    --rate) mapfile -t COMPREPLY < <(compgen -W "8000 22050 44100 48000 96000 192000" -- "$cur"); return ;;
    --name | --album | --track | --member | --target | --gain | --separation | --loops | --fade | \
      --start | --seconds | --chunk | -j | --jobs | --quality | --from | --count) return ;;
    -o | --output | --playlist) compopt -o filenames 2>/dev/null; mapfile -t COMPREPLY < <(compgen -f -- "$cur"); return ;;
  esac
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$opts" -- "$cur")
  else
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
  fi
}
complete -F _ymtool ymtool
