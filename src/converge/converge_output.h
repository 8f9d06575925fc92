// coilfreq-converge's results as text: the table of the ladder with its converged summary, or CSV and JSON
// for scripts. It computes nothing; every number arrives finished.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "numerics/energy_balance.h"
#include "numerics/ladder_fit.h"

namespace converge {

// One grid of the ladder, solved.
struct SizeResult {
    std::int32_t requested_points = 0;  // the number of grid points the ladder asked the layout for
    std::int32_t columns = 0;
    std::int32_t rows = 0;
    double step_m = 0.0;
    numerics::EnergyBalance balance{};
    double frequency_lumped_Hz = 0.0;
    double frequency_distributed_Hz = 0.0;
    std::int32_t iterations = 0;
    double relative_residual = 0.0;
    double seconds = 0.0;          // wall time of this size: building its grid, the exact solve, the energy balance
    std::vector<double> modes_Hz;  // --modes: the winding's lowest modes on this grid (empty when not solved here)

    std::int64_t points() const { return static_cast<std::int64_t>(columns) * rows; }
};

// The whole ladder, coarsest grid first, and what the fit to zero step made of it.
struct LadderResult {
    std::vector<SizeResult> sizes;
    numerics::ConvergedValue capacitance{};
    numerics::ConvergedValue frequency_lumped{};
    numerics::ConvergedValue frequency_distributed{};
    double inductance_H = 0.0;
    double seconds = 0.0;  // wall time of the whole ladder
    std::int32_t threads = 0;
    // --modes: each mode fitted to zero step over the sizes that solved it (lowest first), the section count
    // of the finest of them, and the fundamental's profile there; all empty without --modes
    std::vector<numerics::ConvergedValue> modes;
    std::int32_t sections = 0;
    std::vector<double> fundamental_voltage;  // nodes 0 .. n, the top at 1
    std::vector<double> fundamental_current;  // sections 1 .. n, the base at 1
    double terminal_charge_share = 0.0;
    double modes_seconds = 0.0;  // wall time of the modes' solves (within `seconds`)
};

enum class Format { table, csv, json };

std::string format_ladder(const LadderResult& ladder, Format format);

// "0.2%" for an error of 0.2% of the value: one decimal, two below 0.1%, "< 0.01%" below that.
std::string percent_text(double error, double value);

}  // namespace converge
