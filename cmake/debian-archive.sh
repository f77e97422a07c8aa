# The Debian archive this machine's apt configuration already uses, for tools that
# need Debian's packages from a release other than the machine's own. Sourced.
# debian_archive sets archive_uri and archive_keyring, or says what is missing and fails.
# private_apt sets apt_options: an apt configuration of its own, in a folder, that reads
# one entry alone (the machine's sources stay untouched; no root needed; apt checks
# signatures and checksums).

apt_sources_files=(/etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources)
default_archive_keyring=/usr/share/keyrings/debian-archive-keyring.gpg

# Prints "uri suites keyring" for each deb or deb-src entry, one a line; keyring "-" when not given.
apt_entries()
{
  local file
  for file in "${apt_sources_files[@]}"; do
    [ -f "$file" ] || continue
    case $file in
      *.sources)
        # deb822 stanzas; a field's value on one line (an inline key spans lines: ignored)
        awk -v RS= '
          { uris = ""; suites = ""; key = "-"; types = ""; enabled = "yes"
            n = split($0, lines, "\n")
            for (i = 1; i <= n; i++) {
              if (lines[i] ~ /^Types:/) types = substr(lines[i], 7)
              else if (lines[i] ~ /^URIs:/) uris = substr(lines[i], 6)
              else if (lines[i] ~ /^Suites:/) suites = substr(lines[i], 8)
              else if (lines[i] ~ /^Enabled:/) enabled = substr(lines[i], 9)
              else if (lines[i] ~ /^Signed-By: *\//) { key = substr(lines[i], 11); gsub(/ /, "", key) }
            }
            if (types ~ /deb/ && enabled !~ /no/) {
              gsub(/^ +| +$/, "", suites); gsub(/ +/, ",", suites)
              split(uris, list, " ")
              for (u in list) print list[u], suites, key
            }
          }' "$file"
        ;;
      *)
        # one-line entries: deb [options] uri suite components...
        awk '
          $1 == "deb" || $1 == "deb-src" {
            key = "-"; f = 2
            if ($2 ~ /^\[/) {
              for (; f <= NF; f++) {
                if ($f ~ /signed-by=/) { key = $f; sub(/.*signed-by=/, "", key); sub(/\]$/, "", key) }
                if ($f ~ /\]$/) { f++; break }
              }
            }
            print $f, $(f + 1), key
          }' "$file"
        ;;
    esac
  done
}

# The main archive is the entry whose suites hold a plain release name (not -security or -updates).
debian_archive()
{
  local uri suites keyring suite suite_list
  while read -r uri suites keyring; do
    IFS=', ' read -r -a suite_list <<<"$suites"
    for suite in "${suite_list[@]}"; do
      case $suite in
        *-*) ;;
        *)
          archive_uri=${uri%/}
          archive_keyring=$keyring
          [ "$archive_keyring" != - ] && [ -r "$archive_keyring" ] || archive_keyring=$default_archive_keyring
          if [ ! -r "$archive_keyring" ]; then
            echo "no Debian archive keyring at $archive_keyring: install debian-archive-keyring" >&2
            return 1
          fi
          return 0
          ;;
      esac
    done
  done < <(apt_entries)
  echo "no Debian archive in this machine's apt configuration (/etc/apt/sources.list," \
    "/etc/apt/sources.list.d): add one for Debian's packages" >&2
  return 1
}

# private_apt FOLDER ENTRY [OPTION...]: apt's state and cache in FOLDER, ENTRY (a
# sources.list line) its only source; the options are added to apt_options.
private_apt()
{
  local folder=$1 entry=$2
  shift 2
  mkdir -p "$folder/lists/partial" "$folder/cache/archives/partial" "$folder/sources.list.d"
  : >"$folder/status"
  echo "$entry" >"$folder/sources.list"
  apt_options=(
    -o "Dir::Etc::SourceList=$folder/sources.list" -o "Dir::Etc::SourceParts=$folder/sources.list.d"
    -o "Dir::State=$folder" -o "Dir::State::Lists=$folder/lists" -o "Dir::State::status=$folder/status"
    -o "Dir::Cache=$folder/cache" -o "Acquire::Languages=none" "$@"
  )
}
