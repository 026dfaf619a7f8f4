# Bash completion for ombrel and ombrel-sim, installed under both names.
# The option and fault names come from the programs' own help texts (which
# never touch the port), so the lists follow the programs. File arguments are
# written -name: after a leading -, file names are offered with the - kept.

# Sets `words` and `cword` from COMP_WORDS and COMP_CWORD, with the pieces
# that bash splits at = and : (--sim-fault = word = 5 : ff) joined again.
_ombrel_join_words() {
  words=()
  cword=0
  local i piece
  for ((i = 0; i < ${#COMP_WORDS[@]}; i++)); do
    piece=${COMP_WORDS[i]}
    if ((i > 0)) && [[ $piece == [=:] || ${words[-1]} == *[=:] ]]; then
      words[-1]+=$piece
    else
      words+=("$piece")
    fi
    ((i == COMP_CWORD)) && cword=$((${#words[@]} - 1))
  done
}

# Offers the candidates that start with the word being completed. Bash
# replaces only the part after the word's last = or : when those break
# words, so that part of each candidate is what goes into COMPREPLY.
_ombrel_offer() {
  local cur=$1 candidate kept=0
  shift
  local head=${cur%"${cur##*[=:]}"}
  [[ $COMP_WORDBREAKS == *"${head: -1}"* ]] && kept=${#head}
  [[ -z $head ]] && kept=0
  for candidate in "$@"; do
    [[ $candidate == "$cur"* ]] || continue
    COMPREPLY+=("${candidate:kept}")
    [[ $candidate == *[=/] ]] && compopt -o nospace 2>/dev/null
  done
  return 0
}

# File names for a word `prefix` + partial name; directories end in /.
_ombrel_offer_files() {
  local cur=$1 prefix=$2 name
  local -a files=()
  while IFS= read -r name; do
    [[ -d $name ]] && name+=/
    files+=("$prefix$name")
  done < <(compgen -f -- "${cur#"$prefix"}")
  _ombrel_offer "$cur" "${files[@]}"
}

# The tool's options: the first word of each line of the usage text, and --help.
_ombrel_tool_options() {
  "$1" -h 2>/dev/null | awk '/^-[a-z]/ && !seen[$1]++ { print $1 }'
  echo --help
}

# The tool's arguments from words[first] on: --port=PORT (a ppdev device, or
# a base typed by hand) and --format=FORMAT in either order, the option,
# then file arguments.
_ombrel_complete_tool() {
  local program=$1 first=$2 cur=${words[cword]} device port=--port= format=--format=
  while ((first < cword)) && [[ ${words[first]} == --port=* || ${words[first]} == --format=* ]]; do
    # Each is given once only.
    [[ ${words[first]} == --port=* ]] && port= || format=
    ((first++))
  done
  if ((cword != first)); then
    [[ $cur == -* ]] && _ombrel_offer_files "$cur" -
    return 0
  fi
  if [[ $cur == --port=* ]]; then
    local -a devices=()
    for device in /dev/parport[0-9]*; do
      [[ -e $device ]] && devices+=("--port=$device")
    done
    _ombrel_offer "$cur" "${devices[@]}"
    return 0
  fi
  if [[ $cur == --format=* ]]; then
    _ombrel_offer "$cur" --format=bin --format=ihex --format=srec --format=mem
    return 0
  fi
  mapfile -t options < <(_ombrel_tool_options "$program")
  _ombrel_offer "$cur" "${options[@]}" $port $format
}

_ombrel() {
  local -a words options
  local cword
  COMPREPLY=()
  _ombrel_join_words
  _ombrel_complete_tool "${COMP_WORDS[0]}" 1
}

# --sim-NAME= (or --sim-help) from each option line of --sim-help.
_ombrel_sim_options() {
  "$1" --sim-help 2>/dev/null |
    awk '$1 ~ /^--sim-/ { name = $1; sub(/=.*/, "=", name); print name }'
}

# The fault names, the indented lines under --sim-fault, with = when they
# take a value.
_ombrel_sim_faults() {
  "$1" --sim-help 2>/dev/null |
    awk '/^ +--sim-/ { faults = ($1 ~ /^--sim-fault=/); next }
         faults && /^ +[a-z]/ { name = $1; sub(/=.*/, "=", name); print name }'
}

_ombrel_sim() {
  local -a words options
  local cword program=${COMP_WORDS[0]}
  COMPREPLY=()
  _ombrel_join_words
  local cur=${words[cword]} first=1
  while ((first < cword)) && [[ ${words[first]} == --sim-* ]]; do
    ((first++))
  done
  if ((cword == first)); then
    case $cur in
      --sim-fault=*)
        mapfile -t options < <(_ombrel_sim_faults "$program")
        _ombrel_offer "$cur" "${options[@]/#/--sim-fault=}"
        return 0
        ;;
      --sim-sram=*)
        _ombrel_offer "$cur" --sim-sram=none
        _ombrel_offer_files "$cur" "${cur%%=*}="
        return 0
        ;;
      --sim-adapter=*)
        _ombrel_offer "$cur" --sim-adapter=ft232h --sim-adapter=ft2232h --sim-adapter=ft232r
        return 0
        ;;
      --sim-log=* | --sim-vcd=* | --sim-usb-log=*)
        _ombrel_offer_files "$cur" "${cur%%=*}="
        return 0
        ;;
      -* | "")
        mapfile -t options < <(_ombrel_sim_options "$program")
        _ombrel_offer "$cur" "${options[@]}"
        ;;
    esac
  fi
  _ombrel_complete_tool "$program" "$first"
}

complete -F _ombrel ombrel
complete -F _ombrel_sim ombrel-sim
