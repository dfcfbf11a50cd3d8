#!/usr/bin/env bash
# Installs a build into a directory of its own and builds the examples
# against it as an application would (find_package(trel), trel::odb), then
# runs the notes example against a treld of its own.
#
#     check-install.sh BUILD_DIR
set -euo pipefail
build=$(realpath "$1")
top=$(cd "$(dirname "$0")/.." && pwd)
prefix=$build/installed
rm -rf "$prefix" "$build/examples-installed"
cmake --install "$build" --prefix "$prefix" > /dev/null
cmake -S "$top/examples" -B "$build/examples-installed" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_BUILD_TYPE=Debug > /dev/null
cmake --build "$build/examples-installed" > /dev/null
"$build/examples-installed/shop_example" > /dev/null
out=$("$top/examples/run_with_server.sh" "$prefix/bin/treld" "$build/examples-installed/notes_example")
grep -q '^stored 3 notes as example.notes$' <<< "$out"
echo "install: the examples build and run against the installed package"
