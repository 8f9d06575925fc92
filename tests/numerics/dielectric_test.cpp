// The dielectric: vacuum cells give the vacuum operator, a coaxial capacitor half filled radially and a
// parallel-plate layer across the axis against their closed forms as the step shrinks, the former's cells
// holding its volume, and what the former does to C, the energy balance and the modes.
#include "numerics/dielectric.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/status.h"
#include "numerics/discrete_operator.h"
#include "numerics/energy_balance.h"
#include "numerics/exact_solve.h"
#include "numerics/modes.h"
#include "numerics/test_grid.h"

namespace {

using numerics_test::Layout;
constexpr double pi = 3.141592653589793;

// Cells of permittivity `eps` from radius `inner` to `outer` and height `bottom` to `top`, each weighted by the
// share of its rings' volume the region holds (the rule former_permittivity follows for its tube).
numerics::CellPermittivity filled(const base::Grid& grid, double inner, double outer, double bottom, double top,
                                  double eps) {
    const std::int32_t n = grid.radial_points, m = grid.height_points;
    const double s = static_cast<double>(grid.step);
    numerics::CellPermittivity cells(static_cast<std::size_t>((n - 1) * (m - 1)), 1.0);
    for (std::int32_t r = 0; r < m - 1; ++r) {
        for (std::int32_t c = 0; c < n - 1; ++c) {
            const double low = c * s, high = (c + 1) * s;
            const double from = std::max(low, inner), to = std::min(high, outer);
            const double axial = std::min((r + 1) * s, top) - std::max(r * s, bottom);
            if (!(to > from) || !(axial > 0.0)) continue;
            cells[static_cast<std::size_t>(r * (n - 1) + c)] +=
                (eps - 1.0) * (to * to - from * from) / (high * high - low * low) * axial / s;
        }
    }
    return cells;
}

TEST(Dielectric, VacuumCellsGiveTheVacuumOperator) {
    numerics_test::CoilGrid made = numerics_test::make_coil_grid({41, 61, 0.01f, 6, 8, 40, true});
    const base::Grid& grid = made.grid;
    const numerics::FaceCouplings faces =
        numerics::face_couplings(grid, numerics::CellPermittivity(static_cast<std::size_t>(40 * 60), 1.0));
    ASSERT_EQ(faces.east.size(), static_cast<std::size_t>(41 * 61));
    for (std::int32_t r = 1; r < 60; ++r) {
        for (std::int32_t c = 0; c < 40; ++c) {
            const std::size_t p = static_cast<std::size_t>(r * 41 + c);
            const numerics::ColumnCouplings couplings = numerics::column_couplings(c);
            EXPECT_EQ(faces.east[p], couplings.right);
            EXPECT_EQ(faces.north[p], couplings.vertical);
            EXPECT_NEAR(faces.diagonal[p], couplings.diagonal, 1e-15 * couplings.diagonal);
        }
    }
    // the dielectric path with vacuum cells solves the same equations; no dielectric is the plain solve
    numerics::ExactField plain, none, vacuum;
    ASSERT_EQ(numerics::solve_exact_field(grid, plain), base::status::ok);
    ASSERT_EQ(numerics::solve_exact_field(grid, none, numerics::SolveTarget{}, 1, nullptr), base::status::ok);
    ASSERT_EQ(numerics::solve_exact_field(grid, vacuum, numerics::SolveTarget{}, 1, &faces), base::status::ok);
    EXPECT_EQ(none.field, plain.field);
    EXPECT_NEAR(vacuum.capacitance_F / plain.capacitance_F, 1.0, 1e-9);
    const numerics::EnergyBalance with = numerics::balance_energy(grid, made.coil, vacuum.field, &faces);
    const numerics::EnergyBalance without = numerics::balance_energy(grid, made.coil, plain.field);
    EXPECT_NEAR(with.energy_capacitance_F / without.energy_capacitance_F, 1.0, 1e-8);
    EXPECT_NEAR(with.inductance_factor / without.inductance_factor, 1.0, 1e-8);
    // couplings of another shape are refused
    numerics::ExactField refused;
    numerics::FaceCouplings other = faces;
    other.height_points = 60;
    EXPECT_EQ(numerics::solve_exact_field(grid, refused, numerics::SolveTarget{}, 1, &other), base::status::bad_input);
}

// The error a cell that the boundary of a dielectric crosses brings in when the flux crosses the boundary
// (the layers in series): the cell's mean permittivity 1 + f (eps - 1) (the parallel mixture) against the
// series 1 / (f / eps + 1 - f), f the share it holds. Over the cell's own resistance the difference is
// f / eps + 1 - f - 1 / (1 + f (eps - 1)), largest at f = 1 / (sqrt(eps) + 1): (sqrt(eps) - 1)^2 / eps. So a
// boundary inside a cell of length s costs at most that times s over the whole resistance (in units where the
// cell's is s): the bound falls with the step.
double crossing_bound(double eps) { return (std::sqrt(eps) - 1.0) * (std::sqrt(eps) - 1.0) / eps; }

TEST(Dielectric, CoaxialCapacitorHalfFilledRadially) {
    // An inner conductor of radius a at 1 V inside the wall at radius b, the gap filled from a to c with eps:
    // per metre C' = 2 pi eps0 / (ln(c/a) / eps + ln(b/c)), read from the charge of the inner conductor's
    // middle row (the ends, 0.8 m away across a gap of 0.2 m, reach it by e^-12). With c on a grid line the
    // discrete radial conductance is exact to second order in the step (within 5e-4 here); with c inside a
    // cell the crossing bound above applies, the cell's resistance being s / c.
    struct Case {
        const char* name;
        double c;
    };
    const Case cases[] = {{"boundary on a grid line", 0.17}, {"boundary inside a cell", 0.17125}};
    const double a = 0.1, b = 0.3, eps = 4.0, height = 2.0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const double resistance = std::log(k.c / a) / eps + std::log(b / k.c);
        const double expected = 2.0 * pi / resistance;  // over eps0
        for (const float step : {0.01f, 0.005f, 0.0025f}) {
            SCOPED_TRACE(step);
            const double s = static_cast<double>(step);
            const std::int32_t inner = static_cast<std::int32_t>(std::lround(a / s));
            const std::int32_t columns = static_cast<std::int32_t>(std::lround(b / s)) + 1;
            const std::int32_t rows = static_cast<std::int32_t>(std::lround(height / s)) + 1;
            numerics_test::CoilGrid made = numerics_test::make_coil_grid(
                {columns, rows, step, inner, static_cast<std::int32_t>(std::lround(0.2 / s)),
                 static_cast<std::int32_t>(std::lround(1.8 / s))});
            for (std::int32_t r = made.coil.secondary_base_row; r <= made.coil.secondary_top_row; ++r)
                made.grid.voltage_rows[r][inner] = 1.0f;
            const numerics::FaceCouplings faces =
                numerics::face_couplings(made.grid, filled(made.grid, a, k.c, 0.0, height, eps));
            numerics::ExactField exact;
            ASSERT_EQ(numerics::solve_exact_field(made.grid, exact, numerics::SolveTarget{}, 1, &faces),
                      base::status::ok);
            // q / (eps0 s) = 2 pi (K V)_p: per metre, over the step
            const double per_metre = 2.0 * pi * numerics::dielectric_charge(faces, exact.field, rows / 2, inner);
            const bool aligned = std::fabs(k.c / s - std::round(k.c / s)) < 1e-6;
            const double bound = aligned ? 5e-4 : 1.05 * crossing_bound(eps) * (s / k.c) / resistance + 5e-4;
            EXPECT_LT(std::fabs(per_metre / expected - 1.0), bound);
        }
    }
}

