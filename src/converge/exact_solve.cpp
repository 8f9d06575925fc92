// The exact discrete field (see the header): conjugate gradients on the free points, the held values carried
// in the right-hand side. Every vector spans the whole grid with zeros at the held points, so the operator is
// a stencil whose couplings are functions of the column alone and no neighbour index is stored.
#include "converge/exact_solve.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <exception>
#include <new>

#include "base/status.h"
#include "converge/discrete_operator.h"

namespace converge {
namespace {

// The free points of one grid row: the axis point on its own, and runs of consecutive free columns >= 1.
struct Run {
    std::int32_t low = 0;
    std::int32_t high = 0;
};

// The finest level: the grid's own operator on the grid's own points.
struct FineOperator {
    std::int32_t n = 0;
    std::int32_t m = 0;
    std::vector<double> diagonal, left, right, vertical;  // per column
    std::vector<Run> runs;
    std::vector<std::size_t> row_runs;     // runs of row r: runs[row_runs[r] .. row_runs[r + 1])
    std::vector<unsigned char> axis_free;  // per row
    std::int64_t unknowns = 0;

    void build(const base::Grid& grid) {
        n = grid.radial_points;
        m = grid.height_points;
        const std::size_t columns = static_cast<std::size_t>(std::max(n, 0));
        diagonal.resize(columns);
        left.resize(columns);
        right.resize(columns);
        vertical.resize(columns);
        for (std::int32_t c = 0; c < n; ++c) {
            const ColumnCouplings couplings = column_couplings(c);
            diagonal[static_cast<std::size_t>(c)] = couplings.diagonal;
            left[static_cast<std::size_t>(c)] = couplings.left;
            right[static_cast<std::size_t>(c)] = couplings.right;
            vertical[static_cast<std::size_t>(c)] = couplings.vertical;
        }
        row_runs.assign(static_cast<std::size_t>(std::max(m, 0)) + 1, 0);
        axis_free.assign(static_cast<std::size_t>(std::max(m, 0)), 0);
        for (std::int32_t r = 0; r < m; ++r) {
            row_runs[static_cast<std::size_t>(r)] = runs.size();
            if (is_unknown(grid, r, 0)) {
                axis_free[static_cast<std::size_t>(r)] = 1;
                ++unknowns;
            }
            for (std::int32_t c = 1; c <= n - 2; ++c) {
                if (!is_unknown(grid, r, c)) continue;
                ++unknowns;
                if (c > 1 && is_unknown(grid, r, c - 1))
                    runs.back().high = c;
                else
                    runs.push_back({c, c});
            }
        }
        if (m > 0) row_runs[static_cast<std::size_t>(m)] = runs.size();
    }

    std::size_t index(std::int32_t r, std::int32_t c) const {
        return static_cast<std::size_t>(r) * static_cast<std::size_t>(n) + static_cast<std::size_t>(c);
    }

    // out = A x at the free points (the held points of out are left alone). With x holding the held
    // potentials as well, -out is the residual b - A x of the free values.
    void apply(const double* x, double* out) const {
        const std::size_t stride = static_cast<std::size_t>(n);
        for (std::int32_t r = 1; r <= m - 2; ++r) {
            const std::size_t row = index(r, 0);
            if (axis_free[static_cast<std::size_t>(r)] != 0)
                out[row] =
                    diagonal[0] * x[row] - right[0] * x[row + 1] - vertical[0] * (x[row - stride] + x[row + stride]);
            for (std::size_t k = row_runs[static_cast<std::size_t>(r)]; k < row_runs[static_cast<std::size_t>(r) + 1];
                 ++k) {
                for (std::int32_t c = runs[k].low; c <= runs[k].high; ++c) {
                    const std::size_t p = row + static_cast<std::size_t>(c);
                    const std::size_t j = static_cast<std::size_t>(c);
                    out[p] = diagonal[j] * x[p] - left[j] * x[p - 1] - right[j] * x[p + 1] -
                             vertical[j] * (x[p - stride] + x[p + stride]);
                }
            }
        }
    }

