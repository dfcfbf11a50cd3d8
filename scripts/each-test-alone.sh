#!/usr/bin/env bash
# Runs every test case of every GoogleTest program of a build on its own
# (--gtest_filter=Suite.Case), then each program whole with --gtest_shuffle
# under a few seeds; each run gets the working directory, environment and
# time limit that ctest gives the program. Prints every failing run with the
# file that holds its output, ends with "N passed, N failed" and fails when
# a run failed.
#
#   scripts/each-test-alone.sh <build-dir> [program regex]
#
# JOBS runs in parallel (default 4), SEEDS are the shuffle seeds (default
# "1 2 3"). The sanitizer options default to those of `make test-asan` and
# `make tsan`. Outputs go to <build-dir>/each-test-alone/.
set -euo pipefail

if [ $# -lt 1 ] || [ ! -d "$1" ]; then
  echo "usage: $0 <build-dir> [program regex]" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
only=${2:-.}
jobs=${JOBS:-4}
seeds=${SEEDS:-1 2 3}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}

work=$build/each-test-alone
rm -rf "$work"
mkdir -p "$work/programs" "$work/logs"

# The tests ctest knows, one program per line: name, time limit, working
# directory, environment (JSON), command (JSON). Only tests that run one
# program with no arguments but GoogleTest's own can be GoogleTest programs
# of trel_test; the runs here give their own.
(cd "$build" && ctest --show-only=json-v1) | jq -r '
  .tests[] | select(.command != null and (.command[1:] | all(startswith("--gtest_"))))
  | .command |= .[:1]
  | (reduce (.properties // [])[] as $p ({}; . + {($p.name): $p.value})) as $props
  | [.name, ($props.TIMEOUT // 1500 | tostring), ($props.WORKING_DIRECTORY // "."),
     (($props.ENVIRONMENT // []) | tojson), (.command | tojson)] | @tsv' >"$work/tests.tsv"

n=0
: >"$work/runs.txt"
while IFS=$'\t' read -r name limit dir env command; do
  [[ $name =~ $only ]] || continue
  exe=$(jq -r '.[0]' <<<"$command")
  # A GoogleTest program derives its cases from testing::Test.
  [ -x "$exe" ] && grep -qa '_ZN7testing4Test' "$exe" || continue
  n=$((n + 1))
  p=$work/programs/$n
  echo "$name" >"$p.name"
  echo "$exe" >"$p.exe"
  echo "$dir" >"$p.dir"
  echo "$limit" >"$p.limit"
  jq -r '.[]' <<<"$env" >"$p.env"
  mapfile -t envs <"$p.env"
  if ! (cd "$dir" && env "${envs[@]}" "$exe" --gtest_list_tests) >"$p.list" 2>&1; then
    echo "FAIL $name --gtest_list_tests ($p.list)"
    echo "$n	--gtest_list_tests" >>"$work/listing-failed.txt"
    continue
  fi
  # "Suite." lines, then "  Case" lines; either may carry a "# ..." comment.
  awk -v n="$n" '/^[^ ]/ { suite = $1 } /^  [^ ]/ { print n "\t--gtest_filter=" suite $1 }' "$p.list" >>"$work/runs.txt"
  for s in $seeds; do
    echo "$n	--gtest_shuffle --gtest_random_seed=$s" >>"$work/runs.txt"
  done
done <"$work/tests.tsv"

run_one() {
  local n=${1%%$'\t'*} args=${1#*$'\t'}
  local p=$WORK/programs/$n
  local name exe dir limit log
  name=$(<"$p.name")
  exe=$(<"$p.exe")
  dir=$(<"$p.dir")
  limit=$(<"$p.limit")
  mapfile -t envs <"$p.env"
  log=$WORK/logs/$name.$(tr -c 'A-Za-z0-9_.=-' '_' <<<"$args").log
  # shellcheck disable=SC2086 # args are the flags, split on purpose
  if (cd "$dir" && env "${envs[@]}" timeout -k 10 "$limit" "$exe" $args) >"$log" 2>&1; then
    echo "ok $name $args"
    rm -f "$log"
  else
    echo "FAIL $name $args ($log)"
  fi
}
export -f run_one
export WORK=$work

echo "$(wc -l <"$work/runs.txt") runs of $n programs, $jobs at a time"
xargs -r -P "$jobs" -d '\n' -n 1 bash -c 'run_one "$1"' _ <"$work/runs.txt" >"$work/results.txt" || true

passed=$(grep -c '^ok ' "$work/results.txt" || true)
failed=$(grep -c '^FAIL ' "$work/results.txt" || true)
if [ -f "$work/listing-failed.txt" ]; then
  failed=$((failed + $(wc -l <"$work/listing-failed.txt")))
fi
grep '^FAIL ' "$work/results.txt" | sort || true
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
