// The relaxation's discrete operator in its plain form (see the header). Nothing here needs speed:
// clarity first, and plain loops the compiler can follow.
#include "numerics/discrete_operator.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace numerics {

// Writes the relaxation's fixed point as a sparse system A x = b over the free points, and
// supplies the product, residual test, field and capacitance that go with it. Solving for x is
// left to the caller. build_system comes first, because multiply, largest_update_change and
// full_field rely on its numbering, and x must follow that order. Couplings are stored as positive
// numbers and subtracted when applied, and only the left and down ones are kept since A is
// symmetric. The grid is only read.
DiscreteSystem build_system(const base::Grid& grid) {
    DiscreteSystem system;
    const std::int32_t n = grid.radial_points;
    const std::int32_t m = grid.height_points;
    system.radial_points = n;
    system.height_points = m;
    const std::size_t points = static_cast<std::size_t>(n) * static_cast<std::size_t>(m);
    system.unknown_of_point.assign(points, -1);

    // Numbering row by row makes a point's left and down unknowns smaller than its own number, so
    // the stored couplings form the lower triangle of A.
    for (std::int32_t r = 1; r <= m - 2; ++r) {
        for (std::int32_t c = 0; c <= n - 2; ++c) {
            if (!is_unknown(grid, r, c)) continue;
            const std::size_t p =
                static_cast<std::size_t>(r) * static_cast<std::size_t>(n) + static_cast<std::size_t>(c);
            // The size before the push is the new unknown's number, so this line must come before
            // the push_back.
            system.unknown_of_point[p] = static_cast<std::int64_t>(system.point_of_unknown.size());
            system.point_of_unknown.push_back(static_cast<std::int64_t>(p));
        }
    }

    const std::size_t count = system.point_of_unknown.size();
    system.diagonal.assign(count, 0.0);
    system.left_coupling.assign(count, 0.0);
    system.down_coupling.assign(count, 0.0);
    system.left_unknown.assign(count, -1);
    system.down_unknown.assign(count, -1);
    system.right_unknown.assign(count, -1);
    system.up_unknown.assign(count, -1);
    system.rhs.assign(count, 0.0);

    // A second pass is needed because the right and up neighbours get their numbers after the
    // point itself.
    for (std::size_t k = 0; k < count; ++k) {
        const std::int64_t p = system.point_of_unknown[k];
        const std::int32_t c = static_cast<std::int32_t>(p % n);
        const ColumnCouplings couplings = column_couplings(c);
        system.diagonal[k] = couplings.diagonal;

        struct Neighbour {
            std::int64_t point;
            double coupling;
            std::int64_t* unknown_slot;
            double* coupling_slot;  // the lower couplings are kept; the upper ones are their mirror images
        };
        // Free points lie in rows 1 to m - 2 and columns up to n - 2, so p - n, p + 1 and p + n
        // stay inside the grid.
        const Neighbour neighbours[] = {
            {p - 1, couplings.left, &system.left_unknown[k], &system.left_coupling[k]},
            {p - n, couplings.vertical, &system.down_unknown[k], &system.down_coupling[k]},
            {p + 1, couplings.right, &system.right_unknown[k], nullptr},
            {p + n, couplings.vertical, &system.up_unknown[k], nullptr},
        };
        for (const Neighbour& neighbour : neighbours) {
            // On the axis p - 1 is the last point of the row below, and without this skip it would
            // be linked as a neighbour.
            if (neighbour.coupling == 0.0) continue;  // the axis has no left neighbour
            const std::int64_t unknown = system.unknown_of_point[static_cast<std::size_t>(neighbour.point)];
            if (unknown >= 0) {
                *neighbour.unknown_slot = unknown;
                if (neighbour.coupling_slot != nullptr) *neighbour.coupling_slot = neighbour.coupling;
            } else {
                const std::int32_t nr = static_cast<std::int32_t>(neighbour.point / n);
                const std::int32_t nc = static_cast<std::int32_t>(neighbour.point % n);
                // A held neighbour's term is known and moves to the right-hand side, while the
                // diagonal keeps its full value. At column 2 a right neighbour held at 100 adds
                // 2.5 * 100 = 250.
                system.rhs[k] += neighbour.coupling * static_cast<double>(grid.voltage_rows[nr][nc]);
            }
        }
    }
    return system;
}

