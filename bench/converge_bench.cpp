// Exact-solve benchmarks: seconds per million grid points of numerics::solve_exact_field (conjugate
// gradients with the multigrid V-cycle, one thread) on a realistic coil (floor, ceiling, wall, a cone
// primary, a secondary with its ground lead, a rounded terminal: the room and coil of examples/typical) at
// 10^5, 10^6 and 10^7 points, to the default target (C within 1e-9) and to a loose one (C within 1e-6), with
// the iterations, the solve's own peak memory (resident high-water mark above the grid) and its bound.
//
//   cmake -S . -B build-bench -DCOILFREQ_BENCH=ON -DCOILFREQ_TESTS=OFF && cmake --build build-bench -j8
//   build-bench/bench/converge_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//   build-bench/bench/converge_bench --benchmark_filter='/10000000' (the peak of one 10 M solve alone)
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "base/records.h"
#include "base/status.h"
#include "numerics/exact_solve.h"
#include "typical_coil.h"

namespace {

// The grid of examples/typical's room and coil, 2 m by 3 m, with about `points` points (bench/typical_coil.h).
base::Grid make_coil_grid(std::int64_t points) {
    const bench_coil::CoilField field = bench_coil::make_coil_field(points);
    const std::int32_t columns = field.columns;
    const std::int32_t rows = field.rows;
    base::Grid grid;
    grid.radial_points = columns;
    grid.height_points = rows;
    grid.step = static_cast<float>(2.0 / (columns - 1));
    const std::size_t count = field.guard.size();
    grid.voltage = std::make_unique<float[]>(count);
    grid.guard = std::make_unique<std::int32_t[]>(count);
    std::copy(field.voltage.begin(), field.voltage.end(), grid.voltage.get());
    std::copy(field.guard.begin(), field.guard.end(), grid.guard.get());
    grid.voltage_rows = std::make_unique<float*[]>(static_cast<std::size_t>(rows));
    grid.guard_rows = std::make_unique<std::int32_t*[]>(static_cast<std::size_t>(rows));
    for (std::int32_t r = 0; r < rows; ++r) {
        grid.voltage_rows[r] = &grid.voltage[static_cast<std::size_t>(r) * static_cast<std::size_t>(columns)];
        grid.guard_rows[r] = &grid.guard[static_cast<std::size_t>(r) * static_cast<std::size_t>(columns)];
    }
    return grid;
}

// Resident kilobytes from /proc/self/status ("VmRSS:" now, "VmHWM:" the high-water mark).
long status_kilobytes(const char* key) {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return -1;
    char line[256];
    long value = -1;
    const std::size_t length = std::strlen(key);
    while (std::fgets(line, sizeof line, status) != nullptr)
        if (std::strncmp(line, key, length) == 0) value = std::strtol(line + length, nullptr, 10);
    std::fclose(status);
    return value;
}

// Resets the high-water mark to the present resident size (Linux: 5 > /proc/self/clear_refs).
void reset_peak() {
    std::FILE* refs = std::fopen("/proc/self/clear_refs", "w");
    if (refs == nullptr) return;
    std::fputs("5", refs);
    std::fclose(refs);
}

void exact_solve(benchmark::State& state, const numerics::SolveTarget& target) {
    const base::Grid grid = make_coil_grid(state.range(0));
    const double points = static_cast<double>(grid.radial_points) * static_cast<double>(grid.height_points);
    numerics::ExactField result;
    double peak_bytes = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        result = numerics::ExactField{};
        const long before = status_kilobytes("VmRSS:");
        reset_peak();
        state.ResumeTiming();
        if (numerics::solve_exact_field(grid, result, target, static_cast<std::int32_t>(state.range(1))) !=
            base::status::ok)
            state.SkipWithError("no storage");
        state.PauseTiming();
        peak_bytes = std::max(peak_bytes, 1024.0 * static_cast<double>(status_kilobytes("VmHWM:") - before));
        state.ResumeTiming();
    }
    state.counters["points"] = points;
    state.counters["iterations"] = result.iterations;
    state.counters["s_per_Mpoint"] =
        benchmark::Counter(points / 1e6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["peak_MB"] = peak_bytes / 1e6;
    state.counters["peak_B_per_point"] = peak_bytes / points;
    state.counters["bound_B_per_point"] =
        static_cast<double>(numerics::exact_solve_bytes(grid.radial_points, grid.height_points)) / points;
}

void BM_ExactSolve(benchmark::State& state) { exact_solve(state, numerics::SolveTarget{}); }

void BM_ExactSolveLoose(benchmark::State& state) {
    numerics::SolveTarget loose;
    loose.capacitance_tolerance = 1e-7;
    loose.residual_tolerance = 1e-7;
    exact_solve(state, loose);
}

}  // namespace

// points, threads
BENCHMARK(BM_ExactSolve)
    ->ArgsProduct({{100000, 1000000, 4000000, 10000000}, {1, 2, 4, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ExactSolveLoose)
    ->ArgsProduct({{100000, 1000000, 10000000}, {1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Blocks of a megabyte and more are mapped and unmapped on their own, so that a solve's blocks are given back
// when it ends and the next solve's high-water mark is its own.
int main(int argc, char** argv) {
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
