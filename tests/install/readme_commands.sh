#!/usr/bin/env bash
# The README's first commands, pasted into one shell as a new user would: every line of its first sh
# block runs in one bash, in a scratch copy of the tree where cmake and scripts/check are stand-ins that
# only record where they ran and build/coilfreq is the built program. Each line must succeed from where
# the line before left the shell, the example must run in examples/typical, and the checks from the top.
#
#   readme_commands.sh source-dir coilfreq
set -u
source=$1
coilfreq=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/coilfreq-readme.XXXXXX")
trap 'rm -rf "$work"' EXIT

commands=$(awk '/^```sh$/ { inside = 1; next } inside && /^```$/ { exit } inside { print }' "$source/README.md")
if [ -z "$commands" ]; then
    echo "README.md has no sh block"
    exit 1
fi
mkdir -p "$work/tree/build" "$work/tree/scripts" "$work/tree/examples"
cp -R "$source/examples/typical" "$work/tree/examples/"
rm -f "$work/tree/examples/typical/results.txt"
cat >"$work/tree/build/coilfreq" <<STANDIN
#!/usr/bin/env bash
pwd >"$work/coilfreq-ran-in"
exec "$coilfreq" "\$@" >"$work/coilfreq.out"
STANDIN
cat >"$work/tree/scripts/check" <<STANDIN
#!/usr/bin/env bash
pwd >"$work/check-ran-in"
STANDIN
chmod +x "$work/tree/build/coilfreq" "$work/tree/scripts/check"

(cd "$work/tree" && bash -e -c "cmake() { :; }; $commands") >"$work/shell.log" 2>&1
status=$?
failed=0
if [ $status -ne 0 ]; then
    echo "the README's commands failed in one shell (status $status):"
    echo "$commands"
    cat "$work/shell.log"
    failed=1
fi
expect_ran() {  # record expected-dir what
    local got
    got=$(cat "$work/$1" 2>/dev/null || echo "(did not run)")
    if [ "$got" != "$2" ]; then
        echo "$3: expected: $2"
        echo "$3: got: $got"
        failed=1
    fi
}
expect_ran coilfreq-ran-in "$work/tree/examples/typical" "the example"
expect_ran check-ran-in "$work/tree" "scripts/check"
grep -q '^Resonant frequency= 169.8 kHz$' "$work/coilfreq.out" 2>/dev/null ||
    { echo "the example did not print its frequency"; failed=1; }
exit $failed
