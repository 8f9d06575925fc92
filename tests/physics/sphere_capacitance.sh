#!/usr/bin/env bash
# Physics check: an isolated sphere of radius R has C = 4·π·ε0·R (11.1265 pF for R = 10 cm). Here the
# sphere sits 20 R from every grounded surface, which raises C by about R/(20 R) (the concentric-shell
# value R·b/(b − R)), and the staircase outline and the short secondary add a little more; the result
# must lie within 10% of 4·π·ε0·R.
set -euo pipefail
program=$1
case_dir=$(dirname "$0")/sphere
work=$(mktemp -d "${TMPDIR:-/tmp}/coilfreq-sphere.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$case_dir"/* "$work/"
(cd "$work" && "$program" >stdout.txt 2>stderr.txt) || { cat "$work/stderr.txt"; exit 1; }
line=$(grep '^Secondary lumped C= ' "$work/stdout.txt")
echo "$line"
awk -v line="$line" 'BEGIN {
    split(line, part, "= "); split(part[2], value, " ");
    if (value[2] != "pF") { print "unexpected unit: " value[2]; exit 1 }
    c = value[1] * 1e-12; exact = 4 * 3.141592653589793 * 8.8541878128e-12 * 0.1;
    printf "C = %.4g pF, 4 pi eps0 R = %.4g pF, ratio %.4f\n", c * 1e12, exact * 1e12, c / exact;
    exit (c > 0.9 * exact && c < 1.1 * exact) ? 0 : 1 }'
