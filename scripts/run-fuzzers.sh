#!/usr/bin/env bash
# Runs every fuzz target for a bounded time. Each starts from its kept corpus
# (<dir>/fuzz/corpus/<name>/, replayed by ordinary tests) and writes any input
# that fails into that same folder, so that what a fuzzer finds is kept.
set -euo pipefail
build=$1
seconds=${2:-30}
status=0
while IFS='=' read -r target corpus; do
  [ -n "$target" ] || continue
  exe=$(find "$build" -type f -name "$target" -perm -u+x | head -n 1)
  # Absolute: a target may change its working directory while it runs.
  work=$PWD/fuzz-out/$target
  mkdir -p "$work" "$corpus"
  echo "=== $target ($seconds s)"
  if ! UBSAN_OPTIONS=print_stacktrace=1 "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$corpus/" "$work" "$corpus"; then
    echo "$target found a failing input; it is kept in $corpus"
    status=1
  fi
done < "$build/fuzzers.txt"
exit $status
