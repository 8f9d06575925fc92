#!/usr/bin/env bash
# A real signal during a long relaxation: SIGINT (Ctrl-C) and SIGTERM each stop the run between two sweeps
# with "Relaxation interrupted after N iterations." and the stop line, exit status 128 + the signal's
# number, and the output file closed holding what was written before (the date line and the room report).
#
# Nothing here depends on the machine's speed: each signal is sent once the program has shown that the
# relaxation is under way, however long it took to get there.
#
#   interrupt.sh coilfreq example-dir
set -u
program=$1
example=$2
# Job control: a background job then gets SIGINT as a foreground one would (without it, bash starts
# background jobs with SIGINT ignored, which the program keeps ignoring).
set -m
work=$(mktemp -d "${TMPDIR:-/tmp}/coilfreq-interrupt.XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0
. "$(dirname "${BASH_SOURCE[0]}")/../bounded_wait.sh"
. "$(dirname "${BASH_SOURCE[0]}")/terminal_screen.sh"

# The children of a process, from /proc (field 4 of /proc/PID/stat is the parent's id): a fresh machine
# need not have pgrep. The command name in field 2 may hold blanks, so the fields are counted after it.
children_of() {  # pid
    local parent=$1 stat line ppid
    for stat in /proc/[0-9]*/stat; do
        line=$(cat "$stat" 2>/dev/null) || continue
        # After "pid (name) ": the state, then the parent's id.
        read -r _ ppid _ <<<"${line##*) }"
        [ "$ppid" = "$parent" ] && echo "${line%% *}"
    done
    return 0
}

# True once the process catches both SIGINT and SIGTERM: the program puts its handlers in place just
# before the relaxation's first sweep and nowhere else. SigCgt in /proc/PID/status is the mask of caught
# signals in hexadecimal, bit n-1 for signal n: 0x2 for SIGINT (2), 0x4000 for SIGTERM (15).
# The process must be the program itself: the subshell that starts it may catch SIGINT and SIGTERM as
# well until it has exec'd, and a signal sent to it then never reaches the program (seen under heavy load).
program_path=$(readlink -f "$program")
relaxing() {  # pid
    local mask
    [ "$(readlink -f "/proc/$1/exe" 2>/dev/null)" = "$program_path" ] || return 1
    mask=$(awk '$1 == "SigCgt:" { print $2 }' "/proc/$1/status" 2>/dev/null) || return 1
    [ -n "$mask" ] && [ $((0x$mask & 0x4002)) -eq $((0x4002)) ]
}

# Waits until the condition holds, but at most the given seconds (a generous bound: a run under the
# sanitizers on two busy cores takes a few seconds to reach its relaxation). False when it never held.
wait_until() {  # seconds command...
    local seconds=$1
    shift
    for _ in $(seq $((seconds * 20))); do
        "$@" && return 0
        sleep 0.05
    done
    return 1
}

run_case() {  # signal number
    local signal=$1 number=$2
    local dir="$work/$signal"
    mkdir -p "$dir"
    cp "$example"/*.txt "$dir/"
    rm -f "$dir/results.txt"
    # A million points and a residual test that never passes: the relaxation runs until it is stopped.
    printf '1000000 0 1 0 100000000 4 0 0 0 0 4 4\n' >"$dir/options.txt"
    (cd "$dir" && exec "$program" >stdout.txt 2>stderr.txt) &
    local pid=$!
    # Standard output is a file, so its lines arrive only at the end: the handlers tell that the
    # relaxation is under way.
    if ! wait_until 100 relaxing "$pid"; then
        echo "$signal: the program did not reach its relaxation within 100 s"
        failed=1
    fi
    kill "-$signal" "$pid"
    wait_at_most "$pid" 60
    local status=$?
    local expected_status=$((128 + number))
    if [ "$status" -ne "$expected_status" ]; then
        echo "$signal: expected: status $expected_status"
        echo "$signal: got: status $status"
        failed=1
    fi
    if ! grep -Eqx '   \*\*\* Relaxation interrupted after [0-9]+ iterations\.' "$dir/stderr.txt" ||
        [ "$(sed -n 2p "$dir/stderr.txt")" != "   *** Program is stopped." ] || [ "$(wc -l <"$dir/stderr.txt")" -ne 2 ]; then
        echo "$signal: expected: the interrupted line and the stop line on standard error"
        echo "$signal: got:"
        cat "$dir/stderr.txt"
        failed=1
    fi
    if grep -q 'converge' "$dir/stdout.txt"; then
        echo "$signal: an iteration line after the interruption"
        failed=1
    fi
    # The output file: the date line, then the room report, and nothing of the results.
    if [ "$(sed -n 4p "$dir/results.txt")" != "room data:" ] || grep -q 'Secondary lumped C' "$dir/results.txt" ||
        [ "$(tail -n 1 "$dir/results.txt" | cut -c1-20)" != "  discrete height = " ]; then
        echo "$signal: expected: results.txt with the date line and the room report"
        echo "$signal: got:"
        cat "$dir/results.txt"
        failed=1
    fi
}

run_case INT 2
run_case TERM 15

# On a terminal (a pseudo-terminal from script(1), where it is installed) the progress line is shown
# after half a second of relaxation and erased before the interrupted line: on the screen that line stands
# alone, from the left margin, with nothing of the progress line left beside it.
if command -v script >/dev/null 2>&1; then
    dir="$work/terminal"
    mkdir -p "$dir"
    cp "$example"/*.txt "$dir/"
    printf '1000000 0 1 0 100000000 4 0 0 0 0 4 4\n' >"$dir/options.txt"
    # script(1) runs its command through $SHELL, or /bin/sh when that is unset; "exec" makes the program
    # the recorder's own child, so the signal reaches it and not a shell that waits on it.
    (cd "$dir" && exec script -qfec "exec $(printf '%q' "$program")" "$dir/screen.txt" </dev/null >/dev/null) &
    recorder=$!
    program_pid=""
    for _ in $(seq 100); do
        program_pid=$(children_of "$recorder" | head -n 1)
        [ -n "$program_pid" ] && break
        sleep 0.05
    done
    # The recorder writes what it sees at once (-f): the signal goes once the progress line is there.
    shown_progress() { grep -q 'Relaxing: [0-9]* of 100000000 sweeps' "$dir/screen.txt" 2>/dev/null; }
    if [ -n "$program_pid" ] && ! wait_until 100 shown_progress; then
        echo "terminal: no progress line within 100 s"
        failed=1
    fi
    if [ -n "$program_pid" ]; then
        kill -INT "$program_pid"
    else
        echo "terminal: the program under script(1) was not found"
        kill -KILL "$recorder"
        failed=1
    fi
    wait_at_most "$recorder" 60
    status=$?
    if [ "$status" -ne 130 ] || ! shown_progress ||
        ! screen_lines <"$dir/screen.txt" | grep -qx '   \*\*\* Relaxation interrupted after [0-9]* iterations\.'; then
        echo "terminal: expected: status 130, the progress line, then on the screen the interrupted line alone"
        echo "terminal: got: status $status, screen:"
        cat -A "$dir/screen.txt" | tail -n 8
        failed=1
    fi
fi
[ "$waited_too_long" -eq 0 ] || failed=1
exit $failed
