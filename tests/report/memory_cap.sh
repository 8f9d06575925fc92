#!/usr/bin/env bash
# The largest range report (ten million rows) and the widest voltage matrix (six million columns) under an
# address-space cap that holds the grid but not a whole report or a whole matrix row: each run ends with
# status 0, nothing on standard error, and the same output, byte for byte, as the run without a cap.
# Skipped under the sanitizers, which reserve far more address space than any cap here.
set -u
program=$1
sanitized=${2:-OFF}
if [ "$sanitized" = ON ]; then
    echo "skipped: the sanitizers reserve more address space than the cap"
    exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/coilfreq-memcap.XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0

# case name, address-space cap in KiB, options line, room line.
# The tall room gives 2 columns by 10 000 001 rows (the range report alone was 190 MB of text); the flat one
# 6 180 340 columns by 2 rows (one voltage row was 68 MB). The caps lie between what the grid needs and
# what the grid and the whole text needed together, measured on this program's release build.
run_case() {
    local name=$1 cap=$2 options=$3 room=$4
    local dir="$work/$name"
    mkdir -p "$dir"
    printf 'options.txt room.txt 0m primary.txt 0m secondary.txt 0m terminal.txt - -\n' >"$dir/fr_prof.txt"
    printf '%s\n' "$options" >"$dir/options.txt"
    printf '%s\n' "$room" >"$dir/room.txt"
    printf '0m 0m 0m\n' >"$dir/primary.txt"
    printf '0m 0m 0.02\n' >"$dir/secondary.txt"
    printf 'DONE\n' >"$dir/terminal.txt"
    local free capped
    # The CPU-time line is the one line that may differ between two runs (0.000000 or 0.001000 seconds).
    local cpu_line='/^With residual testing, iterations took .* seconds CPU time\.$/d'
    free=$(cd "$dir" && "$program" 2>"$dir/free.err" </dev/null | sed "$cpu_line" | md5sum)
    # Only the program runs under the cap: the filter holds a whole line of the text.
    capped=$(cd "$dir" && (ulimit -v "$cap" && exec "$program" 2>"$dir/capped.err" </dev/null) | sed "$cpu_line" | md5sum
        exit "${PIPESTATUS[0]}")
    local status=$?
    if [ "$status" -ne 0 ] || [ -s "$dir/capped.err" ] || [ "$free" != "$capped" ]; then
        echo "case $name: FAILED (status $status under a cap of $cap KiB)"
        echo "expected: status 0, empty standard error, output $free"
        echo "got: output $capped, standard error:"
        cat "$dir/capped.err"
        failed=1
    fi
}

run_case range-report-of-ten-million-rows 600000 '10000000 0 0 1e-4 1 0 0 0 1 0 0 0' '1mm 10000m'
run_case voltage-row-of-six-million-columns 150000 '10000000 0 0 1e-4 1 0 0 0 0 10 0 0' '10000m 1mm'
exit $failed
