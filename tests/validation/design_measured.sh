#!/usr/bin/env bash
# Validation of coilfreq-design: the frequency to tune to (the winding's fundamental mode) of the five measured
# bare secondaries A-E of the project's background notes (CONVERGE.md, section 3), written as description files
# (measured/A.toml ...: the turns, the winding length, the wire centres' diameter, the base; the room the notes
# assume, 3 m by 3 m; no primary, no top load, the ground lead; the inductance the program's own current sheet,
# no wire given).
#
# Tolerance: each within 7.5% of its measured f, and within 1.5 points of the background table's f_dist error
# (-1.5, +5.5, +3.6, +6.9, +2.1%: exact solves at 640,000 points, L by Wheeler); the rms over the five within
# 5%. The 7.5% and 5% are the setup's, argued in measured_coils.sh (a coil measured twice scattered by 3%, the
# assumed room about 1%, the former's dielectric left out). Against the table the differences are the
# fundamental lying below the distributed frequency (the sine profile's energy balance bounds it from above:
# 0.1 to 0.8% on bare coils), the grid (converged here, 0.1 to 0.3% above one size), the current sheet's L
# against Wheeler's (0.3% at most, 0.15% in f) and the design grid's layout; measured: 0.7 points at most
# (A -2.05, B +4.82, C +3.76, D +6.74, E +1.52%, the default ladder). The lumped formula, 7.7 to 13% low on
# each, fails both bounds. The fundamental must also lie at or below the distributed frequency of the same
# answer (the Rayleigh bound, carried through the same ratio to zero step).
#
#   design_measured.sh coilfreq-design [quick]
# quick (the sanitizer build): a ladder up to 1,000,000 points; the same tolerances.
set -euo pipefail
here=$(dirname "$0")
source "$here/lib.sh"
program=$1
ladder=()
[ "${2:-}" = quick ] && ladder=(--points 1000000)

work=$(mktemp -d "${TMPDIR:-/tmp}/coilfreq-design-measured.XXXXXX")
trap 'rm -rf "$work"' EXIT

# name  measured f (Hz)  the table's f_dist error (%)
coils="A 150700 -1.5
B 61900 5.5
C 147700 3.6
D 368000 6.9
E 202700 2.1"

failed=0
errors=""
while read -r name measured table; do
    design_json "$program" "$here/measured/$name.toml" "$work/$name.json" "${ladder[@]}"
    tune=$(json_value "$work/$name.json" tune_frequency_Hz)
    bar=$(json_value "$work/$name.json" tune_frequency_error_Hz)
    distributed=$(json_value "$work/$name.json" distributed_frequency_Hz)
    error=$(awk -v f="$tune" -v m="$measured" 'BEGIN { printf "%.6f", 100 * (f - m) / m }')
    errors="$errors $error"
    if ! awk -v n="$name" -v f="$tune" -v b="$bar" -v m="$measured" -v e="$error" -v t="$table" \
        -v d="$distributed" 'BEGIN {
        ok = e <= 7.5 && e >= -7.5 && e - t <= 1.5 && t - e <= 1.5 && f <= d
        printf "%s: tune to %.1f +- %.1f kHz (distributed %.1f kHz), measured %.1f kHz: %+.2f%% (the table %+.1f%%) %s\n",
               n, f / 1e3, b / 1e3, d / 1e3, m / 1e3, e, t, ok ? "ok" : "OUT OF BOUNDS"
        exit ok ? 0 : 1 }'; then
        failed=1
    fi
done <<<"$coils"
awk -v list="$errors" 'BEGIN {
    n = split(list, e, " "); for (k = 1; k <= n; k++) s += e[k] * e[k]
    rms = sqrt(s / n); printf "rms %.2f%% (at most 5%%)\n", rms; exit rms <= 5 ? 0 : 1 }' || failed=1
exit $failed
