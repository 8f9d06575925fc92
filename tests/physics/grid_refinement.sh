#!/usr/bin/env bash
# Physics check: grid refinement. The same coil at steps of 5 cm, 2.5 cm and 1.25 cm (21 x 31, 41 x 61 and
# 81 x 121 points: N, 4N, 16N, doubling along each axis); every dimension is a multiple of 5 cm, so the
# three grids draw the same electrodes. A consistent discretisation converges, so each halving of the step
# must move C less than the one before, and in the same direction.
#
# Source: the five-point form of Laplace's equation is second-order accurate, so for a fixed geometry
# the change in C falls by about 4 per halving once the step resolves the field (Richardson; e.g. LeVeque,
# Finite Difference Methods for Ordinary and Partial Differential Equations, ch. 3); the corners of the
# terminal and the primary slow that at coarse steps. The exact discrete answers (tools/exact_capacitance)
# are 23.993, 23.725, 23.644, 23.624, 23.623 pF at 5 cm ... 3.125 mm: changes fall by 0.30, 0.24, 0.07.
#
# Tolerance: the second change must be below half the first. Half is what a first-order error gives, as
# from a misplaced boundary or a wrong ring weight; this geometry measures 0.30 (the run: -0.268 pF, then
# -0.082 pF). Every level is relaxed to max_residual 3e-8, which leaves C at most 0.005% (0.001 pF) below
# the exact discrete answer, about 1% of the smallest change.
set -euo pipefail
here=$(dirname "$0")
source "$here/lib.sh"
program=$1

c0=$(capacitance_pf "$program" "$here/refinement" 640)
c1=$(capacitance_pf "$program" "$here/refinement" 2490)
c2=$(capacitance_pf "$program" "$here/refinement" 9790)
awk -v c0="$c0" -v c1="$c1" -v c2="$c2" 'BEGIN {
    first = c1 - c0; second = c2 - c1; ratio = second / first;
    printf "refinement: C = %.6f, %.6f, %.6f pF; changes %+.6f, %+.6f pF; ratio %.3f (must be in 0 .. 0.5)\n",
           c0, c1, c2, first, second, ratio;
    exit (first != 0 && ratio > 0 && ratio < 0.5) ? 0 : 1 }'
