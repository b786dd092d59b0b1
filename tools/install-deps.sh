#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need; with
# --bench-peers also the peer programs of the side-by-side benchmark.
# Runs apt-get as root, or through sudo.
set -euo pipefail

with_bench_peers=false
[ "${1:-}" = "--bench-peers" ] && with_bench_peers=true

packages=(
  build-essential cmake pkg-config g++
  libcpp-httplib-dev nlohmann-json3-dev libsqlite3-dev sqlite3
  libcurl4-gnutls-dev libpugixml-dev uuid-dev libicu-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  python3
)
# Further packages of single subsystems are listed in tools/deps/*.txt, one per line.
for list in "$(dirname "$0")"/deps/*.txt; do
  [ -f "$list" ] || continue
  [ "$(basename "$list")" = bench-peers.txt ] && ! $with_bench_peers && continue
  while read -r name; do
    [[ -z "$name" || "$name" == \#* ]] || packages+=("$name")
  done < "$list"
done

missing=()
for name in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q "install ok installed" || missing+=("$name")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
