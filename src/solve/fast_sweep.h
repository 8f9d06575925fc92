// Fast relaxation sweeps: Gauss-Seidel sweeps that leave every potential and every converged flag exactly
// as the reference sweep (relax_sweep) leaves them, only reached in another order. They do not decide when
// to stop or print anything; relax_field drives them.
//
// Why another order is allowed: in a row-by-row Gauss-Seidel sweep a point reads this sweep's values of its
// left and lower neighbours and the previous sweep's values of its right and upper neighbours. Numbering
// the points by anti-diagonal t = row + column, the first two lie on diagonal t - 1 and the last two on
// t + 1, so every point of one diagonal depends only on the diagonal before it: all points of a diagonal
// can be updated together, and any order that finishes diagonal t - 1 before a point of diagonal t reads
// the same operands. Each point is then computed by the same IEEE double operations in the same order
// (true division, no contraction into FMA, one rounding to float at the store), so the bits are the same.
// The converged flag is the AND of every point's test, which does not depend on the order of testing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "base/records.h"

namespace solve {

enum class SweepPath {
    automatic,          // the fastest exact path for this grid and processor
    reference,          // relax_sweep itself, in place
    skewed_rows,        // in place: eight rows interleaved, each a column behind the one below
    diagonal_portable,  // diagonal-major working copy, vector code for the processor's baseline
    diagonal_avx2,      // diagonal-major working copy, AVX2 vector code (only where the processor has it)
    diagonal_avx512,    // diagonal-major working copy, AVX-512 vector code of eight lanes (likewise)
};

// True when this processor runs the AVX2 path, the AVX-512 path.
bool avx2_available();
bool avx512_available();

// Short name of a path, for benchmarks and test traces.
const char* sweep_path_name(SweepPath path);

// The path `automatic` picks for a grid of these sizes on this processor. Grids whose wavefront (the
// length of an anti-diagonal inside the free region) is too short to fill vector lanes stay in place.
SweepPath choose_sweep_path(std::int32_t radial_points, std::int32_t height_points);

// One in-place sweep over the grid, interleaving eight rows (see fast_sweep.cpp); same results as
// relax_sweep.
void relax_sweep_skewed_rows(base::Grid& grid, float max_residual, std::int32_t& converged);

struct DiagonalField;

// Sweeps done, and 1 when the last of them converged.
struct SweepCount {
    std::int32_t sweeps = 0;
    std::int32_t converged = 0;
};

// The state of one relaxation on a fast path. Built once per relaxation: the diagonal paths copy the
// field into diagonal-major order here (a transient copy, released with this object); the in-place paths
// work on the grid directly. The grid's voltage holds this sweep's values only after write_back().
class FastRelaxation {
public:
    // The grid must outlive this object and keep its sizes, guard and run lists. If the working copy
    // cannot be obtained, the relaxation quietly stays in place (skewed rows): it cannot fail.
    FastRelaxation(base::Grid& grid, SweepPath path);
    ~FastRelaxation();
    FastRelaxation(const FastRelaxation&) = delete;
    FastRelaxation& operator=(const FastRelaxation&) = delete;

    // One sweep; converged becomes 1 when no point changed by more than max_residual, else 0.
    void sweep(float max_residual, std::int32_t& converged);

    // True when run_threaded spreads this relaxation over threads: a diagonal path on a grid large
    // enough that threads pay.
    bool threads_pay() const;

    // How many of `available` threads pay here (1 when none does): one per band of rows, each band
    // at least a few dozen rows.
    std::int32_t useful_threads(std::int32_t available) const;

    // The sweeps of the loop
    //   while (converged == 0 && sweeps < max_sweeps && may_start()) { ++sweeps; sweep(max_residual, converged); }
    // on `threads` threads (at least 2), one band of rows each (band_relaxation.cpp): the same
    // sweeps, the same field after them, the same count and flag. may_start is asked on the worker
    // threads, once per sweep, so it must be safe to call from any thread; sweeps_done, when set, is
    // called on this thread every few milliseconds with the number of sweeps done. Empty when the
    // threads or their storage could not be obtained: then nothing was swept.
    std::optional<SweepCount> run_threaded(float max_residual, std::int32_t max_sweeps, std::int32_t threads,
                                           const std::function<bool()>& may_start,
                                           const std::function<void(std::int32_t)>& sweeps_done);

    // Copies the working values into the grid's voltage array (nothing to do for in-place paths).
    void write_back();

    // The path actually taken.
    SweepPath path() const { return path_; }

private:
    base::Grid& grid_;
    SweepPath path_;
    std::unique_ptr<DiagonalField> field_;
};

}  // namespace solve