TEST(Dielectric, ParallelPlateLayerAcrossTheAxis) {
    // A disc of radius 0.8 m at 1 V a height d = 0.2 m over the grounded floor, a layer of eps from the floor
    // up to t: near the axis the field is that of the plates, and the charge under the disc is the vacuum's
    // times d / (t / eps + d - t). The discrete vacuum field between plates is exact (linear), so the ratio of
    // the two solves reads the layer alone: exact with t on a grid line but for the disc's edge, 0.75 m away
    // across the gap of 0.2 m (e^(-pi 0.75 / 0.2), 1e-5; 1.8e-5 measured: 1e-4 held), and within the crossing
    // bound, a cell's resistance s against t / eps + d - t, with t inside a row of cells.
    struct Case {
        const char* name;
        double t;
    };
    const Case cases[] = {{"layer ending on a grid line", 0.07}, {"layer ending inside a cell", 0.07125}};
    const double d = 0.2, eps = 3.0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const double resistance = k.t / eps + d - k.t;
        const double expected = d / resistance;
        for (const float step : {0.01f, 0.005f, 0.0025f}) {
            SCOPED_TRACE(step);
            const double s = static_cast<double>(step);
            const std::int32_t disc_row = static_cast<std::int32_t>(std::lround(d / s));
            const std::int32_t columns = static_cast<std::int32_t>(std::lround(1.0 / s)) + 1;
            const std::int32_t rows = static_cast<std::int32_t>(std::lround(0.6 / s)) + 1;
            const std::int32_t disc_columns = static_cast<std::int32_t>(std::lround(0.8 / s));
            const numerics_test::CoilGrid made = numerics_test::make_coil_grid(
                {columns, rows, step, 0, disc_row, disc_row, false, disc_row, disc_row, disc_columns});
            // the layer's top as the grid's own heights count it (32-bit steps)
            const numerics::FaceCouplings layer =
                numerics::face_couplings(made.grid, filled(made.grid, 0.0, 2.0, 0.0, k.t, eps));
            numerics::ExactField vacuum, with_layer;
            ASSERT_EQ(numerics::solve_exact_field(made.grid, vacuum), base::status::ok);
            ASSERT_EQ(numerics::solve_exact_field(made.grid, with_layer, numerics::SolveTarget{}, 1, &layer),
                      base::status::ok);
            // the flux down from the disc at radius 5 cm, through the face below it
            const std::int32_t c = static_cast<std::int32_t>(std::lround(0.05 / s));
            const std::size_t p = static_cast<std::size_t>(disc_row * columns + c);
            const std::size_t below = p - static_cast<std::size_t>(columns);
            const double down_vacuum = numerics::column_couplings(c).vertical * (vacuum.field[p] - vacuum.field[below]);
            const double down_layer = layer.north[below] * (with_layer.field[p] - with_layer.field[below]);
            const bool aligned = std::fabs(k.t / s - std::round(k.t / s)) < 1e-6;
            const double bound = aligned ? 1e-4 : 1.05 * crossing_bound(eps) * s / resistance + 1e-4;
            EXPECT_LT(std::fabs(down_layer / down_vacuum / expected - 1.0), bound);
        }
    }
}

