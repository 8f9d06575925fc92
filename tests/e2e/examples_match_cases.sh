#!/usr/bin/env bash
# The bundled example coils are also transcript cases: examples/<name> and tests/e2e/cases/example-<name>/in
# must hold the same files with the same bytes, so an example edited without its case (or a case without its
# example) fails here instead of leaving the documentation's coil untested. Each case's in/ is a link to
# its example today; comparing the contents keeps holding if a link is ever replaced by a copy. An example is
# a folder with a profile (fr_prof.txt); a folder holding only a builder's description (coil.toml) is
# coilfreq-design's and has no transcript case of coilfreq's.
#
#   examples_match_cases.sh source-dir
set -u
source=$1
failed=0
for example in "$source"/examples/*/; do
    name=$(basename "$example")
    [ -f "$example/fr_prof.txt" ] || continue
    case_in="$source/tests/e2e/cases/example-$name/in"
    if [ ! -d "$case_in" ]; then
        echo "examples/$name has no transcript case tests/e2e/cases/example-$name"
        failed=1
    elif ! diff -r "$example" "$case_in"; then
        echo "examples/$name and tests/e2e/cases/example-$name/in differ"
        failed=1
    fi
done
for case_dir in "$source"/tests/e2e/cases/example-*/; do
    name=$(basename "$case_dir")
    name=${name#example-}
    if [ ! -f "$source/examples/$name/fr_prof.txt" ]; then
        echo "tests/e2e/cases/example-$name has no example examples/$name"
        failed=1
    fi
done
exit $failed
