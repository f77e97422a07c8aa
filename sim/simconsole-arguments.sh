# simconsole's command line as a script checks it before anything is built, so that
# tools/run.sh refuses a wrong one at once. simconsole itself stays the judge: a test
# gives both the same command lines and wants the same verdict. Left to simconsole
# when it runs: whether curses knows the terminal's TERM, for the panel.

# simconsole's flags; each may be given alone or with =true or =false.
simconsole_flags=(--no-device --no-menu --no-gp2x --sdl-fails --panel)
# The device's buttons, as the driver counts them.
simconsole_button_count=$(sed -n 's/^const int button_count = \([0-9][0-9]*\);$/\1/p' \
  "$(dirname "${BASH_SOURCE[0]}")/../input/gpio_buttons.h")

# Whether WORD is one of simconsole's flags.
simconsole_is_flag()
{
  local flag
  for flag in "${simconsole_flags[@]}"; do
    [ "$1" != "$flag" ] || return 0
  done
  return 1
}

# Whether WORD presses or releases a button: N or -N.
simconsole_is_step()
{
  [[ $1 =~ ^-?([0-9]{1,2})$ ]] && ((10#${BASH_REMATCH[1]} < simconsole_button_count))
}

# Returns 0 when simconsole takes ARGUMENTS as they are; otherwise returns 2, as
# simconsole would before it starts anything, with why in simconsole_refusal (a
# variable, not output: the panel's check needs this shell's own terminal).
# simconsole's order: a flag's value, then every step, then help, then unknown options.
simconsole_arguments_check()
{
  simconsole_refusal=""
  local word name value help=no panel=no steps=no options_end=no unknown=""
  if [ -z "$simconsole_button_count" ]; then
    simconsole_refusal="input/gpio_buttons.h no longer says button_count as this script reads it"
    return 2
  fi
  for word in "$@"; do
    [ "$word" != -- ] || break
    [[ $word == --*=* ]] || continue
    name=${word%%=*} value=${word#*=}
    if ! simconsole_is_flag "$name"; then
      simconsole_refusal="$name takes no value"
    elif [ -z "$value" ]; then
      simconsole_refusal="$word is given no value: give true or false, or the option alone"
    elif [ "$value" != true ] && [ "$value" != false ]; then
      simconsole_refusal="$word: give true or false, or the option alone"
    else
      continue
    fi
    return 2
  done
  for word in "$@"; do
    if [ "$options_end" = no ]; then
      case $word in
        --) options_end=yes; continue ;;
        -h | --help) help=yes; continue ;;
        --panel | --panel=true) panel=yes; continue ;;
        --panel=false) panel=no; continue ;;
        --*=*) continue ;;  # a flag's value, checked above
      esac
      if simconsole_is_flag "$word"; then continue; fi
      # An option's shape, not a step's (-x, --x): unknown, refused after help.
      if [[ $word =~ ^(-[^-0-9]|--[^-]) ]]; then
        unknown=${unknown:-$word}
        continue
      fi
    fi
    if ! simconsole_is_step "$word"; then
      simconsole_refusal="a step is a button 0 to $((simconsole_button_count - 1)) to press, or -button to release, not \"$word\""
      return 2
    fi
    steps=yes
  done
  [ "$help" = no ] || return 0
  if [ -n "$unknown" ]; then
    simconsole_refusal="simconsole has no option $unknown"
    return 2
  fi
  if [ "$panel" = yes ] && [ "$steps" = yes ]; then
    simconsole_refusal="--panel takes no script"
    return 2
  fi
  if [ "$panel" = yes ] && ! { [ -t 0 ] && [ -t 1 ]; }; then
    simconsole_refusal="the panel needs a terminal; give a script instead"
    return 2
  fi
  return 0
}
