#!/usr/bin/env bash
# Wall time and peak resident memory of coilfreq-converge's default ladder (eight exact solves from 250,000
# to 4,000,000 points) on each example coil, with the process held to 8 and then 2 processors by its CPU
# affinity (taskset), which is what the program's default thread count follows. Medians of `repetitions`
# runs; the peak resident set is GNU time's maximum over them.
#
#   bench/converge_ladder.sh build/coilfreq-converge [repetitions] [example...]
set -euo pipefail
program=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
repetitions=${2:-5}
shift $(($# >= 2 ? 2 : 1))
examples=("$@")
[ ${#examples[@]} -gt 0 ] || examples=(typical small medium large)
root=$(cd "$(dirname "$0")/.." && pwd)
command -v taskset >/dev/null || { echo "taskset (util-linux) is needed" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "GNU time (/usr/bin/time) is needed for the peak resident memory" >&2; exit 1; }

echo "machine: $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'), $(nproc) processors online"
echo "| example | processors | median wall (s) | runs (s) | peak RSS (MB) |"
echo "|---|---|---|---|---|"
for example in "${examples[@]}"; do
    for processors in 8 2; do
        walls=()
        peak=0
        for ((k = 0; k < repetitions; k++)); do
            stats=$(cd "$root/examples/$example" &&
                taskset -c "0-$((processors - 1))" /usr/bin/time -f '%e %M' "$program" 2>&1 >/dev/null | tail -1)
            walls+=("${stats% *}")
            rss=${stats#* }
            [ "$rss" -gt "$peak" ] && peak=$rss
        done
        median=$(printf '%s\n' "${walls[@]}" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
        echo "| $example | $processors | $median | ${walls[*]} | $((peak / 1024)) |"
    done
done
