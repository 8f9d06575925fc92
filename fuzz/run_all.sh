#!/usr/bin/env bash
# Runs every fuzz target for SECONDS seconds each, from the seed corpora, and fails when any target finds
# a crash, a sanitizer report, a broken check, a timeout or runaway memory. Builds the targets first (with
# clang++, in build/fuzz unless COILFREQ_FUZZ_BUILD names another directory).
#   fuzz/run_all.sh SECONDS          one process per target
#   FUZZ_JOBS=6 fuzz/run_all.sh 600  six processes per target, sharing the corpus
# New inputs accumulate in <build>/corpus/<target>; findings go to <build>/findings/<target>/. Each
# target's executions are printed at the end. Paths given to the targets are absolute, because the
# whole-run harness works in a scratch directory of its own.
set -euo pipefail
if [ $# -ne 1 ] || ! [[ $1 =~ ^[0-9]+$ ]] || [ "$1" -lt 1 ]; then
    echo "usage: $0 SECONDS" >&2
    exit 2
fi
seconds=$1
jobs=${FUZZ_JOBS:-1}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=${COILFREQ_FUZZ_BUILD:-$root/build/fuzz}
mkdir -p "$build"
build=$(cd "$build" && pwd)
targets=(readers terminal whole_run plot description converge)

# The compiler is chosen only when the folder is new; the fuzz option is asserted every time.
compiler=()
[ -f "$build/CMakeCache.txt" ] || compiler=(-DCMAKE_CXX_COMPILER=clang++)
cmake -S "$root" -B "$build" "${compiler[@]}" -DCOILFREQ_FUZZ=ON -DCOILFREQ_TESTS=OFF -DCOILFREQ_WERROR=ON >/dev/null
cmake --build "$build" -j "${COILFREQ_JOBS:-$(nproc 2>/dev/null || echo 2)}" --target "${targets[@]/%/_fuzz}"

"$here/make_corpora.sh" "$build/seeds"

failed=()
report=()
for target in "${targets[@]}"; do
    corpus=$build/corpus/$target
    findings=$build/findings/$target
    logs=$build/logs/$target
    mkdir -p "$corpus" "$findings" "$logs"
    rm -f "$logs"/*.log
    # Standard error is closed for the target (libFuzzer keeps its own copy for reports), so the
    # program's error lines do not drown the fuzzer's; standard output the harnesses silence themselves.
    options=(-max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -max_len=4096 -close_fd_mask=2
        -print_final_stats=1 -dict="$here/coilfreq.dict" -artifact_prefix="$findings/")
    echo "=== $target: $seconds s, $jobs process(es)"
    status=0
    (
        cd "$logs"
        if [ "$jobs" -gt 1 ]; then
            "$build/${target}_fuzz" "${options[@]}" -jobs="$jobs" -workers="$jobs" \
                "$corpus" "$build/seeds/$target" "$here/regressions/$target" >/dev/null 2>&1
        else
            "$build/${target}_fuzz" "${options[@]}" \
                "$corpus" "$build/seeds/$target" "$here/regressions/$target" >fuzz-0.log 2>&1
        fi
    ) || status=$?
    executions=$(cat "$logs"/fuzz-*.log 2>/dev/null |
        awk '/stat::number_of_executed_units:/ { sum += $2 } END { print sum + 0 }')
    found=$(find "$findings" -type f | wc -l)
    report+=("$target: $executions executions, $found finding(s), status $status")
    if [ "$status" -ne 0 ] || [ "$found" -ne 0 ]; then
        failed+=("$target")
        tail -n 40 "$logs"/fuzz-*.log >&2 || true
        find "$findings" -type f >&2
    fi
done

printf '%s\n' "${report[@]}"
if [ ${#failed[@]} -ne 0 ]; then
    echo "fuzzing found problems in: ${failed[*]} (inputs under $build/findings)" >&2
    exit 1
fi
