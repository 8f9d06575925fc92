#!/usr/bin/env bash
# Validation of coilfreq-design: the parts of C add up. C self (the coil without its top loads) and C top (in
# place: the difference, fitted size by size) make C total; the primary's part lies inside C total; and C as
# coilfreq counts it (the room's charge alone) is C total less the charges on the primary and the ground lead,
# so it lies below C total by at least the primary's part.
#
# Tolerances: C self + C top = C total to 1e-9 of C total (the fit to zero step is linear in the values, so the
# fit of the differences is the difference of the fits: only rounding is left); every other relation exact.
# Run on the garage coil and the small example, the default ladder or (quick) one up to 1,000,000 points.
#
#   design_parts.sh coilfreq-design source-dir [quick]
set -euo pipefail
here=$(dirname "$0")
source "$here/lib.sh"
program=$1
source_dir=$2
ladder=()
[ "${3:-}" = quick ] && ladder=(--points 1000000)

work=$(mktemp -d "${TMPDIR:-/tmp}/coilfreq-design-parts.XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0
for example in garage small; do
    json="$work/$example.json"
    design_json "$program" "$source_dir/examples/$example/coil.toml" "$json" "${ladder[@]}"
    total=$(json_value "$json" capacitance_total_F)
    self=$(json_value "$json" capacitance_self_F)
    top=$(json_value "$json" capacitance_top_F)
    primary=$(json_value "$json" capacitance_primary_F)
    room=$(json_value "$json" capacitance_room_F)
    sum=$(awk -v s="$self" -v t="$top" 'BEGIN { printf "%.17g", s + t }')
    check_within "$example: C self + C top against C total (F)" "$sum" "$total" 1e-9 || failed=1
    if ! awk -v total="$total" -v self="$self" -v top="$top" -v primary="$primary" -v room="$room" 'BEGIN {
        ok = self > 0 && top > 0 && primary > 0 && primary < total && room < total && room <= total - primary
        printf "C total %.4f pF, C self %.4f pF, C top %.4f pF, on the primary %.4f pF, C room %.4f pF: %s\n",
               total * 1e12, self * 1e12, top * 1e12, primary * 1e12, room * 1e12, ok ? "ordered" : "NOT ordered"
        exit ok ? 0 : 1 }'; then
        failed=1
    fi
done
exit $failed
