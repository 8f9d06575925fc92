// Discrete Laplace problem of a relaxed grid, solved to round-off in double precision (see the header).
// Nothing here needs the speed of the sweeps: clarity first, and plain loops the compiler can follow.
#include "discrete_laplace.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace tools {
namespace {

double dot(const std::vector<double>& a, const std::vector<double>& b) {
    double sum = 0.0;
    for (std::size_t k = 0; k < a.size(); ++k) sum += a[k] * b[k];
    return sum;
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
            // The band's inner products are the whole cost of the factorisation.
            const double sum = numerics::dot(&at(i, from), &at(j, from), static_cast<std::size_t>(j - from));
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

}  // namespace tools
