#!/usr/bin/env bash
# Writes examples_reference.txt: the dense reference fit of each bundled example coil, against which
# examples_converged.sh checks the default ladder. Each example is solved exactly at 32 sizes log-spaced from
# 1,000,000 to 10,000,000 points and fitted to zero step like any ladder; the dense fit's own standard error
# is kept beside it. Run once (about a minute on 8 cores) and commit the file:
#
#   tests/validation/make_examples_reference.sh build/coilfreq-converge [threads]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
threads=${2:-8}
ladder=(--points 3162277 --span 3.16227766 --sizes 32 --threads "$threads")
out="$here/examples_reference.txt"
work=$(mktemp -d "${TMPDIR:-/tmp}/coilfreq-reference.XXXXXX")
trap 'rm -rf "$work"' EXIT
{
    echo "# Dense reference fits of the example coils (tests/validation/make_examples_reference.sh):"
    echo "#   coilfreq-converge ${ladder[*]} --format json"
    echo "# 32 exact solves from 1,000,000 to 10,000,000 points each, fitted to C = C_inf + a h with weights 1/h^2."
    echo "# example  C_inf (F)  standard error (F)  f_inf lumped (Hz)  f_dist_inf (Hz)  finest grid points"
} >"$work/reference.txt"
# The converged block of the JSON has one value a line; the sizes' lines start with a brace.
converged() { grep -E "^    \"$2\": " "$1" | sed -E 's/.*: ([^,]+),?$/\1/'; }
for example in typical small medium large; do
    (cd "$here/../../examples/$example" && "$program" "${ladder[@]}" --format json) >"$work/$example.json"
    finest=$(grep -E '^    \{"points"' "$work/$example.json" | tail -1 | sed -E 's/^    \{"points": ([0-9]+),.*/\1/')
    echo "$example $(converged "$work/$example.json" capacitance_F) $(converged "$work/$example.json" \
        capacitance_standard_error_F) $(converged "$work/$example.json" frequency_lumped_Hz) $(converged \
        "$work/$example.json" frequency_distributed_Hz) $finest" >>"$work/reference.txt"
done
mv "$work/reference.txt" "$out"
cat "$out"
