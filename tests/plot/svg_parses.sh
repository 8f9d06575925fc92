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
"$plot" --region room "$work/results.txt" "$work/room.svg"
command -v xmllint >/dev/null || { echo "xmllint is missing (Debian package libxml2-utils)"; exit 1; }
xmllint --noout "$work/field.svg" "$work/room.svg"
# Around the electrodes (the default): 0.2 m ticks; the title gives the run's C and f; every line labelled.
for part in '<g id="equipotentials"' 'data-level="0.1"' 'data-level="0.9"' 'class="terminal"' \
    'class="secondary"' 'class="ground"' 'class="scale-bar"' '>0.2 m</text>' '>radius (m)</text>' \
    "results.txt: C = " ' pF, f = ' ' kHz</text>' ', around the electrodes</text>' '">0.1</text>' '">0.9</text>'; do
    grep -qF "$part" "$work/field.svg" || { echo "missing from the picture: $part"; exit 1; }
done
# The whole room, 2 m by 3 m: 0.5 m ticks up to the wall's 2.0, one step short of 2 m, and the ceiling's 3.0.
for part in '>0.5 m</text>' '>2.0</text>' '>3.0</text>' ', the whole room</text>'; do
    grep -qF "$part" "$work/room.svg" || { echo "missing from the whole room's picture: $part"; exit 1; }
done
echo "field.svg: $(wc -c <"$work/field.svg") bytes, room.svg: $(wc -c <"$work/room.svg") bytes, well-formed"
