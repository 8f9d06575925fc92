// Discrete Laplace problem of a relaxed grid, solved to round-off in double precision by the slow, plain
// methods that check the product's multigrid solve: a banded Cholesky factorisation and conjugate gradients
// with incomplete Cholesky. The equations are the relaxation's own, as converge/discrete_operator.h defines
// them. It does not relax anything in 32-bit floats and never writes the grid.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/records.h"
#include "numerics/discrete_operator.h"

namespace tools {

// The system and its plain operations are the product's own (converge/discrete_operator.h).
using numerics::build_system;
using numerics::DiscreteSystem;
using numerics::full_field;
using numerics::largest_update_change;
using numerics::lumped_capacitance;
using numerics::multiply;

struct SolveReport {
    std::string method;
    std::int64_t iterations = 0;     // 0 for the direct solve
    double relative_residual = 0.0;  // |b - A x| / |b|, Euclidean norms, recomputed from x
    double largest_change = 0.0;
    bool reached_round_off = true;
};

// Banded Cholesky factorisation in the grid's row order (bandwidth: one grid row). Exact up to round-off.
// Returns false, solving nothing, when the band would need more than `memory_limit_bytes`.
bool solve_banded_cholesky(const DiscreteSystem& system, std::vector<double>& x, SolveReport& report,
                           double memory_limit_bytes);

// Conjugate gradients preconditioned by the incomplete Cholesky factor of the five-point matrix, driven until
// the residual stops falling (round-off) or `max_iterations` have run.
void solve_conjugate_gradients(const DiscreteSystem& system, std::vector<double>& x, SolveReport& report,
                               std::int64_t max_iterations);

}  // namespace tools
