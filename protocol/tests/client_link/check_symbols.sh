#!/bin/sh
# Checks that a program linked without the server holds none of its object
# store or database object: no member, vtable or type information of
# DBCache, DBStorageFile, ObjectDB or TypeIndex. The message classes must be
# there, or the check proves nothing.
set -u
program=$1
symbols=$(nm -C "$program") || { echo "nm failed on $program"; exit 1; }
if ! printf '%s\n' "$symbols" | grep -q 'trel::CmdTxBegin::'; then
    echo "no message class in $program: nothing was checked"
    exit 1
fi
found=$(printf '%s\n' "$symbols" | grep -E '(trel::(DBCache|DBStorageFile|ObjectDB|TypeIndex)::|(vtable|typeinfo) for trel::(DBCache|DBStorageFile|ObjectDB|TypeIndex)\b)')
if [ -n "$found" ]; then
    echo "server symbols linked into $program:"
    printf '%s\n' "$found" | head -20
    exit 1
fi
echo "no server symbol in $program"
