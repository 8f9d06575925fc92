#!/usr/bin/env bash
# Validation: the heavy-terminal limit of the energy balance. When nearly all the charge sits on a terminal
# at the top's potential, the winding carries nearly the same current from end to end (k_L -> 1) and the
# electric energy is that of the terminal (C_es -> Q_b -> C), so the distributed frequency must come back
# to the lumped one, f_dist -> f = 1/(2 pi sqrt(L C)).
#
# The case: a sphere 1 m across on a winding 10 cm long and 2 cm across, its base 50 cm above the floor of a
# room 2 m in radius and 3 m high; no ground lead (the axis below the winding is free, so every field line
# from winding and terminal ends on the room and Q_b is C itself), the grid not matched (matching a 1 cm
# radius would shrink the room differently at every size).
#
# Tolerance 1%: what is left of the winding is its own charge, negative on its lowest turns right under the
# sphere, about 1% of the sphere's; it raises k_L by about 2% and C_es over Q_b by about 1%, so f_dist lies
# about 0.5% below f (measured -0.55% at 100,000 points). A winding 5 cm across is already at -0.9%, a 20 cm
# one at -3%: the check fails as soon as the winding's charge is counted where it is not, or the current
# sheet's kernel is off by a percent.
#
#   heavy_terminal.sh coilfreq-converge [quick]
# quick (the sanitizer build): a ladder around 250,000 points.
set -euo pipefail
here=$(dirname "$0")
source "$here/lib.sh"
program=$1
ladder=()
[ "${2:-}" = quick ] && ladder=(--points 250000)

work=$(mktemp -d "${TMPDIR:-/tmp}/coilfreq-heavy.XXXXXX")
trap 'rm -rf "$work"' EXIT
write_coil_case "$work/case" 2 3 0.5 0.1 0.02 0.01 0 0 "$(printf 'ARC 100cm 0 180\nDONE')"
converge_csv "$program" "$work/case" "$work/case.csv" "${ladder[@]}"
lumped=$(csv_value "$work/case.csv" converged frequency_lumped_Hz)
distributed=$(csv_value "$work/case.csv" converged frequency_distributed_Hz)
factor=$(csv_value "$work/case.csv" finest inductance_factor)
echo "finest grid: k_L = $factor"
check_within "heavy terminal, f_dist against the lumped f (Hz)" "$distributed" "$lumped" 0.01
