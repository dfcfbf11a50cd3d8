#!/usr/bin/env bash
# Installs the libraries as an application gets them and builds the examples
# against each package as an application would (find_package(trel),
# trel::odb), then runs them, the notes example against a treld of its own:
#  - BUILD_DIR (the test build, shared libraries) installed whole, programs
#    included;
#  - the libraries linked statically, as `make build` makes them: a small
#    unoptimised build of only the libraries the package holds, in
#    BUILD_DIR/static-package, installed without the programs.
#
#     check-install.sh BUILD_DIR
set -euo pipefail
build=$(realpath "$1")
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=${JOBS:-$(nproc)}

# check_examples PREFIX KIND: builds and runs the examples on the package in PREFIX.
check_examples() {
  local prefix=$1 kind=$2 out
  local examples=$build/examples-$kind
  rm -rf "$examples"
  cmake -S "$top/examples" -B "$examples" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_BUILD_TYPE=Debug > /dev/null
  cmake --build "$examples" > /dev/null
  "$examples/shop_example" > /dev/null
  out=$("$top/examples/run_with_server.sh" "$build/installed/bin/treld" "$examples/notes_example")
  if ! grep -q '^stored 3 notes as example.notes$' <<< "$out"; then
    echo "install: the notes example on the $kind package said:" >&2
    echo "$out" >&2
    exit 1
  fi
}

rm -rf "$build/installed"
cmake --install "$build" --prefix "$build/installed" > /dev/null
check_examples "$build/installed" shared

static=$build/static-package
cmake -S "$top" -B "$static" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O0" \
  -DTREL_SHARED=OFF -DTREL_WERROR=ON > /dev/null
cmake --build "$static" -j "$jobs" --target trel_client > /dev/null
rm -rf "$static/installed"
cmake --install "$static" --prefix "$static/installed" --component library > /dev/null
check_examples "$static/installed" static

# The program and CMake lines of the README's "Use it from your program",
# as written, on the static package.
app=$static/readme-app
rm -rf "$app"
mkdir -p "$app"
awk '/^## Use it from your program/ { on = 1; next } /^## / { on = 0 } on' "$top/README.md" > "$app/section.md"
awk '/^```cmake$/ { on = 1; next } /^```$/ { on = 0 } on' "$app/section.md" > "$app/CMakeLists.txt"
awk '/^```cpp$/ { on = 1; next } /^```$/ { on = 0 } on' "$app/section.md" > "$app/books.cpp"
cmake -S "$app" -B "$app/build" -G Ninja -DCMAKE_PREFIX_PATH="$static/installed" > /dev/null
cmake --build "$app/build" > /dev/null
out=$("$top/examples/run_with_server.sh" "$build/installed/bin/treld" "$app/build/books")
if [[ $out != $'first: Dune\n1 long books' ]]; then
  echo "install: the README's program said:" >&2
  echo "$out" >&2
  exit 1
fi
echo "install: the examples and the README's program build and run against the installed packages, shared and static"
