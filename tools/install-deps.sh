#!/usr/bin/env bash
# Installs the Debian packages that tools/packages/*.txt list (one name per line, # comments).
# Arguments choose purposes (run, build, java, test: the files named <purpose>-*.txt); without any,
# every file is read. --list prints the chosen packages and installs nothing. See tools/packages/README.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
purposes=(run build java test)
list_only=0
chosen=()
for arg in "$@"; do
  case $arg in
    --list) list_only=1 ;;
    run | build | java | test) chosen+=("$arg") ;;
    *)
      echo "install-deps: unknown purpose '$arg' (use: ${purposes[*]}, or none for everything)" >&2
      exit 2
      ;;
  esac
done
files=()
if [ ${#chosen[@]} -eq 0 ]; then
  files=("$here"/packages/*.txt)
else
  for purpose in "${chosen[@]}"; do
    for file in "$here"/packages/"$purpose"-*.txt; do
      [ -e "$file" ] && files+=("$file")
    done
  done
fi
wanted=()
if [ ${#files[@]} -gt 0 ]; then
  mapfile -t wanted < <(cat "${files[@]}" | sed 's/#.*//' | tr -s ' \t' '\n' | sed '/^$/d' | sort -u)
fi
if [ $list_only -eq 1 ]; then
  [ ${#wanted[@]} -eq 0 ] || printf '%s\n' "${wanted[@]}"
  exit 0
fi
missing=()
for pkg in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#wanted[@]} packages present"
  exit 0
fi
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
echo "install-deps: installing ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
