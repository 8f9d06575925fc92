#!/usr/bin/env bash
# coilfreq-converge's successful runs on a small ladder of the small example coil: the table, CSV and JSON
# have their shape; --output writes the file and nothing on standard output; no file the profile names is
# created; a ladder that does not fit in the memory given stops before solving, with its one line; the
# numbers do not depend on the number of threads, nor on whether the definitions come from
# files or from the keyboard (prompts then go to standard error, never into the results).
#
#   ladder_outputs.sh coilfreq-converge source-dir
set -u
program=$1
source=$2
ladder=(--points 20000 --sizes 4 --span 3)

work=$(mktemp -d "${TMPDIR:-/tmp}/coilfreq-converge.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$source/examples/small/"*.txt "$work/"
cd "$work" || exit 1

failed=0
fail() {
    echo "FAILED: $*"
    failed=1
}
# The CSV without its last column (the seconds, which vary from run to run).
numbers() { sed -E 's/,[^,]*$//' "$1"; }

"$program" "${ladder[@]}" >table.txt 2>table.err || fail "table run: status $?"
[ "$(wc -l <table.txt)" -eq 10 ] || fail "table: $(wc -l <table.txt) lines, not a heading, 4 rows, a blank line and 4 summary lines"
grep -Eq '^C = [0-9.]+ pF \+- [0-9.<]+ ?[0-9.]*%$' table.txt || fail "table: no 'C = ... pF +- ...%' line"
grep -Eq '^f \(lumped\) = [0-9.]+ kHz \+- ' table.txt || fail "table: no lumped frequency line"
grep -Eq '^f \(distributed\) = [0-9.]+ kHz \+- ' table.txt || fail "table: no distributed frequency line"
grep -Eq '^finest grid \([0-9]+ points\): C_es = [0-9.]+ pF, Q_b = [0-9.]+ pC, k_L = 0\.[0-9]{4}$' table.txt ||
    fail "table: no finest-grid line"
[ ! -e results.txt ] || fail "the output file the profile names was created"

"$program" "${ladder[@]}" --format csv >ladder.csv 2>/dev/null || fail "csv run: status $?"
[ "$(wc -l <ladder.csv)" -eq 6 ] || fail "csv: $(wc -l <ladder.csv) lines, not a heading, 4 sizes and 1 converged row"
awk -F, '{ if (NF != 17) { print "csv line " NR " has " NF " fields"; bad = 1 } } END { exit bad }' ladder.csv ||
    fail "csv: a line without 17 fields"
[ "$(grep -c '^size,' ladder.csv)" -eq 4 ] && [ "$(grep -c '^converged,' ladder.csv)" -eq 1 ] || fail "csv: row kinds"

"$program" "${ladder[@]}" --format json >ladder.json 2>/dev/null || fail "json run: status $?"
if command -v python3 >/dev/null 2>&1; then
    python3 - ladder.json <<'EOF' || fail "json: does not parse or lacks a field"
import json, sys
data = json.load(open(sys.argv[1]))
assert len(data["sizes"]) == 4, "sizes"
for size in data["sizes"]:
    for key in ("points", "columns", "rows", "step_m", "capacitance_F", "frequency_lumped_Hz",
                "frequency_distributed_Hz", "cg_iterations", "seconds"):
        assert isinstance(size[key], (int, float)), key
for key in ("capacitance_F", "capacitance_error_F", "frequency_lumped_Hz", "frequency_lumped_error_Hz",
            "frequency_distributed_Hz", "frequency_distributed_error_Hz"):
    assert isinstance(data["converged"][key], float) and data["converged"][key] > 0, key
assert 5e-12 < data["converged"]["capacitance_F"] < 5e-11, "capacitance"
EOF
else
    echo "python3 is not installed: the JSON is not parsed"
fi

# --output: the file holds what standard output would have, and standard output stays empty.
"$program" "${ladder[@]}" --format csv --output out.csv >out.stdout 2>/dev/null || fail "--output run: status $?"
[ ! -s out.stdout ] || fail "--output: standard output is not empty"
[ "$(numbers out.csv)" = "$(numbers ladder.csv)" ] || fail "--output: the file differs from standard output"
leftovers=$(find . -name 'out.csv.*' | wc -l)
[ "$leftovers" -eq 0 ] || fail "--output: a temporary file was left behind"

# A device is written in place, never replaced; a full one is a failed write.
"$program" "${ladder[@]}" --output /dev/null >/dev/null 2>&1 || fail "--output /dev/null: status $?"
[ -c /dev/null ] || fail "--output /dev/null replaced the device"
if [ -e /dev/full ]; then
    "$program" "${ladder[@]}" --output /dev/full >/dev/null 2>full.err
    status=$?
    [ $status -eq 3 ] || fail "--output /dev/full: status $status, not 3"
    grep -qx '   \*\*\* Results could not be written to the output file /dev/full' full.err || fail "--output /dev/full: $(cat full.err)"
fi

# A run stopped by a signal while its results are pending leaves no temporary file behind. The signal is
# sent only once the temporary exists (bounded wait: a slow or busy machine may take many seconds to get
# there), so the check cannot pass without the case it names having happened.
"$program" --points 2000000 --threads 1 --output stopped.csv >/dev/null 2>&1 &
running=$!
pending=no
for ((k = 0; k < 2000; k++)); do
    [ -n "$(find . -name 'stopped.csv.*')" ] && pending=yes && break
    kill -0 $running 2>/dev/null || break
    sleep 0.05
done
kill -TERM $running 2>/dev/null
wait $running 2>/dev/null
status=$?
if [ $pending = yes ]; then
    [ $status -eq 143 ] || fail "a run stopped by SIGTERM: status $status, not 143"
    [ -z "$(find . -name 'stopped.csv*')" ] || fail "a stopped run left $(find . -name 'stopped.csv*')"
else
    fail "the run's temporary output file never appeared (status $status)"
fi

# One thread or three: the same numbers to the last digit.
"$program" "${ladder[@]}" --format csv --threads 1 >one.csv 2>/dev/null || fail "one thread: status $?"
"$program" "${ladder[@]}" --format csv --threads 3 >three.csv 2>/dev/null || fail "three threads: status $?"
[ "$(numbers one.csv)" = "$(numbers ladder.csv)" ] || fail "one thread gives other numbers"
[ "$(numbers three.csv)" = "$(numbers ladder.csv)" ] || fail "three threads give other numbers"

# Everything from the keyboard: the profile, then every file it names as "-", in the readers' order. The
# terminal is typed once, for all four sizes.
values() { grep -v '^[[:space:]]*#' "$1" | sed -E 's/[[:space:]]+#.*$//' | tr -s ' \t' '\n\n' | sed '/^$/d'; }
{
    values fr_prof.txt | awk 'NR == 1 || NR == 2 || NR == 4 || NR == 6 || NR == 8 { print "-"; next } { print }'
    values options.txt
    values room.txt
    values primary.txt
    values secondary.txt
    values terminal.txt
} >typed.txt
"$program" "${ladder[@]}" --format csv - <typed.txt >typed.csv 2>typed.err || fail "keyboard run: status $?"
[ "$(numbers typed.csv)" = "$(numbers ladder.csv)" ] || fail "the keyboard run gives other results"
grep -q 'enter the name of the option file' typed.err || fail "the keyboard run shows no prompt on standard error"
grep -q 'terminal data' typed.err || fail "the keyboard run shows no terminal prompt"

# Only the secondary from the keyboard: the primary file is read value by value beside it, and none of its
# prompts or values may appear among the questions typed at the keyboard.
sed -E 's/^secondary\.txt/-/' fr_prof.txt >secondary_typed.txt
values secondary.txt >secondary_values.txt
"$program" "${ladder[@]}" --format csv secondary_typed.txt <secondary_values.txt >half.csv 2>half.err ||
    fail "secondary from the keyboard: status $?"
[ "$(numbers half.csv)" = "$(numbers ladder.csv)" ] || fail "the secondary from the keyboard gives other results"
grep -q 'Secondary inductance in Henrys' half.err || fail "the secondary from the keyboard: no prompt of its own"
! grep -q 'primary' half.err || fail "the secondary from the keyboard: the primary file's prompts shown: $(cat half.err)"

# The memory guard: the needed bytes are the solve's own bound, so only the line's shape is fixed here.
"$program" --points 2000 --memory 1M >memory.out 2>memory.err
status=$?
[ $status -eq 8 ] || fail "memory guard: status $status, not 8"
[ ! -s memory.out ] || fail "memory guard: standard output is not empty"
grep -Eq '^   \*\*\* The ladder does not fit in memory: the solve of its finest grid \(8094 points\) needs [0-9.]+ MB and 1\.05 MB are available \(lower --points or --span\)$' memory.err ||
    fail "memory guard: $(cat memory.err)"

[ $failed -eq 0 ] && echo "coilfreq-converge: table, CSV, JSON, --output, threads, keyboard and the memory guard as expected"
exit $failed
