#!/usr/bin/env bash
# Times coilfreq-design's whole answer (both ladders, the winding's modes, every part) for each builder
# description under examples/ (every examples/*/coil.toml), RUNS times each (default 5), on THREADS threads
# (default 8), and prints per coil the median wall seconds, the median CPU seconds (user + system) and the
# answer's tune-to f and C total, then the machine's load average, since a loaded machine stretches the wall
# time. OPTIONS (one word each) go to every run: --modes 0 times the answer without its modes. Not a test:
# speed is measured here, never asserted.
#
#   bench/time_design.sh [program] [threads] [runs] [options...]
#   bench/time_design.sh build/dev/coilfreq-design 8 5 --modes 0
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=$(realpath "${1:-$root/build/coilfreq-design}")
threads=${2:-8}
runs=${3:-5}
options=("${@:4}")
scratch=$(mktemp -d "${TMPDIR:-/tmp}/coilfreq-design-time.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf '%-10s %7s %8s %8s %14s %14s\n' coil threads wall_s cpu_s tune_to_Hz C_total_F
for description in "$root"/examples/*/coil.toml; do
    name=$(basename "$(dirname "$description")")
    : >"$scratch/wall"
    : >"$scratch/cpu"
    for ((run = 0; run < runs; run++)); do
        /usr/bin/time -f '%e %U %S' -o "$scratch/time" \
            "$program" --threads "$threads" "${options[@]}" --format json --output "$scratch/answer.json" "$description" 2>/dev/null
        read -r wall user system <"$scratch/time"
        echo "$wall" >>"$scratch/wall"
        awk -v u="$user" -v s="$system" 'BEGIN { print u + s }' >>"$scratch/cpu"
    done
    answer=$(python3 -c 'import json, sys; a = json.load(open(sys.argv[1]))
print("%.6g %.6g" % (a["tune_frequency_Hz"], a["capacitance_total_F"]))' "$scratch/answer.json")
    printf '%-10s %7s %8s %8s %14s %14s\n' "$name" "$threads" "$(median <"$scratch/wall")" "$(median <"$scratch/cpu")" \
        $answer
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) processors"
