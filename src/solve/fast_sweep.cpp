// Fast relaxation sweeps: the same Gauss-Seidel updates as relax_sweep, reached in anti-diagonal order so
// that independent points fill vector lanes. No path here changes a single operation of the update or of
// the residual test; they only change which independent point is computed next.
//
// Exactness, argued from the code (every path, every point):
//  - operands: a point of diagonal t is computed only after every point of diagonal t - 1 (its left and
//    lower neighbours, already this sweep's values) and before any point of diagonal t + 1 (its right and
//    upper neighbours, still the previous sweep's), exactly what the row-by-row order gives it; held points
//    and the floor, ceiling and wall are never written;
//  - arithmetic and test: every path computes a point with the one stencil (stencil.h), in IEEE double,
//    one operation per lane, the exact double 2j, the one rounding to float at the store; the build sets
//    -ffp-contract=off, so no multiply and add is fused even under a target that has FMA (AVX-512), and
//    never -ffast-math, so nothing is reassociated.
//    The test's verdicts are ANDed over every updated point. The reference stops testing after the first failure, which
//    gives the same flag, since the values written never depend on the test.
// tests/solve/fast_sweep_test.cpp checks all of this against relax_sweep, bit for bit, on random grids.
//
// Here: the choice of path, the in-place skewed rows, and FastRelaxation. The diagonal-major working copy
// and its vector sweep are in diagonal_sweep.h, the threaded relaxation in row bands in
// band_relaxation.cpp.
#include "solve/fast_sweep.h"

#include <algorithm>

#include "solve/band_relaxation.h"
#include "solve/diagonal_sweep.h"
#include "solve/reference_sweep.h"
#include "solve/stencil.h"

