// The winding's modes: where their time goes, on the room and coil of examples/typical (bench/typical_coil.h)
// at the sizes the modes are solved on (coilfreq-converge --modes: the ladder's three coarsest, 250,000 to
// 550,000 points). BM_NodeSolves: the capacitance matrix of 40 sections, one exact solve per node, on 1 to 8
// threads (the grid's solve hierarchy built once and shared, each thread with one solver's own vectors for its
// nodes), each node solved to the exact solve's default target (target:0, C within 1e-9) or to
// numerics::modes_target (target:1, what the program uses);
// BM_ThreeSizes: the modes (K = 5, 40 sections) of the three sizes coilfreq-converge solves them on, one
// size after another through winding_modes (together:0) or all nodes of the three from one list through
// winding_modes_of_grids (together:1, what the program does); BM_Inductances: the sections' current-sheet
// inductances; BM_Eigen: the generalised eigenproblem and the halved model (the rest of winding_modes).
//
//   build/dev/bench/modes_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/records.h"
#include "base/status.h"
#include "numerics/modes.h"
#include "typical_coil.h"

namespace {

constexpr std::int32_t sections = 40;

struct TypicalCoil {
    base::Grid grid;
    base::CoilGeometry coil;
};

// examples/typical's room and coil with about `points` points, and the winding's place in it.
std::unique_ptr<TypicalCoil> make_typical(std::int64_t points) {
    const bench_coil::CoilField field = bench_coil::make_coil_field(points);
    auto made = std::make_unique<TypicalCoil>();
    base::Grid& grid = made->grid;
    grid.radial_points = field.columns;
    grid.height_points = field.rows;
    const double step = 2.0 / (field.columns - 1);
    grid.step = static_cast<float>(step);
    const std::size_t count = field.guard.size();
    grid.voltage = std::make_unique<float[]>(count);
    grid.guard = std::make_unique<std::int32_t[]>(count);
    std::copy(field.voltage.begin(), field.voltage.end(), grid.voltage.get());
    std::copy(field.guard.begin(), field.guard.end(), grid.guard.get());
    grid.voltage_rows = std::make_unique<float*[]>(static_cast<std::size_t>(field.rows));
    grid.guard_rows = std::make_unique<std::int32_t*[]>(static_cast<std::size_t>(field.rows));
    for (std::int32_t r = 0; r < field.rows; ++r) {
        grid.voltage_rows[r] = &grid.voltage[static_cast<std::size_t>(r) * static_cast<std::size_t>(field.columns)];
        grid.guard_rows[r] = &grid.guard[static_cast<std::size_t>(r) * static_cast<std::size_t>(field.columns)];
    }
    auto index = [step](double length) { return static_cast<std::int32_t>((length + step / 2) / step); };
    made->coil.secondary_column = index(0.075);
    made->coil.secondary_base_row = index(0.20);
    made->coil.secondary_top_row = index(0.80);
    made->coil.secondary_inductance = 0.0436f;
    return made;
}

void BM_NodeSolves(benchmark::State& state) {
    const std::unique_ptr<TypicalCoil> typical = make_typical(state.range(0));
    const numerics::SolveTarget target = state.range(2) != 0 ? numerics::modes_target : numerics::SolveTarget{};
    numerics::SectionModel model;
    for (auto _ : state) {
        if (numerics::section_capacitance(typical->grid, typical->coil, sections,
                                          static_cast<std::int32_t>(state.range(1)), model, nullptr,
                                          target) != base::status::ok)
            state.SkipWithError("no storage");
    }
    state.counters["points"] =
        static_cast<double>(typical->grid.radial_points) * static_cast<double>(typical->grid.height_points);
    state.counters["s_per_node"] =
        benchmark::Counter(sections, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ThreeSizes(benchmark::State& state) {
    // the ladder's three coarsest sizes of examples/typical
    std::vector<std::unique_ptr<TypicalCoil>> sizes;
    std::vector<numerics::ModesJob> jobs;
    for (const std::int64_t points : {250000, 372000, 552000}) {
        sizes.push_back(make_typical(points));
        jobs.push_back({&sizes.back()->grid, &sizes.back()->coil, sections, 5});
    }
    const auto threads = static_cast<std::int32_t>(state.range(0));
    std::vector<numerics::ModeSet> modes(jobs.size());
    for (auto _ : state) {
        int status = base::status::ok;
        if (state.range(1) != 0) {
            status = numerics::winding_modes_of_grids(jobs, threads, modes);
        } else {
            for (std::size_t k = 0; k < jobs.size() && status == base::status::ok; ++k)
                status = numerics::winding_modes(*jobs[k].grid, *jobs[k].coil, sections, 5, threads, modes[k]);
        }
        if (status != base::status::ok) state.SkipWithError("no storage");
    }
}

void BM_Inductances(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(numerics::section_inductances(0.075, 0.6, sections, 0.0436));
}

void BM_Eigen(benchmark::State& state) {
    const std::unique_ptr<TypicalCoil> typical = make_typical(250000);
    numerics::SectionModel model;
    if (numerics::section_capacitance(typical->grid, typical->coil, sections, 8, model) != base::status::ok) {
        state.SkipWithError("no storage");
        return;
    }
    model.inductance_H = numerics::section_inductances(0.075, 0.6, sections, 0.0436);
    numerics::ModeSet modes;
    for (auto _ : state) {
        numerics::solve_modes(model, 5, modes);
        const numerics::SectionModel halved = numerics::halved_model(model, 0.075, 0.6, 0.0436);
        numerics::ModeSet coarse;
        numerics::solve_modes(halved, 5, coarse);
        benchmark::DoNotOptimize(coarse);
    }
}

}  // namespace

BENCHMARK(BM_NodeSolves)
    ->ArgsProduct({{250000, 550000}, {1, 8}, {0, 1}})
    ->ArgNames({"points", "threads", "target"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ThreeSizes)
    ->ArgsProduct({{8}, {0, 1}})
    ->ArgNames({"threads", "together"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Inductances)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Eigen)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
