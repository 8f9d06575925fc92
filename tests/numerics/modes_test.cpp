// The winding's modes: the eigenproblem against the closed form of a uniform line of sections, the section
// model's capacitance matrix against whole-grid solves, the Rayleigh bound against the sine energy balance,
// the heavy-terminal limit, and the refusals.
#include "numerics/modes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/status.h"
#include "numerics/energy_balance.h"
#include "numerics/exact_solve.h"
#include "numerics/test_grid.h"
#include "numerics/test_seams.h"

namespace {

using numerics_test::Layout;
constexpr double pi = 3.141592653589793;

// n sections of a line of capacitance c and inductance l per length, length h, grounded at the base and
// open at the top: the Galerkin capacitance of the hats on a uniform line (c d / 6 times 4 on the diagonal,
// 1 beside it, 2 at the top node) and no mutual inductance (l d per section), d = h / n.
numerics::SectionModel uniform_line(std::int32_t sections, double c, double l, double h) {
    numerics::SectionModel model;
    model.sections = sections;
    const std::size_t count = static_cast<std::size_t>(sections);
    const double d = h / sections;
    model.capacitance_F.assign(count * count, 0.0);
    model.inductance_H.assign(count * count, 0.0);
    model.terminal_charge_C.assign(count, 0.0);
    for (std::size_t k = 0; k < count; ++k) {
        model.capacitance_F[k * count + k] = c * d * (k + 1 == count ? 2.0 : 4.0) / 6.0;
        if (k + 1 < count)
            model.capacitance_F[k * count + k + 1] = model.capacitance_F[(k + 1) * count + k] = c * d / 6.0;
        model.inductance_H[k * count + k] = l * d;
    }
    return model;
}

// Four windings on small grids, each with its section count: bare, with a ground lead, tall, under a terminal.
struct WindingCase {
    const char* name;
    Layout layout;
    std::int32_t sections;
};
const WindingCase windings[] = {
    {"bare winding", {41, 61, 0.01f, 6, 8, 40}, 32},
    {"bare winding with a ground lead, 16 sections", {41, 61, 0.01f, 6, 8, 40, true}, 16},
    {"tall winding", {30, 150, 0.01f, 5, 10, 130, true}, 40},
    {"winding under a terminal", {45, 70, 0.02f, 5, 10, 30, true, 31, 36, 14}, 20},
};

TEST(Modes, UniformLineGivesTheQuarterWaveSeries) {
    // The section model of a uniform line is linear elements with the consistent capacitance matrix for
    // V'' + omega^2 l c V = 0, V(0) = 0, V'(h) = 0. With V_k = sin(k theta) every interior row holds when
    //   omega^2 l c d^2 = 6 (1 - cos theta) / (2 + cos theta),
    // and the top row (half an interior row) when V_{n+1} = V_{n-1}, i.e. cos(n theta) = 0: theta_j = (2j - 1)
    // pi / (2n) for the j-th mode, the (2j - 1)/4 wave. The line itself has omega_j = theta_j / (d sqrt(l c)),
    // the quarter-wave series f_j = (2j - 1) f_1; the sections overestimate it by the factor
    // sqrt(6 (1 - cos t) / ((2 + cos t) t^2)) = 1 + t^2 / 24 + O(t^4), which is the tolerance held below.
    struct Case {
        const char* name;
        std::int32_t sections;
        double c, l, h;
    };
    const Case cases[] = {
        {"ten sections", 10, 2e-11, 0.04, 1.5},
        {"forty sections", 40, 1.2e-11, 0.02, 1.0},
        {"sixty sections of a short line", 60, 3e-11, 0.1, 0.5},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const numerics::SectionModel model = uniform_line(k.sections, k.c, k.l, k.h);
        numerics::ModeSet modes;
        ASSERT_EQ(numerics::solve_modes(model, 5, modes), base::status::ok);
        ASSERT_EQ(modes.frequencies_Hz.size(), 5u);
        const double d = k.h / k.sections;
        const double line_f1 = 1.0 / (4.0 * k.h * std::sqrt(k.l * k.c));
        for (std::int32_t j = 1; j <= 5; ++j) {
            SCOPED_TRACE(j);
            const double theta = (2 * j - 1) * pi / (2.0 * k.sections);
            const double sections_f =
                std::sqrt(6.0 * (1.0 - std::cos(theta)) / ((2.0 + std::cos(theta)) * k.l * k.c * d * d)) / (2.0 * pi);
            const double f = modes.frequencies_Hz[static_cast<std::size_t>(j - 1)];
            EXPECT_NEAR(f / sections_f, 1.0, 1e-10);
            const double excess = f / ((2 * j - 1) * line_f1) - 1.0;
            EXPECT_GT(excess, 0.0);
            EXPECT_LT(excess, theta * theta / 24.0 * 1.01);
        }
        // the fundamental's profile: V_k = sin(k theta_1) / sin(n theta_1), the current the charge above
        const double theta = pi / (2.0 * k.sections);
        ASSERT_EQ(modes.voltage.size(), static_cast<std::size_t>(k.sections) + 1);
        ASSERT_EQ(modes.current.size(), static_cast<std::size_t>(k.sections));
        for (std::int32_t node = 0; node <= k.sections; ++node)
            EXPECT_NEAR(modes.voltage[static_cast<std::size_t>(node)], std::sin(node * theta), 1e-9);
        EXPECT_EQ(modes.current[0], 1.0);
        EXPECT_GT(modes.current[static_cast<std::size_t>(k.sections) / 2], modes.current.back());
        EXPECT_EQ(modes.terminal_charge_share, 0.0);
    }
}

TEST(Modes, HalvedModelAndTheCarryToManySections) {
    // The hats of n/2 sections are sums of the hats of n, so the halved Galerkin matrix of a uniform line is
    // the line's own matrix at n/2, to round-off.
    const numerics::SectionModel fine = uniform_line(40, 2e-11, 0.04, 1.5);
    const numerics::SectionModel halved = numerics::halved_model(fine, 0.05, 1.5, 0.06);
    const numerics::SectionModel coarse = uniform_line(20, 2e-11, 0.04, 1.5);
    ASSERT_EQ(halved.sections, 20);
    ASSERT_EQ(halved.capacitance_F.size(), coarse.capacitance_F.size());
    for (std::size_t k = 0; k < coarse.capacitance_F.size(); ++k)
        EXPECT_NEAR(halved.capacitance_F[k], coarse.capacitance_F[k], 1e-24);
    EXPECT_EQ(halved.inductance_H, numerics::section_inductances(0.05, 1.5, 20, 0.06));
    EXPECT_EQ(numerics::halved_model(uniform_line(5, 2e-11, 0.04, 1.5), 0.05, 1.5, 0.06).sections, 0);

    // On a grid: carried from 16 and 8 sections, the modes land nearer those carried from 32 and 16 than the
    // 16-section modes lie to the 32-section ones (the error of n sections falls as 1/n^2).
    const numerics_test::CoilGrid made = numerics_test::make_coil_grid({41, 61, 0.01f, 6, 8, 40});
    numerics::ModeSet sixteen, thirty_two;
    numerics::SectionModel model16, model32;
    ASSERT_EQ(numerics::winding_modes(made.grid, made.coil, 16, 3, 2, sixteen, &model16), base::status::ok);
    ASSERT_EQ(numerics::winding_modes(made.grid, made.coil, 32, 3, 2, thirty_two, &model32), base::status::ok);
    numerics::ModeSet raw16, raw32;
    ASSERT_EQ(numerics::solve_modes(model16, 3, raw16), base::status::ok);
    ASSERT_EQ(numerics::solve_modes(model32, 3, raw32), base::status::ok);
    ASSERT_EQ(sixteen.section_correction_Hz.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_LT(sixteen.section_correction_Hz[k], 0.0);  // sections overestimate, as on the line
        EXPECT_LT(std::fabs(sixteen.frequencies_Hz[k] - thirty_two.frequencies_Hz[k]),
                  0.5 * std::fabs(raw16.frequencies_Hz[k] - raw32.frequencies_Hz[k]));
    }
}

TEST(Modes, SectionInductancesAreTheSheetsHalves) {
    // Two sections: M_11 = M_22 is the sheet of half the length, so M_11 / L = G(h/2) / G(h), the ratio of
    // the two sheets' inductances (per turn squared, times the length squared); and every count sums to L.
    struct Case {
        const char* name;
        double radius, length;
    };
    const Case cases[] = {{"short and wide", 0.29, 0.8}, {"long and thin", 0.08, 1.4}, {"tall", 0.05, 2.0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const double inductance = 0.03;
        const std::vector<double> two = numerics::section_inductances(k.radius, k.length, 2, inductance);
        ASSERT_EQ(two.size(), 4u);
        const double half =
            numerics::sheet_inductance_per_turn_squared(k.radius, k.length / 2) * k.length * k.length / 4;
        const double whole = numerics::sheet_inductance_per_turn_squared(k.radius, k.length) * k.length * k.length;
        EXPECT_NEAR(two[0] / inductance, half / whole, 1e-9);
        EXPECT_EQ(two[0], two[3]);
        EXPECT_EQ(two[1], two[2]);
        for (const std::int32_t sections : {1, 7, 40}) {
            const std::vector<double> mutual = numerics::section_inductances(k.radius, k.length, sections, inductance);
            double total = 0.0;
            for (const double value : mutual) total += value;
            EXPECT_NEAR(total / inductance, 1.0, 1e-12);
        }
    }
    EXPECT_TRUE(numerics::section_inductances(0.0, 1.0, 10, 0.01).empty());
    EXPECT_TRUE(numerics::section_inductances(0.1, 1.0, 0, 0.01).empty());
}

TEST(Modes, CapacitanceMatrixIsTheGridsEnergy) {
    // V^T C V for node potentials V is the energy capacitance sum q_p V_p of one whole-grid solve with the
    // winding held at the interpolated potentials: the matrix is assembled from n solves without loss.
    struct Case {
        const char* name;
        Layout layout;
        std::int32_t sections;
    };
    const Case cases[] = {
        {"bare winding, one section per step", {41, 61, 0.01f, 6, 8, 40}, 32},
        {"bare winding, eight sections", {41, 61, 0.01f, 6, 8, 40, true}, 8},
        {"winding under a terminal", {45, 70, 0.02f, 5, 10, 30, true, 31, 36, 14}, 10},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        numerics_test::CoilGrid made = numerics_test::make_coil_grid(k.layout);
        numerics::SectionModel model;
        // the assembly is what is checked here, so the node solves go as far as the whole-grid solve below
        ASSERT_EQ(
            numerics::section_capacitance(made.grid, made.coil, k.sections, 3, model, nullptr, numerics::SolveTarget{}),
            base::status::ok);
        EXPECT_LT(model.capacitance_asymmetry, 1e-7);
        const std::size_t count = static_cast<std::size_t>(k.sections);
        for (std::size_t a = 0; a < count; ++a) {
            EXPECT_GT(model.capacitance_F[a * count + a], 0.0);
            for (std::size_t b = 0; b < count; ++b)
                if (b != a) {
                    EXPECT_LE(model.capacitance_F[a * count + b], 0.0);  // the Maxwell matrix's signs
                }
        }
        // a profile over the nodes, and the grid holding its interpolation on the winding
        std::vector<double> nodes(count);
        for (std::size_t a = 0; a < count; ++a) nodes[a] = 0.3 + 0.7 * std::sin(1.3 * static_cast<double>(a + 1));
        const std::int32_t span = k.layout.top_row - k.layout.base_row;
        for (std::int32_t i = 0; i <= span; ++i) {
            const double position = static_cast<double>(i) * k.sections / span;
            const std::int32_t below = std::min(static_cast<std::int32_t>(position), k.sections - 1);
            const double fraction = position - below;
            const double low = below == 0 ? 0.0 : nodes[static_cast<std::size_t>(below - 1)];
            const double high = nodes[static_cast<std::size_t>(below)];
            // the hats as the grid holds them: each rounded to a 32-bit float
            const double value = static_cast<double>(static_cast<float>(1.0 - fraction)) * low +
                                 static_cast<double>(static_cast<float>(fraction)) * high;
            made.grid.voltage_rows[k.layout.base_row + i][k.layout.winding_column] = static_cast<float>(value);
        }
        for (std::int32_t r = k.layout.terminal_low_row; r <= k.layout.terminal_high_row; ++r)
            for (std::int32_t c = 0; c <= k.layout.terminal_column; ++c)
                made.grid.voltage_rows[r][c] = static_cast<float>(nodes.back());
        double quadratic = 0.0;
        for (std::size_t a = 0; a < count; ++a)
            for (std::size_t b = 0; b < count; ++b)
                quadratic += nodes[a] * model.capacitance_F[a * count + b] * nodes[b];
        numerics::ExactField exact;
        ASSERT_EQ(numerics::solve_exact_field(made.grid, exact), base::status::ok);
        const numerics::EnergyBalance balance = numerics::balance_energy(made.grid, made.coil, exact.field);
        // the grid's 32-bit potentials differ from the products above in the eighth digit
        EXPECT_NEAR(quadratic / balance.energy_capacitance_F, 1.0, 1e-6);
    }
}

TEST(Modes, FundamentalLiesBelowTheSineEnergyBalance) {
    // The energy balance is a Rayleigh quotient of the sine profile, the fundamental its minimum over the
    // section model's profiles: f1 at or below the sine's quotient in the same model (exactly), and below the
    // grid's energy balance by a few tenths of a percent (0.1-1.1% on measured coils); the two models of the
    // current differ by less than that (the rows' slices against the sections).
    for (const WindingCase& k : windings) {
        SCOPED_TRACE(k.name);
        const numerics_test::CoilGrid made = numerics_test::make_coil_grid(k.layout);
        numerics::ExactField exact;
        ASSERT_EQ(numerics::solve_exact_field(made.grid, exact), base::status::ok);
        const numerics::EnergyBalance balance = numerics::balance_energy(made.grid, made.coil, exact.field);
        const double inductance = static_cast<double>(made.coil.secondary_inductance);
        const double sine_f = numerics::distributed_frequency_Hz(inductance, balance);
        numerics::ModeSet modes;
        numerics::SectionModel model;
        ASSERT_EQ(numerics::winding_modes(made.grid, made.coil, k.sections, 3, 4, modes, &model), base::status::ok);
        ASSERT_EQ(modes.frequencies_Hz.size(), 3u);
        std::vector<double> sine(static_cast<std::size_t>(k.sections));
        for (std::int32_t node = 1; node <= k.sections; ++node)
            sine[static_cast<std::size_t>(node - 1)] = std::sin(node * pi / (2.0 * k.sections));
        EXPECT_LE(modes.frequencies_Hz[0], numerics::trial_frequency_Hz(model, sine));
        EXPECT_LE(modes.frequencies_Hz[0], sine_f);
        EXPECT_GT(modes.frequencies_Hz[0], 0.97 * sine_f);
        // the overtones in order (a bare winding's near the line's 3 f1 and 5 f1, higher under a terminal)
        EXPECT_GT(modes.frequencies_Hz[1], 1.5 * modes.frequencies_Hz[0]);
        EXPECT_GT(modes.frequencies_Hz[2], modes.frequencies_Hz[1]);
        // the fundamental rises from the grounded base to the top, its current falls from the base
        EXPECT_EQ(modes.voltage.front(), 0.0);
        EXPECT_EQ(modes.voltage.back(), 1.0);
        for (std::size_t node = 1; node < modes.voltage.size(); ++node)
            EXPECT_GT(modes.voltage[node], modes.voltage[node - 1]);
        const bool bare = k.layout.terminal_high_row < k.layout.terminal_low_row;
        if (bare) {
            // the charge near the grounded base may be slightly negative (a node below the potential of its
            // neighbours), so the current need not fall at once; it is positive all along and least at the top
            EXPECT_EQ(modes.terminal_charge_share, 0.0);
            EXPECT_GT(modes.current.back(), 0.0);
            for (const double current : modes.current) EXPECT_GE(current, modes.current.back());
        } else {
            EXPECT_GT(modes.terminal_charge_share, 0.3);
            EXPECT_LT(modes.terminal_charge_share, 1.0);
        }
    }
}

TEST(Modes, NodeSolvesToTheModesTargetKeepEveryModeWithinAHundredthOfItsBar) {
    // The node solves stop at numerics::modes_target instead of the exact solve's default (C within 1e-9).
    // Every mode's bar is at least a tenth of a percent, so a mode that moves by less than 1e-5 of itself moves
    // by less than 1% of its bar. The n and n/2 models' modes are each held to 5e-6, so that the carried
    // f_n + (f_n - f_n/2) / 3 moves by at most 4/3 + 1/3 of that.
    for (const WindingCase& k : windings) {
        SCOPED_TRACE(k.name);
        const numerics_test::CoilGrid made = numerics_test::make_coil_grid(k.layout);
        const double step = static_cast<double>(made.grid.step);
        const double radius = k.layout.winding_column * step;
        const double length = (k.layout.top_row - k.layout.base_row) * step;
        const double inductance = static_cast<double>(made.coil.secondary_inductance);
        std::vector<double> frequencies[2][2];  // [default target, modes target][n, n/2 model]
        const numerics::SolveTarget targets[2] = {numerics::SolveTarget{}, numerics::modes_target};
        for (int t = 0; t < 2; ++t) {
            numerics::SectionModel model;
            ASSERT_EQ(numerics::section_capacitance(made.grid, made.coil, k.sections, 3, model, nullptr, targets[t]),
                      base::status::ok);
            model.inductance_H = numerics::section_inductances(radius, length, k.sections, inductance);
            numerics::ModeSet modes, halved_modes;
            ASSERT_EQ(numerics::solve_modes(model, 5, modes), base::status::ok);
            const numerics::SectionModel halved = numerics::halved_model(model, radius, length, inductance);
            ASSERT_EQ(numerics::solve_modes(halved, 5, halved_modes), base::status::ok);
            frequencies[t][0] = modes.frequencies_Hz;
            frequencies[t][1] = halved_modes.frequencies_Hz;
        }
        for (int model = 0; model < 2; ++model) {
            ASSERT_EQ(frequencies[0][model].size(), 5u);
            ASSERT_EQ(frequencies[1][model].size(), 5u);
            for (std::size_t mode = 0; mode < 5; ++mode) {
                SCOPED_TRACE(mode);
                EXPECT_NEAR(frequencies[1][model][mode] / frequencies[0][model][mode], 1.0, 5e-6);
            }
        }
    }
}

TEST(Modes, SeveralGridsAtOnceGiveEachGridsOwnModes) {
    // The node solves of all the grids come from one list over the threads; each grid's modes, profile and
    // carry are winding_modes' on that grid alone, bit for bit, for any number of threads.
    std::vector<numerics_test::CoilGrid> grids;
    std::vector<numerics::ModesJob> jobs;
    for (const WindingCase& k : windings) grids.push_back(numerics_test::make_coil_grid(k.layout));
    for (std::size_t j = 0; j < grids.size(); ++j)
        jobs.push_back({&grids[j].grid, &grids[j].coil, windings[j].sections, static_cast<std::int32_t>(j) + 2});
    std::vector<numerics::ModeSet> alone(grids.size());
    for (std::size_t j = 0; j < grids.size(); ++j)
        ASSERT_EQ(numerics::winding_modes(grids[j].grid, grids[j].coil, jobs[j].sections, jobs[j].count, 1, alone[j]),
                  base::status::ok);
    for (const std::int32_t threads : {1, 3, 8}) {
        SCOPED_TRACE(threads);
        std::vector<numerics::ModeSet> together;
        ASSERT_EQ(numerics::winding_modes_of_grids(jobs, threads, together), base::status::ok);
        ASSERT_EQ(together.size(), grids.size());
        for (std::size_t j = 0; j < grids.size(); ++j) {
            SCOPED_TRACE(windings[j].name);
            EXPECT_EQ(together[j].frequencies_Hz, alone[j].frequencies_Hz);
            EXPECT_EQ(together[j].section_correction_Hz, alone[j].section_correction_Hz);
            EXPECT_EQ(together[j].voltage, alone[j].voltage);
            EXPECT_EQ(together[j].current, alone[j].current);
            EXPECT_EQ(together[j].terminal_charge_share, alone[j].terminal_charge_share);
        }
    }

    // a job winding_modes would refuse, or storage refused, refuses them all
    struct Case {
        const char* name;
        std::size_t job;
        std::int32_t sections, count;
        int refuse_after;  // the exact solve's storage requests granted, -1 for all
        int expected;
    };
    const Case cases[] = {
        {"more sections than grid steps", 1, 33, 2, -1, base::status::bad_input},
        {"no mode asked for", 2, 40, 0, -1, base::status::bad_input},
        {"the solve's storage refused", 0, 32, 2, 3, base::status::no_storage},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<numerics::ModesJob> refused = jobs;
        refused[k.job].sections = k.sections;
        refused[k.job].count = k.count;
        if (k.refuse_after >= 0) numerics::test_seams::refuse_storage_after(k.refuse_after);
        std::vector<numerics::ModeSet> modes(1);
        EXPECT_EQ(numerics::winding_modes_of_grids(refused, 3, modes), k.expected);
        numerics::test_seams::grant_all_storage();
        EXPECT_TRUE(modes.empty());
    }
    std::vector<numerics::ModesJob> no_grid = jobs;
    no_grid[3].grid = nullptr;
    std::vector<numerics::ModeSet> modes;
    EXPECT_EQ(numerics::winding_modes_of_grids(no_grid, 2, modes), base::status::bad_input);
}

TEST(Modes, AnySplitOfTheNodeSolvesJoinsIntoTheWholeModel) {
    // One grid's node solves cut into ranges of nodes (the columns of C), solved apart on any number of threads
    // and joined in any order: the very model section_capacitance gives, bit for bit.
    struct Split {
        const char* name;
        std::vector<std::pair<std::int32_t, std::int32_t>> ranges;  // first, last; 0 for last: the top node
        std::int32_t threads;
    };
    for (const WindingCase& winding : windings) {
        SCOPED_TRACE(winding.name);
        const numerics_test::CoilGrid made = numerics_test::make_coil_grid(winding.layout);
        const std::int32_t n = winding.sections;
        numerics::SectionModel whole;
        ASSERT_EQ(numerics::section_capacitance(made.grid, made.coil, n, 2, whole), base::status::ok);
        const Split splits[] = {
            {"whole, one thread", {{1, n}}, 1},
            {"two halves, top half first", {{n / 2 + 1, n}, {1, n / 2}}, 3},
            {"the top node alone, then the rest unevenly", {{n, n}, {1, 3}, {4, n - 1}}, 2},
            {"one node a part, from the top down", {}, 1},
        };
        for (const Split& split : splits) {
            SCOPED_TRACE(split.name);
            std::vector<std::pair<std::int32_t, std::int32_t>> ranges = split.ranges;
            if (ranges.empty())
                for (std::int32_t node = n; node >= 1; --node) ranges.push_back({node, node});
            std::vector<numerics::CapacitanceColumns> parts(ranges.size());
            for (std::size_t p = 0; p < ranges.size(); ++p) {
                ASSERT_EQ(numerics::capacitance_columns(made.grid, made.coil, n, ranges[p].first, ranges[p].second,
                                                        split.threads, parts[p]),
                          base::status::ok);
                EXPECT_EQ(parts[p].capacitance_F.size(),
                          static_cast<std::size_t>((ranges[p].second - ranges[p].first + 1) * n));
            }
            numerics::SectionModel joined;
            ASSERT_EQ(numerics::join_capacitance_columns(parts, joined), base::status::ok);
            EXPECT_EQ(joined.sections, n);
            EXPECT_EQ(joined.capacitance_F, whole.capacitance_F);
            EXPECT_EQ(joined.terminal_charge_C, whole.terminal_charge_C);
            EXPECT_EQ(joined.capacitance_asymmetry, whole.capacitance_asymmetry);
        }
    }
}

TEST(Modes, CallersThatStopTakingLeaveTheRestToTheOthers) {
    // A caller of the list's work that stops taking solves (a background that gives way to the ladders'
    // threads) takes none once its flag is down and finishes those it holds; the list's other callers take
    // the rest, and the columns are the whole grid's, bit for bit, however the solves fell between them.
    const WindingCase& winding = windings[0];
    const numerics_test::CoilGrid made = numerics_test::make_coil_grid(winding.layout);
    const std::int32_t n = winding.sections;
    numerics::SectionModel whole;
    ASSERT_EQ(numerics::section_capacitance(made.grid, made.coil, n, 2, whole), base::status::ok);
    struct Case {
        const char* name;
        bool taking_at_first;  // the stopping caller's flag as it starts
        int others;            // callers after it that never stop
    };
    const Case cases[] = {{"stopped before it starts: takes nothing", false, 1},
                          {"stopped while the others work", true, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        numerics::NodeSolveList list;
        ASSERT_EQ(list.plan({{&made.grid, &made.coil, n, 1, 0, nullptr}}), base::status::ok);
        std::atomic<bool> taking{c.taking_at_first};
        int stopping_status = -1;
        // on a thread of its own (on this one, before the others, where no thread can be started: the page's build)
        auto stopping_caller = [&] { stopping_status = list.work(2, &taking); };
        std::thread stopping;
        try {
            stopping = std::thread(stopping_caller);
        } catch (const std::system_error&) {
            stopping_caller();
        }
        std::vector<numerics::CapacitanceColumns> parts(1);
        if (!c.taking_at_first) {  // it took nothing: the list is not done, and has no columns to give
            if (stopping.joinable()) stopping.join();
            EXPECT_EQ(list.columns(0, parts[0]), base::status::bad_input);
        }
        taking = false;
        for (int k = 0; k < c.others; ++k) EXPECT_EQ(list.work(2), base::status::ok);
        if (stopping.joinable()) stopping.join();
        EXPECT_EQ(stopping_status, base::status::ok);
        ASSERT_EQ(list.columns(0, parts[0]), base::status::ok);
        numerics::SectionModel joined;
        ASSERT_EQ(numerics::join_capacitance_columns(parts, joined), base::status::ok);
        EXPECT_EQ(joined.capacitance_F, whole.capacitance_F);
        EXPECT_EQ(joined.terminal_charge_C, whole.terminal_charge_C);
    }
}

TEST(Modes, SplitNodeSolvesRefuseBadRangesAndBadJoins) {
    const numerics_test::CoilGrid made = numerics_test::make_coil_grid(windings[0].layout);
    const std::int32_t n = windings[0].sections;  // 32
    struct RangeCase {
        const char* name;
        std::int32_t sections, first, last;
    };
    const RangeCase ranges[] = {
        {"first node below 1", n, 0, 4}, {"last node above the top", n, 30, n + 1}, {"first above last", n, 5, 4},
        {"no last node", n, 1, 0},       {"more sections than steps", 33, 1, 2},
    };
    for (const RangeCase& k : ranges) {
        SCOPED_TRACE(k.name);
        numerics::CapacitanceColumns columns;
        columns.sections = 7;
        EXPECT_EQ(numerics::capacitance_columns(made.grid, made.coil, k.sections, k.first, k.last, 1, columns),
                  base::status::bad_input);
        EXPECT_TRUE(columns.capacitance_F.empty());
        EXPECT_EQ(columns.sections, 0);
    }

    // parts that do not hold every node once
    const std::int32_t few = 4;
    std::vector<numerics::CapacitanceColumns> solved(few);
    for (std::int32_t node = 1; node <= few; ++node)
        ASSERT_EQ(numerics::capacitance_columns(made.grid, made.coil, few, node, node, 1, solved[node - 1]),
                  base::status::ok);
    numerics::CapacitanceColumns other_count;
    ASSERT_EQ(numerics::capacitance_columns(made.grid, made.coil, 2 * few, 1, 1, 1, other_count), base::status::ok);
    numerics::CapacitanceColumns short_column = solved[2];
    short_column.capacitance_F.pop_back();
    struct JoinCase {
        const char* name;
        std::vector<numerics::CapacitanceColumns> parts;
    };
    const JoinCase joins[] = {
        {"no part", {}},
        {"a node missing", {solved[0], solved[1], solved[3]}},
        {"a node twice", {solved[0], solved[1], solved[2], solved[3], solved[1]}},
        {"another section count", {solved[0], solved[1], solved[2], solved[3], other_count}},
        {"a column cut short", {solved[0], solved[1], short_column, solved[3]}},
    };
    for (const JoinCase& k : joins) {
        SCOPED_TRACE(k.name);
        numerics::SectionModel model;
        model.sections = 3;
        EXPECT_EQ(numerics::join_capacitance_columns(k.parts, model), base::status::bad_input);
        EXPECT_EQ(model.sections, 0);
        EXPECT_TRUE(model.capacitance_F.empty());
    }
    numerics::SectionModel joined;
    EXPECT_EQ(numerics::join_capacitance_columns(solved, joined), base::status::ok);
}

TEST(Modes, HeavyTerminalGivesTheLumpedFrequency) {
    // Nearly all the charge on the terminal at the top node's potential: the winding carries the base current
    // along its whole length, and f1 is the lumped 1 / (2 pi sqrt(L C)) (the energy balance's limit too).
    const numerics_test::CoilGrid made = numerics_test::make_coil_grid({101, 121, 0.02f, 2, 10, 13, false, 14, 80, 60});
    numerics::ExactField exact;
    ASSERT_EQ(numerics::solve_exact_field(made.grid, exact), base::status::ok);
    const double inductance = static_cast<double>(made.coil.secondary_inductance);
    const double lumped = numerics::lumped_frequency_Hz(inductance, exact.capacitance_F);
    numerics::ModeSet modes;
    ASSERT_EQ(numerics::winding_modes(made.grid, made.coil, 3, 1, 2, modes), base::status::ok);
    EXPECT_NEAR(modes.frequencies_Hz[0] / lumped, 1.0, 0.01);
    EXPECT_NEAR(modes.terminal_charge_share, 1.0, 0.01);
}

TEST(Modes, Refusals) {
    const numerics_test::CoilGrid made = numerics_test::make_coil_grid({41, 61, 0.01f, 6, 8, 40});
    struct Case {
        const char* name;
        std::int32_t sections;
        std::int32_t count;
        int refuse_after;  // the exact solve's storage requests granted, -1 for all
        int expected;
    };
    const Case cases[] = {
        {"no section", 0, 1, -1, base::status::bad_input},
        {"more sections than grid steps", 33, 1, -1, base::status::bad_input},
        {"no mode asked for", 4, 0, -1, base::status::bad_input},
        {"the solve's storage refused", 4, 1, 0, base::status::no_storage},
        {"one section per step", 32, 40, -1, base::status::ok},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        if (k.refuse_after >= 0) numerics::test_seams::refuse_storage_after(k.refuse_after);
        numerics::ModeSet modes;
        EXPECT_EQ(numerics::winding_modes(made.grid, made.coil, k.sections, k.count, 1, modes), k.expected);
        numerics::test_seams::grant_all_storage();
        if (k.expected == base::status::ok) {
            EXPECT_EQ(modes.frequencies_Hz.size(), static_cast<std::size_t>(std::min(k.sections, k.count)));
        } else {
            EXPECT_TRUE(modes.frequencies_Hz.empty());
        }
    }
    numerics::SectionModel mismatched = uniform_line(4, 1e-11, 0.01, 1.0);
    mismatched.inductance_H.pop_back();
    numerics::ModeSet modes;
    EXPECT_EQ(numerics::solve_modes(mismatched, 2, modes), base::status::bad_input);
}

}  // namespace
