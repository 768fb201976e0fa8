#!/usr/bin/env bash
# Installs, with apt-get and only when missing, every Debian package that the build, the tests
# and the benchmarks need. Safe to run again; does nothing when everything is there.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config git
  # tests and benchmarks
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  locales  # charmaps for the locale a text test builds with localedef
  # platform stand-ins
  libssl-dev libsqlite3-dev
  # benchmark baselines
  libspdlog-dev
)

# Each area that needs more lists its packages in scripts/packages/<area>.txt, one per line
# (text after '#' is a comment).
shopt -s nullglob
for list in "$(dirname "$0")"/packages/*.txt; do
  while read -r line; do
    line=${line%%#*}
    for p in $line; do packages+=("$p"); done
  done <"$list"
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "deps: installing ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
