// Sweep benchmarks: nanoseconds per free point of every exact sweep path on a realistic coil (floor,
// ceiling, wall, a cone primary, a secondary with its ground lead, a rounded terminal; the room and coil of
// examples/typical), at 10^4 .. 10^7 grid points, with the residual test on every point ("tested": the
// limit is never exceeded) and dropped after the first point ("untested": limit 0); and whole solves from
// the starting field to the converging sweep. The reference is relax_sweep, built like everything else
// here (-O2 in the default build type).
//
//   cmake -S . -B build-bench -DCOILFREQ_BENCH=ON -DCOILFREQ_TESTS=OFF && cmake --build build-bench -j8
//   build-bench/bench/sweep_bench --benchmark_filter='BM_Sweep|BM_Solve/'      (about 6 minutes)
//   build-bench/bench/sweep_bench --benchmark_filter=BM_SolveLarge             (about 15 minutes)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/records.h"
#include "base/status.h"
#include "geometry/free_runs.h"
#include "geometry/grid_layout.h"
#include "solve/fast_sweep.h"
#include "solve/reference_sweep.h"
#include "solve/thread_count.h"
#include "typical_coil.h"

namespace {

using bench_coil::CoilField;
using bench_coil::make_coil_field;

// The grid as the grid stages leave it: blocks, and the row tables and free runs made by those stages.
struct BenchGrid {
    base::Grid grid;
    std::int64_t free_points = 0;
};

std::unique_ptr<BenchGrid> make_grid(const CoilField& field) {
    auto bench = std::make_unique<BenchGrid>();
    base::Grid& grid = bench->grid;
    const std::int32_t n = field.columns;
    const std::int32_t m = field.rows;
    const std::size_t points = field.guard.size();
    grid.radial_points = n;
    grid.height_points = m;
    grid.step = static_cast<float>(2.0 / (n - 1));
    grid.voltage = std::make_unique<float[]>(points);
    grid.guard = std::make_unique<std::int32_t[]>(points);
    grid.voltage_rows = std::make_unique<float*[]>(static_cast<std::size_t>(m));
    grid.guard_rows = std::make_unique<std::int32_t*[]>(static_cast<std::size_t>(m));
    grid.range_rows = std::make_unique<base::Range*[]>(static_cast<std::size_t>(m));
    grid.range_counts = std::make_unique<std::int32_t[]>(static_cast<std::size_t>(m));
    std::memcpy(grid.voltage.get(), field.voltage.data(), points * sizeof(float));
    std::memcpy(grid.guard.get(), field.guard.data(), points * sizeof(std::int32_t));
    geometry::fill_row_tables(grid);
    if (geometry::build_free_runs(grid) != base::status::ok) return nullptr;
    // Free points: the axis points of the interior rows that are not held, and every run's columns.
    for (std::int32_t r = 1; r <= m - 2; ++r) {
        const std::size_t row = static_cast<std::size_t>(r);
        if (grid.guard_rows[row][0] == 0) ++bench->free_points;
        for (std::int32_t k = 0; k < grid.range_counts[row]; ++k) {
            const base::Range& range = grid.range_rows[row][k];
            bench->free_points += range.high - range.low + 1;
        }
    }
    return bench;
}

// One grid at a time is kept (10^7 points take 80 MB before the working copy), relaxed past the first
// sweeps so that the timing is not that of the nearly empty starting field.
BenchGrid& relaxed_coil_grid(std::int64_t points) {
    static std::int64_t cached_points = -1;
    static std::unique_ptr<BenchGrid> cached;
    if (cached_points != points) {
        cached.reset();
        cached = make_grid(make_coil_field(points));
        solve::FastRelaxation warm(cached->grid, solve::SweepPath::automatic);
        std::int32_t converged = 0;
        for (int s = 0; s < 200; ++s) warm.sweep(0.0f, converged);
        warm.write_back();
        cached_points = points;
    }
    return *cached;
}

constexpr solve::SweepPath bench_paths[] = {solve::SweepPath::reference, solve::SweepPath::skewed_rows,
                                            solve::SweepPath::diagonal_portable, solve::SweepPath::diagonal_avx2,
                                            solve::SweepPath::diagonal_avx512};

// False (and the benchmark marked skipped) when this processor lacks the path's instructions.
bool path_runs_here(benchmark::State& state, solve::SweepPath path) {
    if (path == solve::SweepPath::diagonal_avx2 && !solve::avx2_available()) {
        state.SkipWithError("no AVX2 on this processor");
        return false;
    }
    if (path == solve::SweepPath::diagonal_avx512 && !solve::avx512_available()) {
        state.SkipWithError("no AVX-512 on this processor");
        return false;
    }
    return true;
}

// BM_Sweep/<path>/<points>/<tested>: one sweep per iteration. Building the working copy is not timed.
void BM_Sweep(benchmark::State& state, solve::SweepPath path) {
    const std::int64_t points = state.range(0);
    const bool tested = state.range(1) != 0;
    if (!path_runs_here(state, path)) return;
    BenchGrid& bench = relaxed_coil_grid(points);
    solve::FastRelaxation relaxation(bench.grid, path);
    // Potentials here lie in [0, 1], so no change exceeds 2: every point is tested and passes. With the
    // limit 0 the first changing point fails and the rest of the sweep is untested.
    const float limit = tested ? 2.0f : 0.0f;
    std::int32_t converged = 0;
    double seconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        relaxation.sweep(limit, converged);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(converged);
    }
    relaxation.write_back();
    state.counters["ns_per_point"] =
        seconds * 1e9 / (static_cast<double>(state.iterations()) * static_cast<double>(bench.free_points));
    state.counters["free_points"] = static_cast<double>(bench.free_points);
}

