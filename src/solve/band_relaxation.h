// The threaded relaxation: the interior rows cut into bands, one thread each, that hand their edge values
// to their neighbours diagonal by diagonal (band_relaxation.cpp explains the protocol and why it gives
// every point the operands of one thread). Internal to the solve room: FastRelaxation::run_threaded
// calls it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "base/records.h"
#include "solve/fast_sweep.h"

namespace solve {

// The sweeps of FastRelaxation::run_threaded on `threads` bands of the grid's interior rows (at least 2
// threads, at most one per row), each band in a diagonal-major copy of its own built from the grid as it
// stands, with the diagonal path `path`. Afterwards the grid holds the field as one thread would have
// left it. Empty when the threads or their storage could not be obtained: then the grid is unchanged.
std::optional<SweepCount> relax_in_bands(base::Grid& grid, SweepPath path, float max_residual, std::int32_t max_sweeps,
                                         std::int32_t threads, const std::function<bool()>& may_start,
                                         const std::function<void(std::int32_t)>& sweeps_done);

}  // namespace solve
