#!/usr/bin/env bash
# Validation of coilfreq-design: a sphere alone in a large room against its capacitance, 4 pi eps0 R for a
# sphere far from every wall, here with the grounded room's share taken into account:
#   C = 4 pi eps0 R b / (b - R),  b = 1.0861459 a the room's effective radius (tests/physics/sphere_capacitance.sh
# derives it), for R = 10 cm at the centre of a room of radius a = 1 m and height 2 m: 12.2548 pF, 10.1% above
# the isolated sphere's 11.1265 pF (R / b = 9.2%).
#
# A description needs a winding: a stub 4 mm across and 4 mm long right under the sphere, no ground lead. Its
# charge alone is 0.18 pF (C self), so C total is the sphere's with the stub's field folded in; in a room of
# 0.5 m the same stub left C total 0.07% from the formula there.
#
# Tolerance 0.5%: the formula is good to (R / b)^6, 6e-7; the staircase sphere's own error is below 0.1% beyond
# 40 steps per radius and the default ladder here runs from 35 to 140; what is left is the stub and the
# ladder's fit, whose bar (0.6%, the stub under-resolved on the coarse sizes) the check prints. Measured: -0.12%
# at 4,000,000 points, -0.10% at 1,000,000. A charge summed over the wrong conductors (the winding's left in
# with the room's, or the room's left out) is off by the stub's 1.5% or by all of C.
#
#   design_sphere.sh coilfreq-design [quick]
# quick (the sanitizer build): a ladder up to 1,000,000 points; the same tolerance.
set -euo pipefail
here=$(dirname "$0")
source "$here/lib.sh"
program=$1
points=4000000
[ "${2:-}" = quick ] && points=1000000

work=$(mktemp -d "${TMPDIR:-/tmp}/coilfreq-design-sphere.XXXXXX")
trap 'rm -rf "$work"' EXIT
cat >"$work/sphere.toml" <<'TOML'
unit = "m"
[secondary]
diameter = "4mm"
length = "4mm"
turns = 4
base = 0.896
[[topload]]
shape = "sphere"
diameter = 0.2
gap = 0
[room]
wall = 1
ceiling = 2
ground_lead = false
TOML
design_json "$program" "$work/sphere.toml" "$work/sphere.json" --points "$points"
c=$(json_value "$work/sphere.json" capacitance_total_F)
bar=$(json_value "$work/sphere.json" capacitance_total_error_F)
read -r isolated reference < <(awk -v e="$epsilon0" -v pi="$pi" 'BEGIN {
    R = 0.1; b = 1.0861459322 * 1.0; printf "%.10g %.10g\n", 4 * pi * e * R, 4 * pi * e * R * b / (b - R) }')
awk -v c="$c" -v bar="$bar" -v i="$isolated" 'BEGIN {
    printf "C total = %.4f pF +- %.4f pF (%.2f%%); the isolated sphere 4 pi eps0 R = %.4f pF\n",
           c * 1e12, bar * 1e12, 100 * bar / c, i * 1e12 }'
check_within "sphere in a room 10 radii wide, C total (F)" "$c" "$reference" 0.005
