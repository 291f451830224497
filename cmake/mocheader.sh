#!/bin/sh
# mocheader.sh MOC OUTPUT HEADER [moc options...]: moc for a library header,
# or an empty output for a header without a class for moc, which costs a
# grep instead of a moc run (most headers have none).
moc=$1 out=$2 header=$3
shift 3
if grep -qE 'Q_(OBJECT|GADGET|NAMESPACE)' "$header"; then
    exec "$moc" "$@" -o "$out" "$header"
fi
: > "$out"
