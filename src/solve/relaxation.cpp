// Relaxation: the reference Gauss-Seidel sweep and the iteration loop around it. The sweep is kept plain
// and in the exact operation order, so that faster sweeps can be checked against it bit for bit. It
// neither builds the run lists nor reads the guard beyond the axis column.
#include "solve/relaxation.h"

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "base/number_text.h"
#include "solve/fast_sweep.h"
#include "solve/processor_clock.h"
#include "solve/progress_line.h"

namespace solve {
namespace {

// 1/6 as a 32-bit float (0.1666666716337204); the axis update multiplies by it rather than dividing by 6.
constexpr float axis_weight = 0.16666667f;

// 1/1000 and 1/60000 as 32-bit floats: milliseconds to seconds, and milliseconds to minutes.
constexpr float seconds_per_millisecond = 0.001f;
constexpr float minutes_per_millisecond = 0.000016666667f;

// A 32-bit millisecond count wraps after 2^32 ms; the warning line names that span in minutes.
constexpr double millisecond_count_span = 4294967296.0;

// The residual test of one update: the change from the stored value to the new value before it is
// rounded to 32 bits. A change equal to the limit passes; a change that is not a number never does.
bool change_passes(float stored, double updated, double max_residual) {
    const double change = std::fabs(static_cast<double>(stored) - updated);
    return change <= max_residual;
}

void print_timing(std::int64_t start_ms, std::int64_t end_ms) {
    const float elapsed_ms = static_cast<float>(end_ms - start_ms);
    const double seconds = static_cast<double>(elapsed_ms) * static_cast<double>(seconds_per_millisecond);
    const double wrap_minutes = millisecond_count_span * static_cast<double>(minutes_per_millisecond);
    const std::string text = "With residual testing, iterations took " + base::format_fixed(seconds, 6) +
                             " seconds CPU time.\n"
                             "Warning:  CPU times may be in error if the program has used more than\n"
                             "     " +
                             base::format_fixed(wrap_minutes, 6) + " minutes of CPU time.\n";
    std::fputs(text.c_str(), stdout);
}

struct SweepCount {
    std::int32_t sweeps = 0;
    std::int32_t converged = 0;
};

// Sweeps until one converges or max_iterations have run. On a terminal, standard error shows a progress
// line meanwhile, erased before the iteration line; elsewhere nothing is written.
template <class Sweep>
SweepCount run_sweeps(const base::RunOptions& options, Sweep&& sweep) {
    std::optional<ProgressLine> progress;
    if (stream_is_terminal(stderr)) progress.emplace(stderr, options.max_iterations);
    SweepCount count;
    while (count.converged == 0 && count.sweeps < options.max_iterations) {
        ++count.sweeps;
        sweep(options.max_residual, count.converged);
        if (progress) progress->update(count.sweeps);
    }
    if (progress) progress->erase();
    return count;
}

void print_iteration_lines(const base::RunOptions& options, const SweepCount& count, std::int64_t start_ms,
                           std::int64_t end_ms) {
    if (count.converged != 0) {
        std::printf("The problem converged in %d iterations.\n", static_cast<int>(count.sweeps));
    } else {
        std::printf("The problem did not converge after %d iterations.\n", static_cast<int>(options.max_iterations));
    }

    // Only the last reading decides: without a clock every reading is -1.
    if (processor_clock_seam() == -1) {
        std::fputs("Timing facilites were not avaliable.\n", stdout);
        return;
    }
    print_timing(start_ms, end_ms);
}

}  // namespace

void relax_sweep(base::Grid& grid, float max_residual, std::int32_t& converged) {
    const double residual_limit = static_cast<double>(max_residual);
    bool testing = true;

    // The axis rule reads column 1; a grid without it has nothing this stencil could reach.
    const std::int32_t last_row = grid.radial_points >= 2 ? grid.height_points - 2 : 0;

    for (std::int32_t i = 1; i <= last_row; ++i) {
        const float* const below = grid.voltage_rows[i - 1];
        float* const row = grid.voltage_rows[i];
        const float* const above = grid.voltage_rows[i + 1];

        // Axis, r = 0: (1/r) dV/dr tends to d2V/dr2, so the radial part doubles and, by symmetry,
        // V(i,-1) = V(i,1):  V(i,0) = (V(i-1,0) + 4 V(i,1) + V(i+1,0)) * (1/6)
        if (grid.guard_rows[i][0] == 0) {
            const double updated =
                (static_cast<double>(below[0]) + 4.0 * static_cast<double>(row[1]) + static_cast<double>(above[0])) *
                static_cast<double>(axis_weight);
            if (testing) testing = change_passes(row[0], updated, residual_limit);
            row[0] = static_cast<float>(updated);
        }

        // Axisymmetric five-point Laplacian with equal steps, 1/r folded into (R - L)/(2j):
        //   V(i,j) = (L + R + (R - L)/(2j) + D + U) * 0.25
        // with L = V(i,j-1), R = V(i,j+1), D = V(i-1,j), U = V(i+1,j). Updated in place (Gauss-Seidel):
        // L and D already hold this sweep's values, R and U the previous sweep's.
        const base::Range* const runs = grid.range_rows[i];
        const std::int32_t run_count = grid.range_counts[i];
        for (std::int32_t k = 0; k < run_count; ++k) {
            const std::int32_t high = runs[k].high;
            for (std::int32_t j = runs[k].low; j <= high; ++j) {
                const double left = static_cast<double>(row[j - 1]);
                const double right = static_cast<double>(row[j + 1]);
                const double updated = (left + right + (right - left) / (2.0 * j) + static_cast<double>(below[j]) +
                                        static_cast<double>(above[j])) *
                                       0.25;
                if (testing) testing = change_passes(row[j], updated, residual_limit);
                row[j] = static_cast<float>(updated);
            }
        }
    }
    converged = testing ? 1 : 0;
}

void relax_field(base::Grid& grid, const base::RunOptions& options) {
    // The fast sweeps give the reference's bits and flags sweep for sweep (fast_sweep.h); the working
    // copy some of them use is built and written back inside the timed span.
    const std::int64_t start_ms = processor_clock_seam();
    FastRelaxation relaxation(grid, SweepPath::automatic);
    const SweepCount count = run_sweeps(options, [&relaxation](float max_residual, std::int32_t& converged) {
        relaxation.sweep(max_residual, converged);
    });
    relaxation.write_back();
    const std::int64_t end_ms = processor_clock_seam();
    print_iteration_lines(options, count, start_ms, end_ms);
}

void relax_field_with(base::Grid& grid, const base::RunOptions& options, SweepFunction sweep) {
    const std::int64_t start_ms = processor_clock_seam();
    const SweepCount count = run_sweeps(
        options, [&grid, sweep](float max_residual, std::int32_t& converged) { sweep(grid, max_residual, converged); });
    const std::int64_t end_ms = processor_clock_seam();
    print_iteration_lines(options, count, start_ms, end_ms);
}

}  // namespace solve