TEST(Dielectric, FormerCellsHoldTheTubesVolume) {
    // sum over the cells of (eps_cell - 1) times the cell's ring volume = (eps - 1) pi (a^2 - (a - t)^2) h,
    // for a wall thinner than a step, one of several steps, and none
    struct Case {
        const char* name;
        double wall;
    };
    const Case cases[] = {{"3 mm on a step of 1 cm", 0.003}, {"2.5 cm", 0.025}, {"no wall", 0.0}};
    const numerics_test::CoilGrid made = numerics_test::make_coil_grid({41, 61, 0.01f, 6, 8, 40});
    const double s = 0.01f, a = 6 * s, h = 32 * s, eps = 3.4;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const numerics::CellPermittivity cells = numerics::former_permittivity(made.grid, made.coil, {k.wall, eps});
        ASSERT_EQ(cells.size(), static_cast<std::size_t>(40 * 60));
        double volume = 0.0;
        for (std::int32_t r = 0; r < 60; ++r)
            for (std::int32_t c = 0; c < 40; ++c)
                volume +=
                    (cells[static_cast<std::size_t>(r * 40 + c)] - 1.0) * pi * ((c + 1) * (c + 1) - c * c) * s * s * s;
        EXPECT_NEAR(volume, (eps - 1.0) * pi * (a * a - (a - k.wall) * (a - k.wall)) * h, 1e-12);
    }
}

TEST(Dielectric, FormerRaisesCAndLowersTheFrequencies) {
    // A 3 mm former of eps 3 inside a winding of 6 cm radius, on a step of 1 cm: thinner than a step, it still
    // holds its share of two cells. It adds capacitance where the winding's own charge sits, so C and C_es
    // rise and every frequency falls; the overtones, whose charge lies closer to the winding, fall more.
    const numerics_test::CoilGrid made = numerics_test::make_coil_grid({41, 61, 0.01f, 6, 8, 40, true});
    const numerics::FaceCouplings faces =
        numerics::face_couplings(made.grid, numerics::former_permittivity(made.grid, made.coil, {0.003, 3.0}));
    numerics::ExactField bare, former;
    ASSERT_EQ(numerics::solve_exact_field(made.grid, bare), base::status::ok);
    ASSERT_EQ(numerics::solve_exact_field(made.grid, former, numerics::SolveTarget{}, 1, &faces), base::status::ok);
    EXPECT_TRUE(former.reached_target);
    EXPECT_GT(former.capacitance_F, bare.capacitance_F);
    const numerics::EnergyBalance bare_balance = numerics::balance_energy(made.grid, made.coil, bare.field);
    const numerics::EnergyBalance former_balance = numerics::balance_energy(made.grid, made.coil, former.field, &faces);
    EXPECT_GT(former_balance.energy_capacitance_F, bare_balance.energy_capacitance_F);
    const double inductance = static_cast<double>(made.coil.secondary_inductance);
    const double bare_f = numerics::distributed_frequency_Hz(inductance, bare_balance);
    const double former_f = numerics::distributed_frequency_Hz(inductance, former_balance);
    EXPECT_LT(former_f, bare_f);
    numerics::ModeSet bare_modes, former_modes;
    ASSERT_EQ(numerics::winding_modes(made.grid, made.coil, 16, 3, 2, bare_modes), base::status::ok);
    ASSERT_EQ(numerics::winding_modes(made.grid, made.coil, 16, 3, 2, former_modes, nullptr, &faces), base::status::ok);
    EXPECT_LE(former_modes.frequencies_Hz[0], former_f);
    for (std::size_t k = 0; k < 3; ++k) EXPECT_LT(former_modes.frequencies_Hz[k], bare_modes.frequencies_Hz[k]);
    EXPECT_LT(former_modes.frequencies_Hz[2] / bare_modes.frequencies_Hz[2],
              former_modes.frequencies_Hz[0] / bare_modes.frequencies_Hz[0]);
}

}  // namespace