namespace solve {

namespace {

// Rows interleaved by the in-place path: eight independent update chains hide most of one chain's
// latency (bench/sweep_bench.cpp, BM_Sweep/skewed_rows vs BM_Sweep/reference).
constexpr std::int32_t skewed_lanes = 8;

// Below this wavefront length the diagonal paths spend more on per-diagonal work than the lanes win
// (bench/sweep_bench.cpp, BM_Shape).
constexpr std::int32_t shortest_diagonal_wavefront = 8;

// Grids narrower than this keep the reference sweep: the interleaved rows are too short to pay for their
// bookkeeping (bench/sweep_bench.cpp, BM_Shape with 3 and 5 columns).
constexpr std::int32_t narrowest_skewed_grid = 6;

// Grids smaller than this relax on one thread: a band's diagonal is then too short to pay for the
// waits and ghost copies around it (bench/sweep_bench.cpp, BM_Threads: at 10,000 points 2 threads gain
// nothing, at 100,000 a whole solve runs 1.6 times as fast on 4 to 8).
constexpr std::int64_t fewest_points_for_threads = 50000;

// The fewest rows a band gets from relax_field: thinner bands spend more on their edges than they sweep.
constexpr std::int32_t fewest_rows_per_band = 40;

}  // namespace

bool avx2_available() {
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_cpu_supports("avx2") != 0;
#else
    return false;
#endif
}

bool avx512_available() {
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512vl") != 0 &&
           __builtin_cpu_supports("avx512dq") != 0;
#else
    return false;
#endif
}

const char* sweep_path_name(SweepPath path) {
    switch (path) {
        case SweepPath::automatic:
            return "automatic";
        case SweepPath::reference:
            return "reference";
        case SweepPath::skewed_rows:
            return "skewed_rows";
        case SweepPath::diagonal_portable:
            return "diagonal_portable";
        case SweepPath::diagonal_avx2:
            return "diagonal_avx2";
        case SweepPath::diagonal_avx512:
            return "diagonal_avx512";
    }
    return "unknown";
}

SweepPath choose_sweep_path(std::int32_t radial_points, std::int32_t height_points) {
    if (radial_points < 2 || height_points < 3) return SweepPath::reference;
    const std::int32_t wavefront = std::min(height_points - 2, radial_points - 1);
    if (wavefront >= shortest_diagonal_wavefront) {
        if (avx512_available()) return SweepPath::diagonal_avx512;
        return avx2_available() ? SweepPath::diagonal_avx2 : SweepPath::diagonal_portable;
    }
    // A single interior row is one chain of dependent updates; so, nearly, is a grid of a few columns
    // (bench/sweep_bench.cpp, BM_Shape): there is nothing to interleave.
    if (height_points - 2 < 2 || radial_points < narrowest_skewed_grid) return SweepPath::reference;
    return SweepPath::skewed_rows;
}

// ---------------------------------------------------------------------------------------------------
// In place: skewed rows.
//
// Rows i0 .. i0+7 are swept together, row i0+k one column behind row i0+k-1: at step s, row i0+k updates
// column s-k. Its lower neighbour (column s-k of the row below) was updated at step s-1 and its upper
// neighbour is not updated before step s+1, its left neighbour at step s-1 and its right one at s+1: the
// operands of the row-by-row order. The eight updates of one step are independent, so their latencies
// overlap. The axis point is column 0 of its row, updated just before column 1, as in the reference.
void relax_sweep_skewed_rows(base::Grid& grid, float max_residual, std::int32_t& converged) {
    const double limit = static_cast<double>(max_residual);
    const std::int32_t n = grid.radial_points;
    const std::int32_t last_row = n >= 2 ? grid.height_points - 2 : 0;
    bool passed = true;

    struct Lane {
        const float* below;
        float* row;
        const float* above;
        const base::Range* run;
        const base::Range* run_end;
        bool axis_free;
    };
    Lane lanes[skewed_lanes];

    for (std::int32_t first = 1; first <= last_row; first += skewed_lanes) {
        const std::int32_t lane_count = std::min(skewed_lanes, last_row - first + 1);
        for (std::int32_t k = 0; k < lane_count; ++k) {
            const std::int32_t i = first + k;
            lanes[k] = Lane{grid.voltage_rows[i - 1],
                            grid.voltage_rows[i],
                            grid.voltage_rows[i + 1],
                            grid.range_rows[i],
                            grid.range_rows[i] + grid.range_counts[i],
                            grid.guard_rows[i][0] == 0};
        }
        const std::int32_t last_step = (n - 2) + (lane_count - 1);
        for (std::int32_t s = 0; s <= last_step; ++s) {
            // Lane k works on column s - k; lanes whose column is past the last free one are finished.
            const std::int32_t first_lane = std::max(0, s - (n - 2));
            const std::int32_t lane_end = std::min(lane_count, s + 1);
            for (std::int32_t k = first_lane; k < lane_end; ++k) {
                Lane& lane = lanes[k];
                const std::int32_t j = s - k;
                if (j == 0) {
                    if (!lane.axis_free) continue;
                    double updated = 0.0;
                    stencil::update_axis(updated, static_cast<double>(lane.below[0]), static_cast<double>(lane.row[1]),
                                         static_cast<double>(lane.above[0]));
                    passed = passed && stencil::change_passes(static_cast<double>(lane.row[0]), updated, limit);
                    lane.row[0] = static_cast<float>(updated);
                    continue;
                }
                while (lane.run != lane.run_end && lane.run->high < j) ++lane.run;
                if (lane.run == lane.run_end || lane.run->low > j) continue;
                double updated = 0.0;
                stencil::update_off_axis(updated, static_cast<double>(lane.row[j - 1]),
                                         static_cast<double>(lane.row[j + 1]), static_cast<double>(lane.below[j]),
                                         static_cast<double>(lane.above[j]), 2.0 * j);
                passed = passed && stencil::change_passes(static_cast<double>(lane.row[j]), updated, limit);
                lane.row[j] = static_cast<float>(updated);
            }
        }
    }
    converged = passed ? 1 : 0;
}

namespace {

// A sweep alone: nothing to wait for, nobody to tell.
struct UngatedSweep {
    void before(std::int32_t) {}
    void after(std::int32_t) {}
    void failed() {}
    bool testing() const { return true; }
};

}  // namespace

// ---------------------------------------------------------------------------------------------------

FastRelaxation::FastRelaxation(base::Grid& grid, SweepPath path) : grid_(grid), path_(path) {
    if (path_ == SweepPath::automatic) path_ = choose_sweep_path(grid.radial_points, grid.height_points);
    if (path_ == SweepPath::diagonal_avx512 && !avx512_available()) path_ = SweepPath::diagonal_avx2;
    if (path_ == SweepPath::diagonal_avx2 && !avx2_available()) path_ = SweepPath::diagonal_portable;
    const bool diagonal = path_ == SweepPath::diagonal_avx512 || path_ == SweepPath::diagonal_avx2 ||
                          path_ == SweepPath::diagonal_portable;
    if (diagonal && (grid.radial_points < 2 || grid.height_points < 3)) {
        path_ = SweepPath::reference;  // no interior row: nothing is ever written
    } else if (diagonal) {
        field_ = build_diagonal_field(grid);
        if (!field_) path_ = SweepPath::skewed_rows;  // no room for the copy: stay in place
    }
}

FastRelaxation::~FastRelaxation() = default;

void FastRelaxation::sweep(float max_residual, std::int32_t& converged) {
    const double limit = static_cast<double>(max_residual);
    UngatedSweep alone;
    switch (path_) {
        case SweepPath::diagonal_avx512:
        case SweepPath::diagonal_avx2:
        case SweepPath::diagonal_portable:
            converged = sweep_diagonals_on(path_, *field_, limit, alone) ? 1 : 0;
            return;
        case SweepPath::skewed_rows:
            relax_sweep_skewed_rows(grid_, max_residual, converged);
            return;
        case SweepPath::automatic:
        case SweepPath::reference:
            relax_sweep(grid_, max_residual, converged);
            return;
    }
}

std::int32_t FastRelaxation::useful_threads(std::int32_t available) const {
    if (!threads_pay()) return 1;
    return std::max(1, std::min(available, (grid_.height_points - 2) / fewest_rows_per_band));
}

bool FastRelaxation::threads_pay() const {
    return field_ && static_cast<std::int64_t>(grid_.radial_points) * grid_.height_points >= fewest_points_for_threads;
}

std::optional<SweepCount> FastRelaxation::run_threaded(float max_residual, std::int32_t max_sweeps,
                                                       std::int32_t threads, const std::function<bool()>& may_start,
                                                       const std::function<void(std::int32_t)>& sweeps_done) {
    if (!field_ || threads < 2) return std::nullopt;
    if (max_sweeps < 1 || !may_start()) return SweepCount{};
    // The bands start from the field as it stands, and leave it in the grid.
    write_diagonal_field(*field_, grid_);
    const std::optional<SweepCount> count =
        relax_in_bands(grid_, path_, max_residual, max_sweeps, threads, may_start, sweeps_done);
    if (count) load_diagonal_field(*field_, grid_);
    return count;
}

void FastRelaxation::write_back() {
    if (field_) write_diagonal_field(*field_, grid_);
}

}  // namespace solve
