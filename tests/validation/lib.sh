#!/usr/bin/env bash
# Shared steps of the validation checks: one coilfreq-converge run on a case directory (in a scratch copy, CSV
# results), and a column of its converged row or of its finest size.
# Sourced by the check scripts.

# The closed forms' constants (eps0, pi) and check_within.
. "$(dirname "${BASH_SOURCE[0]}")/../tolerance.sh"
readonly mu0=1.25663706212e-6

# Runs `program` on `case_dir` with the remaining arguments and --format csv; the CSV goes to `csv_file`.
# On a failed run prints its standard error and returns 1.
converge_csv() {  # program case-dir csv-file [arguments...]
    local program=$1 case_dir=$2 csv_file=$3
    shift 3
    local work
    work=$(mktemp -d "${TMPDIR:-/tmp}/coilfreq-validation.XXXXXX")
    cp "$case_dir"/* "$work/"
    if ! (cd "$work" && "$program" --format csv "$@" >"$csv_file" 2>"$work/stderr.txt" </dev/null); then
        cat "$work/stderr.txt" >&2
        rm -rf "$work"
        return 1
    fi
    rm -rf "$work"
}

# The value of column `name` in the converged row (kind "converged") or the finest size (kind "finest").
csv_value() {  # csv-file converged|finest column-name
    awk -F, -v kind="$2" -v name="$3" '
        NR == 1 { for (k = 1; k <= NF; k++) if ($k == name) column = k; next }
        kind == "converged" && $1 == "converged" { value = $column }
        kind == "finest" && $1 == "size" { value = $column }
        END { if (column == 0 || value == "") exit 1; printf "%.12g\n", value }' "$1"
}

# Writes a case directory of a bare or top-loaded secondary in a cylindrical room without primary: the
# primary is the single point on the floor at the axis (held at ground already). match-grid and
# ground-lead are the option file's 0/1 values.
write_coil_case() {  # dir room-radius-m ceiling-m base-m length-m diameter-m inductance-H match-grid ground-lead terminal-text
    local dir=$1
    mkdir -p "$dir"
    local top
    top=$(awk -v b="$4" -v h="$5" 'BEGIN { printf "%.6f", b + h }')
    printf 'options.txt\nroom.txt\n0m\nprimary.txt\n%sm\nsecondary.txt\n%sm\nterminal.txt\nout.txt\n-\n' "$4" "$top" \
        >"$dir/fr_prof.txt"
    printf '1000000\n%s\n%s\n1e-7\n100\n0\n0\n0\n0\n0\n4\n4\n' "$8" "$9" >"$dir/options.txt"
    printf '%sm\n%sm\n' "$2" "$3" >"$dir/room.txt"
    printf '0m\n0m\n0m\n' >"$dir/primary.txt"
    printf '%sm\n%sm\n%s\n' "$5" "$6" "$7" >"$dir/secondary.txt"
    printf '%s\n' "${10}" >"$dir/terminal.txt"
}

# Wheeler's current-sheet inductance of N turns, radius r, winding length h: mu0 pi r^2 N^2 / (h + 0.9 r).
wheeler_henrys() {  # diameter-m length-m turns
    awk -v mu0="$mu0" -v pi="$pi" -v d="$1" -v h="$2" -v n="$3" 'BEGIN {
        r = d / 2; printf "%.9g", mu0 * pi * r * r * n * n / (h + 0.9 * r) }'
}

# Runs coilfreq-design on `description` with the remaining arguments and --format json; the JSON goes to
# `json_file`. On a failed run prints its standard error and returns 1.
design_json() {  # program description json-file [arguments...]
    local program=$1 description=$2 json_file=$3
    shift 3
    local errors
    errors=$(mktemp "${TMPDIR:-/tmp}/coilfreq-design-validation.XXXXXX")
    if ! "$program" --format json "$@" "$description" >"$json_file" 2>"$errors" </dev/null; then
        cat "$errors" >&2
        rm -f "$errors"
        return 1
    fi
    rm -f "$errors"
}

# A number at the top level of coilfreq-design's JSON (its top-level keys stand two blanks in, one a line).
json_value() {  # json-file key
    sed -n "s/^  \"$2\": \\([-+0-9.eE]*\\),\\{0,1\\}\$/\\1/p" "$1" | head -n 1 | grep . || { echo "no $2 in $1" >&2; return 1; }
}
