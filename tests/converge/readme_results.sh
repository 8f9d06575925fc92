#!/usr/bin/env bash
# The README's table of converged example results is what coilfreq-converge prints: for each example the
# C, f lumped and f distributed summary lines of the default ladder must appear, with their error bars, in
# the example's row of the table in "A converged answer".
#
#   readme_results.sh coilfreq-converge source-dir
set -u
program=$1
source=$2
failed=0
for example in typical small medium large; do
    summary=$(cd "$source/examples/$example" && "$program" 2>/dev/null)
    # "C = 17.61 pF +- 0.3%" -> "17.61 pF ± 0.3%"
    cell() { awk -v label="$1 = " 'index($0, label) == 1' <<<"$summary" | sed -E 's/^[^=]+= //; s/ \+- / ± /'; }
    row="| $(cell 'C') | $(cell 'f (lumped)') | $(cell 'f (distributed)') |"
    if ! grep -F "| \`$example\` |" "$source/README.md" | grep -qF "$row"; then
        echo "README: the row of $example does not hold $row"
        failed=1
    fi
done
[ $failed -eq 0 ] && echo "README: the converged results of the four examples are the program's"
exit $failed
