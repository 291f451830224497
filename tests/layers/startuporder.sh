#!/bin/sh
# The start-up function order still names the program's functions: a list
# left stale by renames lets the code held at start grow unseen (a tenth of
# its names gone cost 2 MB). Fails when more than one name in twenty is no
# longer defined in the program; scripts/startup-order.py writes it again.
# Usage: startuporder.sh <nm> <program> <startup-order.txt>
set -eu
nm=$1 program=$2 list=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$nm" --defined-only "$program" | awk '{ print $NF }' | sort -u >"$work/defined"
grep -v '^(' "$list" | sort -u >"$work/listed"
listed=$(wc -l <"$work/listed")
comm -23 "$work/listed" "$work/defined" >"$work/missing"
missing=$(wc -l <"$work/missing")
echo "$missing of $listed start-up functions are no longer in the program"
head -n 20 "$work/missing"
[ $((missing * 20)) -le "$listed" ]
