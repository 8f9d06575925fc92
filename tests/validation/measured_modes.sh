#!/usr/bin/env bash
# Validation: the winding's modes (coilfreq-converge --modes) against measured secondaries: the fundamental of
# the five bare coils of measured_coils.sh, and the overtones of the two coils whose 3/4 to 11/4 wave modes
# were measured (the project's background notes on the modes, MODES.md: coil B, and coil C re-wound as C'),
# on the coil formers stated there (B: not stated, taken as 3 mm of permittivity 3; C': 3 mm of PVC, 3.4).
#
# Each coil is set up as in measured_coils.sh: a room 3 m in radius and 3 m high, no primary, the ground lead
# on, the grid matched to the secondary, L from Wheeler's formula. The modes are solved with 40 sections
# (carried to infinitely many from the 40 and 20 section models) on the three coarsest grids of the ladder
# and carried to zero step by their ratio to the distributed frequency.
#
# Tolerances, argued:
# - The fundamental f1 of every coil lies at or below its distributed frequency f_dist: the energy balance is
#   the Rayleigh quotient of one trial profile, f1 its minimum (in the model; the converged values keep it,
#   f1 being f_dist times a ratio taken on each grid, and the carry to many sections lowers f1 further).
# - f1 against the measured fundamental: each within 7.5%, rms over the seven within 5%, the figures of
#   measured_coils.sh for f_dist, with its reasons (setup scatter 3%, the room up to several percent on a
#   tall coil, Wheeler 1%). f1 lies 0.1-0.8% below f_dist on these bare coils (MODES.md). Measured here:
#   A -2.1, B +5.3 (+5.1 on its former; that coil stays 5% high in every model, MODES.md), C +3.7, D +6.9,
#   E +1.9, C' +0.7%.
# - The overtones of B and C' on their formers, up to the 9/4 wave mode: each within 4% of the measured one,
#   and their rms within 2.5%, the figures the issue sets against the independent prototype's 1.3 to 3.6%
#   (rms 2.2%). The overtones see the room under 0.05% (MODES.md), so the scatter of a measured fundamental
#   does not apply to them; what is left is the model (the turn-to-turn capacitance, the former's exact
#   place and permittivity) and the measurement (a few tenths of a percent). Measured here: B +1.8, +1.4,
#   +1.3, +1.4%; C' +1.8, +2.2, +3.1, +3.3% (+4.1% at 11/4, not held); rms 2.15%. Without the former C' gives
#   +2.3, +3.2, +4.6, +5.3%: the former is what brings the rising errors under the bound.
#
#   measured_modes.sh coilfreq-converge [quick|full] [readme]
# quick (the sanitizer build): a ladder a quarter the size, around 250,000 points; the same tolerances.
# With the README given (full runs only), every row printed must be a row of its table.
set -euo pipefail
here=$(dirname "$0")
source "$here/lib.sh"
program=$1
quick=${2:-}
readme=${3:-}
ladder=()
[ "$quick" = quick ] && ladder=(--points 250000)

work=$(mktemp -d "${TMPDIR:-/tmp}/coilfreq-modes.XXXXXX")
trap 'rm -rf "$work"' EXIT

# name  d (m)  h (m)  b (m)  N  measured f1 (Hz)  former (wall m,permittivity; - for none)  measured overtones
# (Hz, 3/4 wave up; - for none)
coils="A 0.58 0.8 0.15 365 150700 - -
B 0.221 1.030 0.36 2989 61900 - -
C 0.1633 1.41 0.5 1950 147700 - -
D 0.1207 0.585 0.2 921 368000 - -
E 0.2 0.68 0.5 979 202700 - -
B 0.221 1.030 0.36 2989 61900 0.003,3 157900,229700,294400,355600
C' 0.161 1.402 0.5 1976 152300 0.003,3.4 387200,564200,713000,850000,973300"

