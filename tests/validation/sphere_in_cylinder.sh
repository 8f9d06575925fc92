#!/usr/bin/env bash
# Validation: the converged C of a sphere at the centre of the grounded cylindrical room against the
# shell formula of the physics checks (tests/physics/sphere_capacitance.sh, which derives it):
#   C = 4 pi eps0 R b / (b - R),  b = 1.0861459 a the room's effective radius,  13.6377 pF
# for R = 10 cm in a room of radius a = 50 cm and height 1 m, the case of tests/physics/sphere.
#
# Tolerance 0.2%: the formula is a lower bound good to about 1e-4 (order (R/b)^6); the staircase sphere's
# own error falls below 0.1% beyond 40 steps per radius (+0.085% at 40, +0.03% at 80, exact discrete
# solves), and the ladder's sizes run from about 70 to 280 steps per radius, so what is left is the fit's
# error bar, which the check also prints. A coarse grid alone (20 steps per radius) is 0.16% high; a wall
# charge weighed wrongly is 0.5% off, beyond the tolerance.
#
#   sphere_in_cylinder.sh coilfreq-converge source-dir [quick]
# quick (the sanitizer build): a ladder around 250,000 points (35 to 140 steps per radius).
set -euo pipefail
here=$(dirname "$0")
source "$here/lib.sh"
program=$1
source_dir=$2
ladder=()
[ "${3:-}" = quick ] && ladder=(--points 250000)

csv=$(mktemp "${TMPDIR:-/tmp}/coilfreq-sphere.XXXXXX")
trap 'rm -f "$csv"' EXIT
converge_csv "$program" "$source_dir/tests/physics/sphere" "$csv" "${ladder[@]}"
c=$(csv_value "$csv" converged capacitance_F)
bar=$(csv_value "$csv" converged capacitance_error_F)
reference=$(awk -v e="$epsilon0" -v pi="$pi" 'BEGIN {
    R = 0.1; b = 1.0861459322 * 0.5; printf "%.10g", 4 * pi * e * R * b / (b - R) }')
awk -v c="$c" -v bar="$bar" 'BEGIN { printf "converged C = %.6f pF +- %.6f pF (%.3f%%)\n", c * 1e12, bar * 1e12, 100 * bar / c }'
check_within "sphere in the grounded cylinder, C (F)" "$c" "$reference" 0.002
