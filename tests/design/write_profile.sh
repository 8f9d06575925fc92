#!/usr/bin/env bash
# coilfreq-design --write-profile and --picture on the small example (a sphere on a winding over a flat primary):
# the six definition files are written, coilfreq and coilfreq-converge run on them, and their C (the room's
# charge) is coilfreq-design's "C as coilfreq counts it" (capacitance_room_F); the picture is a whole SVG with
# the frequency to tune to in its title.
#
# Tolerances: coilfreq-converge within 1% of it: both are grid-converged (bars 0.6% and 0.7% here), the sphere
# is a true sphere on both grids (the terminal language's ARC and coilfreq-design's solid), the winding on the
# same radius; measured +0.4% (this ladder up to 1,000,000 points). coilfreq on its one grid of 20000 points
# within 3%: that grid's own error, which the background notes measure at up to 2.9% on this coil between
# 10,000 and 40,000 points; measured +1.9%.
#
#   write_profile.sh coilfreq-design coilfreq coilfreq-converge source-dir
set -euo pipefail
design=$1
coilfreq=$2
converge=$3
source_dir=$4
. "$source_dir/tests/tolerance.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/coilfreq-design-profile.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$source_dir/examples/small/coil.toml" "$work/"
(cd "$work" && "$design" --format json --points 1000000 --write-profile profile --picture field.svg coil.toml \
    >answer.json 2>stderr.txt) || { cat "$work/stderr.txt"; exit 1; }
failed=0
for file in fr_prof.txt options.txt room.txt primary.txt secondary.txt terminal.txt; do
    [ -s "$work/profile/$file" ] || { echo "profile/$file was not written"; failed=1; }
done
room=$(sed -n 's/^  "capacitance_room_F": \([-+0-9.eE]*\),$/\1/p' "$work/answer.json")

(cd "$work/profile" && "$converge" --format csv >converge.csv 2>stderr.txt </dev/null) ||
    { cat "$work/profile/stderr.txt"; exit 1; }
converged=$(awk -F, 'NR == 1 { for (k = 1; k <= NF; k++) if ($k == "capacitance_F") c = k; next }
    $1 == "converged" { printf "%.12g\n", $c }' "$work/profile/converge.csv")
check_within "coilfreq-converge on the written files against C as coilfreq counts it (F)" "$converged" "$room" 0.01 ||
    failed=1

(cd "$work/profile" && "$coilfreq" >stdout.txt 2>stderr.txt </dev/null) || { cat "$work/profile/stderr.txt"; exit 1; }
picofarads=$(sed -n 's/^Secondary lumped C= \([0-9.]*\) pF$/\1/p' "$work/profile/results.txt")
check_within "coilfreq on the written files, 20000 points, against C as coilfreq counts it (pF)" "$picofarads" \
    "$(awk -v c="$room" 'BEGIN { printf "%.6f", c * 1e12 }')" 0.03 || failed=1

head -c 5 "$work/field.svg" | grep -q '<?xml' || { echo "field.svg does not start as XML"; failed=1; }
[ "$(tail -n 1 "$work/field.svg")" = "</svg>" ] || { echo "field.svg is not whole"; failed=1; }
grep -q '>coil.toml: tune to [0-9.]* ± [0-9.]* kHz, C total [0-9.]* ± [0-9.]* pF</text>' "$work/field.svg" ||
    { echo "field.svg has no title with the frequency to tune to"; failed=1; }
grep -q '>radius (cm)</text>' "$work/field.svg" || { echo "field.svg has no ticks in cm"; failed=1; }
exit $failed
