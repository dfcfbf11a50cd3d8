#!/usr/bin/env bash
# A test program that several ctest entries share runs, in each entry, the
# tests of that entry's sources (TREL_TEST_SOURCES). Checks that every test
# of such a program belongs to exactly one of its entries, and every entry to
# some test: one defined in a file no entry names (a header, say) would never
# run. Each program lists its tests and their files once; the entries' sources
# are matched against those files here, as the test main matches them.
#   scripts/check-shared-test-programs.sh BUILD-DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# {program, sources: [...]} of each entry of a shared program
(cd "$build" && ctest --show-only=json-v1) | jq -c '.tests[]
  | {program: .command[0], env: [(.properties // [])[] | select(.name == "ENVIRONMENT") | .value[]
                                 | select(startswith("TREL_TEST_SOURCES="))]}
  | select(.env | length == 1)
  | {program, sources: (.env[0] | ltrimstr("TREL_TEST_SOURCES=") | split(",") | map(select(. != "")))}' \
  >"$work/entries.jsonl"

# Listing only: no leak check at exit.
export ASAN_OPTIONS=detect_leaks=0
status=0
for program in $(jq -r .program "$work/entries.jsonl" | sort -u); do
  if ! "$program" --gtest_list_tests --gtest_output="json:$work/listing.json" </dev/null >"$work/out" 2>&1; then
    cat "$work/out"
    status=1
    continue
  fi
  # A file belongs to a source when it ends in that path from the top.
  if ! jq -r -n --arg program "$program" \
      --slurpfile listing "$work/listing.json" --slurpfile entries "$work/entries.jsonl" '
    def owns($file): . as $s | ($file == $s) or ($file | endswith("/" + $s));
    ($entries | map(select(.program == $program))) as $mine
    | ($program | split("/") | last) as $name
    | [$listing[0].testsuites[] | .name as $suite | .testsuite[] | {test: ($suite + "." + .name), file}] as $tests
    | ([$tests[] | . as $t | {test, n: ([$mine[] | select(any(.sources[]; owns($t.file)))] | length)}
        | select(.n != 1)
        | "\($name): \(.test) is in \(if .n == 0 then "no entry" else "\(.n) entries" end)"]
       + [$mine[] | select(all(.sources[] as $s | $tests[] | . as $t | $s | owns($t.file); not))
          | "\($name): the entry of \(.sources | join(",")) has no test"])
    | if length == 0 then empty else (.[], ("" | halt_error(1))) end' 2>&1; then
    status=1
  fi
done
[ $status -eq 0 ] && echo "every test of a shared program runs in exactly one entry"
exit $status
