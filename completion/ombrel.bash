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

# Adds one candidate to COMPREPLY. Bash replaces only the part after the
# word's last = or : when those break words, so that part of the candidate
# is what goes in.
_ombrel_reply() {
  local cur=$1 candidate=$2 kept=0
  local head=${cur%"${cur##*[=:]}"}
  [[ $COMP_WORDBREAKS == *"${head: -1}"* ]] && kept=${#head}
  [[ -z $head ]] && kept=0
  COMPREPLY+=("${candidate:kept}")
  [[ $candidate == *[=/] ]] && compopt -o nospace 2>/dev/null
  return 0
}

# Offers the candidates that start with the word being completed.
_ombrel_offer() {
  local cur=$1 candidate
  shift
  for candidate in "$@"; do
    [[ $candidate == "$cur"* ]] && _ombrel_reply "$cur" "$candidate"
  done
  return 0
}

# Sets `dequoted` to $1 as the shell reads it: backslashes, '...' and
# "..." removed, so that a name typed with quotes is looked up as it is.
_ombrel_dequote() {
  local text=$1 quote= c i
  dequoted=
  for ((i = 0; i < ${#text}; i++)); do
    c=${text:i:1}
    if [[ $quote == "'" ]]; then
      [[ $c == "'" ]] && quote= || dequoted+=$c
    elif [[ $c == '\' ]]; then
      ((i++))
      dequoted+=${text:i:1}
    elif [[ -n $quote ]]; then
      [[ $c == '"' ]] && quote= || dequoted+=$c
    elif [[ $c == [\'\"] ]]; then
      quote=$c
    else
      dequoted+=$c
    fi
  done
}

# File names for a word `prefix` + partial name; directories end in /. The
# names are offered quoted for the shell (a space, a quote, a $), since
# bash puts a reply into the command line as it stands.
_ombrel_offer_files() {
  local cur=$1 prefix=$2 name quoted dequoted
  _ombrel_dequote "${cur#"$prefix"}"
  while IFS= read -r name; do
    printf -v quoted '%q' "$name"
    [[ -d $name ]] && quoted+=/
    _ombrel_reply "$cur" "$prefix$quoted"
  done < <(compgen -f -- "$dequoted")
}

# The tool's options: the first word of each line of the usage text, --help
# and --version.
_ombrel_tool_options() {
  "$1" -h 2>/dev/null | awk '/^-[a-z]/ && !seen[$1]++ { print $1 }'
  echo --help
  echo --version
}

# The leading options, from the usage text that the program prints from
# its table of them: "--port=" for "--port=PORT", "--verify" for a flag.
_ombrel_leading_options() {
  "$1" -h 2>/dev/null |
    awk '/^--[a-z]/ && $1 !~ /^--sim-/ { name = $1; sub(/=.*/, "=", name); print name }'
}

# The tool's arguments from words[first] on: the leading options (--port
# with an FTDI adapter, a ppdev device or its name, a GPIO chip, or a base
# typed by hand; --format, --report and --fail-map with their values), each
# once and in any order, the option, then file arguments.
_ombrel_complete_tool() {
  local program=$1 first=$2 start=$2 cur=${words[cword]} device option given i
  local -a leading offered
  mapfile -t leading < <(_ombrel_leading_options "$program")
  while ((first < cword)); do
    given=
    for option in "${leading[@]}"; do
      [[ ${words[first]} == "$option" || ($option == *= && ${words[first]} == "$option"*) ]] &&
        given=$option
    done
    [[ -z $given ]] && break
    ((first++))
  done
  # Each option once: those already given are not offered again.
  for option in "${leading[@]}"; do
    given=
    for ((i = start; i < first; i++)); do
      [[ ${words[i]} == "$option" || ($option == *= && ${words[i]} == "$option"*) ]] && given=1
    done
    [[ -z $given ]] && offered+=("$option")
  done
  if ((cword != first)); then
    [[ $cur == -* ]] && _ombrel_offer_files "$cur" -
    return 0
  fi
  if [[ $cur == --port=* ]]; then
    local -a devices=(--port=ftdi)
    for device in /dev/parport[0-9]*; do
      [[ -e $device ]] && devices+=("--port=$device" "--port=${device#/dev/}")
    done
    # GPIO chips: Linux's character devices.
    if [[ $OSTYPE == linux* ]]; then
      devices+=(--port=gpio)
      for device in /dev/gpiochip[0-9]*; do
        [[ -e $device ]] && devices+=("--port=$device" "--port=gpio:${device#/dev/}")
      done
    fi
    # Windows names its ports; bash there is MSYS's or Cygwin's.
    [[ $OSTYPE == msys* || $OSTYPE == cygwin* ]] && devices+=(--port=LPT1 --port=LPT2 --port=LPT3)
    _ombrel_offer "$cur" "${devices[@]}"
    return 0
  fi
  if [[ $cur == --report=* || $cur == --fail-map=* ]]; then
    _ombrel_offer_files "$cur" "${cur%%=*}="
    return 0
  fi
  if [[ $cur == --format=* ]]; then
    _ombrel_offer "$cur" --format=bin --format=ihex --format=srec --format=mem
    return 0
  fi
  mapfile -t options < <(_ombrel_tool_options "$program")
  _ombrel_offer "$cur" "${options[@]}" "${offered[@]}"
}

_ombrel() {
  local -a words options
  local cword
  COMPREPLY=()
  _ombrel_join_words
  _ombrel_complete_tool "${COMP_WORDS[0]}" 1
}

# --sim-NAME= (or --sim-help) from each option line of --sim-help; an
# option whose value may be left out (--sim-gpio[=LINES]) both ways.
_ombrel_sim_options() {
  "$1" --sim-help 2>/dev/null |
    awk '$1 ~ /^--sim-/ { name = $1
           if (sub(/\[=.*/, "", name)) { print name; print name "="; next }
           sub(/=.*/, "=", name); print name }'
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
        _ombrel_offer "$cur" --sim-adapter=ft232h --sim-adapter=ft2232h --sim-adapter=ft232r \
          --sim-adapter=ft245r
        return 0
        ;;
      --sim-eeprom=*)
        _ombrel_offer "$cur" --sim-eeprom=uart --sim-eeprom=blank --sim-eeprom=245-fifo \
          --sim-eeprom=cpu-fifo --sim-eeprom=fast-serial --sim-eeprom=ft1248
        return 0
        ;;
      --sim-gpio=*)
        _ombrel_offer "$cur" --sim-gpio=17,27,22,23,24,25,5,6 \
          --sim-gpio=17,27,22,23,24,25,5,6,12,13,16,26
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
