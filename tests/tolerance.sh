#!/usr/bin/env bash
# What the physics and validation checks share: the constants of their closed forms, and the comparison
# of a computed number with its reference within a stated relative tolerance. Sourced by their libraries.

# eps0 in farads per meter (CODATA 2018) and pi.
readonly epsilon0=8.8541878128e-12
readonly pi=3.141592653589793

# Exits 0 when |value - reference| <= tolerance * |reference|, printing both (with the unit, when given)
# and the relative deviation.
check_within() {  # label value reference tolerance [unit]
    awk -v label="$1" -v value="$2" -v reference="$3" -v tolerance="$4" -v unit="${5:+ $5}" 'BEGIN {
        deviation = (value - reference) / reference;
        printf "%s: %.8g%s against %.8g%s, deviation %+.3f%% (tolerance %.2f%%)\n",
               label, value, unit, reference, unit, 100 * deviation, 100 * tolerance;
        exit (deviation <= tolerance && deviation >= -tolerance) ? 0 : 1 }'
}
