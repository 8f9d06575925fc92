#!/usr/bin/env bash
# Validation: the converged C of the default ladder (eight exact solves from 250,000 to 4,000,000 points) on
# each bundled example against a dense reference fit of the same coil (32 exact solves from 1,000,000 to
# 10,000,000 points, examples_reference.txt, made by make_examples_reference.sh), and the honesty of the
# printed error bar: the reference must lie within it.
#
# Tolerance 0.5% on C: the grid error of a single size is erratic (-2.5% to +2.9% on these coils between
# 10,000 and 160,000 points; -0.8% to +0.4% at 640,000), and a fit over a factor of 16 in points is what
# brings it under half a percent (measured -0.24%, -0.00%, -0.10%, -0.08% on typical, small, medium and
# large). The bar check allows the reference its own two standard errors (0.02-0.06%). The fit's plain rule,
# max(2 standard errors, |fit - mean|), missed on typical (0.24% off, 2.7 standard errors, bar 0.18%); the
# program prints max(3 standard errors, |fit - mean|), 0.27% there, which covered every one of 33 values
# (C, f lumped and f distributed of these four coils, the five measured coils, the sphere and the heavy
# terminal).
#
#   examples_converged.sh coilfreq-converge source-dir
set -euo pipefail
here=$(dirname "$0")
source "$here/lib.sh"
program=$1
source_dir=$2

csv=$(mktemp "${TMPDIR:-/tmp}/coilfreq-examples.XXXXXX")
trap 'rm -f "$csv"' EXIT
failed=0
for example in typical small medium large; do
    read -r _ reference reference_se _ _ _ < <(grep "^$example " "$here/examples_reference.txt")
    converge_csv "$program" "$source_dir/examples/$example" "$csv"
    c=$(csv_value "$csv" converged capacitance_F)
    bar=$(csv_value "$csv" converged capacitance_error_F)
    check_within "$example: converged C (F) against the dense reference" "$c" "$reference" 0.005 || failed=1
    awk -v c="$c" -v bar="$bar" -v r="$reference" -v rse="$reference_se" 'BEGIN {
        off = c > r ? c - r : r - c; allowed = bar + 2 * rse;
        printf "  off by %.4f pF, error bar %.4f pF (+ the reference'"'"'s 2 s.e. %.4f pF)\n", off * 1e12, bar * 1e12, 2 * rse * 1e12;
        exit off <= allowed ? 0 : 1 }' || {
        echo "  the reference lies outside the error bar"
        failed=1
    }
done
exit $failed
