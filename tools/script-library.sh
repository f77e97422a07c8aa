# shellcheck shell=bash
# What the project's scripts share, sourced by them and never run:
#   source "$top/tools/script-library.sh"
# Each function prints what it finds or answers by its status; none exits its caller.
# Bash builtins alone, except where a function says otherwise: scripts source this
# before they check their arguments, with no other program needed.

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

# Installs Debian's PACKAGES, as root: the index renewed, no recommends, no questions.
install_packages()
{
  apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$@"
}

# The command that a plain user is told to run as root for PACKAGES.
install_line() { echo "apt-get install $*"; }
