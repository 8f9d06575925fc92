#!/usr/bin/env bash
# Install check: installs the build into a fresh temporary prefix, checks that the program and its manual
# page land in the usual places (and the field plotter, when the build has it), and runs the bundled
# example coil with the installed program, so an install that copies a stale or broken binary is caught.
#
#   install_prefix.sh cmake build-dir source-dir bindir mandir with-plot docdir
#
# bindir and mandir are the install directories relative to the prefix (GNUInstallDirs' CMAKE_INSTALL_BINDIR
# and CMAKE_INSTALL_MANDIR); with-plot is 1 when the build defines coilfreq-plot.
set -u
cmake=$1
build=$2
source=$3
bindir=$4
mandir=$5
with_plot=$6
docdir=$7

prefix=$(mktemp -d "${TMPDIR:-/tmp}/coilfreq-install.XXXXXX")
trap 'rm -rf "$prefix"' EXIT

if ! "$cmake" --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1; then
    cat "$prefix.log"
    rm -f "$prefix.log"
    echo "install into a fresh prefix failed"
    exit 1
fi
rm -f "$prefix.log"

failed=0
expect_file() {  # path-under-prefix test-flag what
    if [ ! "$2" "$prefix/$1" ]; then
        echo "missing after install: $1 ($3)"
        failed=1
    fi
}
expect_file "$bindir/coilfreq" -x "the program"
expect_file "$mandir/man1/coilfreq.1" -f "the manual page"
expect_file "$bindir/coilfreq-converge" -x "the converged-answer program"
expect_file "$mandir/man1/coilfreq-converge.1" -f "its manual page"
expect_file "$bindir/coilfreq-design" -x "the builder's design program"
expect_file "$mandir/man1/coilfreq-design.1" -f "its manual page"
expect_file "$docdir/terminal-shapes.md" -f "the terminal shapes the manual page points to"
for example in small typical medium large; do
    expect_file "$docdir/examples/$example/fr_prof.txt" -f "the $example example coil"
done
for example in small typical medium large garage bare; do
    expect_file "$docdir/examples/$example/coil.toml" -f "the $example coil's description"
done
if [ "$with_plot" = 1 ]; then
    expect_file "$bindir/coilfreq-plot" -x "the field plotter"
    expect_file "$mandir/man1/coilfreq-plot.1" -f "the field plotter's manual page"
fi
[ $failed -eq 0 ] || exit 1

# The installed program must give the bundled example's transcript, files and status.
bash "$source/tests/e2e/run_case.sh" "$prefix/$bindir/coilfreq" "$source/tests/e2e/cases/example-typical"