    template <class Visit>
    void for_each_free(Visit&& visit) const {
        for (std::int32_t r = 1; r <= m - 2; ++r) {
            const std::size_t row = index(r, 0);
            if (axis_free[static_cast<std::size_t>(r)] != 0) visit(row, std::size_t{0});
            for (std::size_t k = row_runs[static_cast<std::size_t>(r)]; k < row_runs[static_cast<std::size_t>(r) + 1];
                 ++k)
                for (std::int32_t c = runs[k].low; c <= runs[k].high; ++c)
                    visit(row + static_cast<std::size_t>(c), static_cast<std::size_t>(c));
        }
    }
};

double dot(const std::vector<double>& a, const std::vector<double>& b) {
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    const std::size_t count = a.size();
    std::size_t k = 0;
    for (; k + 4 <= count; k += 4) {
        s0 += a[k] * b[k];
        s1 += a[k + 1] * b[k + 1];
        s2 += a[k + 2] * b[k + 2];
        s3 += a[k + 3] * b[k + 3];
    }
    for (; k < count; ++k) s0 += a[k] * b[k];
    return (s0 + s1) + (s2 + s3);
}

int solve(const base::Grid& grid, ExactField& result, const SolveTarget& target) {
    result = ExactField{};
    const std::int32_t n = grid.radial_points;
    const std::int32_t m = grid.height_points;
    if (n <= 0 || m <= 0) return base::status::ok;
    const std::size_t points = static_cast<std::size_t>(n) * static_cast<std::size_t>(m);

    FineOperator fine;
    fine.build(grid);
    std::vector<double>& x = result.field;
    x.resize(points);
    for (std::int32_t r = 0; r < m; ++r)
        for (std::int32_t c = 0; c < n; ++c)
            x[fine.index(r, c)] = is_unknown(grid, r, c) ? 0.0 : static_cast<double>(grid.voltage_rows[r][c]);
    result.capacitance_F = lumped_capacitance(grid, x.data());
    if (fine.unknowns == 0) return base::status::ok;

    std::vector<double> residual(points, 0.0), preconditioned(points, 0.0), direction(points, 0.0),
        product(points, 0.0);
    // r = b - A x = -(A applied to the field with the free values at 0)
    fine.apply(x.data(), residual.data());
    fine.for_each_free([&](std::size_t p, std::size_t) { residual[p] = -residual[p]; });
    const double rhs_norm = std::sqrt(dot(residual, residual));
    if (rhs_norm == 0.0) return base::status::ok;

    auto precondition = [&]() {
        fine.for_each_free([&](std::size_t p, std::size_t j) { preconditioned[p] = residual[p] / fine.diagonal[j]; });
    };
    precondition();
    direction = preconditioned;
    double rz = dot(residual, preconditioned);
    double capacitance = result.capacitance_F;
    double largest_capacitance = std::fabs(capacitance);
    result.reached_target = false;
    for (std::int32_t iteration = 1; iteration <= target.max_iterations; ++iteration) {
        fine.apply(direction.data(), product.data());
        const double alpha = rz / dot(direction, product);
        fine.for_each_free([&](std::size_t p, std::size_t) {
            x[p] += alpha * direction[p];
            residual[p] -= alpha * product[p];
        });
        result.iterations = iteration;
        const double next_capacitance = lumped_capacitance(grid, x.data());
        const double change = std::fabs(next_capacitance - capacitance);
        capacitance = next_capacitance;
        largest_capacitance = std::max(largest_capacitance, std::fabs(capacitance));
        const double residual_norm = std::sqrt(dot(residual, residual));
        if (change <= target.capacitance_tolerance * largest_capacitance &&
            residual_norm <= target.residual_tolerance * rhs_norm) {
            result.reached_target = true;
            break;
        }
        precondition();
        const double rz_next = dot(residual, preconditioned);
        const double beta = rz_next / rz;
        rz = rz_next;
        fine.for_each_free([&](std::size_t p, std::size_t) { direction[p] = preconditioned[p] + beta * direction[p]; });
    }

    // The reported residual is recomputed from the field, not the recurrence's.
    fine.apply(x.data(), product.data());
    double residual_square = 0.0;
    fine.for_each_free([&](std::size_t p, std::size_t) { residual_square += product[p] * product[p]; });
    result.relative_residual = std::sqrt(residual_square) / rhs_norm;
    result.capacitance_F = capacitance;
    return base::status::ok;
}

}  // namespace

int solve_exact_field(const base::Grid& grid, ExactField& result, const SolveTarget& target) {
    try {
        return solve(grid, result, target);
    } catch (const std::exception&) {  // bad_alloc, or a length beyond what a vector can hold
        result = ExactField{};
        return base::status::no_storage;
    }
}

int solve_exact_field(const base::Grid& grid, ExactField& result) {
    return solve_exact_field(grid, result, SolveTarget{});
}

std::size_t exact_solve_bytes(std::int64_t points) {
    if (points <= 0) return 4096;
    // The field and four vectors of conjugate gradients (40 bytes a point), the free runs (at most one per
    // two points), and the coarse levels of the multigrid preconditioner.
    const double per_point = 120.0;
    return static_cast<std::size_t>(per_point * static_cast<double>(points)) + (std::size_t{1} << 20);
}

}  // namespace converge
