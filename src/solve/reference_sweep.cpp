// The reference sweep: rows ascending, columns ascending, each free point updated in place by the one
// stencil (stencil.h). It neither builds the run lists nor reads the guard beyond the axis column.
#include "solve/reference_sweep.h"

#include "solve/stencil.h"

namespace solve {

void relax_sweep(base::Grid& grid, float max_residual, std::int32_t& converged) {
    const double residual_limit = static_cast<double>(max_residual);
    bool testing = true;

    // The axis rule reads column 1; a grid without it has nothing this stencil could reach.
    const std::int32_t last_row = grid.radial_points >= 2 ? grid.height_points - 2 : 0;

    for (std::int32_t i = 1; i <= last_row; ++i) {
        const float* const below = grid.voltage_rows[i - 1];
        float* const row = grid.voltage_rows[i];
        const float* const above = grid.voltage_rows[i + 1];

        if (grid.guard_rows[i][0] == 0) {
            double updated = 0.0;
            stencil::update_axis(updated, static_cast<double>(below[0]), static_cast<double>(row[1]),
                                 static_cast<double>(above[0]));
            if (testing) testing = stencil::change_passes(static_cast<double>(row[0]), updated, residual_limit);
            row[0] = static_cast<float>(updated);
        }

        // Gauss-Seidel in place: the left and lower neighbours already hold this sweep's values, the right
        // and upper ones the previous sweep's.
        const base::Range* const runs = grid.range_rows[i];
        const std::int32_t run_count = grid.range_counts[i];
        for (std::int32_t k = 0; k < run_count; ++k) {
            const std::int32_t high = runs[k].high;
            for (std::int32_t j = runs[k].low; j <= high; ++j) {
                double updated = 0.0;
                stencil::update_off_axis(updated, static_cast<double>(row[j - 1]), static_cast<double>(row[j + 1]),
                                         static_cast<double>(below[j]), static_cast<double>(above[j]), 2.0 * j);
                if (testing) testing = stencil::change_passes(static_cast<double>(row[j]), updated, residual_limit);
                row[j] = static_cast<float>(updated);
            }
        }
    }
    converged = testing ? 1 : 0;
}

}  // namespace solve
