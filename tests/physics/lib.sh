#!/usr/bin/env bash
# Shared steps of the physics checks: one whole run of coilfreq on a case directory, in a scratch copy whose
# option file may ask for another number of grid points, giving the lumped C in picofarads.
# Sourced by the check scripts.

# The closed forms' constants and check_within.
. "$(dirname "${BASH_SOURCE[0]}")/../tolerance.sh"

# Prints C in pF of one run of `program` on `case_dir`, with `points` grid points when given (the first
# value line of the option file). On a failed run prints its standard error and returns 1.
capacitance_pf() {  # program case-dir [points]
    local program=$1 case_dir=$2 points=${3:-}
    local work
    work=$(mktemp -d "${TMPDIR:-/tmp}/coilfreq-physics.XXXXXX")
    cp "$case_dir"/* "$work/"
    if [ -n "$points" ]; then
        awk -v value="$points" '
            /^[[:space:]]*(#|$)/ { print; next }
            { seen++; if (seen == 1) { sub(/^[[:space:]]*[^[:space:]]+/, value) } print }' \
            "$work/options.txt" >"$work/options.new"
        mv "$work/options.new" "$work/options.txt"
    fi
    if ! (cd "$work" && "$program" >stdout.txt 2>stderr.txt </dev/null); then
        cat "$work/stderr.txt" >&2
        rm -rf "$work"
        return 1
    fi
    local line
    line=$(grep '^Secondary lumped C= ' "$work/stdout.txt" || true)
    grep -h 'converge' "$work/stdout.txt" >&2 || true
    rm -rf "$work"
    # "Secondary lumped C= 13.65774507 pF": the engineering prefix tells the scale.
    awk -v line="$line" 'BEGIN {
        n = split(line, word, " ");
        if (n != 5) { print "no capacitance line: " line > "/dev/stderr"; exit 1 }
        unit = word[5]; scale = unit == "pF" ? 1 : unit == "fF" ? 1e-3 : unit == "nF" ? 1e3 : 0;
        if (scale == 0) { print "unexpected unit: " unit > "/dev/stderr"; exit 1 }
        printf "%.10g\n", word[4] * scale }'
}
