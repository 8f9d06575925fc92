#!/usr/bin/env bash
# The hint about a loose max_residual: on a terminal (a pseudo-terminal from script(1)) the typical
# example run with 1e-6, looser than the 5e-7 its 10 000 points need, gets one line naming 5e-7; with
# 5e-7 it gets none; with standard error a file, the same loose run writes nothing there. Skipped (77)
# where script(1) is not installed. A slow run shows the progress line first and erases it with carriage
# returns and blanks, so the recording is read as the terminal shows it (terminal_screen.sh), not as the
# bytes that drew it.
#
#   residual_hint.sh coilfreq example-dir
set -u
program=$1
example=$2
. "$(dirname "$0")/terminal_screen.sh"
if ! command -v script >/dev/null 2>&1; then
    echo "script(1) is not installed: skipped"
    exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/coilfreq-hint.XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0
hint='Note: this max_residual is looser than 5e-7, the largest that gave C within 1% at 10000 grid points (README, Accuracy); C may be low and f high.'

on_terminal() {  # residual -> the lines the terminal showed
    local dir="$work/$1"
    mkdir -p "$dir"
    cp "$example"/*.txt "$dir/"
    printf '10000 0 1 %s 100000 0 0 0 0 0 4 4\n' "$1" >"$dir/options.txt"
    (cd "$dir" && script -qec "$program" /dev/null </dev/null | screen_lines)
}

shown=$(on_terminal 1e-6)
if ! grep -qxF "$hint" <<<"$shown"; then
    echo "loose residual on a terminal: expected the line: $hint"
    echo "got:"
    echo "$shown"
    failed=1
fi
# The hint follows the iteration line.
if [ "$(grep -A4 '^The problem converged in' <<<"$shown" | tail -n 1)" != "$hint" ]; then
    echo "loose residual on a terminal: the hint is not right after the iteration and timing lines"
    failed=1
fi
if on_terminal 5e-7 | grep -q '^Note: '; then
    echo "residual of the table on a terminal: expected no hint"
    failed=1
fi
mkdir -p "$work/file"
cp "$example"/*.txt "$work/file/"
printf '10000 0 1 1e-6 100000 0 0 0 0 0 4 4\n' >"$work/file/options.txt"
(cd "$work/file" && "$program" >/dev/null 2>stderr.txt </dev/null)
if [ -s "$work/file/stderr.txt" ]; then
    echo "loose residual, standard error a file: expected nothing there, got:"
    cat "$work/file/stderr.txt"
    failed=1
fi
exit $failed
