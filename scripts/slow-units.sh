#!/usr/bin/env bash
# Lists the translation units of a build that took longer than a limit to
# compile (default 60 s), from ninja's log of the build directory. Tests must
# stay below it so that the suite builds fast on many cores: split a slow
# test source, or give its program smaller unity batches.
set -euo pipefail
build=$1
limit=${2:-60}
log=$build/.ninja_log
[ -f "$log" ] || exit 0
# The last entry of each output is its latest build.
awk -v limit="$limit" 'NR > 1 { t[$4] = ($2 - $1) / 1000 }
  END { for (o in t) if (t[o] > limit && o ~ /\.o$/) printf "%6.1f s  %s\n", t[o], o }' "$log" | sort -rn >"$build/slow-units.txt"
if [ -s "$build/slow-units.txt" ]; then
  echo "translation units that took more than $limit s to compile:"
  cat "$build/slow-units.txt"
fi
exit 0
