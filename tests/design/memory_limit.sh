#!/usr/bin/env bash
# coilfreq-design sizes its ladder to the memory the process can still use: under an address-space limit
# (ulimit -v) too small for the finest grid's solve it stops before solving with its line and status 8;
# under one that holds a size or two at a time but not every size in flight, it runs them fewer at a time
# and answers in full.
#
#   memory_limit.sh coilfreq-design source-dir sanitized
# `sanitized` is ON in the sanitizer builds, whose shadow memory cannot live under an address-space limit:
# the test is then skipped (status 77).
set -u
program=$1
source=$2
sanitized=${3:-OFF}
[ "$sanitized" = ON ] && exit 77

work=$(mktemp -d "${TMPDIR:-/tmp}/coilfreq-design-memory.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failed=0
fail() {
    echo "FAILED: $*"
    failed=1
}
description=$source/examples/garage/coil.toml

# 150 MB: the finest of the garage coil's grids with its solve (about 310 MB resident) cannot be held.
(ulimit -v 150000 && exec "$program" --threads 2 "$description") >small.out 2>small.err
status=$?
[ $status -eq 8 ] || fail "150 MB: status $status, not 8: $(cat small.err)"
[ "$(cat small.err)" = "coilfreq-design: the finest grid's solve does not fit in memory (lower --points)" ] ||
    fail "150 MB: standard error: $(cat small.err)"
[ ! -s small.out ] || fail "150 MB: an answer was printed"

# 500 MB: two of the finest grids' solves at once (about 620 MB) would not fit; one after the other they do.
(ulimit -v 500000 && exec "$program" --threads 2 "$description") >fits.out 2>fits.err
status=$?
[ $status -eq 0 ] || fail "500 MB: status $status, not 0: $(cat fits.err)"
grep -q 'tune to' fits.out || fail "500 MB: no answer: $(cat fits.out)"

[ $failed -eq 0 ] && echo "coilfreq-design under an address-space limit: stops cleanly or runs fewer sizes at once"
exit $failed
