#!/usr/bin/env bash
# Manual page check: formats a page with groff's man macros and every warning switched on, and fails on
# any diagnostic, so a page that renders with glitches (an unknown macro, a bad escape, a line that cannot
# be broken, two sections of one name) is caught before it is installed. Exits 77, which the test
# registers as a skip, when groff is not installed.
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
# Each section once: two sections of one name send a reader who looks one up to the wrong one.
repeated=$(grep '^\.SH' "$page" | sort | uniq -d)
if [ -n "$repeated" ]; then
    echo "$page has more than one section named: $repeated"
    exit 1
fi
echo "$page formats without warnings"
