#!/usr/bin/env bash
# Real signals to a real coilfreq-plot or coilfreq-converge while it writes its file: each of the ending
# signals (HUP INT QUIT PIPE ALRM TERM USR1 USR2 XCPU XFSZ VTALRM PROF) ends the program by that signal
# (status 128 + its number) with the previous file as it was and no temporary beside it; a real file-size
# limit does the same, and with SIGXFSZ ignored the write fails with the program's own status instead. A
# file in a directory that takes no temporary is written in place.
#
#   ending_signals.sh plot coilfreq-plot
#   ending_signals.sh converge coilfreq-converge source-dir
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
kind=$1
program=$2
source=${3:-}
# Job control: background jobs then get SIGINT and SIGQUIT as foreground ones would (without it, bash
# starts them with both ignored, and the programs keep an ignored signal ignored).
set -m
work=$(mktemp -d "${TMPDIR:-/tmp}/coilfreq-signals.XXXXXX")
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
cd "$work" || exit 1
failed=0
fail() {
    echo "FAILED: $*"
    failed=1
}
. "$here/../bounded_wait.sh"

# The run under test and the file it writes. coilfreq-plot draws a tall room (10 million rows, a second or
# more of drawing, all of it after the picture's temporary exists); coilfreq-converge solves a ladder of
# millions of points, with its output's temporary made before the first solve.
case $kind in
plot)
    target=field.svg
    rows=10000001
    {
        printf 'Mon Dec 22 14:00:00 2025\n\n\nroom data:\n  radius = 1.000 m\n  height = 1.000 m\n'
        printf '  step size = 100.0 nm\n\n  discrete radius = 2\n  discrete height = %d\n' $rows
        printf '\n\n\nborder matrix:\n11\n'
        yes 01 | head -n $((rows - 2))
        printf '11\n\n\n\nvoltage matrix:\n   **=100.000000\n   >>= unexpectedly large number (error?)\n'
        printf '   <<= unexpectedly small number (error?)\n  0  0\n'
        yes ' 45  0' | head -n $((rows - 2))
        printf '  0  0\n\n\n'
    } >tall.txt
    command=("$program" --region room tall.txt "$target")
    limited=("${command[@]}")
    ;;
converge)
    target=results.out
    cp "$source/examples/small/"*.txt .
    command=("$program" --points 2000000 --threads 1 --format csv --output "$target")
    # A short ladder for the size limit, whose JSON (about 2.5 kB) passes it.
    limited=("$program" --points 20000 --sizes 4 --span 3 --format json --output "$target")
    ;;
*)
    echo "unknown kind $kind"
    exit 2
    ;;
esac
previous="the previous file, which no stopped run may touch"

# The state of a process (field 3 of /proc/PID/stat, after the command name in parentheses).
state_of() { local line; line=$(cat "/proc/$1/stat" 2>/dev/null) && read -r state _ <<<"${line##*) }" && echo "$state"; }

# Names in the folder other than the inputs: only the target may be there.
left_behind() { find . -maxdepth 1 -name "$target*" ! -name "$target" -printf '%f '; }

for signal in HUP INT QUIT PIPE ALRM TERM USR1 USR2 XCPU XFSZ VTALRM PROF; do
    number=$(kill -l "$signal")
    printf '%s\n' "$previous" >"$target"
    "${command[@]}" >/dev/null 2>"$signal.err" &
    pid=$!
    # The run is stopped as soon as its temporary exists, so that the signal is sure to find it writing;
    # the signal is then sent and the run let go on to meet it.
    temporary=""
    for _ in $(seq 600); do
        temporary=$(left_behind)
        [ -n "$temporary" ] && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.02
    done
    kill -STOP "$pid" 2>/dev/null
    for _ in $(seq 100); do
        [ "$(state_of "$pid")" = T ] && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.01
    done
    if [ -z "$temporary" ] || [ -z "$(left_behind)" ]; then
        fail "$signal: the run made no temporary file, or finished before it could be stopped"
    fi
    kill "-$signal" "$pid" 2>/dev/null
    kill -CONT "$pid" 2>/dev/null
    wait_at_most "$pid" 30
    status=$?
    [ "$status" -eq $((128 + number)) ] || fail "$signal: status $status, not $((128 + number)): $(cat "$signal.err")"
    [ "$(cat "$target")" = "$previous" ] || fail "$signal: the previous file was changed"
    [ -z "$(left_behind)" ] || fail "$signal: left behind: $(left_behind)"
