#!/usr/bin/env bash
# The header check against small trees: a header that builds only after
# another file included what it uses, one without an include guard and a
# fuzz source that does not compile alone are each named and fail the
# check; the same trees without them pass. Each tree is checked without
# precompiled prefixes and with as many as the real check makes.
#   scripts/tests/check-headers-test.sh PYTHON COMPILER PREFIXES
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
python=$1
compiler=$2
prefixes=$3
check=$top/scripts/check-headers.py
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
# shellcheck source=scripts/tests/judge.sh
source "$top/scripts/tests/judge.sh"

# A tree whose files all compile alone: c.h includes a.h and b.h, b.h
# includes a.h, and a fuzz source includes c.h.
good_tree() {
  rm -rf "$work/root"
  mkdir -p "$work/root/platform/fuzz"
  printf '#pragma once\n#include <string>\nstruct A { std::string s; };\n' >"$work/root/platform/a.h"
  printf '#pragma once\n#include "platform/a.h"\nstruct B { A a; };\n' >"$work/root/platform/b.h"
  printf '#pragma once\n#include "platform/a.h"\n#include "platform/b.h"\ninline int c(const B& b) { return int(b.a.s.size()); }\n' \
    >"$work/root/platform/c.h"
  printf '#include "platform/c.h"\nint entry() { return c(B{}); }\n' >"$work/root/platform/fuzz/entry_fuzz.cpp"
}

# expect NAME STATUS PREFIXES [TEXT THE OUTPUT MUST HOLD ...]
expect() {
  local name=$1 want=$2 prefixes=$3
  shift 3
  local status=0
  "$python" "$check" --root "$work/root" --compiler "$compiler" --jobs 2 --prefixes "$prefixes" -- -std=c++20 \
    >"$work/out" 2>&1 || status=$?
  judge "$name" "$want" "$status" "$work/out" "$@"
}

good_tree
expect "every file compiles alone" 0 0 "4 files compile on their own"
expect "every file compiles alone, with prefixes" 0 "$prefixes" "4 files compile on their own"

# b.h uses A without including a.h: c.h includes a.h first, so it builds
# there, and only there.
good_tree
printf '#pragma once\nstruct B { A a; };\n' >"$work/root/platform/b.h"
expect "a header that leans on another's include" 1 0 "platform/b.h does not compile on its own" \
  "1 of 4 files do not compile on their own"
expect "a header that leans on another's include, with prefixes" 1 "$prefixes" "platform/b.h does not compile on its own"

good_tree
printf '#include <string>\nstruct A { std::string s; };\n' >"$work/root/platform/a.h"
expect "a header without include guard" 1 0 "platform/a.h does not compile on its own"

good_tree
printf '#include "platform/c.h"\nint entry() { return c(C{}); }\n' >"$work/root/platform/fuzz/entry_fuzz.cpp"
expect "a fuzz source that does not compile alone" 1 0 "platform/fuzz/entry_fuzz.cpp does not compile on its own"

[ "$failures" -eq 0 ]