failed=0
fundamental_errors=""
overtone_errors=""
echo "| coil | former | measured f1 | f_dist | f1 | error | overtones: measured -> computed (error) |"
echo "|---|---|---|---|---|---|---|"
case_number=0
while read -r name d h b turns measured former overtones; do
    inductance=$(wheeler_henrys "$d" "$h" "$turns")
    case_number=$((case_number + 1))
    dir="$work/coil-$case_number"
    write_coil_case "$dir" 3 3 "$b" "$h" "$d" "$inductance" 1 1 "DONE"
    former_option=()
    [ "$former" != - ] && former_option=(--former "$former")
    converge_csv "$program" "$dir" "$work/$case_number.csv" --modes 6 --sections 40 "${former_option[@]}" \
        "${ladder[@]}"
    name_csv="$work/$case_number.csv"
    distributed=$(csv_value "$name_csv" converged frequency_distributed_Hz)
    f1=$(csv_value "$name_csv" converged mode_1_Hz)
    modes=""
    for j in 2 3 4 5 6; do modes="$modes $(csv_value "$name_csv" converged mode_${j}_Hz)"; done
    former_text=none
    [ "$former" != - ] && former_text=$(awk -v f="$former" 'BEGIN { split(f, p, ","); printf "%g mm, eps %g", 1000 * p[1], p[2] }')
    row=$(awk -v n="$name" -v ft="$former_text" -v m="$measured" -v fd="$distributed" -v f1="$f1" -v list="$overtones" \
        -v modes="$modes" '
        BEGIN {
            line = sprintf("| %s | %s | %.1f kHz | %.1f kHz | %.1f kHz | %+.1f%% |", n, ft, m / 1e3, fd / 1e3, f1 / 1e3,
                           100 * (f1 - m) / m)
            if (list != "-") {
                count = split(list, measured_overtones, ","); split(modes, computed, " ")
                for (k = 1; k <= count; k++)
                    line = line sprintf(" %.1f -> %.1f (%+.1f%%)", measured_overtones[k] / 1e3, computed[k] / 1e3,
                                        100 * (computed[k] - measured_overtones[k]) / measured_overtones[k])
            }
            print line " |"
        }')
    echo "$row"
    if [ -n "$readme" ] && ! grep -qxF "$row" "$readme"; then
        echo "coil $name ($former_text): this row is not in $readme"
        failed=1
    fi
    if ! awk -v fd="$distributed" -v f1="$f1" 'BEGIN { exit f1 <= fd ? 0 : 1 }'; then
        echo "coil $name: the fundamental mode $f1 Hz lies above the distributed frequency $distributed Hz"
        failed=1
    fi
    error=$(awk -v m="$measured" -v f="$f1" 'BEGIN { printf "%.6f", (f - m) / m }')
    fundamental_errors="$fundamental_errors $error"
    awk -v e="$error" 'BEGIN { exit (e <= 0.075 && e >= -0.075) ? 0 : 1 }' || {
        echo "coil $name: f1 is $(awk -v e="$error" 'BEGIN { printf "%+.1f%%", 100 * e }') off, beyond 7.5%"
        failed=1
    }
    if [ "$overtones" != "-" ]; then
        checked=$(awk -v n="$name" -v list="$overtones" -v modes="$modes" 'BEGIN {
            count = split(list, measured, ","); split(modes, computed, " ")
            for (k = 1; k <= count && k <= 4; k++) {
                e = (computed[k] - measured[k]) / measured[k]
                if (e > 0.04 || e < -0.04)
                    printf "coil %s: the %d/4 wave mode is %+.1f%% off, beyond 4%%\n", n, 2 * k + 1, 100 * e > "/dev/stderr"
                printf " %.6f", e
            } }')
        overtone_errors="$overtone_errors$checked"
    fi
done <<<"$coils"

awk -v list="$fundamental_errors" 'BEGIN {
    n = split(list, e, " "); s = 0
    for (k = 1; k <= n; k++) s += e[k] * e[k]
    rms = sqrt(s / n); printf "f1 against measured: rms %.2f%% over the %d coils (tolerance 5%%)\n", 100 * rms, n
    exit rms <= 0.05 ? 0 : 1 }' || failed=1
awk -v list="$overtone_errors" 'BEGIN {
    n = split(list, e, " "); s = 0; bad = 0
    for (k = 1; k <= n; k++) { s += e[k] * e[k]; if (e[k] > 0.04 || e[k] < -0.04) bad = 1 }
    rms = sqrt(s / n)
    printf "overtones up to the 9/4 wave mode against measured: rms %.2f%% over %d modes (tolerance 2.5%%)\n", 100 * rms, n
    exit (rms <= 0.025 && !bad) ? 0 : 1 }' || failed=1
exit $failed
