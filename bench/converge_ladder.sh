#!/usr/bin/env bash
# Wall time and peak resident memory of coilfreq-converge's default ladder (eight exact solves from 250,000
# to 4,000,000 points) on each example coil, with the process held to 8 and then 2 processors by its CPU
# affinity (taskset), which is what the program's default thread count follows. Medians of `repetitions`
# runs; the peak resident set is GNU time's maximum over them. Several programs (colon-separated, e.g. the
# build of main before a change and after it) are run in turn, one run of each before the next round, so
# that a change of the machine's load falls on all of them alike; each median is also given as a ratio to
# the first program's.
#
#   bench/converge_ladder.sh build/coilfreq-converge[:other/coilfreq-converge...] [repetitions] [example...]
set -euo pipefail
IFS=: read -r -a programs <<<"$1"
for k in "${!programs[@]}"; do
    programs[k]=$(cd "$(dirname "${programs[k]}")" && pwd)/$(basename "${programs[k]}")
done
repetitions=${2:-5}
shift $(($# >= 2 ? 2 : 1))
examples=("$@")
[ ${#examples[@]} -gt 0 ] || examples=(typical small medium large)
root=$(cd "$(dirname "$0")/.." && pwd)
command -v taskset >/dev/null || { echo "taskset (util-linux) is needed" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "GNU time (/usr/bin/time) is needed for the peak resident memory" >&2; exit 1; }

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "machine: $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'), $(nproc) processors online"
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "| example | processors | program | median wall (s) | ratio to the first | runs (s) | peak RSS (MB) |"
echo "|---|---|---|---|---|---|---|"
for example in "${examples[@]}"; do
    for processors in 8 2; do
        declare -A walls=() peaks=()
        for ((k = 0; k < repetitions; k++)); do
            for p in "${!programs[@]}"; do
                stats=$(cd "$root/examples/$example" &&
                    taskset -c "0-$((processors - 1))" /usr/bin/time -f '%e %M' "${programs[p]}" 2>&1 >/dev/null | tail -1)
                walls[$p]="${walls[$p]:-} ${stats% *}"
                rss=${stats#* }
                [ "$rss" -gt "${peaks[$p]:-0}" ] && peaks[$p]=$rss
            done
        done
        first=""
        for p in "${!programs[@]}"; do
            # shellcheck disable=SC2086
            m=$(median ${walls[$p]})
            [ -n "$first" ] || first=$m
            ratio=$(awk -v a="$m" -v b="$first" 'BEGIN { printf "%.2f", a / b }')
            echo "| $example | $processors | ${programs[p]#"$root"/} | $m | $ratio |${walls[$p]} | $((peaks[$p] / 1024)) |"
        done
        unset walls peaks
    done
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