// BM_Solve/<path>/<points>: a whole relaxation from the starting field (every free point 0) to the
// converging sweep, working copy and write-back included, with examples/typical's limit of 1e-6.
void BM_Solve(benchmark::State& state, solve::SweepPath path) {
    const std::int64_t points = state.range(0);
    if (!path_runs_here(state, path)) return;
    const CoilField field = make_coil_field(points);
    std::int32_t sweeps = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto bench = make_grid(field);
        state.ResumeTiming();
        solve::FastRelaxation relaxation(bench->grid, path);
        std::int32_t converged = 0;
        sweeps = 0;
        while (converged == 0 && sweeps < 100000000) {
            ++sweeps;
            relaxation.sweep(1e-6f, converged);
        }
        relaxation.write_back();
        benchmark::DoNotOptimize(bench->grid.voltage[0]);
    }
    state.counters["sweeps"] = sweeps;
}

// BM_Shape/<path>/<columns>/<rows>: narrow and flat grids around the wavefront where the diagonal paths
// start to pay (choose_sweep_path).
void BM_Shape(benchmark::State& state, solve::SweepPath path) {
    if (!path_runs_here(state, path)) return;
    CoilField field;
    field.columns = static_cast<std::int32_t>(state.range(0));
    field.rows = static_cast<std::int32_t>(state.range(1));
    field.guard.assign(static_cast<std::size_t>(field.columns) * static_cast<std::size_t>(field.rows), 0);
    field.voltage.assign(field.guard.size(), 0.0f);
    for (std::int32_t c = 0; c < field.columns; ++c) {
        field.guard[static_cast<std::size_t>(c)] = 1;
        field.guard[field.guard.size() - 1 - static_cast<std::size_t>(c)] = 1;
        field.voltage[static_cast<std::size_t>(c)] = 1.0f;
    }
    for (std::int32_t r = 0; r < field.rows; ++r) {
        field.guard[static_cast<std::size_t>(r) * static_cast<std::size_t>(field.columns) +
                    static_cast<std::size_t>(field.columns - 1)] = 1;
    }
    auto bench = make_grid(field);
    solve::FastRelaxation relaxation(bench->grid, path);
    std::int32_t converged = 0;
    double seconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        relaxation.sweep(0.0f, converged);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["ns_per_point"] =
        seconds * 1e9 / (static_cast<double>(state.iterations()) * static_cast<double>(bench->free_points));
}

// Runs `sweeps` sweeps as relax_field would, on `threads` threads (1: the single loop); the sweeps done.
std::int32_t relax_for(solve::FastRelaxation& relaxation, float limit, std::int32_t sweeps, std::int32_t threads) {
    if (threads >= 2) {
        const std::function<bool()> always = [] { return true; };
        const std::optional<solve::SweepCount> count = relaxation.run_threaded(limit, sweeps, threads, always, {});
        if (count) return count->sweeps;
    }
    std::int32_t converged = 0;
    std::int32_t done = 0;
    while (converged == 0 && done < sweeps) {
        ++done;
        relaxation.sweep(limit, converged);
    }
    return done;
}

