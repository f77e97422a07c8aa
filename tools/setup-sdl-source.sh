#!/usr/bin/env bash
# Makes Debian's source packages reachable for `apt-get source libsdl1.2`: adds
# a deb-src entry for the machine's own Debian archives when none exists.
set -euo pipefail
entry=/etc/apt/sources.list.d/debian-src.sources
binary_entry=/etc/apt/sources.list.d/debian.sources

if grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/ &&
   compgen -G '/var/lib/apt/lists/*_Sources*' >/dev/null; then
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "setup: apt-get source needs a deb-src entry: as root, run tools/setup.sh again" >&2
  exit 1
fi
if ! grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  echo "setup: adding $entry"
  if [ -f "$binary_entry" ]; then
    # The same archives, suites and keyring as the binary packages.
    sed 's/^Types:.*/Types: deb-src/' "$binary_entry" >"$entry"
  else
    printf '%s\n' 'Types: deb-src' 'URIs: http://deb.debian.org/debian' \
      'Suites: bookworm bookworm-updates' 'Components: main' \
      'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' >"$entry"
  fi
fi
apt-get update -q >/dev/null
