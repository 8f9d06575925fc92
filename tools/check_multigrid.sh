#!/bin/bash
# The product's multigrid solve against the banded Cholesky factorisation of the same equations, on the four
# bundled examples at sizes where the band fits (20,000 and 100,000 points, the odd and the even shapes the
# layout makes): exact_capacitance --method check fails unless the two capacitances agree to 1e-8 of
# themselves. Both are exact to round-off in principle; the multigrid stops at C within about 1e-10, so 1e-8
# leaves a hundredfold margin and still catches any fault of the preconditioner, which would stop CG far
# off or make it diverge.
#   check_multigrid.sh <exact_capacitance> <examples directory>
set -u
tool=$(realpath "$1")
examples=$2
status=0
for example in typical small medium large; do
    for points in 20000 100000; do
        if ! output=$(cd "$examples/$example" && "$tool" --points "$points" --method check 2>&1); then
            echo "$example at $points points:"
            echo "$output"
            status=1
        else
            echo "$example at $points points: $(echo "$output" | grep 'relative difference')"
        fi
    done
done
exit $status