// Shares its summing order with the fused passes, so the rounding agrees too. With six values the
// first partial sum takes products 0, 4 and 5; with none the result is 0.
double dot(const double* a, const double* b, std::size_t count) {
    return sum_in_dot_order(count, [a, b](std::size_t k) { return a[k] * b[k]; });
}

// y is cleared before x is read, so they must be different vectors, and x must hold one value for
// each unknown.
void multiply(const DiscreteSystem& system, const std::vector<double>& x, std::vector<double>& y) {
    const std::size_t count = x.size();
    y.assign(count, 0.0);
    for (std::size_t k = 0; k < count; ++k) y[k] = system.diagonal[k] * x[k];
    // Each stored coupling is applied to both of its ends, so the right and up links are not
    // needed. Between columns 1 and 2 it is 1.5 seen from either side. The diagonal loop assigns y
    // and therefore has to run first.
    for (std::size_t k = 0; k < count; ++k) {
        const std::int64_t left = system.left_unknown[k];
        if (left >= 0) {
            const std::size_t l = static_cast<std::size_t>(left);
            y[k] -= system.left_coupling[k] * x[l];
            y[l] -= system.left_coupling[k] * x[k];
        }
        const std::int64_t down = system.down_unknown[k];
        if (down >= 0) {
            const std::size_t d = static_cast<std::size_t>(down);
            y[k] -= system.down_coupling[k] * x[d];
            y[d] -= system.down_coupling[k] * x[k];
        }
    }
}

// One update would move unknown k by (b - A x)_k / a_kk, so the result is in the units of the
// potential. The diagonal is positive in every column, including the axis, so the division is
// defined. A system without unknowns gives 0.
double largest_update_change(const DiscreteSystem& system, const std::vector<double>& x) {
    std::vector<double> r;
    multiply(system, x, r);
    double largest = 0.0;
    for (std::size_t k = 0; k < r.size(); ++k)
        largest = std::max(largest, std::fabs(system.rhs[k] - r[k]) / system.diagonal[k]);
    return largest;
}

// The grid must be the one the system was built from, since the numbering decides which points
// come from x and which from the grid's own voltages, widened to double.
std::vector<double> full_field(const base::Grid& grid, const DiscreteSystem& system, const std::vector<double>& x) {
    const std::int32_t n = grid.radial_points;
    const std::int32_t m = grid.height_points;
    std::vector<double> field(static_cast<std::size_t>(n) * static_cast<std::size_t>(m));
    for (std::int32_t r = 0; r < m; ++r) {
        for (std::int32_t c = 0; c < n; ++c) {
            const std::size_t p =
                static_cast<std::size_t>(r) * static_cast<std::size_t>(n) + static_cast<std::size_t>(c);
            const std::int64_t unknown = system.unknown_of_point[p];
            field[p] =
                unknown >= 0 ? x[static_cast<std::size_t>(unknown)] : static_cast<double>(grid.voltage_rows[r][c]);
        }
    }
    return field;
}

double lumped_capacitance(const base::Grid& grid, const double* field) {
    // A negative count would become a huge stride as an unsigned value, so it is raised to 0
    // first. The pointer carries no length: the caller must make sure it covers the grid.
    const std::size_t n = static_cast<std::size_t>(std::max(grid.radial_points, 0));
    return solve::room_charge_capacitance(
        grid.radial_points, grid.height_points, grid.step, [field, n](std::int32_t row, std::int32_t column) {
            return field[static_cast<std::size_t>(row) * n + static_cast<std::size_t>(column)];
        });
}

double lumped_capacitance(const base::Grid& grid, const std::vector<double>& field) {
    const std::size_t points = static_cast<std::size_t>(std::max(grid.radial_points, 0)) *
                               static_cast<std::size_t>(std::max(grid.height_points, 0));
    // A field too short for the grid gives 0 instead of reads past its end; a longer one is
    // accepted and its tail ignored.
    if (field.size() < points) return 0.0;
    return lumped_capacitance(grid, field.data());
}

}  // namespace numerics
