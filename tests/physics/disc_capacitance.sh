#!/usr/bin/env bash
# Physics check: a thin conducting disc (a terminal drawn as one LINEH row) inside the grounded room,
# against Weber's 8 eps0 R with the room's correction, after Richardson extrapolation to zero step.
#
# Source: an isolated conducting disc of radius R and no thickness has C0 = 8 eps0 R (Weber 1873; the flat
# limit of the conducting ellipsoid, Landau and Lifshitz, Electrodynamics of Continuous Media, sec. 4):
# 7.0834 pF for R = 10 cm. In a grounded enclosure the first reflection of the disc's charge adds the
# potential h q / eps0, h the regular part of the enclosure's Green function at the centre, so
#   1/C = 1/C0 + h/eps0,   C = 8 eps0 R / (1 - 2R / (pi b)),   b = -1/(4 pi h).
# The room here is the sphere check's cylinder (radius a = 5 R, height 2a, disc at the centre), with the same
# effective radius b = 1.0861459 a = 0.5430730 m (see sphere_capacitance.sh): C = 8.0240 pF, 13.3% above C0.
# The formula's error is of order (R/b)^2 times the 13% correction, since the disc's charge is not at its
# centre (<rho^2> = 2R^2/3): the exact discrete answers extrapolated to zero step come to 8.0262 pF (+0.03%).
#
# A grid sees a thin disc's edge about 0.4 steps farther out than its last point (exact discrete solve of
# tools/exact_capacitance: +4.1%, +2.0%, +1.0%, +0.5% at 10, 20, 40, 80 steps per radius), a first-order
# error, so the check runs 10 and 20 steps per radius and extrapolates: C = 2 C(s/2) - C(s).
#
# Tolerance 0.3%: what the extrapolation leaves (second order, -0.03%), the formula's error (+0.03%) and the
# relaxation's shortfall at max_residual 3e-8 (0.01%, tripled by the extrapolation) add up to about 0.1%.
# The run gives 8.0222 pF (-0.02%). Either grid alone misses by 2% to 4%, and no correction by 13%.
set -euo pipefail
here=$(dirname "$0")
source "$here/lib.sh"
program=$1

coarse=$(capacitance_pf "$program" "$here/disc" 5140)   # 51 x 101, step 1 cm: 10 steps per radius
fine=$(capacitance_pf "$program" "$here/disc" 20250)    # 101 x 201, step 5 mm: 20 steps per radius
echo "disc: $coarse pF at 10 steps per radius, $fine pF at 20"
extrapolated=$(awk -v c="$coarse" -v f="$fine" 'BEGIN { printf "%.10g", 2 * f - c }')
reference=$(awk -v e="$epsilon0" -v pi="$pi" 'BEGIN {
    R = 0.1; b = 1.0861459322 * 0.5; printf "%.10g", 8 * e * R / (1 - 2 * R / (pi * b)) * 1e12 }')
check_within "disc, extrapolated to zero step" "$extrapolated" "$reference" 0.003 pF
