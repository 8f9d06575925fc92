#!/usr/bin/env bash
# Accuracy of the residual test, measured: for every example coil and grid size, coilfreq is run at each
# max_residual and its C is compared with the grid's exact discrete C (exact_capacitance: the same grid and
# equations solved to round-off in double). Prints markdown: one table of every run, then, per size, the
# largest max_residual whose C is within 1% of the exact one, with its sweeps and CPU seconds.
#
#   tools/accuracy_table.sh [build-dir]
#   cmake -S . -B build-tools -DCOILFREQ_TOOLS=ON && cmake --build build-tools -j4 && tools/accuracy_table.sh build-tools
#
# Environment:
#   SIZES      grid points (default "10000 100000 1000000")
#   RESIDUALS  max_residual values, largest first (default "1e-5 3e-6 1e-6 5e-7 3e-7 2e-7 1e-7 5e-8 3e-8")
#   MAX_SWEEPS sweep limit of every run (default 1200000: at 1,000,000 points about ten minutes)
#   JOBS       runs at once (default 4; each run is single-threaded)
#   EXAMPLES   coil directories (default every examples/*/ with a profile)
# The CPU seconds are the program's own timing line (the sweeps alone); runs side by side share the
# machine, so with JOBS=1 they are a little lower. The whole default table takes about 40 minutes at JOBS=4.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build-tools}")
program=$build/coilfreq
exact_tool=$build/tools/exact_capacitance
[ -x "$program" ] || { echo "no $program" >&2; exit 1; }
[ -x "$exact_tool" ] || { echo "no $exact_tool (configure with -DCOILFREQ_TOOLS=ON)" >&2; exit 1; }
read -r -a sizes <<<"${SIZES:-10000 100000 1000000}"
read -r -a residuals <<<"${RESIDUALS:-1e-5 3e-6 1e-6 5e-7 3e-7 2e-7 1e-7 5e-8 3e-8}"
max_sweeps=${MAX_SWEEPS:-1200000}
jobs=${JOBS:-4}
if [ -n "${EXAMPLES:-}" ]; then
    read -r -a examples <<<"$EXAMPLES"
else
    examples=()
    for dir in "$root"/examples/*/; do [ -f "$dir/fr_prof.txt" ] && examples+=("${dir%/}"); done
fi

results=$(mktemp -d "${TMPDIR:-/tmp}/coilfreq-accuracy.XXXXXX")
trap 'rm -rf "$results"' EXIT

# Replaces the n-th value line (not blank, not a comment) of an option file by a new value.
set_option() {  # file line-number value
    awk -v want="$2" -v value="$3" '
        /^[[:space:]]*(#|$)/ { print; next }
        { seen++; if (seen == want) { sub(/^[[:space:]]*[^[:space:]]+/, value) } print }' "$1" >"$1.new"
    mv "$1.new" "$1"
}

# One job: "exact <example> <points>" or "run <example> <points> <residual>"; writes one result line.
one_job() {
    local kind=$1 example=$2 points=$3 residual=${4:-}
    local name
    name=$(basename "$example")
    if [ "$kind" = exact ]; then
        (cd "$example" && "$exact_tool" --points "$points") >"$results/$name.$points.exact" 2>&1
        return
    fi
    local work
    work=$(mktemp -d "$results/run.XXXXXX")
    cp -R "$example/." "$work/"
    set_option "$work/options.txt" 1 "$points"
    set_option "$work/options.txt" 4 "$residual"
    set_option "$work/options.txt" 5 "$max_sweeps"
    set_option "$work/options.txt" 11 10
    (cd "$work" && "$program" >stdout.txt 2>stderr.txt </dev/null) || true
    local sweeps seconds c
    sweeps=$(sed -n 's/.*converged in \([0-9]*\) iterations.*/\1/p; s/.*not converge after \([0-9]*\).*/>\1/p' \
        "$work/stdout.txt")
    seconds=$(sed -n 's/.*iterations took \([0-9.]*\) seconds.*/\1/p' "$work/stdout.txt")
    c=$(sed -n 's/^Secondary lumped C= \([0-9.]*\) \([a-zA-Z]*\)F$/\1 \2/p' "$work/stdout.txt" |
        awk '{ s = $2 == "p" ? 1 : $2 == "f" ? 1e-3 : $2 == "n" ? 1e3 : 0; printf "%.10g", $1 * s }')
    echo "$sweeps $seconds $c" >"$results/$name.$points.$residual.run"
    rm -rf "$work"
}
export -f one_job set_option
export results exact_tool program max_sweeps

{
    for example in "${examples[@]}"; do
        for points in "${sizes[@]}"; do
            echo "exact $example $points -"
            for residual in "${residuals[@]}"; do echo "run $example $points $residual"; done
        done
    done
} | xargs -P "$jobs" -L 1 bash -c 'one_job "$1" "$2" "$3" "$4"' _

echo "| coil | points (columns x rows) | max_residual | sweeps | CPU s | C (pF) | exact C (pF) | error |"
echo "|---|---|---|---:|---:|---:|---:|---:|"
summary=""
for example in "${examples[@]}"; do
    name=$(basename "$example")
    for points in "${sizes[@]}"; do
        exact_file="$results/$name.$points.exact"
        grid=$(sed -n 's/^grid: \([0-9]*\) columns x \([0-9]*\) rows.*/\1 x \2/p' "$exact_file")
        exact=$(sed -n 's/^exact C= .* F = \([0-9.]*\) pF$/\1/p' "$exact_file" | tail -1)
        best="none down to ${residuals[-1]} | | |"
        for residual in "${residuals[@]}"; do
            read -r sweeps seconds c <"$results/$name.$points.$residual.run"
            seconds=$(awk -v s="$seconds" 'BEGIN { printf "%.2f", s }')
            error=$(awk -v c="$c" -v e="$exact" 'BEGIN { printf "%+.2f%%", (c - e) / e * 100 }')
            echo "| $name | $points ($grid) | $residual | $sweeps | $seconds | $c | $exact | $error |"
            within=$(awk -v c="$c" -v e="$exact" 'BEGIN { print ((c - e) / e >= -0.01 && (c - e) / e <= 0.01) }')
            if [ "$within" = 1 ] && [ "${best#none}" != "$best" ]; then best="$residual | $sweeps | $seconds | $error"; fi
        done
        summary+="| $name | $points | $best |"$'\n'
    done
done
echo
echo "| coil | points | largest max_residual within 1% | sweeps | CPU s | error |"
echo "|---|---:|---|---:|---:|---:|"
printf '%s' "$summary"
