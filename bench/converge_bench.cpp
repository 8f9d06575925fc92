// Exact-solve benchmarks: seconds per million grid points of numerics::solve_exact_field (conjugate
// gradients with the multigrid V-cycle) on a realistic coil (floor, ceiling, wall, a cone primary, a
// secondary with its ground lead, a rounded terminal: the room and coil of examples/typical) at 10^5 to 10^7
// points on 1 to 8 threads, to the default target (C within 1e-9) and to a loose one, with the iterations,
// the solve's own peak memory (resident high-water mark above the grid) and its bound.
// BM_Ladder: the eight sizes of coilfreq-converge's default ladder (250,000 to 4,000,000 points) solved to
// the ladder's target, `sizes at once` of them side by side on `threads` threads each, with the bytes the
// solve moves per point and iteration (the model below) and the bandwidth that is, against a copy of 2 x
// 256 MB on as many threads measured in the same run (BM_Copy): the distance to the memory's limit.
//
//   cmake -S . -B build-bench -DCOILFREQ_BENCH=ON -DCOILFREQ_TESTS=OFF && cmake --build build-bench -j8
//   build-bench/bench/converge_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//   build-bench/bench/converge_bench --benchmark_filter='/10000000' (the peak of one 10 M solve alone)
//   build-bench/bench/converge_bench --benchmark_filter='Ladder|Copy' --benchmark_repetitions=5
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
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

// Bytes a conjugate-gradient iteration moves per grid point, by the solve's passes (exact_solve.cpp), each
// array read or written once per pass (8 bytes a double, 4 a float: z, the preconditioner's fine residual t
// and everything on the coarse levels are float) and the neighbouring rows a stencil reads in the cache:
//   d = z + b d, q = A z + b q and d.q in one pass with the last iteration's x += a d at all but the points C
//   reads (z in, d, q and x in and out) 52; the preconditioner on the grid: forward sweep with r -= a q just
//   ahead of it and its residual (r in and out, q in, z and t out) 32, restriction (t in) 4, backward sweep
//   with the coarse correction added into each row just ahead of it and r.z (r in, z in and out) 16: 104 on
//   the grid's own level while C still moves (the last iteration or two, once C has settled, make r and |r|
//   in a pass of their own, 24 more). Before the passes were fused: 36 for d and q, 48 for x += a d, r -= a q
//   and |r|, forward 16 and a pass adding the coarse correction (z in and out) 8: 128 (160 with z and t in
//   double, 192 before that). Each coarse level per point of its own: forward (b, inverse and four couplings
//   in, x out) 28, residual (four couplings and x in, t out) 24, restriction 4, backward with the correction
//   (b, inverse, four couplings, x in and out) 32: 88 (100 with the correction apart, 200 in double), on a
//   quarter of the points and a quarter of that below: 88 / 4 * 4 / 3 = 29.
constexpr double bytes_per_point_iteration = 104.0 + 88.0 / 3.0;

// The typical coil's grids of the default ladder: eight sizes log-spaced from N/4 to 4 N, N = 1,000,000.
const std::vector<base::Grid>& ladder_grids() {
    static const std::vector<base::Grid> grids = [] {
        std::vector<base::Grid> made;
        for (int k = 0; k < 8; ++k)
            made.push_back(
                make_coil_grid(static_cast<std::int64_t>(std::round(1e6 * std::pow(4.0, 2.0 * k / 7.0 - 1.0)))));
        return made;
    }();
    return grids;
}

// The ladder's sizes, largest first, `at_once` of them side by side, each solve on `threads` threads.
void BM_Ladder(benchmark::State& state) {
    const std::vector<base::Grid>& grids = ladder_grids();
    const std::int32_t threads = static_cast<std::int32_t>(state.range(0));
    const std::int32_t at_once = static_cast<std::int32_t>(state.range(1));
    double points_iterations = 0.0;
    for (auto _ : state) {
        std::mutex lock;
        std::size_t next = 0;
        points_iterations = 0.0;
        auto worker = [&] {
            for (;;) {
                std::size_t k = 0;
                {
                    const std::lock_guard<std::mutex> guard(lock);
                    if (next == grids.size()) return;
                    k = grids.size() - 1 - next++;
                }
                numerics::ExactField result;
                numerics::solve_exact_field(grids[k], result, numerics::ladder_target, threads);
                const std::lock_guard<std::mutex> guard(lock);
                points_iterations += static_cast<double>(grids[k].radial_points) *
                                     static_cast<double>(grids[k].height_points) * result.iterations;
            }
        };
        std::vector<std::thread> pool;
        for (std::int32_t w = 1; w < at_once; ++w) pool.emplace_back(worker);
        worker();
        for (std::thread& thread : pool) thread.join();
    }
    state.counters["B_per_point_iteration"] = bytes_per_point_iteration;
    state.counters["GB_per_s"] = benchmark::Counter(bytes_per_point_iteration * points_iterations / 1e9,
                                                    benchmark::Counter::kIsIterationInvariantRate);
}

// A copy of 256 MB into another 256 MB on `threads` threads, each its own slice: bytes read and written per
// second, the bandwidth the ladder is held against.
void BM_Copy(benchmark::State& state) {
    const std::size_t bytes = std::size_t{256} << 20;
    const std::int32_t threads = static_cast<std::int32_t>(state.range(0));
    std::vector<char> from(bytes, 1), to(bytes, 0);
    for (auto _ : state) {
        std::vector<std::thread> pool;
        auto copy = [&](std::int32_t t) {
            const std::size_t low = bytes / static_cast<std::size_t>(threads) * static_cast<std::size_t>(t);
            const std::size_t high = t + 1 == threads ? bytes : low + bytes / static_cast<std::size_t>(threads);
            std::memcpy(to.data() + low, from.data() + low, high - low);
        };
        for (std::int32_t t = 1; t < threads; ++t) pool.emplace_back(copy, t);
        copy(0);
        for (std::thread& thread : pool) thread.join();
        benchmark::DoNotOptimize(to.data());
    }
    state.counters["GB_per_s"] =
        benchmark::Counter(2.0 * static_cast<double>(bytes) / 1e9, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

// threads per size, sizes at once
BENCHMARK(BM_Ladder)
    ->Args({1, 8})
    ->Args({8, 1})
    ->Args({4, 2})
    ->Args({2, 4})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Copy)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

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
