#!/usr/bin/env bash
# Physics check: a sphere far from every grounded surface against the isolated sphere's C = 4 pi eps0 R
# (11.1265 pF for R = 10 cm; e.g. Griffiths, Introduction to Electrodynamics, sec. 2.5.4).
#
# The sphere sits 20 radii from floor, ceiling and wall, on a 5 cm secondary 1 cm across, drawn at
# 10 steps per radius. The enclosing ground raises C by about R/b (the concentric-shell factor
# b / (b - R), some 5% at b = 20 R), the staircase outline and the short secondary add a little, and the
# residual test takes a little away: the result must lie within 10% of 4 pi eps0 R. (The sphere check
# beside it measures the same physics to 0.3% against the room's exact correction.)
set -euo pipefail
here=$(dirname "$0")
source "$here/lib.sh"
program=$1

c=$(capacitance_pf "$program" "$here/sphere_far")
reference=$(awk -v e="$epsilon0" -v pi="$pi" 'BEGIN { printf "%.10g", 4 * pi * e * 0.1 * 1e12 }')
check_within "sphere 20 radii from the walls" "$c" "$reference" 0.10 pF
