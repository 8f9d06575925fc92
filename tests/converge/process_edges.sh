#!/usr/bin/env bash
# coilfreq-converge at the edges of its process, on the small example coil: an address-space limit (ulimit -v)
# stops a ladder cleanly (the memory guard counts the limit; a worker thread or a block not obtained is status 6,
# never an abort), and no temporary output file is left behind; a closed standard output takes no file's
# place (--output works, results meant for the screen are status 3); with standard error closed, the prompts
# of a profile typed at the keyboard never reach the results on standard output.
#
#   process_edges.sh coilfreq-converge source-dir sanitized
# `sanitized` is ON in the sanitizer builds, whose shadow memory cannot live under an address-space limit:
# the limit's cases are then skipped.
set -u
program=$1
source=$2
sanitized=${3:-OFF}

work=$(mktemp -d "${TMPDIR:-/tmp}/coilfreq-converge-edges.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$source/examples/small/"*.txt "$work/"
cd "$work" || exit 1

failed=0
fail() {
    echo "FAILED: $*"
    failed=1
}
# No file beside the definitions and what the case itself made.
only_definitions() {
    local extra
    extra=$(ls | grep -Ev '^(fr_prof|options|primary|room|secondary|terminal)\.txt$|^case\.' || true)
    [ -z "$extra" ] || fail "$1: left behind: $extra"
}

if [ "$sanitized" != ON ]; then
    # 100 MB of address space: the finest grid of 10 M points needs far more, so the memory guard says so.
    (ulimit -v 100000 && exec "$program" --points 2500000 --threads 2 --output case.out) >case.stdout 2>case.err
    status=$?
    [ $status -eq 8 ] || fail "ulimit -v 100000, 10 M points: status $status, not 8 ($(head -c 300 case.err))"
    grep -q '^   \*\*\* The ladder does not fit in memory: ' case.err || fail "ulimit: no memory-guard line"
    [ ! -e case.out ] || fail "ulimit: the output file was created"
    only_definitions "ulimit -v 100000"
    rm -f case.*

    # A ladder that fits the limit runs, or stops with status 6 and its frame when a thread's stack or a
    # block cannot be had there: never an abort.
    (ulimit -v 400000 && exec "$program" --points 20000 --sizes 4 --span 3 --threads 4 --output case.out) \
        >case.stdout 2>case.err
    status=$?
    case $status in
    0) [ -s case.out ] || fail "ulimit -v 400000: status 0 without results" ;;
    6) grep -q '^   \*\*\* Program is stopped\.$' case.err || fail "ulimit -v 400000: status 6 without its frame" ;;
    *) fail "ulimit -v 400000, 20000 points: status $status ($(head -c 300 case.err))" ;;
    esac
    only_definitions "ulimit -v 400000"
    rm -f case.*
fi

small=(--points 2000 --sizes 3)

# Standard output closed: the profile is not opened on descriptor 1, so it reads; the results reach --output.
"$program" "${small[@]}" --format csv --output case.csv >&- 2>case.err
status=$?
[ $status -eq 0 ] || fail "stdout closed, --output: status $status ($(head -c 300 case.err))"
[ "$(grep -c '^size,' case.csv 2>/dev/null)" = 3 ] || fail "stdout closed, --output: no results in the file"
only_definitions "stdout closed, --output"
rm -f case.*

# Standard output closed and the results meant for it: not written, status 3.
"$program" "${small[@]}" >&- 2>case.err
status=$?
[ $status -eq 3 ] || fail "stdout closed: status $status, not 3 ($(head -c 300 case.err))"
grep -q '^   \*\*\* Results could not be written to standard output$' case.err || fail "stdout closed: no write-error line"
only_definitions "stdout closed"
rm -f case.*

# The profile typed at the keyboard with standard error closed: its prompts go nowhere, the JSON alone is
# on standard output.
"$program" "${small[@]}" --format json - <fr_prof.txt >case.json 2>&-
status=$?
[ $status -eq 0 ] || fail "keyboard, stderr closed: status $status"
python3 -c 'import json, sys; json.load(open(sys.argv[1]))' case.json 2>/dev/null ||
    fail "keyboard, stderr closed: standard output is not the JSON alone: $(head -c 200 case.json)"
only_definitions "keyboard, stderr closed"
rm -f case.*

[ $failed -eq 0 ] && echo "coilfreq-converge: address-space limit, closed standard streams as expected"
exit $failed
