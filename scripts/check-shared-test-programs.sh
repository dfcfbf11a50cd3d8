#!/usr/bin/env bash
# A test program that several ctest entries share runs, in each entry, the
# tests of that entry's sources (TREL_TEST_SOURCES). Checks that every test
# of such a program belongs to exactly one of its entries: one defined in a
# file no entry names (a header, say) would never run.
#   scripts/check-shared-test-programs.sh BUILD-DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# program <tab> TREL_TEST_SOURCES=... of each entry of a shared program
(cd "$build" && ctest --show-only=json-v1) | jq -r '.tests[]
  | [.command[0], ((.properties // [])[] | select(.name == "ENVIRONMENT") | .value[]
                   | select(startswith("TREL_TEST_SOURCES=")))] | select(length == 2) | @tsv' >"$work/entries"

# The tests a program lists, one "Suite.name" a line, in $work/listed;
# fails with the program.
list_tests() {
  "$@" --gtest_list_tests </dev/null >"$work/listing" 2>&1 || { cat "$work/listing"; return 1; }
  awk '/^[^ ]/ { suite = $1; next } /^  / { print suite $1 }' "$work/listing" >"$work/listed"
}

# Listing only: no leak check at exit.
export ASAN_OPTIONS=detect_leaks=0
status=0
for program in $(cut -f1 "$work/entries" | sort -u); do
  list_tests "$program" || { status=1; continue; }
  sort "$work/listed" >"$work/all"
  : >"$work/selected"
  while IFS=$'\t' read -r p env; do
    [ "$p" = "$program" ] || continue
    if ! list_tests env "$env" "$program"; then
      echo "$(basename "$program"): $env fails"
      status=1
      continue
    fi
    cat "$work/listed" >>"$work/selected"
  done <"$work/entries"
  sort "$work/selected" >"$work/selected.sorted"
  if ! cmp -s "$work/all" "$work/selected.sorted"; then
    echo "$(basename "$program"): tests in no entry (<) or in more than one (>):"
    diff "$work/all" "$work/selected.sorted" | grep '^[<>]' || true
    status=1
  fi
done
[ $status -eq 0 ] && echo "every test of a shared program runs in exactly one entry"
exit $status
