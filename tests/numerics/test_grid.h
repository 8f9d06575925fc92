// Hand-built coil grids for the numerics tests: the room held at 0 on floor, ceiling and wall, a winding with
// the program's quarter-sine potential, optionally a grounded axis lead and a terminal block at 1 V, with
// storage and row tables set up directly, and a direct solve of the same equations to check against.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/records.h"
#include "numerics/discrete_operator.h"

namespace numerics_test {

// The row tables point into heap arrays held by the grid rather than into this struct, so they
// stay valid when a CoilGrid is returned or moved.
struct CoilGrid {
    base::Grid grid;
    base::CoilGeometry coil;
};

// Positions are grid indices, and both end rows of the winding and the terminal are included. The
// columns and rows must be set, since their defaults of 0 describe no usable grid.
struct Layout {
    std::int32_t columns = 0;
    std::int32_t rows = 0;
    float step = 0.01f;
    std::int32_t winding_column = 0;
    std::int32_t base_row = 0;
    std::int32_t top_row = 0;
    bool ground_lead = false;
    // terminal: the rectangle of rows terminal_low_row .. terminal_high_row, columns 0 .. terminal_column
    std::int32_t terminal_low_row = 0;
    // Below terminal_low_row by default, so the terminal loop runs zero times and no terminal is
    // placed.
    std::int32_t terminal_high_row = -1;
    std::int32_t terminal_column = 0;
};

inline CoilGrid make_coil_grid(const Layout& layout) {
    CoilGrid made;
    base::Grid& grid = made.grid;
    const std::int32_t n = layout.columns;
    const std::int32_t m = layout.rows;
    grid.radial_points = n;
    grid.height_points = m;
    grid.step = layout.step;
    grid.room_radius = layout.step * static_cast<float>(n - 1);
    grid.ceiling_height = layout.step * static_cast<float>(m - 1);
    const std::size_t points = static_cast<std::size_t>(n) * static_cast<std::size_t>(m);
    // make_unique zero-fills both arrays, so every point starts free at 0 V until hold marks it.
    grid.voltage = std::make_unique<float[]>(points);
    grid.guard = std::make_unique<std::int32_t[]>(points);
    grid.voltage_rows = std::make_unique<float*[]>(static_cast<std::size_t>(m));
    grid.guard_rows = std::make_unique<std::int32_t*[]>(static_cast<std::size_t>(m));
    for (std::int32_t r = 0; r < m; ++r) {
        grid.voltage_rows[static_cast<std::size_t>(r)] =
            &grid.voltage[static_cast<std::size_t>(r) * static_cast<std::size_t>(n)];
        grid.guard_rows[static_cast<std::size_t>(r)] =
            &grid.guard[static_cast<std::size_t>(r) * static_cast<std::size_t>(n)];
    }
    // Points off the grid are dropped silently. A later call overwrites an earlier one, so the
    // order of the blocks below decides who wins where they overlap.
    auto hold = [&grid, n, m](std::int32_t r, std::int32_t c, float v) {
        if (r < 0 || r >= m || c < 0 || c >= n) return;
        grid.guard_rows[r][c] = 1;
        grid.voltage_rows[r][c] = v;
    };
    for (std::int32_t c = 0; c < n; ++c) {
        hold(0, c, 0.0f);
        hold(m - 1, c, 0.0f);
    }
    for (std::int32_t r = 0; r < m; ++r) hold(r, n - 1, 0.0f);
    if (layout.ground_lead)
        for (std::int32_t r = 0; r <= layout.base_row; ++r) hold(r, 0, 0.0f);
    const std::int32_t span = layout.top_row - layout.base_row;
    for (std::int32_t r = layout.base_row; r <= layout.top_row; ++r) {
        // A winding of one row would give 0/0, so it takes the top phase and sits at 1 V. With
        // base row 2 and top row 6, row 4 has phase pi/4 and is held at 0.7071.
        const double phase = span == 0 ? 1.5707963267948966 : (r - layout.base_row) * 1.5707963267948966 / span;
        hold(r, layout.winding_column, static_cast<float>(std::sin(phase)));
    }
    // Placed last, so the terminal's 1 V replaces winding or boundary values inside its rectangle.
    for (std::int32_t r = layout.terminal_low_row; r <= layout.terminal_high_row; ++r)
        for (std::int32_t c = 0; c <= layout.terminal_column; ++c) hold(r, c, 1.0f);

    made.coil.secondary_column = layout.winding_column;
    made.coil.secondary_base_row = layout.base_row;
    made.coil.secondary_top_row = layout.top_row;
    made.coil.secondary_radius = layout.step * static_cast<float>(layout.winding_column);
    made.coil.secondary_base_height = layout.step * static_cast<float>(layout.base_row);
    made.coil.secondary_top_height = layout.step * static_cast<float>(layout.top_row);
    made.coil.secondary_inductance = 0.05f;
    return made;
}

// The free values by a banded Cholesky factorisation in row order (bandwidth one grid row): exact to
// round-off, independent of the iterative solver under test, and small grids only.
inline std::vector<double> direct_field(const base::Grid& grid) {
    // The equations come from build_system, so a comparison with this result tests the solving of
    // them, not their assembly.
    const numerics::DiscreteSystem system = numerics::build_system(grid);
    const std::int64_t count = static_cast<std::int64_t>(system.diagonal.size());
    const std::int64_t band = grid.radial_points;
    const std::int64_t width = band + 1;
    // The zero fill matters: positions between the down and left neighbours start empty and are
    // filled in by the factorisation.
    std::vector<double> factor(static_cast<std::size_t>(count * width), 0.0);
    // Row i stores only columns i - band to i, with the diagonal last. With band 4, at(6, 4) is
    // element 6 * 5 + 2 = 32. A j outside that range would reach another row's storage.
    auto at = [&](std::int64_t i, std::int64_t j) -> double& {
        return factor[static_cast<std::size_t>(i * width + (j - i + band))];
    };
    for (std::int64_t k = 0; k < count; ++k) {
        const std::size_t kk = static_cast<std::size_t>(k);
        at(k, k) = system.diagonal[kk];
        // Only the lower triangle is loaded, as the matrix is taken to be symmetric. A negative
        // index means no unknown on that side, hence no entry.
        if (system.left_unknown[kk] >= 0) at(k, system.left_unknown[kk]) = -system.left_coupling[kk];
        if (system.down_unknown[kk] >= 0) at(k, system.down_unknown[kk]) = -system.down_coupling[kk];
    }
    // Works in place, row by row and left to right, because each entry needs finished values above
    // and to its left. Diagonal 4 with coupling 1 gives 2, then -0.5, then sqrt(4 - 0.25) = 1.936.
    // The matrix must be positive definite, or the root yields NaN.
    for (std::int64_t i = 0; i < count; ++i) {
        for (std::int64_t j = std::max<std::int64_t>(0, i - band); j <= i; ++j) {
            double value = at(i, j);
            for (std::int64_t k = std::max<std::int64_t>(0, i - band); k < j; ++k)
                if (k >= j - band) value -= at(i, k) * at(j, k);
            at(i, j) = j < i ? value / at(j, j) : std::sqrt(value);
        }
    }
    std::vector<double> x = system.rhs;
    // Forward substitution with the factor, overwriting the copied right-hand side.
    for (std::int64_t i = 0; i < count; ++i) {
        for (std::int64_t k = std::max<std::int64_t>(0, i - band); k < i; ++k)
            x[static_cast<std::size_t>(i)] -= at(i, k) * x[static_cast<std::size_t>(k)];
        x[static_cast<std::size_t>(i)] /= at(i, i);
    }
    // Back substitution with the transpose. Going downwards, each finished x[i] is subtracted from
    // the earlier unknowns, so only the stored row i is read.
    for (std::int64_t i = count - 1; i >= 0; --i) {
        x[static_cast<std::size_t>(i)] /= at(i, i);
        for (std::int64_t k = std::max<std::int64_t>(0, i - band); k < i; ++k)
            x[static_cast<std::size_t>(k)] -= at(i, k) * x[static_cast<std::size_t>(i)];
    }
    return numerics::full_field(grid, system, x);
}

}  // namespace numerics_test
