#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests, the benchmarks and the
# fuzz targets need, and only those that are missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ make clang libclang-rt-14-dev clang-format
  libfmt-dev libboost-dev
  # pattern matching in queries and index listings, with a bound on the work one match may take
  libboost-regex-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # scripts/each-test-alone.sh reads the tests ctest lists (JSON)
  jq
  # baselines used by the benchmarks only
  libsqlite3-dev liblmdb-dev libboost-serialization-dev
  # the client-server baseline of the system benchmark: a server run in a temporary cluster, its C library
  postgresql libpq-dev
  # compiler cache: rebuilds of unchanged sources (other checkouts too) are taken from it
  ccache
  # a linker that links the sanitizer test programs in a second or two instead of half a minute
  mold
  # the shell's tests check that the JavaScript modules it generates parse
  nodejs
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq || true
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
