// Discrete Laplace problem of a relaxed grid, solved to round-off in double precision (see the header).
// Nothing here needs the speed of the sweeps: clarity first, and plain loops the compiler can follow.
#include "discrete_laplace.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace tools {
namespace {

// The relaxation's axis factor, 1/6 as a 32-bit float: its fixed point is V = w (D + 4 R + U), which is
// what the sweeps converge to (the difference from 1/6 moves C by a few parts in 10^8).
constexpr float axis_weight = 0.16666667f;

// pi * epsilon0 as the program holds it (a 32-bit float), so that the only difference between the two
// capacitances is the field.
constexpr float pi_epsilon0 = 2.7816253e-11f;

double dot(const std::vector<double>& a, const std::vector<double>& b) {
    double sum = 0.0;
    for (std::size_t k = 0; k < a.size(); ++k) sum += a[k] * b[k];
    return sum;
}

// Four partial sums: the band's inner products are the whole cost of the factorisation.
double dot_run(const double* a, const double* b, std::int64_t count) {
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    std::int64_t k = 0;
    for (; k + 4 <= count; k += 4) {
        s0 += a[k] * b[k];
        s1 += a[k + 1] * b[k + 1];
        s2 += a[k + 2] * b[k + 2];
        s3 += a[k + 3] * b[k + 3];
    }
    for (; k < count; ++k) s0 += a[k] * b[k];
    return (s0 + s1) + (s2 + s3);
}

void residual(const DiscreteSystem& system, const std::vector<double>& x, std::vector<double>& r) {
    multiply(system, x, r);
    for (std::size_t k = 0; k < r.size(); ++k) r[k] = system.rhs[k] - r[k];
}

void finish_report(const DiscreteSystem& system, const std::vector<double>& x, SolveReport& report) {
    std::vector<double> r(x.size());
    residual(system, x, r);
    const double rhs_norm = std::sqrt(dot(system.rhs, system.rhs));
    report.relative_residual = rhs_norm > 0.0 ? std::sqrt(dot(r, r)) / rhs_norm : 0.0;
    report.largest_change = largest_update_change(system, x);
}

}  // namespace

