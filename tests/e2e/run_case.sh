#!/usr/bin/env bash
# Transcript test runner: runs the program once in a fresh copy of a case directory and compares standard
# output, standard error, the exit status and every file the run wrote with the case's expected files.
#
# A case directory holds:
#   in/               the files the run starts with (definition files, profile)
#   args              optional, one program argument per line
#   stdin             optional, fed to standard input (otherwise standard input is empty)
#   stdout_to         optional, a device that standard output goes to instead of being captured
#                     (expected/stdout is then empty), such as /dev/full for a failing screen
#   closed            optional, the standard descriptors (0, 1, 2) the program starts with closed, as
#                     `coilfreq >&-` gives them; what a closed one would carry is expected empty
#   expected/stdout, expected/stderr, expected/status
#   expected/files/   every file that is new or changed after the run, by name
# The clock-dependent lines are the only ones masked: the date line becomes "<date>" and the CPU seconds
# of the timing line become "<cpu>".
set -u
program=$1
case_dir=$2
name=$(basename "$case_dir")

work=$(mktemp -d "${TMPDIR:-/tmp}/coilfreq-e2e.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/run" "$work/got"
if [ -d "$case_dir/in" ]; then cp -R "$case_dir/in/." "$work/run/"; fi

args=()
if [ -f "$case_dir/args" ]; then
    while IFS= read -r line || [ -n "$line" ]; do args+=("$line"); done <"$case_dir/args"
fi
stdin_file=/dev/null
[ -f "$case_dir/stdin" ] && stdin_file="$case_dir/stdin"
stdout_file="$work/got/stdout"
if [ -f "$case_dir/stdout_to" ]; then
    stdout_file=$(cat "$case_dir/stdout_to")
    : >"$work/got/stdout"
fi

closed=""
[ -f "$case_dir/closed" ] && closed=$(cat "$case_dir/closed")

# The program name as invoked shows in the usage text, so it is always invoked as "coilfreq".
(
    cd "$work/run" || exit 125
    for descriptor in $closed; do
        case $descriptor in
            0) exec 0<&- ;;
            1) exec 1>&- ;;
            2) exec 2>&- ;;
        esac
    done
    exec -a coilfreq "$program" "${args[@]}"
) <"$stdin_file" >"$stdout_file" 2>"$work/got/stderr"
echo $? >"$work/got/status"

mask() {
    sed -E -e 's/^(Sun|Mon|Tue|Wed|Thu|Fri|Sat) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}$/<date>/' \
           -e 's/^(With residual testing, iterations took )[0-9]+\.[0-9]{6}( seconds CPU time\.)$/\1<cpu>\2/' "$1"
}

failed=0
compare() {  # expected-file got-file label
    if ! diff -u --label "expected: $3" --label "got: $3" "$1" <(mask "$2"); then failed=1; fi
}

for stream in stdout stderr status; do
    if [ ! -f "$case_dir/expected/$stream" ]; then
        echo "case $name: expected/$stream is missing"
        failed=1
        continue
    fi
    compare "$case_dir/expected/$stream" "$work/got/$stream" "$stream"
done

# Files written by the run: everything in the work directory that is not an unchanged input.
written=$(cd "$work/run" && find . -type f | sed 's|^\./||' | sort | while IFS= read -r f; do
    if [ -f "$case_dir/in/$f" ] && cmp -s "$case_dir/in/$f" "$f"; then continue; fi
    echo "$f"
done)
expected_files=$( [ -d "$case_dir/expected/files" ] && (cd "$case_dir/expected/files" && find . -type f | sed 's|^\./||' | sort))
if [ "$written" != "$expected_files" ]; then
    diff -u --label "expected: files written" --label "got: files written" <(echo "$expected_files") <(echo "$written")
    failed=1
fi
while IFS= read -r f; do
    [ -n "$f" ] || continue
    [ -f "$work/run/$f" ] && compare "$case_dir/expected/files/$f" "$work/run/$f" "file $f"
done <<<"$expected_files"

if [ $failed -ne 0 ]; then
    echo "case $name: FAILED"
    exit 1
fi
exit 0
