#!/usr/bin/env bash
# Wall time of coilfreq-converge --modes 5 on an example coil, held to 8 processors (taskset -c 0-7): the whole
# run, and the modes' share of it as the program reports it (fundamental_mode.seconds of its JSON), medians of
# `repetitions` runs. Several programs (colon-separated, e.g. the build of main before a change and after it)
# run in turn, one run of each before the next round, so that a change of the machine's load falls on all of
# them alike; each median is also given as a ratio to the first program's. The load average is printed at
# the start and the end.
#
#   bench/modes_time.sh build/coilfreq-converge[:other/coilfreq-converge...] [repetitions] [example]
set -euo pipefail
IFS=: read -r -a programs <<<"$1"
for k in "${!programs[@]}"; do
    programs[k]=$(cd "$(dirname "${programs[k]}")" && pwd)/$(basename "${programs[k]}")
done
repetitions=${2:-5}
example=${3:-typical}
root=$(cd "$(dirname "$0")/.." && pwd)
command -v taskset >/dev/null || { echo "taskset (util-linux) is needed" >&2; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# the last "seconds" of the JSON is the fundamental mode's (the modes), the first the whole run's
seconds_of() { grep -o '"seconds": [0-9.]*' "$1" | sed 's/.*: //' | "$2" -n 1; }

echo "machine: $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'), $(nproc) processors online"
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
declare -A walls=() modes=()
for ((k = 0; k < repetitions; k++)); do
    for p in "${!programs[@]}"; do
        (cd "$root/examples/$example" &&
            taskset -c 0-7 "${programs[p]}" --modes 5 --format json --output "$scratch/run.json")
        walls[$p]="${walls[$p]:-} $(seconds_of "$scratch/run.json" head)"
        modes[$p]="${modes[$p]:-} $(seconds_of "$scratch/run.json" tail)"
    done
done
echo "| program | median wall (s) | ratio | median modes (s) | ratio | runs, wall (s) | runs, modes (s) |"
echo "|---|---|---|---|---|---|---|"
first_wall="" first_modes=""
for p in "${!programs[@]}"; do
    # shellcheck disable=SC2086
    w=$(median ${walls[$p]})
    # shellcheck disable=SC2086
    m=$(median ${modes[$p]})
    [ -n "$first_wall" ] || { first_wall=$w; first_modes=$m; }
    echo "| ${programs[p]#"$root"/} | $w | $(awk -v a="$w" -v b="$first_wall" 'BEGIN { printf "%.2f", a / b }') |" \
        "$m | $(awk -v a="$m" -v b="$first_modes" 'BEGIN { printf "%.2f", a / b }') |${walls[$p]} |${modes[$p]} |"
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
