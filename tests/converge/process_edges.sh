#!/usr/bin/env bash
# coilfreq-converge at the edges of its process, on the small example coil: an address-space limit (ulimit -v)
# stops a ladder cleanly (the memory guard counts the limit; a worker thread or a block not obtained is status 6,
# never an abort), and no temporary output file is left behind.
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

[ $failed -eq 0 ] && echo "coilfreq-converge: address-space limit as expected"
exit $failed
