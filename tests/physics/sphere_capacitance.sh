#!/usr/bin/env bash
# Physics check: a conducting sphere inside the grounded room, against the concentric-shell formula.
#
# Source: a sphere of radius R inside a grounded concentric spherical shell of radius b has
#   C = 4 pi eps0 R b / (b - R)
# (the spherical capacitor, e.g. Griffiths, Introduction to Electrodynamics, sec. 2.5.4); b -> infinity
# gives the isolated sphere's 4 pi eps0 R (11.1265 pF for R = 10 cm).
#
# Its limits here: the room is a cylinder (radius a = 5 R, height 2a, the sphere at its centre), not a
# sphere. Capacitance falls as a grounded enclosure grows, so the inscribed (b = a) and the circumscribed
# (b = a sqrt 2) spheres bound C: 12.96 pF <= C <= 13.91 pF. Inside those bounds the formula still holds
# with b the enclosure's effective radius b = -1 / (4 pi h), h the regular part of the room's Dirichlet
# Green function at the centre (G - 1/(4 pi |x - x0|) as x -> x0): Thomson's theorem with a uniform trial
# charge, and the mean-value property of the harmonic h over the sphere, make 4 pi eps0 R b / (b - R) a
# lower bound on C whose error is of order (R/b)^6, here about 1e-4. For the cylinder, images in floor and
# ceiling give the slab's share and a sine series in height with modified Bessel functions the wall's
# (Jackson, Classical Electrodynamics, sec. 3.11):
#   H / b = 2 ln 2 + 4 sum over odd k of K0(k pi a / H) / I0(k pi a / H)
#         = 1.386294 + 0.454117 + 0.000960 + 0.000002 = 1.841373,   b = 1.0861459 a = 0.5430730 m,
# so C = 13.6377 pF, 22.6% above the isolated sphere.
#
# Tolerance 0.3%: the staircase sphere of 20 steps per radius is 0.16% above this limit on its own grid
# (exact discrete solve of tools/exact_capacitance: +0.76%, +0.16%, +0.085%, +0.03% at 10, 20, 40, 80 steps
# per radius, not monotone since the staircase meets the circle differently at each step); the relaxation
# stops 0.01% below the exact discrete answer at max_residual 3e-8; the formula is good to 0.01%. The run
# gives 13.6577 pF (+0.15%), so the tolerance is twice what is known to be there. A wall strip weighed at
# 2 (n - 1) instead of 2 (n - 1.5) already shows (+0.51%); without the room's correction C is 23% off.
set -euo pipefail
here=$(dirname "$0")
source "$here/lib.sh"
program=$1

c=$(capacitance_pf "$program" "$here/sphere")
reference=$(awk -v e="$epsilon0" -v pi="$pi" 'BEGIN {
    R = 0.1; b = 1.0861459322 * 0.5; printf "%.10g", 4 * pi * e * R * b / (b - R) * 1e12 }')
check_within "sphere, 20 steps per radius" "$c" "$reference" 0.003 pF
