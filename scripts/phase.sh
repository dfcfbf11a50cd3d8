#!/usr/bin/env bash
# Runs one phase of a make target and records how long it took:
#   scripts/phase.sh LOG NAME COMMAND [ARG ...]
# appends "NAME: N s" to LOG and prints it. The command's status is kept.
set -uo pipefail
log=$1
name=$2
shift 2
start=$(date +%s)
"$@"
status=$?
line=$(printf '%-28s %4d s' "$name:" $(($(date +%s) - start)))
[ $status -eq 0 ] || line="$line (failed)"
mkdir -p "$(dirname "$log")"
echo "$line" >>"$log"
echo "== $line"
exit $status
