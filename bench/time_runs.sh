#!/usr/bin/env bash
# Times whole runs of the example coils: every directory under examples/ is run once per grid size, in a
# scratch copy whose option file asks for that many grid points (and, when MAX_SWEEPS is set, at most
# that many sweeps). Prints one line per run: sweeps, wall and CPU seconds, peak resident memory, results.
#
#   bench/time_runs.sh [program] [points ...]
#   bench/time_runs.sh build/coilfreq 10000 100000 1000000
#   MAX_SWEEPS=200 bench/time_runs.sh build/coilfreq 10000000     # peak memory of the largest grid
#
# The first value line of an option file is the number of grid points and the fifth the sweep limit.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=$(realpath "${1:-$root/build/coilfreq}")
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(10000 100000 1000000)

# Replaces the n-th value line (not blank, not a comment) of an option file by a new value.
set_option() {  # file line-number value
    awk -v want="$2" -v value="$3" '
        /^[[:space:]]*(#|$)/ { print; next }
        { seen++; if (seen == want) { sub(/^[[:space:]]*[^[:space:]]+/, value) } print }' "$1" >"$1.new"
    mv "$1.new" "$1"
}

printf '%-10s %9s %10s %9s %8s %8s  %s\n' coil points sweeps wall_s cpu_s peak_MB results
for coil in "$root"/examples/*/; do
    [ -f "$coil/fr_prof.txt" ] || continue  # a builder's description alone is coilfreq-design's
    name=$(basename "$coil")
    for points in "${sizes[@]}"; do
        work=$(mktemp -d "${TMPDIR:-/tmp}/coilfreq-bench.XXXXXX")
        cp -R "$coil." "$work/"
        set_option "$work/options.txt" 1 "$points"
        [ -n "${MAX_SWEEPS:-}" ] && set_option "$work/options.txt" 5 "$MAX_SWEEPS"
        (cd "$work" && /usr/bin/time -v "$program" >stdout.txt 2>stderr.txt </dev/null) || true
        sweeps=$(sed -n 's/.*converged in \([0-9]*\) iterations.*/\1/p; s/.*not converge after \([0-9]*\).*/>\1/p' \
                 "$work/stdout.txt")
        wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/stderr.txt" |
               awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; print s }')
        cpu=$(awk -F': ' '/User time|System time/ { s += $2 } END { print s }' "$work/stderr.txt")
        peak=$(awk -F': ' '/Maximum resident set size/ { printf "%.1f", $2 / 1024 }' "$work/stderr.txt")
        results=$(grep -h -E '^(Secondary lumped C|Resonant frequency)=' "$work/stdout.txt" | paste -sd ' ' -)
        printf '%-10s %9s %10s %9s %8s %8s  %s\n' "$name" "$points" "${sweeps:-?}" "${wall:-?}" "${cpu:-?}" \
            "${peak:-?}" "$results"
        rm -rf "$work"
    done
done
