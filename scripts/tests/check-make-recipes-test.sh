#!/usr/bin/env bash
# The recipe check against Makefiles that name things the build has and
# things it lacks: each missing name is reported and fails the check; the
# project's own Makefile passes.
#   scripts/tests/check-make-recipes-test.sh BUILD-DIR
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$1
check=$top/scripts/check-make-recipes.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
# shellcheck source=scripts/tests/judge.sh
source "$top/scripts/tests/judge.sh"

# expect NAME STATUS MAKEFILE-TEXT [TEXT THE OUTPUT MUST HOLD ...]
expect() {
  local name=$1 want=$2 text=$3
  shift 3
  printf '%s\n' "$text" >"$work/Makefile"
  local status=0
  "$check" "$build" "$work/Makefile" >"$work/out" 2>&1 || status=$?
  judge "$name" "$want" "$status" "$work/out" "$@"
}

tab=$'\t'
configure="${tab}cmake -S . -B build/release -G Ninja"

expect "targets and programs the build has" 0 \
  ".PHONY: a
a:
$configure
${tab}cmake --build build/release -j 2 --target treld trel_soak
${tab}TREL_TEST_SOURCES=database/tests/crash_kill_test.cpp build/release/database/database_suite
${tab}build/release/treld/trel_soak --clients 2 && scripts/check-layers.sh"

expect "a target renamed" 1 \
  ".PHONY: a
a:
$configure
${tab}cmake --build build/release --target treld no_such_target -j 2" \
  "no build target 'no_such_target'" "1 name(s)"

expect "a program path, also behind a variable, on a continued line" 1 \
  "PROGRAM := \$(CURDIR)/build/release/database/no_such_program
.PHONY: a b
a:
$configure
b:
${tab}TREL_CRASH_RUNS=2 \\
${tab}  \$(PROGRAM) --runs 2" \
  "no program 'database/no_such_program'"

expect "a source of a shared test program" 1 \
  ".PHONY: a
a:
$configure
${tab}TREL_TEST_SOURCES=database/tests/gone_test.cpp build/release/database/database_suite" \
  "no source 'database/tests/gone_test.cpp'"

expect "a script" 1 \
  ".PHONY: a
a:
${tab}scripts/no-such-script.sh build/test" \
  "no executable script 'scripts/no-such-script.sh'"

expect "a recipe make cannot expand" 1 \
  ".PHONY: a
a: missing-prerequisite" \
  "make -n a fails"

expect "the project's Makefile" 0 "$(cat "$top/Makefile")" "make recipes: every target"

[ "$failures" -eq 0 ]
