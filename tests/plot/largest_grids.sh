#!/usr/bin/env bash
# The largest grids coilfreq lays out, the tallest (2 columns by 10,000,001 rows) and the widest (6,180,341
# columns by 2 rows), as output files made here: coilfreq-plot must draw them in a small picture without
# holding the field. Outside a sanitizer build its address space is capped below the field's storage
# (a float and an int per point, 80 MB and more), which it could not run in if it held the grid.
set -euo pipefail
plot=$1
sanitized=${2:-OFF}
work=$(mktemp -d "${TMPDIR:-/tmp}/coilfreq-plot-large.XXXXXX")
trap 'rm -rf "$work"' EXIT

heading() {  # columns rows
    printf 'Mon Dec 22 14:00:00 2025\n\n\nroom data:\n  radius = 1.000 m\n  height = 1.000 m\n'
    printf '  step size = 100.0 nm\n\n  discrete radius = %d\n  discrete height = %d\n' "$1" "$2"
}
voltage_heading() {
    printf '\n\n\nvoltage matrix:\n   **=100.000000\n   >>= unexpectedly large number (error?)\n'
    printf '   <<= unexpectedly small number (error?)\n'
}

# yes ends on a broken pipe when head has enough.
set +o pipefail

# Tallest: the axis free at 0.45 of the terminal's potential, the wall held at ground, floor and ceiling
# held; lines at 0.1 to 0.4 run straight up between the axis and the wall.
rows=10000001
{
    heading 2 $rows
    printf '\n\n\nborder matrix:\n11\n'
    yes 01 | head -n $((rows - 2))
    printf '11\n'
    voltage_heading
    printf '  0  0\n'
    yes ' 45  0' | head -n $((rows - 2))
    printf '  0  0\n\n\n'
} >"$work/tall.txt"

# Widest: floor and ceiling rows, every point held at ground.
columns=6180341
{
    heading $columns 2
    printf '\n\n\nborder matrix:\n'
    for row in 1 2; do head -c $columns /dev/zero | tr '\0' '1'; printf '\n'; done
    voltage_heading
    for row in 1 2; do yes '  0' | head -n $columns | tr -d '\n'; printf '\n'; done
    printf '\n\n'
} >"$work/wide.txt"

set -o pipefail

for name in tall wide; do
    if [ "$sanitized" = ON ]; then
        "$plot" "$work/$name.txt" "$work/$name.svg"
    else
        (ulimit -v 65536 && "$plot" "$work/$name.txt" "$work/$name.svg")
    fi
    size=$(wc -c <"$work/$name.svg")
    echo "$name: $(wc -c <"$work/$name.txt") bytes of reports, $size bytes of picture"
    [ "$size" -lt 2000000 ] || { echo "$name.svg is too large"; exit 1; }
done
grep -qF 'data-level="0.4"' "$work/tall.svg" || { echo "tall.svg has no line at 0.4"; exit 1; }
if grep -qF 'data-level="0.5"' "$work/tall.svg"; then echo "tall.svg has a line at 0.5"; exit 1; fi
grep -qF 'class="ground"' "$work/wide.svg" || { echo "wide.svg has no electrodes"; exit 1; }
