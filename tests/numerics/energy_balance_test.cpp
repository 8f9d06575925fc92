// The energy balance: the charges of the exact field against the program's own capacitance, the limits of
// the distributed-resonance frequency, and the inductance factor's plain cases.
#include "numerics/energy_balance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/status.h"
#include "numerics/dielectric.h"
#include "numerics/exact_solve.h"
#include "numerics/test_grid.h"
#include "numerics/thread_team.h"

namespace {

using numerics_test::Layout;

numerics::EnergyBalance exact_balance(const numerics_test::CoilGrid& made) {
    numerics::ExactField exact;
    EXPECT_EQ(numerics::solve_exact_field(made.grid, exact), base::status::ok);
    return numerics::balance_energy(made.grid, made.coil, exact.field);
}

TEST(EnergyBalance, ProgramCapacitanceIsMinusTheRoomCharge) {
    struct Case {
        const char* name;
        Layout layout;
        bool bare;
    };
    const Case cases[] = {
        {"bare winding", {41, 61, 0.01f, 6, 8, 40}, true},
        {"winding with a ground lead", {41, 61, 0.01f, 6, 8, 40, true}, true},
        {"winding under a terminal", {45, 70, 0.02f, 5, 10, 30, true, 31, 36, 14}, false},
        {"terminal beside the wall", {30, 40, 0.02f, 4, 3, 20, false, 22, 24, 28}, false},
        {"winding on the axis (no sheet: k_L 1)", {20, 50, 0.05f, 0, 5, 30}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const numerics::EnergyBalance balance = exact_balance(numerics_test::make_coil_grid(c.layout));
        ASSERT_GT(balance.capacitance_F, 0.0);
        EXPECT_NEAR(-balance.room_charge_C / balance.capacitance_F, 1.0, 1e-7);
        EXPECT_GT(balance.energy_capacitance_F, 0.0);
        EXPECT_GT(balance.inductance_factor, 0.0);
        if (c.bare) {
            // A bare winding carries positive charge all along, below 1 V: C_es = sum q V < Q_b, and the
            // current falls from the base upwards, so k_L < 1. (Under a terminal the winding's lower
            // points sit below the potential around them and carry negative charge; both may then exceed.)
            EXPECT_LT(balance.energy_capacitance_F, balance.base_charge_C);
            EXPECT_LT(balance.inductance_factor, 1.0);
        }
    }
}

// With a team the held points' charges are found in row bands on its threads and added in the order of the
// rows: every figure the bits of the balance on the calling thread alone, with and without a former, on teams
// that cut the rows unevenly and of more threads than rows.
TEST(EnergyBalance, ATeamOfAnySizeGivesTheSameBits) {
    const numerics_test::CoilGrid made = numerics_test::make_coil_grid({45, 70, 0.02f, 5, 10, 30, true, 31, 36, 14});
    numerics::ExactField exact;
    ASSERT_EQ(numerics::solve_exact_field(made.grid, exact), base::status::ok);
    const numerics::FaceCouplings former =
        numerics::face_couplings(made.grid, numerics::former_permittivity(made.grid, made.coil, {0.02, 3.0}));
    for (const numerics::FaceCouplings* faces : {static_cast<const numerics::FaceCouplings*>(nullptr), &former}) {
        SCOPED_TRACE(faces == nullptr ? "no former" : "a former");
        const numerics::EnergyBalance alone = numerics::balance_energy(made.grid, made.coil, exact.field, faces);
        for (const std::int32_t threads : {2, 3, 7, 80}) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            numerics::ThreadTeam team(threads);
            const numerics::EnergyBalance banded =
                numerics::balance_energy(made.grid, made.coil, exact.field, faces, &team);
            using Balance = numerics::EnergyBalance;
            for (double Balance::*figure :
                 {&Balance::capacitance_F, &Balance::energy_capacitance_F, &Balance::base_charge_C,
                  &Balance::inductance_factor, &Balance::room_charge_C, &Balance::terminal_charge_C})
                EXPECT_EQ(banded.*figure, alone.*figure);
        }
    }
}

TEST(EnergyBalance, HeavyTerminalGivesTheLumpedFrequency) {
    // A winding of three steps and radius 4 cm under a terminal block of a metre: nearly all the charge
    // sits at 1 V, so the current is nearly the base current all along the winding (k_L -> 1) and Q_b, C_es
    // and C nearly coincide. The winding's own charge (negative at its foot, below the terminal's field) is
    // what is left: 1.1-1.3% on k_L, 0.3% on f.
    struct Case {
        const char* name;
        Layout layout;
        double factor_tolerance;
    };
    const Case cases[] = {
        {"terminal of radius 1.2 m in a room of 2 m", {101, 121, 0.02f, 2, 10, 13, false, 14, 80, 60}, 0.015},
        {"terminal of radius 1 m in a room of 1.2 m", {61, 81, 0.02f, 2, 10, 13, false, 14, 60, 50}, 0.015},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const numerics::EnergyBalance balance = exact_balance(numerics_test::make_coil_grid(c.layout));
        const double inductance = 0.01;
        EXPECT_NEAR(balance.inductance_factor, 1.0, c.factor_tolerance);
        const double lumped = numerics::lumped_frequency_Hz(inductance, balance.capacitance_F);
        EXPECT_NEAR(numerics::distributed_frequency_Hz(inductance, balance) / lumped, 1.0, 0.01);
        EXPECT_NEAR(balance.terminal_charge_C / balance.base_charge_C, 1.0, 0.01);
        EXPECT_NEAR(balance.energy_capacitance_F / balance.base_charge_C, 1.0, 0.01);
    }
}

TEST(EnergyBalance, FrequencyFormulas) {
    struct Case {
        const char* name;
        double inductance, capacitance, energy_capacitance, base_charge, inductance_factor;
        double lumped, distributed;
    };
    constexpr double pi = 3.141592653589793;
    // a uniform line of capacitance c per length on the sine profile: Q_b = 2hc/pi, C_es = hc/2, and a
    // local inductance gives k_L = int cos^2 / h = 1/2, so f = 1 / (4 sqrt(L C)), the quarter-wave line
    const double c = 2e-11, h = 1.5, line_inductance = 0.04;
    const double quarter_wave = 1.0 / (4.0 * std::sqrt(line_inductance * c * h));
    const Case cases[] = {
        {"one hertz", 1.0 / (4.0 * pi * pi), 1.0, 1.0, 1.0, 1.0, 1.0, 1.0},
        {"quarter-wave line", line_inductance, c * h, c * h / 2.0, 2.0 * h * c / pi, 0.5,
         1.0 / (2.0 * pi * std::sqrt(line_inductance * c * h)), quarter_wave},
        {"no inductance", 0.0, 1e-11, 1e-11, 1e-11, 1.0, 0.0, 0.0},
        {"negative capacitance", 1e-3, -1e-11, -1e-11, 1e-11, 1.0, 0.0, 0.0},
        {"no charge at the base", 1e-3, 1e-11, 1e-11, 0.0, 1.0, 1.0 / (2.0 * pi * std::sqrt(1e-14)), 0.0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        numerics::EnergyBalance balance;
        balance.capacitance_F = k.capacitance;
        balance.energy_capacitance_F = k.energy_capacitance;
        balance.base_charge_C = k.base_charge;
        balance.inductance_factor = k.inductance_factor;
        EXPECT_NEAR(numerics::lumped_frequency_Hz(k.inductance, k.capacitance), k.lumped, 1e-12 * k.lumped);
        EXPECT_NEAR(numerics::distributed_frequency_Hz(k.inductance, balance), k.distributed, 1e-12 * k.distributed);
    }
}

TEST(EnergyBalance, InductanceFactorOfPlainProfiles) {
    struct Case {
        const char* name;
        std::vector<double> currents;
        double base_current, expected, tolerance;
    };
    const Case cases[] = {
        // the slices tile the winding, so a uniform current gives back the whole sheet's G(h)
        {"uniform current", std::vector<double>(40, 2.5), 2.5, 1.0, 1e-9},
        {"uniform current, two slices", {1.0, 1.0}, 1.0, 1.0, 1e-9},
        {"one slice: no length", {3.0}, 3.0, 1.0, 0.0},
        {"no base current", {0.0, 0.0, 0.0}, 0.0, 1.0, 0.0},
        // half the current everywhere: a quarter of the energy
        {"half the base current", std::vector<double>(30, 0.5), 1.0, 0.25, 1e-9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(numerics::inductance_factor(0.05, 0.01, c.currents, c.base_current), c.expected, c.tolerance);
    }
}

// The shares of a row's charge in the current of its slice, at the ends of the winding. The field is set by
// hand, not solved: the winding's points at 1 V, every other point at 0, so every charge is known on paper.
// At column w the couplings are left w - 1/2, right w + 1/2 and vertical w; a winding point's charge is
// s (left + right) = 2 w s from its two sides at 0, plus w s for each neighbour above or below that is not
// a winding point (s = 2 pi eps0 step). With w = 3: 6 s inside the winding, 9 s at an end row, 12 s for a
// winding of one row. No other held point touches a point at 1 V, so the room and terminal hold none.
// The currents of the slices (over omega), top down: the top slice carries all of its row's charge, a
// middle one half, the base slice none of its own, each plus everything above it.
TEST(EnergyBalance, SharesOfARowsChargeAtTheEndsOfTheWinding) {
    struct Case {
        const char* name;
        std::int32_t base_row, top_row;
        std::vector<double> row_charges;     // in units of s, base row first
        std::vector<double> slice_currents;  // in units of s, base slice first
    };
    const Case cases[] = {
        // rows 9, 6, 9: top 9; middle 9 + 6/2 = 12; base 9 + 6 + 0 = 15
        {"three rows", 3, 5, {9.0, 6.0, 9.0}, {15.0, 12.0, 9.0}},
        // rows 9, 9: top 9; base 9 + 0
        {"two rows", 3, 4, {9.0, 9.0}, {9.0, 9.0}},
        // one row of 12, which is its own top: a single slice has no profile, k_L = 1
        {"one row", 4, 4, {12.0}, {12.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Layout layout;
        layout.columns = 8;
        layout.rows = 10;
        layout.step = 0.01f;
        layout.winding_column = 3;
        layout.base_row = c.base_row;
        layout.top_row = c.top_row;
        const numerics_test::CoilGrid made = numerics_test::make_coil_grid(layout);
        std::vector<double> field(static_cast<std::size_t>(layout.columns * layout.rows), 0.0);
        for (std::int32_t r = c.base_row; r <= c.top_row; ++r)
            field[static_cast<std::size_t>(r * layout.columns + layout.winding_column)] = 1.0;

        const double s = 2.0 * static_cast<double>(numerics::pi_epsilon0) * static_cast<double>(layout.step);
        double total = 0.0;
        for (const double q : c.row_charges) total += q * s;
        std::vector<double> currents;
        for (const double i : c.slice_currents) currents.push_back(i * s);
        const double radius = static_cast<double>(layout.winding_column) * static_cast<double>(layout.step);
        const double k_l = numerics::inductance_factor(radius, static_cast<double>(layout.step), currents, total);

        const numerics::EnergyBalance balance = numerics::balance_energy(made.grid, made.coil, field);
        EXPECT_NEAR(balance.base_charge_C, total, 1e-12 * total);
        EXPECT_NEAR(balance.energy_capacitance_F, total, 1e-12 * total);  // every charge at 1 V
        EXPECT_EQ(balance.terminal_charge_C, 0.0);
        EXPECT_EQ(balance.room_charge_C, 0.0);
        EXPECT_NEAR(balance.inductance_factor, k_l, 1e-12 * k_l);
        if (c.row_charges.size() == 1) {
            EXPECT_EQ(balance.inductance_factor, 1.0);
        }
    }
}

}  // namespace
