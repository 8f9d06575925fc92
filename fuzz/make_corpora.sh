#!/usr/bin/env bash
# Assembles the seed corpora of the fuzz targets into OUT_DIR/<target>/ from the transcript fixtures in
# tests/e2e/cases and the curated seeds in fuzz/seeds. Every seed is named after the case, the file and
# the variant it comes from, so running the script again only rewrites the same seeds.
#   readers    each definition file under a few reader recipes, and every case's profile, options, room
#              and coils as the whole definition sequence
#   terminal   each terminal file on a few setups of the fixed room
#   whole_run  each case as one standard input: the profile, then every definition it names, in the order
#              the run reads them
#   plot       each output file of a case that holds the room report, the border matrix and the voltage
#              matrix, for both regions of the picture
#   description  each description file of coilfreq-design's transcript cases (tests/design/cases)
#   converge   each case's profile, options, room and coils as coilfreq-converge's keyboard, behind a small
#              ladder's command line
set -euo pipefail
if [ $# -ne 1 ]; then
    echo "usage: $0 OUT_DIR" >&2
    exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
cases=$here/../tests/e2e/cases
out=$1
mkdir -p "$out/readers" "$out/terminal" "$out/whole_run" "$out/plot" "$out/description" "$out/converge"

# seed TARGET NAME HEADER-BYTES (as printf escapes) FILE...: the header, then the files, one after another.
seed() {
    local target=$1 name=$2 header=$3
    shift 3
    {
        printf -- "$header"
        local file
        for file in "$@"; do
            cat "$file"
            printf '\n'
        done
    } >"$out/$target/$name"
}

# The first ten tokens of a profile, comments dropped, one a line.
profile_tokens() {
    awk '{ for (i = 1; i <= NF; i++) { if (substr($i, 1, 1) == "#") break; print $i } }' "$1" | head -n 10
}

# Reader recipes: byte 0 is the recipe length minus one (the top bit: from the keyboard), then the recipe
# (0 tokens, 1 strings, 2 lengths, 3 room lengths, 5 reals, 6 inductance, 7 integers, 8 grid points,
# 10 units, 11 options, 12 room, 13 coil, 14 profile).
recipes=('\000\000' '\000\001' '\001\003\002' '\003\005\007\006\010' '\000\012' '\200\000')

for case_dir in "$cases"/*/; do
    case_name=$(basename "$case_dir")
    in=$case_dir/in
    [ -d "$in" ] || continue
    for file in "$in"/* "$case_dir/stdin"; do
        [ -f "$file" ] || continue
        for variant in "${!recipes[@]}"; do
            seed readers "$case_name-$(basename "$file")-$variant" "${recipes[$variant]}" "$file"
        done
    done
    for file in "$case_dir"/expected/files/*; do
        [ -f "$file" ] && grep -qx 'voltage matrix:' "$file" || continue
        # the coil's surroundings; the whole room
        for region in 000 001; do seed plot "$case_name-$(basename "$file")-$region" "\\$region" "$file"; done
    done
    for file in "$in"/terminal*.txt; do
        [ -f "$file" ] || continue
        # base height 1 m; on the floor; below the floor; matched grid; from the keyboard
        for setup in 000 001 003 010 100; do seed terminal "$case_name-$(basename "$file")-$setup" "\\$setup" "$file"; done
    done

    # The profile the case starts from: its argument, else fr_prof.txt; "-" is the case's standard input.
    profile_name=fr_prof.txt
    [ -f "$case_dir/args" ] && profile_name=$(head -n 1 "$case_dir/args")
    stdin_used=0
    if [ "$profile_name" = "-" ]; then
        profile=$case_dir/stdin
        stdin_used=1
    else
        profile=$in/$profile_name
    fi
    [ -f "$profile" ] || continue
    mapfile -t names < <(profile_tokens "$profile")
    [ ${#names[@]} -eq 10 ] || continue
    # option, room, primary, secondary and terminal, in the order they are read
    definitions=()
    without_terminal=()
    for index in 0 1 3 5 7; do
        name=${names[$index]}
        file=
        if [ "$name" = "-" ]; then
            # the keyboard's definitions follow one another in the case's standard input
            if [ $stdin_used -eq 0 ] && [ -f "$case_dir/stdin" ]; then
                file=$case_dir/stdin
                stdin_used=1
            fi
        elif [ -f "$in/$name" ]; then
            file=$in/$name
        fi
        [ -n "$file" ] || continue
        definitions+=("$file")
        [ $index -eq 7 ] || without_terminal+=("$file")
    done
    seed whole_run "$case_name" '' "$profile" "${definitions[@]}"
    # profile, options, room and coil through the readers, without the terminal
    seed readers "$case_name-definitions" '\003\016\013\014\015' "$profile" "${without_terminal[@]}"
    seed converge "$case_name" '--points\n2000\n--sizes\n3\n-\n\000' "$profile" "${without_terminal[@]}"
done

for file in "$here"/../tests/design/cases/*/in/*.toml; do
    [ -f "$file" ] || continue
    cp -f "$file" "$out/description/$(basename "$(dirname "$(dirname "$file")")").toml"
done

for target in readers terminal whole_run plot description converge; do
    [ -d "$here/seeds/$target" ] && cp -f "$here/seeds/$target"/* "$out/$target"/ 2>/dev/null || true
done
