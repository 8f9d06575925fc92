#!/usr/bin/env bash
# Validation: the distributed-resonance frequency of five measured bare secondaries against the measured
# self-resonant frequency.
#
# The coils (diameter d, winding length h, base b above the floor, N turns, measured f) are the five fully
# specified ones of the project's background notes (CONVERGE.md, section 3). Each is set up the same way,
# since the rooms they were measured in are not known: a room 3 m in radius and 3 m high, no primary, the
# ground lead up the axis, the grid matched to the secondary, no terminal, and L from Wheeler's formula
# mu0 pi r^2 N^2 / (h + 0.9 r) (the coils' own L was not measured). f_dist is the converged value of the
# default ladder (eight sizes from 250,000 to 4,000,000 points).
#
# Tolerance: each within 7.5%, rms over the five within 5%. The energy balance carries no fitted constant;
# what is left is the setup: the same coil measured twice in one setup scattered by 3% (148.4 kHz, later
# 143.5 kHz), the assumed room moves f by about 1%, Wheeler's formula is good to about 1% for these shapes,
# and the coil former's dielectric, ignored here, lowers a real coil's f by a few percent. The background
# figures, single exact solves at 640,000 points, are -1.5, +5.5, +3.6, +6.9 and +2.1% (rms 4.4%); this
# program gives the same at that size to 0.1%, and its converged values lie 0.1 to 0.3% above them (the
# grid error of one size), D at +7.2% and the rms at 4.6%. Half a percent above those bounds the check still
# tells the energy balance from the lumped formula, which is 7.7 to 13% low on every one of these coils.
#
#   measured_coils.sh coilfreq-converge [quick|full] [readme]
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
[ -n "${COILFREQ_VALIDATION_POINTS:-}" ] && ladder=(--points "$COILFREQ_VALIDATION_POINTS")

work=$(mktemp -d "${TMPDIR:-/tmp}/coilfreq-measured.XXXXXX")
trap 'rm -rf "$work"' EXIT

# name  d (m)  h (m)  b (m)  N  measured f (Hz)
coils="A 0.58 0.8 0.15 365 150700
B 0.221 1.030 0.36 2989 61900
C 0.1633 1.41 0.5 1950 147700
D 0.1207 0.585 0.2 921 368000
E 0.2 0.68 0.5 979 202700"

echo "| coil | d (m) | h (m) | b (m) | N | L (Wheeler) | measured f | lumped f | error | f_dist | error |"
echo "|---|---|---|---|---|---|---|---|---|---|---|"
failed=0
errors=""
while read -r name d h b turns measured; do
    inductance=$(wheeler_henrys "$d" "$h" "$turns")
    write_coil_case "$work/$name" 3 3 "$b" "$h" "$d" "$inductance" 1 1 "DONE"
    converge_csv "$program" "$work/$name" "$work/$name.csv" "${ladder[@]}"
    lumped=$(csv_value "$work/$name.csv" converged frequency_lumped_Hz)
    distributed=$(csv_value "$work/$name.csv" converged frequency_distributed_Hz)
    line=$(awk -v n="$name" -v d="$d" -v h="$h" -v b="$b" -v t="$turns" -v l="$inductance" -v m="$measured" \
        -v fl="$lumped" -v fd="$distributed" 'BEGIN {
        el = 100 * (fl - m) / m; ed = 100 * (fd - m) / m;
        printf "| %s | %s | %s | %s | %s | %.2f mH | %.1f kHz | %.1f kHz | %+.1f%% | %.1f kHz | %+.1f%% |\n",
               n, d, h, b, t, l * 1e3, m / 1e3, fl / 1e3, el, fd / 1e3, ed }')
    echo "$line"
    if [ -n "$readme" ] && ! grep -qxF "$line" "$readme"; then
        echo "coil $name: this row is not in $readme"
        failed=1
    fi
    error=$(awk -v m="$measured" -v fd="$distributed" 'BEGIN { printf "%.6f", (fd - m) / m }')
    errors="$errors $error"
    awk -v e="$error" 'BEGIN { exit (e <= 0.075 && e >= -0.075) ? 0 : 1 }' || {
        echo "coil $name: f_dist is $(awk -v e="$error" 'BEGIN { printf "%+.1f%%", 100 * e }') off, beyond 7.5%"
        failed=1
    }
done <<<"$coils"

awk -v list="$errors" 'BEGIN {
    n = split(list, e, " "); s = 0; mean = 0;
    for (k = 1; k <= n; k++) { s += e[k] * e[k]; mean += e[k] }
    rms = sqrt(s / n); printf "f_dist against measured: mean %+.2f%%, rms %.2f%% (tolerance 5%%)\n", 100 * mean / n, 100 * rms;
    exit rms <= 0.05 ? 0 : 1 }' || failed=1
exit $failed
