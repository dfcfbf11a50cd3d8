#!/usr/bin/env bash
# Checks that includes point downward: a library's code includes only headers
# of its own level and of the levels below it. docs/ARCHITECTURE.md shows the
# same order. Prints every include that breaks it and fails when there is one.
#
# Tests, benchmarks, fuzz targets, testing/ and examples/ may include anything.
# The one exception for library code: the exception root error/exception.h is
# header-only and may be included from every level.
set -euo pipefail
cd "$(dirname "$0")/.."

# Lowest first. A directory that does not exist yet is simply skipped.
levels=(
  platform
  rfx
  srl
  error
  query
  catalogue
  client/types
  server/types
  protocol
  client
  btree
  store
  index
  database
  server
  treld
  shell
)
# The index-file tool stands beside the server: it may include the platform
# layer, the exception root and the header-only B-tree.
treelens_dir=tools/treelens
treelens_allowed='^(platform/|error/exception\.h$|btree/[^/]*\.h$)'
# Header-only and included everywhere.
everywhere='^error/exception\.h$'

# The level of a path (relative to the top) into $level, -1 for none.
level_of() {
  local path=$1 best_len=0 i dir
  level=-1
  for i in "${!levels[@]}"; do
    dir=${levels[$i]}
    if [[ $path == "$dir"/* && ${#dir} -gt $best_len ]]; then
      level=$i
      best_len=${#dir}
    fi
  done
  # The public headers under include/trel are the reflection core's, but
  # trel/odb.h, which brings the client library's.
  if [[ $path == include/trel/odb.h ]]; then
    level_of client/odb.h
  elif [[ $path == include/trel/* ]]; then
    level=1
  fi
}

# Whether a file is library code (not a test, benchmark, fuzz target).
is_library_code() {
  [[ ! $1 =~ /(tests|bench|fuzz)/ ]]
}

faults=0
files=$(git ls-files -co --exclude-standard -- '*.h' '*.hpp' '*.cpp' '*.cc' 2>/dev/null ||
  find . -path ./build -prune -o \( -name '*.h' -o -name '*.cpp' \) -print | sed 's|^\./||')
declare -A cache
while IFS= read -r hit; do
  f=${hit%%:*}
  line=${hit#*:}
  is_library_code "$f" || continue
  if [[ $f == "$treelens_dir"/* ]]; then
    from=treelens
  else
    level_of "$f"
    from=$level
    [ "$from" -ge 0 ] || continue
  fi
  inc=${line#*\"}
  inc=${inc%%\"*}
  # Includes relative to the file's own directory stay on its level.
  [[ $inc != */* && -e ${f%/*}/$inc ]] && continue
  [[ $inc =~ $everywhere ]] && continue
  if [ "$from" = treelens ]; then
    [[ $inc =~ $treelens_allowed || $inc == "$treelens_dir"/* ]] && continue
    echo "$f: includes $inc (the index-file tool may include only the platform layer and the B-tree headers)"
    faults=$((faults + 1))
    continue
  fi
  if [ -z "${cache[$inc]+x}" ]; then
    level_of "$inc"
    cache[$inc]=$level
  fi
  to=${cache[$inc]}
  if [ "$to" -gt "$from" ]; then
    echo "$f: includes $inc (${levels[$to]} is above ${levels[$from]})"
    faults=$((faults + 1))
  fi
done < <(echo "$files" | xargs -r grep -HE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' /dev/null || true)

if [ "$faults" -gt 0 ]; then
  echo "$faults include(s) point upward; see the library order in scripts/check-layers.sh"
  exit 1
fi
echo "layers: every include points downward"
