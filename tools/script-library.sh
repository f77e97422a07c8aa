# shellcheck shell=bash
# What the project's scripts share, sourced by them and never run:
#   source "$top/tools/script-library.sh"
# Each function prints what it finds or answers by its status; none exits its caller but
# fail, refuse and refuse_unbuildable_path. Bash builtins alone, except where a
# function says otherwise: scripts source this before they check their arguments, with no
# other program needed.

# The name that starts the script's lines: script_name when the script sets it once, else
# its file's name without .sh ("package" for tools/package.sh).
script_label()
{
  local file=${0##*/}
  echo "${script_name:-${file%.sh}}"
}

# Ends the script with status 1 after one line on stderr, named by the script:
# "package: MESSAGE" for tools/package.sh.
fail()
{
  echo "$(script_label): $*" >&2
  exit 1
}

# The same with status 2: a command line or a place that the script refuses before it acts.
refuse()
{
  echo "$(script_label): $*" >&2
  exit 2
}

# Refuses a checkout or build folder at PATH that holds a blank: SDL 1.2's own configure
# and makefiles split their paths at blanks, so no build with SDL from source gets through.
refuse_unbuildable_path()
{
  [[ $1 != *[[:space:]]* ]] ||
    refuse "\"$1\" holds a space, and SDL 1.2's own build cannot take a path with one: move the checkout, or name a folder without one"
}

# A folder given to a script: as it is when absolute, else relative to the checkout TOP.
path_in_checkout()
{
  local top=$1 path=$2
  case $path in
    /*) echo "$path" ;;
    *) echo "$top/$path" ;;
  esac
}

# Microseconds since 1970: the START that elapsed_since takes.
clock_now() { echo "${EPOCHREALTIME//[.,]/}"; }

# The time since START (from clock_now), to a tenth of a second: "12.3 s".
elapsed_since()
{
  local tenths=$((($(clock_now) - $1) / 100000))
  echo "$((tenths / 10)).$((tenths % 10)) s"
}

# CMake's truth of a variable's VALUE, as if(VARIABLE) reads it: false when empty, 0, OFF,
# NO, FALSE, N or IGNORE in any case, or NOTFOUND or ending in -NOTFOUND; true otherwise.
cmake_true()
{
  [[ $1 == NOTFOUND || $1 == *-NOTFOUND ]] && return 1
  ! [[ ${1^^} =~ ^(|0|OFF|NO|FALSE|N|IGNORE)$ ]]
}

# The value of the entry NAME in FOLDER's CMakeCache.txt; nothing when the folder is not
# configured or its cache has no such entry.
cmake_cache_value()
{
  local folder=$1 name=$2 line
  [ -f "$folder/CMakeCache.txt" ] || return 0
  while IFS= read -r line; do
    if [[ $line == "$name":* ]]; then
      echo "${line#*=}"
      return 0
    fi
  done <"$folder/CMakeCache.txt"
}

# Whether the entry NAME of FOLDER's cache is on, as CMake reads a truth.
cmake_cache_on() { cmake_true "$(cmake_cache_value "$1" "$2")"; }

# Whether this release still ships the distribution's static libSDL.a (SDL 1.2), where
# pkg-config finds the distribution's SDL; runs pkg-config.
distribution_static_sdl_shipped()
{
  local libdir
  libdir=$(pkg-config --variable=libdir sdl 2>/dev/null) && [ -f "$libdir/libSDL.a" ]
}

# The build folder that tools/test.sh sets up for its stage STAGE, then that folder's cmake
# options, one a line, as test.sh --builds prints them; fails when test.sh names no such
# stage. TOP is the checkout; runs test.sh.
stage_build()
{
  local top=$1 stage=$2 builds line
  local -a words
  builds=$("$BASH" "$top/tools/test.sh" --builds) || return 1  # this bash, whatever PATH holds
  while read -r -a words; do
    if [ "${words[0]:-}" = "$stage" ]; then
      printf '%s\n' "${words[@]:1}"
      return 0
    fi
  done <<<"$builds"
  return 1
}

# Takes the lock of the checkout TOP on descriptor 9, so that set-ups and builds of one
# checkout take turns; says so on stderr when it must wait. Needs flock. The lock is
# held until the script ends or closes descriptor 9. A descriptor 9 inherited on the lock
# file is used as it is: a caller that holds the lock keeps it while this script runs.
lock_checkout()
{
  local top=$1
  [ /proc/self/fd/9 -ef "$top/.setup.lock" ] || exec 9>"$top/.setup.lock"
  if ! flock -n 9; then
    echo "$(script_label): another set-up or build of this checkout is running; waiting for it" >&2
    flock 9
  fi
}

# Installs Debian's PACKAGES, as root: the index renewed, no recommends, no questions.
install_packages()
{
  apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$@"
}

# The command that a plain user is told to run as root for PACKAGES.
install_line() { echo "apt-get install $*"; }
