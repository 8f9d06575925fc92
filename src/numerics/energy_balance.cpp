// The energy balance of the exact field (see the header): charges from the relaxation's symmetric operator,
// and the magnetic energy of the winding's current profile on a uniform current sheet.
#include "numerics/energy_balance.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>

#include "numerics/dielectric.h"
#include "numerics/discrete_operator.h"
#include "numerics/elliptic.h"
#include "numerics/thread_team.h"

namespace numerics {
namespace {

constexpr double pi = 3.141592653589793;
constexpr double mu0 = 4e-7 * pi;  // the magnetic constant; every ratio here is free of it

// Sixteen-point Gauss-Legendre nodes and weights on [-1, 1] (the positive half; the rule is symmetric).
constexpr double gauss_nodes[8] = {0.0950125098376374, 0.2816035507792589, 0.4580167776572274, 0.6178762444026438,
                                   0.7554044083550030, 0.8656312023878318, 0.9445750230732326, 0.9894009349916499};
constexpr double gauss_weights[8] = {0.1894506104550685, 0.1826034150449236, 0.1691565193950025, 0.1495959888165767,
                                     0.1246289712555339, 0.0951585116824928, 0.0622535239386479, 0.0271524594117541};

// Mutual inductance over mu0 of two coaxial loops of radius a at distance u > 0:
//   M / mu0 = a [(2/k - k) K(k) - (2/k) E(k)],  k^2 = 4a^2 / (4a^2 + u^2)
// The elliptic integrals are given the complementary k'^2 = u^2 / (4a^2 + u^2) from its own terms: close to
// k = 1 (u << a, where most of the sheet kernel's points lie) 1 - k^2 would keep few of its digits.
double loop_mutual(double a, double u) {
    const double sum = 4.0 * a * a + u * u;
    const double k_square = 4.0 * a * a / sum;
    const double kp_square = u * u / sum;
    const double k = std::sqrt(k_square);
    const CompleteElliptic integrals = complete_elliptic(k_square, kp_square);
    return a * ((2.0 / k - k) * integrals.first - (2.0 / k) * integrals.second);
}

// Adds int M and int u M over [from, to] (no singularity inside or within a width of it).
void integrate_interval(double a, double from, double to, double& moment0, double& moment1) {
    const double middle = 0.5 * (from + to);
    const double half = 0.5 * (to - from);
    for (int k = 0; k < 8; ++k) {
        for (const double u : {middle - half * gauss_nodes[k], middle + half * gauss_nodes[k]}) {
            const double value = loop_mutual(a, u) * gauss_weights[k] * half;
            moment0 += value;
            moment1 += value * u;
        }
    }
}

std::size_t point_index(const base::Grid& grid, std::int32_t r, std::int32_t c) {
    return static_cast<std::size_t>(r) * static_cast<std::size_t>(grid.radial_points) + static_cast<std::size_t>(c);
}

}  // namespace

// G from the running moments A(l) = int_0^l M and B(l) = int_0^l u M: G = 2 (l A - B).
std::vector<double> sheet_kernel(double a, double width, std::int64_t count) {
    std::vector<double> table(static_cast<std::size_t>(count) + 1, 0.0);
    double moment0 = 0.0, moment1 = 0.0;
    for (std::int64_t k = 1; k <= count; ++k) {
        const double from = static_cast<double>(k - 1) * width;
        const double to = static_cast<double>(k) * width;
        if (k == 1) {
            // M grows as a (ln(8a/u) - 2) towards u = 0: halve the interval towards the singularity, and
            // take the last sliver [0, e] from that leading term: int M = a e (ln(8a/e) - 1),
            // int u M = a e^2/2 (ln(8a/e) - 3/2).
            double upper = to;
            for (int halving = 0; halving < 60; ++halving) {
                integrate_interval(a, 0.5 * upper, upper, moment0, moment1);
                upper *= 0.5;
            }
            moment0 += a * upper * (std::log(8.0 * a / upper) - 1.0);
            moment1 += a * upper * upper * 0.5 * (std::log(8.0 * a / upper) - 1.5);
        } else {
            integrate_interval(a, from, to, moment0, moment1);
        }
        table[static_cast<std::size_t>(k)] = 2.0 * (to * moment0 - moment1);
    }
    return table;
}

double operator_charge(const base::Grid& grid, const std::vector<double>& field, std::int32_t r, std::int32_t c) {
    const std::int32_t n = grid.radial_points;
    const std::int32_t m = grid.height_points;
    const double v = field[point_index(grid, r, c)];
    const ColumnCouplings here = column_couplings(c);
    double flux = 0.0;
    if (c > 0) flux += here.left * (v - field[point_index(grid, r, c - 1)]);
    if (c < n - 1) flux += here.right * (v - field[point_index(grid, r, c + 1)]);
    if (r > 0) flux += here.vertical * (v - field[point_index(grid, r - 1, c)]);
    if (r < m - 1) flux += here.vertical * (v - field[point_index(grid, r + 1, c)]);
    return flux;
}

double inductance_factor(double radius_m, double step_m, const std::vector<double>& slice_currents,
                         double base_current) {
    const std::int64_t slices = static_cast<std::int64_t>(slice_currents.size());
    if (slices < 2 || !(radius_m > 0.0) || !(step_m > 0.0) || base_current == 0.0) return 1.0;
    // Slice i spans [lo_i, hi_i] in half steps: lo = max(0, 2i - 1), hi = min(2R, 2i + 1), R = slices - 1.
    const std::int64_t half_steps = 2 * (slices - 1);
    const std::vector<double> g = sheet_kernel(radius_m, 0.5 * step_m, half_steps);
    auto kernel = [&g](std::int64_t distance) {
        return g[static_cast<std::size_t>(distance < 0 ? -distance : distance)];
    };
    auto low = [](std::int64_t i) { return std::max<std::int64_t>(0, 2 * i - 1); };
    auto high = [half_steps](std::int64_t i) { return std::min<std::int64_t>(half_steps, 2 * i + 1); };
    // M_pq = 1/2 [G(hi_p - lo_q) - G(lo_p - lo_q) - G(hi_p - hi_q) + G(lo_p - hi_q)]: int over both slices of M.
    double energy = 0.0;
    for (std::int64_t p = 0; p < slices; ++p) {
        double row_sum = 0.0;
        for (std::int64_t q = 0; q < slices; ++q) {
            const double mutual = 0.5 * (kernel(high(p) - low(q)) - kernel(low(p) - low(q)) -
                                         kernel(high(p) - high(q)) + kernel(low(p) - high(q)));
            row_sum += mutual * slice_currents[static_cast<std::size_t>(q)];
        }
        energy += row_sum * slice_currents[static_cast<std::size_t>(p)];
    }
    const double uniform = base_current * base_current * g[static_cast<std::size_t>(half_steps)];
    if (!(uniform > 0.0)) return 1.0;
    return energy / uniform;
}

namespace {

// A held point's place, potential and charge, as the balance adds them up.
struct HeldCharge {
    std::int32_t r, c;
    double v, charge;
};

// The held points of rows first .. last - 1 in the order of the rows, each with its charge.
void find_held_charges(const base::Grid& grid, const std::vector<double>& field, const FaceCouplings* faces,
                       std::int32_t first, std::int32_t last, std::vector<HeldCharge>& held) {
    const double charge_scale = 2.0 * static_cast<double>(pi_epsilon0) * static_cast<double>(grid.step);
    for (std::int32_t r = first; r < last; ++r) {
        for (std::int32_t c = 0; c < grid.radial_points; ++c) {
            if (is_unknown(grid, r, c)) continue;
            const double v = field[point_index(grid, r, c)];
            const double charge = charge_scale * (faces != nullptr ? dielectric_charge(*faces, field, r, c)
                                                                   : operator_charge(grid, field, r, c));
            held.push_back({r, c, v, charge});
        }
    }
}

}  // namespace

EnergyBalance balance_energy(const base::Grid& grid, const base::CoilGeometry& coil, const std::vector<double>& field,
                             const FaceCouplings* faces, ThreadTeam* team) {
    EnergyBalance balance;
    const std::int32_t n = grid.radial_points;
    const std::int32_t m = grid.height_points;
    if (n < 2 || m < 2) return balance;
    if (field.size() != static_cast<std::size_t>(n) * static_cast<std::size_t>(m)) return balance;
    if (faces != nullptr && (faces->radial_points != n || faces->height_points != m)) return balance;
    balance.capacitance_F = lumped_capacitance(grid, field);

    // q_p = 2 pi eps0 s (K V)_p at the held points, found band by band (each band's in the order of its rows),
    // then added up band after band: the order of the rows, whatever the bands
    const std::int32_t bands = team != nullptr ? std::min(team->size(), m) : 1;
    std::vector<std::vector<HeldCharge>> held(static_cast<std::size_t>(bands));
    if (bands == 1) {
        find_held_charges(grid, field, faces, 0, m, held.front());
    } else {
        std::atomic<bool> refused{false};  // a band's list that could not grow: a std::bad_alloc, on this thread
        team->run([&](std::int32_t member) {
            if (member >= bands) return;
            const std::int32_t first = static_cast<std::int32_t>(static_cast<std::int64_t>(m) * member / bands);
            const std::int32_t last = static_cast<std::int32_t>(static_cast<std::int64_t>(m) * (member + 1) / bands);
            try {
                find_held_charges(grid, field, faces, first, last, held[static_cast<std::size_t>(member)]);
            } catch (const std::bad_alloc&) {
                refused.store(true, std::memory_order_relaxed);
            }
        });
        if (refused.load(std::memory_order_relaxed)) throw std::bad_alloc();
    }
    const std::int32_t base_row = coil.secondary_base_row;
    const std::int32_t top_row = coil.secondary_top_row;
    const std::int32_t winding_rows = top_row >= base_row ? top_row - base_row + 1 : 0;
    std::vector<double> row_charge(static_cast<std::size_t>(winding_rows), 0.0);
    double held_energy = 0.0, winding_charge = 0.0;
    for (const std::vector<HeldCharge>& band : held) {
        for (const auto [r, c, v, charge] : band) {
            held_energy += charge * v;
            if (r == 0 || r == m - 1 || c == n - 1) {
                balance.room_charge_C += charge;
            } else if (c == coil.secondary_column && r >= base_row && r <= top_row) {
                row_charge[static_cast<std::size_t>(r - base_row)] += charge;
                winding_charge += charge;
            } else if (v != 0.0) {
                balance.terminal_charge_C += charge;
            }
        }
    }
    balance.energy_capacitance_F = held_energy;
    balance.base_charge_C = winding_charge + balance.terminal_charge_C;

    // The current in the slice of row i, over omega: the terminal's charge, the winding's above the row, and
    // the share of the row's own charge lying above the slice's points on average (none for the base slice,
    // which lies wholly above its row, all for the top one, half for the others).
    std::vector<double> slice_currents(static_cast<std::size_t>(winding_rows), 0.0);
    double above = balance.terminal_charge_C;
    for (std::int32_t i = winding_rows - 1; i >= 0; --i) {
        const double own = row_charge[static_cast<std::size_t>(i)];
        const double share = i == winding_rows - 1 ? 1.0 : (i == 0 ? 0.0 : 0.5);
        slice_currents[static_cast<std::size_t>(i)] = above + share * own;
        above += own;
    }
    const double radius = static_cast<double>(coil.secondary_column) * static_cast<double>(grid.step);
    balance.inductance_factor =
        inductance_factor(radius, static_cast<double>(grid.step), slice_currents, balance.base_charge_C);
    return balance;
}

double lumped_frequency_Hz(double inductance_H, double capacitance_F) {
    const double product = inductance_H * capacitance_F;
    if (!(product > 0.0) || !std::isfinite(product)) return 0.0;
    return 1.0 / (2.0 * pi * std::sqrt(product));
}

double distributed_frequency_Hz(double inductance_H, const EnergyBalance& balance) {
    if (!(balance.energy_capacitance_F > 0.0)) return 0.0;
    const double effective = balance.inductance_factor * inductance_H * balance.base_charge_C * balance.base_charge_C /
                             balance.energy_capacitance_F;
    if (!(effective > 0.0) || !std::isfinite(effective)) return 0.0;
    return 1.0 / (2.0 * pi * std::sqrt(effective));
}

double sheet_inductance_per_turn_squared(double radius_m, double length_m) {
    if (!(radius_m > 0.0) || !(length_m > 0.0)) return 0.0;
    // Intervals no longer than a quarter of the radius keep each Gauss rule far from M's complex poles
    // (at u = +-2ia).
    const std::int64_t intervals =
        std::max<std::int64_t>(16, static_cast<std::int64_t>(std::ceil(4.0 * length_m / radius_m)));
    const std::vector<double> g = sheet_kernel(radius_m, length_m / static_cast<double>(intervals), intervals);
    return mu0 * g.back() / (length_m * length_m);
}

}  // namespace numerics
