#!/usr/bin/env bash
# A real run of the bundled example coil with the three reports switched on, drawn by coilfreq-plot: the
# picture must be well-formed XML (xmllint, from libxml2-utils) and hold every part of the picture.
set -euo pipefail
coilfreq=$1
plot=$2
example=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/coilfreq-plot-svg.XXXXXX")
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/example_run.sh"
"$plot" "$work/results.txt" "$work/field.svg"
command -v xmllint >/dev/null || { echo "xmllint is missing (Debian package libxml2-utils)"; exit 1; }
xmllint --noout "$work/field.svg"
for part in '<g id="equipotentials"' 'data-level="0.1"' 'data-level="0.9"' 'class="terminal"' \
    'class="secondary"' 'class="ground"' 'class="scale-bar"' '>0.5 m</text>' '>radius (m)</text>'; do
    grep -qF "$part" "$work/field.svg" || { echo "missing from the picture: $part"; exit 1; }
done
echo "field.svg: $(wc -c <"$work/field.svg") bytes, well-formed"