DiscreteSystem build_system(const base::Grid& grid) {
    DiscreteSystem system;
    const std::int32_t n = grid.radial_points;
    const std::int32_t m = grid.height_points;
    system.radial_points = n;
    system.height_points = m;
    const std::size_t points = static_cast<std::size_t>(n) * static_cast<std::size_t>(m);
    system.unknown_of_point.assign(points, -1);

    // The sweep writes rows 1 .. m-2 only, and nothing at all on a grid without column 1; a free point it
    // never writes keeps its starting 0, so it counts as held here.
    if (n < 2 || m < 3) return system;
    for (std::int32_t r = 1; r <= m - 2; ++r) {
        for (std::int32_t c = 0; c <= n - 2; ++c) {
            const std::size_t p =
                static_cast<std::size_t>(r) * static_cast<std::size_t>(n) + static_cast<std::size_t>(c);
            if (grid.guard_rows[r][c] != 0) continue;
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

    for (std::size_t k = 0; k < count; ++k) {
        const std::int64_t p = system.point_of_unknown[k];
        const std::int32_t c = static_cast<std::int32_t>(p % n);
        // Axis:      V / (8 w) - D / 8 - R / 2 - U / 8 = 0
        // Column j:  4 j V - (j - 1/2) L - (j + 1/2) R - j D - j U = 0
        const double j = static_cast<double>(c);
        const double vertical = c == 0 ? 0.125 : j;
        const double left = c == 0 ? 0.0 : j - 0.5;
        const double right = c == 0 ? 0.5 : j + 0.5;
        system.diagonal[k] = c == 0 ? 1.0 / (8.0 * static_cast<double>(axis_weight)) : 4.0 * j;

        struct Neighbour {
            std::int64_t point;
            double coupling;
            std::int64_t* unknown_slot;
            double* coupling_slot;  // the lower couplings are kept; the upper ones are their mirror images
        };
        const Neighbour neighbours[] = {
            {p - 1, left, &system.left_unknown[k], &system.left_coupling[k]},
            {p - n, vertical, &system.down_unknown[k], &system.down_coupling[k]},
            {p + 1, right, &system.right_unknown[k], nullptr},
            {p + n, vertical, &system.up_unknown[k], nullptr},
        };
        for (const Neighbour& neighbour : neighbours) {
            if (neighbour.coupling == 0.0) continue;  // the axis has no left neighbour
            const std::int64_t unknown = system.unknown_of_point[static_cast<std::size_t>(neighbour.point)];
            if (unknown >= 0) {
                *neighbour.unknown_slot = unknown;
                if (neighbour.coupling_slot != nullptr) *neighbour.coupling_slot = neighbour.coupling;
            } else {
                const std::int32_t nr = static_cast<std::int32_t>(neighbour.point / n);
                const std::int32_t nc = static_cast<std::int32_t>(neighbour.point % n);
                system.rhs[k] += neighbour.coupling * static_cast<double>(grid.voltage_rows[nr][nc]);
            }
        }
    }
    return system;
}

void multiply(const DiscreteSystem& system, const std::vector<double>& x, std::vector<double>& y) {
    const std::size_t count = x.size();
    y.assign(count, 0.0);
    for (std::size_t k = 0; k < count; ++k) y[k] = system.diagonal[k] * x[k];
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

double largest_update_change(const DiscreteSystem& system, const std::vector<double>& x) {
    std::vector<double> r(x.size());
    residual(system, x, r);
    double largest = 0.0;
    for (std::size_t k = 0; k < r.size(); ++k) largest = std::max(largest, std::fabs(r[k]) / system.diagonal[k]);
    return largest;
}

bool solve_banded_cholesky(const DiscreteSystem& system, std::vector<double>& x, SolveReport& report,
                           double memory_limit_bytes) {
    const std::int64_t count = static_cast<std::int64_t>(system.diagonal.size());
    // Each row's envelope starts at its lowest coupled unknown; Cholesky fills nothing left of it.
    std::vector<std::int64_t> first(static_cast<std::size_t>(count));
    std::int64_t band = 0;
    for (std::int64_t k = 0; k < count; ++k) {
        std::int64_t start = k;
        const std::size_t kk = static_cast<std::size_t>(k);
        if (system.left_unknown[kk] >= 0) start = std::min(start, system.left_unknown[kk]);
        if (system.down_unknown[kk] >= 0) start = std::min(start, system.down_unknown[kk]);
        first[kk] = start;
        band = std::max(band, k - start);
    }
    const std::int64_t width = band + 1;
    if (static_cast<double>(count) * static_cast<double>(width) * 8.0 > memory_limit_bytes) return false;

    // Row i holds L(i, i - band .. i) at factor[i * width + (j - i + band)].
    std::vector<double> factor(static_cast<std::size_t>(count * width), 0.0);
    auto at = [&factor, width, band](std::int64_t i, std::int64_t j) -> double& {
        return factor[static_cast<std::size_t>(i * width + (j - i + band))];
    };
    for (std::int64_t k = 0; k < count; ++k) {
        const std::size_t kk = static_cast<std::size_t>(k);
        at(k, k) = system.diagonal[kk];
        if (system.left_unknown[kk] >= 0) at(k, system.left_unknown[kk]) = -system.left_coupling[kk];
        if (system.down_unknown[kk] >= 0) at(k, system.down_unknown[kk]) = -system.down_coupling[kk];
    }
    // L(i,j) = (A(i,j) - sum_k L(i,k) L(j,k)) / L(j,j), L(i,i) = sqrt(A(i,i) - sum_k L(i,k)^2)
    for (std::int64_t i = 0; i < count; ++i) {
        const std::int64_t row_start = first[static_cast<std::size_t>(i)];
        for (std::int64_t j = row_start; j <= i; ++j) {
            const std::int64_t from = std::max(row_start, first[static_cast<std::size_t>(j)]);
            const double sum = dot_run(&at(i, from), &at(j, from), j - from);
            const double value = at(i, j) - sum;
            if (j < i) {
                at(i, j) = value / at(j, j);
            } else {
                if (!(value > 0.0)) return false;  // not positive definite: nothing sound to report
                at(i, i) = std::sqrt(value);
            }
        }
    }

    auto solve_with_factor = [&](const std::vector<double>& b, std::vector<double>& out) {
        out = b;
        for (std::int64_t i = 0; i < count; ++i) {  // L y = b
            const std::int64_t from = first[static_cast<std::size_t>(i)];
            double value = out[static_cast<std::size_t>(i)];
            for (std::int64_t k = from; k < i; ++k) value -= at(i, k) * out[static_cast<std::size_t>(k)];
            out[static_cast<std::size_t>(i)] = value / at(i, i);
        }
        for (std::int64_t i = count - 1; i >= 0; --i) {  // L^T x = y, column by column
            const std::size_t ii = static_cast<std::size_t>(i);
            out[ii] /= at(i, i);
            const std::int64_t from = first[ii];
            for (std::int64_t k = from; k < i; ++k) out[static_cast<std::size_t>(k)] -= at(i, k) * out[ii];
        }
    };
    solve_with_factor(system.rhs, x);
    // One step of iterative refinement takes the last digits that the factorisation's rounding left.
    std::vector<double> r(x.size());
    std::vector<double> correction;
    residual(system, x, r);
    solve_with_factor(r, correction);
    for (std::size_t k = 0; k < x.size(); ++k) x[k] += correction[k];

    report.method = "banded Cholesky factorisation (direct) with one refinement step";
    report.iterations = 0;
    report.reached_round_off = true;
    finish_report(system, x, report);
    return true;
}

void solve_conjugate_gradients(const DiscreteSystem& system, std::vector<double>& x, SolveReport& report,
                               std::int64_t max_iterations) {
    const std::size_t count = system.diagonal.size();
    // Incomplete Cholesky of the five-point matrix without fill: M = (D - E) D^-1 (D - E^T), E the lower
    // couplings, d_k = a_kk - e_left^2 / d_left - e_down^2 / d_down.
    std::vector<double> pivot(count);
    for (std::size_t k = 0; k < count; ++k) {
        double d = system.diagonal[k];
        const std::int64_t left = system.left_unknown[k];
        const std::int64_t down = system.down_unknown[k];
        if (left >= 0) d -= system.left_coupling[k] * system.left_coupling[k] / pivot[static_cast<std::size_t>(left)];
        if (down >= 0) d -= system.down_coupling[k] * system.down_coupling[k] / pivot[static_cast<std::size_t>(down)];
        pivot[k] = d;
    }
    auto precondition = [&](const std::vector<double>& r, std::vector<double>& z) {
        z.resize(count);
        for (std::size_t k = 0; k < count; ++k) {
            double value = r[k];
            const std::int64_t left = system.left_unknown[k];
            const std::int64_t down = system.down_unknown[k];
            if (left >= 0) value += system.left_coupling[k] * z[static_cast<std::size_t>(left)];
            if (down >= 0) value += system.down_coupling[k] * z[static_cast<std::size_t>(down)];
            z[k] = value / pivot[k];
        }
        for (std::size_t k = count; k-- > 0;) {
            double upper = 0.0;
            const std::int64_t right = system.right_unknown[k];
            const std::int64_t up = system.up_unknown[k];
            if (right >= 0)
                upper += system.left_coupling[static_cast<std::size_t>(right)] * z[static_cast<std::size_t>(right)];
            if (up >= 0) upper += system.down_coupling[static_cast<std::size_t>(up)] * z[static_cast<std::size_t>(up)];
            z[k] += upper / pivot[k];
        }
    };

    x.assign(count, 0.0);
    std::vector<double> r = system.rhs;
    std::vector<double> z;
    std::vector<double> direction;
    std::vector<double> product;
    precondition(r, z);
    direction = z;
    double rz = dot(r, z);
    const double rhs_norm = std::sqrt(dot(system.rhs, system.rhs));

    // Round-off: the recurrence's residual keeps falling long after the true one has stalled near
    // eps |A| |x|, so the loop stops at a recurrence residual far below that and the report gives the
    // recomputed one. A floor of 1e-15 of |b| is where double precision leaves nothing more to gain here.
    const double target = 1e-15 * rhs_norm;
    std::int64_t iteration = 0;
    while (iteration < max_iterations && rhs_norm > 0.0 && std::sqrt(dot(r, r)) > target) {
        ++iteration;
        multiply(system, direction, product);
        const double alpha = rz / dot(direction, product);
        for (std::size_t k = 0; k < count; ++k) {
            x[k] += alpha * direction[k];
            r[k] -= alpha * product[k];
        }
        precondition(r, z);
        const double rz_next = dot(r, z);
        const double beta = rz_next / rz;
        rz = rz_next;
        for (std::size_t k = 0; k < count; ++k) direction[k] = z[k] + beta * direction[k];
    }
    report.method = "conjugate gradients with incomplete Cholesky, in double (iterative, to round-off)";
    report.iterations = iteration;
    report.reached_round_off = rhs_norm == 0.0 || std::sqrt(dot(r, r)) <= target;
    finish_report(system, x, report);
}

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

double lumped_capacitance(const base::Grid& grid, const std::vector<double>& field) {
    const std::int32_t n = grid.radial_points;
    const std::int32_t m = grid.height_points;
    if (n < 2 || m < 2) return 0.0;
    auto value = [&field, n](std::int32_t r, std::int32_t c) {
        return field[static_cast<std::size_t>(r) * static_cast<std::size_t>(n) + static_cast<std::size_t>(c)];
    };
    double wall_sum = 0.0;
    for (std::int32_t i = 1; i <= m - 2; ++i) wall_sum += value(i, n - 2);
    // The ring weights exactly as the program forms them: the inner square carried as a 32-bit float.
    double floor_ceiling_sum = 0.0;
    float inner_square = 0.25f;
    for (std::int32_t j = 0; j <= n - 2; ++j) {
        double ring_weight = 0.25;
        if (j > 0) {
            const double outer_radius = static_cast<double>(j) + 0.5;
            const double outer_square = outer_radius * outer_radius;
            ring_weight = outer_square - static_cast<double>(inner_square);
            inner_square = static_cast<float>(outer_square);
        }
        floor_ceiling_sum += (value(1, j) + value(m - 2, j)) * ring_weight;
    }
    const double wall_weight = 2.0 * (static_cast<double>(n) - 1.5);
    return static_cast<double>(pi_epsilon0) * static_cast<double>(grid.step) *
           (floor_ceiling_sum + wall_weight * wall_sum);
}

}  // namespace tools
