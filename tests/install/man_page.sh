#!/usr/bin/env bash
# Manual page check: formats coilfreq(1) with groff's man macros and every warning switched on, and fails
# on any diagnostic, so a page that renders with glitches (an unknown macro, a bad escape, a line that
# cannot be broken) is caught before it is installed. Exits 77, which the test registers as a skip, when
# groff is not installed.
#
#   man_page.sh page
set -u
page=$1
if ! command -v groff >/dev/null 2>&1; then
    echo "groff is not installed: manual page check skipped"
    exit 77
fi
diagnostics=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
status=$?
if [ $status -ne 0 ] || [ -n "$diagnostics" ]; then
    echo "$diagnostics"
    echo "groff -man -Tutf8 -ww -z $page: status $status"
    exit 1
fi
echo "$page formats without warnings"
