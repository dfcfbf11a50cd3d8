#!/usr/bin/env bash
# Checks that what the Makefile's recipes name exists, so that a renamed
# target or program cannot break a documented command unnoticed:
#   - every build target named after "--target",
#   - every program path under a build tree a recipe configures
#     ("build/release/treld/treld" is "treld/treld" of the configured tree),
#   - every source file a recipe names (a test program's TREL_TEST_SOURCES),
#   - every script a recipe runs.
# Targets and programs are looked up in one configured build tree (ninja's
# list of its targets and outputs): the recipes of the other trees are made
# by the same CMake files. The recipes are read as `make -n` prints them,
# with every variable expanded.
#
#   scripts/check-make-recipes.sh BUILD-DIR [MAKEFILE]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -lt 1 ] || [ ! -f "$1/build.ninja" ]; then
  echo "usage: $0 <configured build dir> [makefile]" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
makefile=$(realpath "${2:-$top/Makefile}")
cd "$top"

known=$(mktemp)
recipes=$(mktemp)
trap 'rm -f "$known" "$recipes"' EXIT

# "output: rule" per line: phony targets by name, programs by path.
ninja -C "$build" -t targets all | sed 's/: [^:]*$//' | sort -u >"$known"

# Every target the Makefile declares, as `make -n` would run it; the
# continuation lines of a command are joined. A recipe that calls $(MAKE)
# runs it under -n too, which prints its commands as well.
# The settings of a make that runs this script are left out.
unset MAKEFLAGS MFLAGS MAKELEVEL MAKEOVERRIDES
targets=$(sed -n 's/^\.PHONY:[[:space:]]*//p' "$makefile")
for t in $targets; do
  if ! make -n --no-print-directory -f "$makefile" "$t" >>"$recipes" 2>&1; then
    echo "make -n $t fails:"
    (make -n --no-print-directory -f "$makefile" "$t" 2>&1 || true) | sed 's/^/  /'
    exit 1
  fi
done
joined=$(sed -e ':a' -e '/\\$/N; s/\\\n//; ta' "$recipes")

# The build trees the recipes configure ("-B build/release").
trees=$( (grep -oE -- '-B[[:space:]]+build/[^[:space:]]+' <<<"$joined" || true) | awk '{print $2}' | sort -u)

faults=0
fault() {
  echo "$1"
  faults=$((faults + 1))
}
has() { grep -qxF -- "$1" "$known"; }

while IFS= read -r line; do
  read -r -a words <<<"$line"
  in_targets=0
  for w in "${words[@]}"; do
    # Quotes and shell punctuation around a word are not part of a name.
    w=${w#\"}
    w=${w%\"}
    w=${w%;}
    if [ $in_targets -eq 1 ]; then
      if [[ $w == -* || $w == "&&" || $w == "||" || $w == "|" || -z $w ]]; then
        in_targets=0
      else
        has "$w" || fault "no build target '$w' (named in: $line)"
        continue
      fi
    fi
    if [ "$w" = --target ]; then
      in_targets=1
      continue
    fi
    value=${w#*=}
    # A program of a build tree the recipes configure.
    for tree in $trees; do
      if [[ $value =~ (^|/)$tree/(.+)$ ]]; then
        program=${BASH_REMATCH[2]}
        has "$program" || fault "no program '$program' in the build (named as $tree/$program in: $line)"
      fi
    done
    # Sources named to select a test program's tests.
    if [[ $w == TREL_TEST_SOURCES=* ]]; then
      IFS=, read -r -a sources <<<"$value"
      for s in "${sources[@]}"; do
        [ -f "$top/$s" ] || fault "no source '$s' (named in: $line)"
      done
    fi
    # Scripts of the project.
    if [[ $value =~ (^|/)(scripts/[^/]+)$ ]]; then
      script=${BASH_REMATCH[2]}
      [ -x "$top/$script" ] || fault "no executable script '$script' (named in: $line)"
    fi
  done
done <<<"$joined"

if [ "$faults" -gt 0 ]; then
  echo "$faults name(s) in the Makefile's recipes that the build does not have"
  exit 1
fi
echo "make recipes: every target, program, source and script they name exists"
