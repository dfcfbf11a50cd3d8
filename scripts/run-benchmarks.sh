#!/usr/bin/env bash
# Runs every benchmark program listed by the bench build.
set -euo pipefail
build=$1
status=0
while read -r b; do
  [ -n "$b" ] || continue
  echo "=== $b"
  exe=$(find "$build" -type f -name "$b" -perm -u+x | head -n 1)
  "$exe" ${BENCH_ARGS:-} || status=1
done < "$build/benchmarks.txt"
exit $status