done

# A real limit on a file's size: the kernel raises SIGXFSZ at the write that would pass it (ulimit -f
# counts 1024-byte blocks; both files are larger than 1 kB). With SIGXFSZ ignored the write fails instead,
# and the program says so with its own status.
printf '%s\n' "$previous" >"$target"
(ulimit -f 1 && exec "${limited[@]}") >/dev/null 2>limit.err &
wait_at_most $! 300
status=$?
[ "$status" -eq $((128 + $(kill -l XFSZ))) ] || fail "file-size limit: status $status: $(cat limit.err)"
[ "$(cat "$target")" = "$previous" ] || fail "file-size limit: the previous file was changed"
[ -z "$(left_behind)" ] || fail "file-size limit: left behind: $(left_behind)"
(trap '' XFSZ && ulimit -f 1 && exec "${limited[@]}") >/dev/null 2>ignored.err &
wait_at_most $! 300
status=$?
[ "$status" -eq 3 ] || fail "file-size limit with SIGXFSZ ignored: status $status, not 3: $(cat ignored.err)"
[ "$(cat "$target")" = "$previous" ] || fail "file-size limit with SIGXFSZ ignored: the previous file was changed"
[ -z "$(left_behind)" ] || fail "file-size limit with SIGXFSZ ignored: left behind: $(left_behind)"

# Through a link the file written is the link's target, which keeps its mode; the link stays a link.
mkdir -p elsewhere
printf '%s\n' "$previous" >elsewhere/real
chmod 600 elsewhere/real
rm -f "$target"
ln -s elsewhere/real "$target"
"${limited[@]}" >/dev/null 2>link.err || fail "through a link: status $?: $(cat link.err)"
[ -L "$target" ] || fail "through a link: the link was replaced"
[ "$(cat elsewhere/real)" != "$previous" ] && [ -s elsewhere/real ] || fail "through a link: its target was not written"
[ "$(stat -c %a elsewhere/real)" = 600 ] || fail "through a link: mode $(stat -c %a elsewhere/real), not 600"
[ -z "$(left_behind)$(cd elsewhere && find . -name 'real?*')" ] || fail "through a link: a temporary left behind"
rm -f "$target"

# A folder that takes no temporary (no write permission for the user): the file in it is written in place.
# The superuser may write in any folder, so as root the run is made as the user nobody (setpriv, from
# util-linux, which every Debian machine has).
as_user=()
[ "$(id -u)" -eq 0 ] && as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
mkdir locked
for input in *.txt; do ln -s "../$input" "locked/$input"; done
printf '%s\n' "$previous" >"locked/$target"
chmod 666 "locked/$target"
chmod 755 "$work"
chmod 555 locked
before=$(stat -c %i "locked/$target")
if ! "${as_user[@]}" "$program" --version >/dev/null 2>&1; then
    echo "the user nobody cannot run $program here: the folder without write permission is not tried"
else
    (cd locked && exec "${as_user[@]}" "${limited[@]}") >/dev/null 2>locked.err ||
        fail "a folder without write permission: status $?: $(cat locked.err)"
    [ "$(cat "locked/$target")" != "$previous" ] && [ -s "locked/$target" ] ||
        fail "a folder without write permission: the file was not written"
    [ "$(stat -c %i "locked/$target")" = "$before" ] || fail "a folder without write permission: not written in place"
    [ "$(stat -c %a "locked/$target")" = 666 ] || fail "a folder without write permission: mode $(stat -c %a "locked/$target")"
fi
chmod 755 locked

[ "$waited_too_long" -eq 0 ] || failed=1
exit $failed
