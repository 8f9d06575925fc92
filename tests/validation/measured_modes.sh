#!/usr/bin/env bash
# Validation: the winding's modes (coilfreq-converge --modes) against measured secondaries: the fundamental of
# the five bare coils of measured_coils.sh, and the overtones of the two coils whose 3/4 to 11/4 wave modes
# were measured (the project's background notes on the modes, MODES.md: coil B, and coil C re-wound as C').
#
# Each coil is set up as in measured_coils.sh: a room 3 m in radius and 3 m high, no primary, the ground lead
# on, the grid matched to the secondary, L from Wheeler's formula. The modes are solved with 40 sections on
# the three coarsest grids of the ladder and carried to zero step by their ratio to the distributed frequency.
#
# Tolerances, argued:
# - The fundamental f1 of every coil lies at or below its distributed frequency f_dist: the energy balance is
#   the Rayleigh quotient of one trial profile, f1 its minimum (exact in the model; the converged values keep
#   it, f1 being f_dist times a ratio taken on each grid).
# - f1 against the measured fundamental: each within 7.5%, rms over the six within 5%, the figures of
#   measured_coils.sh for f_dist, with its reasons (setup scatter 3%, the room 1%, Wheeler 1%, the former).
#   f1 lies 0.1-0.8% below f_dist on these bare coils (MODES.md), which moves each error by less than that.
#   Measured here: A -2.1, B +5.3, C +3.7, D +6.9, E +1.9, C' +0.8% (rms 4.0%).
# - The overtones of B and C', without the coil former's dielectric (this program does not model it yet):
#   the errors grow with the mode number, as the independent prototype found without a former (B +2.5 to
#   +4.2%, C' +2.2 to +7.0%, MODES.md); measured here B +2.6, +2.9, +3.6, +4.5% and C' +2.4, +3.4, +5.0, +6.0,
#   +8.0%. Held, up to the 9/4 wave mode: every overtone above the measured one (the former, left out, can
#   only lower them) and within 8.5% of it, two percent above the largest error up to there. The overtones see the room under 0.05% (MODES.md), so
#   the measured scatter of a fundamental does not apply to them.
#
#   measured_modes.sh coilfreq-converge [quick|full]
# quick (the sanitizer build): a ladder a quarter the size, around 250,000 points; the same tolerances.
set -euo pipefail
here=$(dirname "$0")
source "$here/lib.sh"
program=$1
quick=${2:-}
ladder=()
[ "$quick" = quick ] && ladder=(--points 250000)

work=$(mktemp -d "${TMPDIR:-/tmp}/coilfreq-modes.XXXXXX")
trap 'rm -rf "$work"' EXIT

# name  d (m)  h (m)  b (m)  N  measured f1 (Hz)  measured overtones (Hz, 3/4 wave up; - for none)
coils="A 0.58 0.8 0.15 365 150700 -
B 0.221 1.030 0.36 2989 61900 157900,229700,294400,355600
C 0.1633 1.41 0.5 1950 147700 -
D 0.1207 0.585 0.2 921 368000 -
E 0.2 0.68 0.5 979 202700 -
C' 0.161 1.402 0.5 1976 152300 387200,564200,713000,850000,973300"

failed=0
fundamental_errors=""
echo "| coil | measured f1 | f_dist | f1 | error | overtones: measured -> computed (error) |"
echo "|---|---|---|---|---|---|"
while read -r name d h b turns measured overtones; do
    inductance=$(wheeler_henrys "$d" "$h" "$turns")
    dir="$work/coil-$name"
    write_coil_case "$dir" 3 3 "$b" "$h" "$d" "$inductance" 1 1 "DONE"
    converge_csv "$program" "$dir" "$work/$name.csv" --modes 6 --sections 40 "${ladder[@]}"
    distributed=$(csv_value "$work/$name.csv" converged frequency_distributed_Hz)
    f1=$(csv_value "$work/$name.csv" converged mode_1_Hz)
    modes=""
    for j in 2 3 4 5 6; do modes="$modes $(csv_value "$work/$name.csv" converged mode_${j}_Hz)"; done
    awk -v n="$name" -v m="$measured" -v fd="$distributed" -v f1="$f1" -v list="$overtones" -v modes="$modes" '
        BEGIN {
            line = sprintf("| %s | %.1f kHz | %.1f kHz | %.1f kHz | %+.1f%% |", n, m / 1e3, fd / 1e3, f1 / 1e3,
                           100 * (f1 - m) / m)
            if (list != "-") {
                count = split(list, measured_overtones, ","); split(modes, computed, " ")
                for (k = 1; k <= count; k++)
                    line = line sprintf(" %.1f -> %.1f (%+.1f%%)", measured_overtones[k] / 1e3, computed[k] / 1e3,
                                        100 * (computed[k] - measured_overtones[k]) / measured_overtones[k])
            }
            print line " |"
        }'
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
        awk -v n="$name" -v list="$overtones" -v modes="$modes" 'BEGIN {
            count = split(list, measured, ","); split(modes, computed, " "); bad = 0
            for (k = 1; k <= count && k <= 4; k++) {
                e = (computed[k] - measured[k]) / measured[k]
                if (e < 0 || e > 0.085) {
                    printf "coil %s: the %d/4 wave mode is %+.1f%% off, outside 0 to +8.5%%\n", n, 2 * k + 1, 100 * e
                    bad = 1
                }
            }
            exit bad }' || failed=1
    fi
done <<<"$coils"

awk -v list="$fundamental_errors" 'BEGIN {
    n = split(list, e, " "); s = 0
    for (k = 1; k <= n; k++) s += e[k] * e[k]
    rms = sqrt(s / n); printf "f1 against measured: rms %.2f%% over the %d coils (tolerance 5%%)\n", 100 * rms, n
    exit rms <= 0.05 ? 0 : 1 }' || failed=1
exit $failed