// BM_Threads/<threads>/<points>: untested sweeps on the fastest path, on 1 .. N threads (one band of rows
// each), wall time. The limit 0 fails at the first point, so each sweep decides the next at once.
// About 2 * 10^9 point updates per run (2,000 sweeps at 10^6 points, 200 at 10^7).
void BM_Threads(benchmark::State& state) {
    const auto threads = static_cast<std::int32_t>(state.range(0));
    const std::int64_t points = state.range(1);
    BenchGrid& bench = relaxed_coil_grid(points);
    solve::FastRelaxation relaxation(bench.grid, solve::SweepPath::automatic);
    const auto sweeps = static_cast<std::int32_t>(std::max<std::int64_t>(20, 2000000000 / points));
    for (auto _ : state) benchmark::DoNotOptimize(relax_for(relaxation, 0.0f, sweeps, threads));
    state.counters["ns_per_point"] =
        benchmark::Counter(static_cast<double>(sweeps) * static_cast<double>(bench.free_points) * 1e-9,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["sweeps"] = sweeps;
}

// BM_ThreadedSolve/<threads>/<points>/<residual exponent>: a whole relaxation from the starting field
// to the converging sweep on 1 .. N threads, wall time, working copy and write-back included; the
// residual is 10^-8 times the last argument (5e-8 at 10^5 points, 3e-8 at 10^6, about 1% of C).
void BM_ThreadedSolve(benchmark::State& state) {
    const auto threads = static_cast<std::int32_t>(state.range(0));
    const std::int64_t points = state.range(1);
    const float limit = static_cast<float>(static_cast<double>(state.range(2)) * 1e-8);
    const CoilField field = make_coil_field(points);
    std::int32_t sweeps = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto bench = make_grid(field);
        state.ResumeTiming();
        solve::FastRelaxation relaxation(bench->grid, solve::SweepPath::automatic);
        sweeps = relax_for(relaxation, limit, 100000000, threads);
        relaxation.write_back();
        benchmark::DoNotOptimize(bench->grid.voltage[0]);
    }
    state.counters["sweeps"] = sweeps;
}

void register_benchmarks() {
    std::vector<std::int64_t> thread_counts = {1, 2, 4, 8};
    const std::int32_t processors = solve::affinity_processors();
    if (processors > 8) thread_counts.push_back(processors);
    auto* threaded = benchmark::RegisterBenchmark("BM_Threads", BM_Threads);
    threaded->ArgNames({"threads", "points"})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
    for (const std::int64_t points : {10000, 100000, 1000000, 10000000}) {
        for (const std::int64_t count : thread_counts) threaded->Args({count, points});
    }
    auto* solves = benchmark::RegisterBenchmark("BM_ThreadedSolve", BM_ThreadedSolve);
    solves->ArgNames({"threads", "points", "residual_e8"})->Unit(benchmark::kMillisecond)->UseRealTime();
    solves->Iterations(1);
    for (const std::int64_t count : thread_counts) solves->Args({count, 100000, 5});
    for (const std::int64_t count : thread_counts) solves->Args({count, 1000000, 3});

    for (const solve::SweepPath path : bench_paths) {
        const std::string name = solve::sweep_path_name(path);
        auto* sweep = benchmark::RegisterBenchmark(("BM_Sweep/" + name).c_str(), BM_Sweep, path);
        sweep->ArgNames({"points", "tested"})->Unit(benchmark::kMicrosecond)->MinTime(0.5);
        for (const std::int64_t points : {10000, 100000, 1000000, 10000000}) {
            for (const std::int64_t tested : {0, 1}) sweep->Args({points, tested});
        }
        auto* solve = benchmark::RegisterBenchmark(("BM_Solve/" + name).c_str(), BM_Solve, path);
        solve->ArgNames({"points"})->Unit(benchmark::kMillisecond)->Iterations(1);
        solve->Arg(10000);
        solve->Arg(30000);
        // A million points: about 61,000 sweeps, some 14 minutes for the reference alone.
        auto* large = benchmark::RegisterBenchmark(("BM_SolveLarge/" + name).c_str(), BM_Solve, path);
        large->ArgNames({"points"})->Unit(benchmark::kMillisecond)->Iterations(1)->Arg(1000000);
        auto* shape = benchmark::RegisterBenchmark(("BM_Shape/" + name).c_str(), BM_Shape, path);
        shape->ArgNames({"columns", "rows"})->Unit(benchmark::kMicrosecond)->MinTime(0.2);
        for (const std::int64_t columns : {3, 5, 8, 9, 12, 16}) shape->Args({columns, 100000});
        for (const std::int64_t rows : {4, 6, 9, 10, 12, 18}) shape->Args({100000, rows});
        for (const std::int64_t rows : {66, 127, 252, 1000}) shape->Args({1000, rows});
    }
}

}  // namespace

int main(int argc, char** argv) {
    register_benchmarks();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
