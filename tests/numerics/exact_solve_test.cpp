// The exact solve: the multigrid-preconditioned conjugate gradients against a direct factorisation of the
// same equations, on small coil grids of every kind the layout can make.
#include "numerics/exact_solve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "base/status.h"
#include "numerics/dielectric.h"
#include "numerics/discrete_operator.h"
#include "numerics/energy_balance.h"
#include "numerics/ladder_fit.h"
#include "numerics/modes.h"
#include "numerics/test_grid.h"
#include "numerics/test_seams.h"

namespace {

using numerics_test::Layout;

// A coil former on the grid's winding: a tube 5 mm thick of permittivity 3.4.
numerics::FaceCouplings coil_former(const numerics_test::CoilGrid& made) {
    return numerics::face_couplings(made.grid, numerics::former_permittivity(made.grid, made.coil, {0.005, 3.4}));
}

// The layout's coil grid with other potentials on its held points: every one below row `terminal_from` (the
// winding, the primary) times `winding_scale`, the terminal's (at and above it) at `terminal`.
numerics_test::CoilGrid with_potentials(const Layout& layout, float winding_scale, float terminal,
                                        std::int32_t terminal_from) {
    numerics_test::CoilGrid made = numerics_test::make_coil_grid(layout);
    base::Grid& grid = made.grid;
    const std::size_t n = static_cast<std::size_t>(grid.radial_points);
    const std::size_t points = n * static_cast<std::size_t>(grid.height_points);
    for (std::size_t p = 0; p < points; ++p) {
        const bool terminal_row = p / n >= static_cast<std::size_t>(terminal_from);
        if (grid.guard[p] != 0)
            grid.voltage[p] =
                terminal_row ? (grid.voltage[p] != 0.0f ? terminal : 0.0f) : grid.voltage[p] * winding_scale;
    }
    return made;
}

TEST(ExactSolve, MatchesTheDirectFactorisation) {
    struct Case {
        const char* name;
        Layout layout;
    };
    const Case cases[] = {
        {"bare winding", {41, 61, 0.01f, 6, 8, 40}},
        {"winding with a ground lead", {41, 61, 0.01f, 6, 8, 40, true}},
        {"winding under a terminal block", {45, 70, 0.02f, 5, 10, 30, true, 31, 36, 14}},
        {"terminal reaching the wall", {30, 40, 0.02f, 4, 3, 20, false, 22, 24, 28}},
        {"odd and even sizes", {64, 33, 0.05f, 10, 4, 20, true}},
        {"winding on the axis", {20, 50, 0.05f, 0, 5, 30}},
        {"one interior column", {3, 25, 0.05f, 1, 2, 20}},
        {"tall and narrow", {9, 400, 0.01f, 3, 20, 300, true}},
        {"wide and flat", {300, 12, 0.01f, 40, 2, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const numerics_test::CoilGrid made = numerics_test::make_coil_grid(c.layout);
        const std::vector<double> direct = numerics_test::direct_field(made.grid);
        numerics::ExactField exact;
        ASSERT_EQ(numerics::solve_exact_field(made.grid, exact), base::status::ok);
        ASSERT_EQ(exact.field.size(), direct.size());
        EXPECT_TRUE(exact.reached_target);
        // a factor of ten or more per iteration: a preconditioner that lost its coarse correction or its
        // symmetry needs several times as many
        EXPECT_LE(exact.iterations, 12);
        const double direct_capacitance = numerics::lumped_capacitance(made.grid, direct);
        const double capacitance = numerics::lumped_capacitance(made.grid, exact.field);
        EXPECT_GT(direct_capacitance, 0.0);
        EXPECT_NEAR(capacitance / direct_capacitance, 1.0, 1e-9);
        EXPECT_EQ(exact.capacitance_F, capacitance);
        double largest_difference = 0.0;
        for (std::size_t p = 0; p < direct.size(); ++p)
            largest_difference = std::max(largest_difference, std::fabs(exact.field[p] - direct[p]));
        EXPECT_LT(largest_difference, 1e-8);
        EXPECT_LE(exact.relative_residual, 1e-9);
    }
}

TEST(ExactSolve, MatchesTheDirectFactorisationAmongScatteredHeldPoints) {
    // Held points scattered one by one leave free points whose coarse parents are shared or dependent (a
    // free point boxed in by held ones, a checkerboard): the interpolation's mask and the dropped pivots of
    // the coarsest factor must still give a symmetric positive definite preconditioner.
    struct Case {
        const char* name;
        int period;  // hold every point whose (row + column) is a multiple of this, inside the block
    };
    const Case cases[] = {{"checkerboard", 2}, {"every third diagonal", 3}, {"sparse posts", 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        numerics_test::CoilGrid made = numerics_test::make_coil_grid({50, 70, 0.02f, 4, 5, 30, true, 31, 33, 8});
        for (std::int32_t r = 35; r < 65; ++r)
            for (std::int32_t col = 5; col < 45; ++col)
                if ((r + col) % c.period == 0) {
                    made.grid.guard_rows[r][col] = 1;
                    made.grid.voltage_rows[r][col] = (r / 4) % 2 == 0 ? 0.25f : 0.75f;
                }
        const std::vector<double> direct = numerics_test::direct_field(made.grid);
        numerics::ExactField exact;
        ASSERT_EQ(numerics::solve_exact_field(made.grid, exact), base::status::ok);
        EXPECT_TRUE(exact.reached_target);
        EXPECT_LT(exact.iterations, 40);
        EXPECT_NEAR(exact.capacitance_F / numerics::lumped_capacitance(made.grid, direct), 1.0, 1e-9);
    }
}

TEST(ExactSolve, PreconditionerIsSymmetricPositiveDefinite) {
    // Conjugate gradients converge to the exact answer only with a symmetric positive definite M: forward
    // smoothing before the coarse correction and the exact reverse after it, on every level.
    // Held points scattered through a block (as in the test above) cut the rows into free runs of one, two
    // and six points, which the smoothing rows take two points a step with one left over or none.
    struct Case {
        const char* name;
        Layout layout;
        int period = 0;  // hold every point of rows 35-64, columns 5-44 whose (row + column) is a multiple
    };
    const Case cases[] = {
        {"winding under a terminal", {45, 70, 0.02f, 5, 10, 30, true, 31, 36, 14}},
        {"deep hierarchy", {300, 450, 0.01f, 20, 30, 300, true, 301, 310, 60}},
        {"one interior column", {3, 25, 0.05f, 1, 2, 20}},
        {"checkerboard", {50, 70, 0.02f, 4, 5, 30, true, 31, 33, 8}, 2},
        {"every third diagonal", {50, 70, 0.02f, 4, 5, 30, true, 31, 33, 8}, 3},
        {"sparse posts", {50, 70, 0.02f, 4, 5, 30, true, 31, 33, 8}, 7},
    };
    // In double M is symmetric to round-off. The solver's float cycle rounds every stored value to float (a
    // relative 6e-8), so v.Mu and u.Mv differ by a few of those roundings of their terms, which mostly cancel
    // in the sums (measured 1e-10 to 1e-8): 1e-6 allows sixteen whole roundings, while a coupling left out of
    // one sweep or a sweep not reversed gives 1e-3 and more.
    struct Precision {
        bool in_double;
        double bound;
    };
    for (const Precision precision : {Precision{true, 1e-13}, Precision{false, 1e-6}}) {
        SCOPED_TRACE(precision.in_double ? "double" : "float");
        numerics::test_seams::set_preconditioner_in_double(precision.in_double);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            numerics_test::CoilGrid made = numerics_test::make_coil_grid(c.layout);
            for (std::int32_t r = 35; c.period > 0 && r < 65; ++r)
                for (std::int32_t col = 5; col < 45; ++col)
                    if ((r + col) % c.period == 0) {
                        made.grid.guard_rows[r][col] = 1;
                        made.grid.voltage_rows[r][col] = 0.5f;
                    }
            EXPECT_LT(numerics::test_seams::preconditioner_asymmetry(made.grid), precision.bound);
        }
    }
    numerics::test_seams::set_preconditioner_in_double(false);
}

TEST(ExactSolve, HeldPointsKeepTheGridsValues) {
    const numerics_test::CoilGrid made = numerics_test::make_coil_grid({41, 61, 0.01f, 6, 8, 40, true, 41, 44, 10});
    numerics::ExactField exact;
    ASSERT_EQ(numerics::solve_exact_field(made.grid, exact), base::status::ok);
    for (std::int32_t r = 0; r < made.grid.height_points; ++r)
        for (std::int32_t c = 0; c < made.grid.radial_points; ++c) {
            if (numerics::is_unknown(made.grid, r, c)) continue;
            ASSERT_EQ(exact.field[static_cast<std::size_t>(r * made.grid.radial_points + c)],
                      static_cast<double>(made.grid.voltage_rows[r][c]));
        }
}

TEST(ExactSolve, StopByTheIterationLimitGivesTheWholeIterate) {
    // The solve updates most of the field one iteration late (the points C does not read wait for the next
    // pass over the direction), so every way out of the iteration must finish the last update first. After one
    // iteration the field is x_1 whichever test stops it: a target any field meets, or a limit of one iteration
    // with a target none meets.
    struct Case {
        const char* name;
        Layout layout;
    };
    const Case cases[] = {
        {"winding under a terminal block", {45, 70, 0.02f, 5, 10, 30, true, 31, 36, 14}},
        {"odd and even sizes", {64, 33, 0.05f, 10, 4, 20, true}},
        {"tall and narrow", {9, 400, 0.01f, 3, 20, 300, true}},
    };
    const numerics::SolveTarget met_at_once{1e300, 1e300, 500};
    const numerics::SolveTarget one_iteration{0.0, 0.0, 1};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const numerics_test::CoilGrid made = numerics_test::make_coil_grid(c.layout);
        numerics::ExactField reached, limited;
        ASSERT_EQ(numerics::solve_exact_field(made.grid, reached, met_at_once), base::status::ok);
        ASSERT_EQ(numerics::solve_exact_field(made.grid, limited, one_iteration), base::status::ok);
        EXPECT_TRUE(reached.reached_target);
        EXPECT_FALSE(limited.reached_target);
        EXPECT_EQ(reached.iterations, 1);
        EXPECT_EQ(limited.iterations, 1);
        ASSERT_EQ(limited.field.size(), reached.field.size());
        std::size_t differing = 0;
        for (std::size_t p = 0; p < reached.field.size(); ++p)
            if (limited.field[p] != reached.field[p]) ++differing;
        EXPECT_EQ(differing, 0u);
        EXPECT_EQ(limited.capacitance_F, numerics::lumped_capacitance(made.grid, limited.field));
        EXPECT_EQ(limited.relative_residual, reached.relative_residual);
    }
}

TEST(ExactSolve, GridsWithoutUnknownsGiveTheirHeldValues) {
    struct Case {
        const char* name;
        Layout layout;
    };
    const Case cases[] = {
        {"no interior row", {10, 2, 0.1f, 3, 0, 1}},
        {"no column beside the wall", {1, 10, 0.1f, 0, 2, 5}},
        {"every point held", {6, 6, 0.1f, 0, 0, 0, false, 0, 5, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const numerics_test::CoilGrid made = numerics_test::make_coil_grid(c.layout);
        numerics::ExactField exact;
        ASSERT_EQ(numerics::solve_exact_field(made.grid, exact), base::status::ok);
        ASSERT_EQ(exact.field.size(), static_cast<std::size_t>(c.layout.columns * c.layout.rows));
        for (std::size_t p = 0; p < exact.field.size(); ++p)
            EXPECT_EQ(exact.field[p], static_cast<double>(made.grid.voltage[p]));
        EXPECT_EQ(exact.iterations, 0);
    }
}

TEST(ExactSolve, StorageRefusedAtAnyRequestGivesNoStorageAndNoField) {
    const numerics_test::CoilGrid made = numerics_test::make_coil_grid({60, 90, 0.01f, 6, 8, 40, true, 41, 44, 10});
    numerics::ExactField whole;
    ASSERT_EQ(numerics::solve_exact_field(made.grid, whole), base::status::ok);
    // Refuse the first request, then the second, and so on, until the solve needs no more than it is granted.
    int granted = 0;
    for (;; ++granted) {
        SCOPED_TRACE(granted);
        ASSERT_LT(granted, 100);
        numerics::test_seams::refuse_storage_after(granted);
        numerics::ExactField exact;
        exact.field.assign(3, 1.0);  // whatever it held before is gone either way
        const int status = numerics::solve_exact_field(made.grid, exact);
        numerics::test_seams::grant_all_storage();
        if (status == base::status::ok) {
            EXPECT_EQ(exact.capacitance_F, whole.capacitance_F);
            break;
        }
        EXPECT_EQ(status, base::status::no_storage);
        EXPECT_TRUE(exact.field.empty());
        EXPECT_EQ(exact.iterations, 0);
    }
    EXPECT_GE(granted, 4);  // the field, the fine tables, the levels, the vectors: each is asked for
}

TEST(ExactSolve, StorageStaysWithinItsBound) {
    // Every byte the solve obtains is counted by the seam; the bound the caller's memory guard uses must cover
    // it for every shape, and stay below 120 bytes a point (plus a fixed part) for rooms of real proportions.
    struct Case {
        const char* name;
        Layout layout;
    };
    const Case cases[] = {
        {"square room", {200, 200, 0.01f, 10, 20, 120, true, 121, 125, 30}},
        {"tall room", {100, 300, 0.01f, 10, 20, 200, true}},
        {"wide room", {300, 100, 0.01f, 10, 20, 60, true}},
        {"sixteen columns", {16, 900, 0.01f, 3, 20, 600, true}},
        {"sixteen rows", {900, 16, 0.01f, 30, 2, 12}},
        {"two columns", {3, 2000, 0.01f, 1, 20, 1500}},
        {"three rows", {2000, 3, 0.01f, 100, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const numerics_test::CoilGrid made = numerics_test::make_coil_grid(c.layout);
        const std::int64_t points = static_cast<std::int64_t>(c.layout.columns) * c.layout.rows;
        numerics::test_seams::reset_storage_count();
        numerics::ExactField exact;
        ASSERT_EQ(numerics::solve_exact_field(made.grid, exact), base::status::ok);
        const std::size_t used = numerics::test_seams::storage_count();
        EXPECT_GE(used, static_cast<std::size_t>(points) * 40);  // the field and four vectors at the least
        EXPECT_LE(used, numerics::exact_solve_bytes(c.layout.columns, c.layout.rows));
        EXPECT_EQ(numerics::exact_solve_bytes(c.layout.columns, c.layout.rows, 1),
                  numerics::exact_solve_bytes(c.layout.columns, c.layout.rows));
        {  // a solver in lanes with a whole block of results
            numerics::test_seams::reset_storage_count();
            numerics::ExactSolver solver(1, numerics::exact_solve_lanes);
            ASSERT_EQ(solver.prepare(made.grid), base::status::ok);
            const std::vector<const base::Grid*> held(numerics::exact_solve_lanes, &made.grid);
            std::vector<numerics::ExactField> results(held.size());
            ASSERT_EQ(solver.solve_block(held.data(), results.data(), numerics::exact_solve_lanes), base::status::ok);
            const std::size_t in_lanes = numerics::test_seams::storage_count();
            EXPECT_GE(in_lanes, static_cast<std::size_t>(points) * 40 * numerics::exact_solve_lanes);
            EXPECT_LE(in_lanes,
                      numerics::exact_solve_bytes(c.layout.columns, c.layout.rows, numerics::exact_solve_lanes));
        }
        if (c.layout.columns >= 16 && c.layout.rows >= 16) {
            EXPECT_LE(numerics::exact_solve_bytes(c.layout.columns, c.layout.rows),
                      numerics::exact_solve_bytes(points));
            EXPECT_LE(numerics::exact_solve_bytes(points),
                      static_cast<std::size_t>(120 * points) + (std::size_t{3} << 20));
        }
    }
    for (const std::int64_t points : {1000000LL, 10000000LL})
        EXPECT_LE(numerics::exact_solve_bytes(points), static_cast<std::size_t>(120 * points));
}

// One coil (room 1.2 m x 1.8 m, winding of radius 10 cm from 0.3 to 1.0 m on its ground lead, a terminal
// block of 25 cm radius above it) at six steps: the fits of C, f lumped and f distributed over them, each
// size solved to `target` with the preconditioner in float or in double, and the iterations they took.
struct SmallLadder {
    numerics::ConvergedValue fits[3];
    std::int32_t iterations = 0;
    std::vector<std::int32_t> iterations_per_size;
};

SmallLadder solve_small_ladder(const numerics::SolveTarget& target, bool preconditioner_in_double) {
    const double steps[] = {0.02, 0.017, 0.0145, 0.0125, 0.011, 0.0095};
    std::vector<double> step_list, values[3];
    SmallLadder ladder;
    numerics::test_seams::set_preconditioner_in_double(preconditioner_in_double);
    for (const double h : steps) {
        auto at = [h](double meters) { return static_cast<std::int32_t>(std::lround(meters / h)); };
        const numerics_test::CoilGrid made =
            numerics_test::make_coil_grid({at(1.2) + 1, at(1.8) + 1, static_cast<float>(h), at(0.1), at(0.3), at(1.0),
                                           true, at(1.05), at(1.15), at(0.25)});
        step_list.push_back(h);
        numerics::ExactField exact;
        EXPECT_EQ(numerics::solve_exact_field(made.grid, exact, target), base::status::ok);
        ladder.iterations += exact.iterations;
        ladder.iterations_per_size.push_back(exact.iterations);
        const numerics::EnergyBalance balance = numerics::balance_energy(made.grid, made.coil, exact.field);
        const double inductance = static_cast<double>(made.coil.secondary_inductance);
        values[0].push_back(balance.capacitance_F);
        values[1].push_back(numerics::lumped_frequency_Hz(inductance, balance.capacitance_F));
        values[2].push_back(numerics::distributed_frequency_Hz(inductance, balance));
    }
    numerics::test_seams::set_preconditioner_in_double(false);
    for (int k = 0; k < 3; ++k) ladder.fits[k] = numerics::fit_to_zero_step(step_list, values[k]);
    return ladder;
}

// The converged values and bars of `moved` within 1% of `reference`'s bar (some 4-8% on this small ladder),
// and of the narrowest bar the examples' ladders show (0.1%, f lumped): 1e-5 of the value.
void expect_within_a_hundredth_of_the_bar(const SmallLadder& reference, const SmallLadder& moved) {
    const char* names[] = {"C", "f lumped", "f distributed"};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(names[k]);
        const numerics::ConvergedValue& tight = reference.fits[k];
        const numerics::ConvergedValue& loose = moved.fits[k];
        ASSERT_GT(tight.error, 0.0);
        const double allowed = 0.01 * std::min(tight.error, 1e-3 * std::fabs(tight.value));
        EXPECT_LE(std::fabs(loose.value - tight.value), allowed);
        EXPECT_LE(std::fabs(loose.error - tight.error), allowed);
    }
}

TEST(ExactSolve, LadderTargetMovesTheFitWithinAHundredthOfItsBar) {
    // Each size solved to the default target and to the ladder's: the converged values and bars may move by
    // 1% of a bar at most (the ladder_target's claim). The looser target must save iterations.
    // (A target of 1e-3 moves f lumped by 2e-5 of itself and fails; the ladder's moves it by 5e-9.)
    const SmallLadder tight = solve_small_ladder(numerics::SolveTarget{}, false);
    const SmallLadder loose = solve_small_ladder(numerics::ladder_target, false);
    EXPECT_LT(loose.iterations, tight.iterations);
    expect_within_a_hundredth_of_the_bar(tight, loose);
}

TEST(ExactSolve, FloatPreconditionerMovesTheFitWithinAHundredthOfItsBarInTheSameIterations) {
    // The preconditioner's vectors and coarse operators in float against the same cycle in double, both to
    // the ladder's target: no size may take more iterations than in double (CG's rate is the cycle's, and a
    // perturbation of 1e-7 of M does not change it), and the fits move by 1% of a bar at most. To the
    // default target the float cycle still drives C to 1e-9 (MatchesTheDirectFactorisation).
    const SmallLadder in_double = solve_small_ladder(numerics::ladder_target, true);
    const SmallLadder in_float = solve_small_ladder(numerics::ladder_target, false);
    ASSERT_EQ(in_float.iterations_per_size.size(), in_double.iterations_per_size.size());
    for (std::size_t k = 0; k < in_float.iterations_per_size.size(); ++k)
        EXPECT_LE(in_float.iterations_per_size[k], in_double.iterations_per_size[k]) << "size " << k;
    expect_within_a_hundredth_of_the_bar(in_double, in_float);
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(ExactSolve, AnyNumberOfThreadsGivesTheSameFieldBitForBit) {
    // Every pass of more than 200 points threaded (the threshold lowered): bands of rows, the wavefront of the
    // Gauss-Seidel sweeps with chunks of 32 columns and more, the Galerkin products of bands of coarse rows,
    // the sums of rows. Each must compute every value from the same operands in the same order as one thread.
    struct Case {
        const char* name;
        Layout layout;
    };
    const Case cases[] = {
        {"deep hierarchy, many chunks a row", {260, 300, 0.01f, 20, 30, 200, true, 201, 210, 60}},
        {"odd and even sizes", {64, 33, 0.05f, 10, 4, 20, true}},
        {"tall and narrow: one chunk a row", {9, 400, 0.01f, 3, 20, 300, true}},
        {"wide and flat: fewer rows than threads", {300, 12, 0.01f, 40, 2, 8}},
    };
    numerics::test_seams::set_parallel_work_from(200);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const numerics_test::CoilGrid made = numerics_test::make_coil_grid(c.layout);
        numerics::ExactField one;
        ASSERT_EQ(numerics::solve_exact_field(made.grid, one, numerics::SolveTarget{}, 1), base::status::ok);
        for (const std::int32_t threads : {2, 3, 4, 7}) {
            SCOPED_TRACE(threads);
            numerics::ExactField many;
            ASSERT_EQ(numerics::solve_exact_field(made.grid, many, numerics::SolveTarget{}, threads), base::status::ok);
            EXPECT_EQ(many.iterations, one.iterations);
            EXPECT_TRUE(same_bits(many.capacitance_F, one.capacitance_F));
            EXPECT_TRUE(same_bits(many.relative_residual, one.relative_residual));
            ASSERT_EQ(many.field.size(), one.field.size());
            std::size_t differing = 0;
            for (std::size_t p = 0; p < one.field.size(); ++p)
                if (!same_bits(many.field[p], one.field[p])) ++differing;
            EXPECT_EQ(differing, 0u);
        }
    }
    numerics::test_seams::set_parallel_work_from(0);
}

TEST(ExactSolver, KeptSolverGivesEachGridItsOwnSolve) {
    // A ladder worker's grids on one kept solver: each solve takes over the blocks of the last when they fit
    // (left as the last solve left them, not zero) or obtains new ones when they do not (a grid larger, or of
    // another proportion, whose coarse levels are longer), and must give what a solver of its own gives, bit
    // for bit; a new thread count makes a new solver.
    struct Case {
        const char* name;
        Layout layout;
        std::int32_t threads;
    };
    const Case cases[] = {
        {"the largest first", {160, 240, 0.01f, 16, 20, 140, true, 141, 150, 40}, 1},
        {"smaller: takes the blocks over", {120, 180, 0.01f, 12, 15, 105, true, 106, 112, 30}, 1},
        {"smaller again, another coil", {100, 150, 0.01f, 20, 10, 60}, 1},
        {"wide and flat: a coarse level longer", {1000, 30, 0.01f, 60, 3, 15}, 1},
        {"larger than all before", {170, 250, 0.01f, 17, 20, 150, true, 151, 160, 42}, 1},
        {"smaller than the first, on 3 threads", {140, 200, 0.01f, 14, 18, 120, true, 121, 128, 36}, 3},
        {"smaller again on 3", {90, 130, 0.01f, 9, 10, 90, true, 91, 95, 25}, 3},
    };
    numerics::test_seams::set_parallel_work_from(200);
    std::vector<numerics::ExactField> alone;
    for (const Case& c : cases) {
        const numerics_test::CoilGrid made = numerics_test::make_coil_grid(c.layout);
        alone.emplace_back();
        ASSERT_EQ(numerics::solve_exact_field(made.grid, alone.back(), numerics::SolveTarget{}, c.threads),
                  base::status::ok);
    }
    {
        numerics::ExactSolverKeeper keeper;
        for (std::size_t k = 0; k < std::size(cases); ++k) {
            SCOPED_TRACE(cases[k].name);
            const numerics_test::CoilGrid made = numerics_test::make_coil_grid(cases[k].layout);
            numerics::ExactField kept;
            ASSERT_EQ(numerics::solve_exact_field(made.grid, kept, numerics::SolveTarget{}, cases[k].threads),
                      base::status::ok);
            EXPECT_EQ(kept.iterations, alone[k].iterations);
            EXPECT_TRUE(same_bits(kept.capacitance_F, alone[k].capacitance_F));
            EXPECT_TRUE(same_bits(kept.relative_residual, alone[k].relative_residual));
            ASSERT_EQ(kept.field.size(), alone[k].field.size());
            std::size_t differing = 0;
            for (std::size_t p = 0; p < kept.field.size(); ++p)
                if (!same_bits(kept.field[p], alone[k].field[p])) ++differing;
            EXPECT_EQ(differing, 0u);
        }
    }
    numerics::test_seams::set_parallel_work_from(0);
}

TEST(ExactSolver, SeveralRightHandSidesOnOneSetUpGiveTheirOwnSolves) {
    // One grid's held points with other potentials (a winding at a third of its potential, a terminal at
    // -1 V, everything at 0 but the terminal): each solve on the prepared solver is the solve of that grid
    // alone, bit for bit, on one thread and on three.
    const numerics_test::CoilGrid made = numerics_test::make_coil_grid({80, 120, 0.01f, 8, 10, 70, true, 71, 76, 20});
    const base::Grid& grid = made.grid;
    const std::size_t points =
        static_cast<std::size_t>(grid.radial_points) * static_cast<std::size_t>(grid.height_points);
    struct Case {
        const char* name;
        float winding_scale;  // every held potential below the terminal's rows times this
        float terminal;       // the terminal's rows
    };
    const Case cases[] = {{"the grid's own", 1.0f, 1.0f},
                          {"a third on the winding", 1.0f / 3.0f, 1.0f},
                          {"terminal at -1 V", 1.0f, -1.0f},
                          {"terminal alone", 0.0f, 1.0f}};
    std::vector<numerics_test::CoilGrid> variants;
    for (const Case& c : cases)
        variants.push_back(
            with_potentials({80, 120, 0.01f, 8, 10, 70, true, 71, 76, 20}, c.winding_scale, c.terminal, 71));
    std::vector<const base::Grid*> held;
    for (const numerics_test::CoilGrid& variant : variants) held.push_back(&variant.grid);
    for (const std::int32_t threads : {1, 3}) {
        SCOPED_TRACE(threads);
        numerics::test_seams::set_parallel_work_from(threads == 1 ? 0 : 200);
        numerics::ExactSolver solver(threads);
        ASSERT_EQ(solver.prepare(grid), base::status::ok);
        std::vector<numerics::ExactField> results;
        ASSERT_EQ(solver.solve_many(held, results), base::status::ok);
        ASSERT_EQ(results.size(), variants.size());
        for (std::size_t k = 0; k < variants.size(); ++k) {
            SCOPED_TRACE(cases[k].name);
            numerics::ExactField alone;
            ASSERT_EQ(numerics::solve_exact_field(variants[k].grid, alone), base::status::ok);
            EXPECT_TRUE(alone.reached_target);
            EXPECT_EQ(results[k].iterations, alone.iterations);
            EXPECT_TRUE(same_bits(results[k].capacitance_F, alone.capacitance_F));
            ASSERT_EQ(results[k].field.size(), alone.field.size());
            std::size_t differing = 0;
            for (std::size_t p = 0; p < points; ++p)
                if (!same_bits(results[k].field[p], alone.field[p])) ++differing;
            EXPECT_EQ(differing, 0u);
        }
        numerics::test_seams::set_parallel_work_from(0);
    }
    // a grid of another shape is refused, and so is every solve of a solver not prepared
    const numerics_test::CoilGrid other = numerics_test::make_coil_grid({81, 120, 0.01f, 8, 10, 70});
    numerics::ExactSolver solver(1);
    numerics::ExactField result;
    EXPECT_EQ(solver.solve(grid, result), base::status::no_storage);
    ASSERT_EQ(solver.prepare(grid), base::status::ok);
    EXPECT_EQ(solver.solve(other.grid, result), base::status::bad_input);
    EXPECT_TRUE(result.field.empty());
}

TEST(ExactSolver, SolversSharingOneHierarchyGiveTheirOwnSolvesBitForBit) {
    // One grid's hierarchy, built on three threads, shared by four solvers on four threads at once (the modes'
    // node solves), each solving other potentials on the grid's held points in turn (with and without a
    // dielectric): every solve is the solve of that grid alone, bit for bit. Nothing of the hierarchy is
    // written by a solve (the solvers' passes take it as const; ThreadSanitizer watches the reads), and its
    // storage and each sharing solver's stay within their parts of the solve's bound.
    const Layout layout{90, 130, 0.01f, 9, 10, 80, true, 81, 86, 22};
    const numerics_test::CoilGrid made = numerics_test::make_coil_grid(layout);
    const base::Grid& grid = made.grid;
    const std::size_t points =
        static_cast<std::size_t>(grid.radial_points) * static_cast<std::size_t>(grid.height_points);
    const numerics::FaceCouplings former = coil_former(made);
    struct Case {
        const char* name;
        float winding_scale;  // every held potential below the terminal's rows times this
        float terminal;       // the terminal's rows
        bool with_former;
    };
    const Case cases[] = {{"the grid's own", 1.0f, 1.0f, false},
                          {"a third on the winding", 1.0f / 3.0f, 1.0f, false},
                          {"terminal at -1 V", 1.0f, -1.0f, false},
                          {"terminal alone", 0.0f, 1.0f, false},
                          {"the grid's own in a former", 1.0f, 1.0f, true},
                          {"a fifth, in a former", 0.2f, 1.0f, true}};
    const std::size_t count = std::size(cases);
    std::vector<numerics_test::CoilGrid> variants;
    std::vector<numerics::ExactField> alone(count);
    for (std::size_t k = 0; k < count; ++k) {
        variants.push_back(with_potentials(layout, cases[k].winding_scale, cases[k].terminal, 81));
        ASSERT_EQ(numerics::solve_exact_field(variants.back().grid, alone[k], numerics::SolveTarget{}, 1,
                                              cases[k].with_former ? &former : nullptr),
                  base::status::ok);
    }
    numerics::test_seams::set_parallel_work_from(200);
    std::shared_ptr<const numerics::SolveHierarchy> hierarchy;
    numerics::test_seams::reset_storage_count();
    ASSERT_EQ(numerics::build_solve_hierarchy(grid, 3, hierarchy), base::status::ok);
    ASSERT_NE(hierarchy, nullptr);
    const std::size_t whole = numerics::exact_solve_bytes(grid.radial_points, grid.height_points);
    const std::size_t shared = numerics::exact_solve_hierarchy_bytes(grid.radial_points, grid.height_points);
    EXPECT_LE(numerics::test_seams::storage_count(), shared);
    {
        numerics::test_seams::reset_storage_count();
        numerics::ExactSolver solver(1);
        numerics::ExactField result;
        ASSERT_EQ(solver.prepare(variants[1].grid, hierarchy), base::status::ok);
        ASSERT_EQ(solver.solve(variants[1].grid, result), base::status::ok);
        EXPECT_LE(numerics::test_seams::storage_count(), whole - shared);
    }
    constexpr int threads = 4, rounds = 2;
    std::vector<std::vector<numerics::ExactField>> results(threads);
    std::vector<int> statuses(threads, base::status::ok);
    auto solve_in_turn = [&](int t) {
        numerics::ExactSolver solver(1);
        for (int round = 0; round < rounds; ++round) {
            // each thread on its own sequence of the cases, so that different solves run side by side
            const std::size_t k = static_cast<std::size_t>(t + round * threads) % count;
            const numerics::FaceCouplings* faces = cases[k].with_former ? &former : nullptr;
            results[static_cast<std::size_t>(t)].emplace_back();
            const int prepared = solver.prepare(variants[k].grid, hierarchy, faces);
            const int solved = prepared == base::status::ok
                                   ? solver.solve(variants[k].grid, results[static_cast<std::size_t>(t)].back())
                                   : prepared;
            if (solved != base::status::ok) statuses[static_cast<std::size_t>(t)] = solved;
        }
    };
    // each on a thread of its own (in turn on this one where no thread can be started: the page's build)
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        try {
            pool.emplace_back(solve_in_turn, t);
        } catch (const std::system_error&) {
            solve_in_turn(t);
        }
    }
    for (std::thread& thread : pool) thread.join();
    numerics::test_seams::set_parallel_work_from(0);
    for (int t = 0; t < threads; ++t) {
        ASSERT_EQ(statuses[static_cast<std::size_t>(t)], base::status::ok);
        for (int round = 0; round < rounds; ++round) {
            const std::size_t k = static_cast<std::size_t>(t + round * threads) % count;
            SCOPED_TRACE(cases[k].name);
            const numerics::ExactField& result = results[static_cast<std::size_t>(t)][static_cast<std::size_t>(round)];
            EXPECT_EQ(result.iterations, alone[k].iterations);
            EXPECT_TRUE(same_bits(result.capacitance_F, alone[k].capacitance_F));
            EXPECT_TRUE(same_bits(result.relative_residual, alone[k].relative_residual));
            ASSERT_EQ(result.field.size(), points);
            std::size_t differing = 0;
            for (std::size_t p = 0; p < points; ++p)
                if (!same_bits(result.field[p], alone[k].field[p])) ++differing;
            EXPECT_EQ(differing, 0u);
        }
    }
    // a hierarchy of another shape, or none, is refused, and the solver then solves nothing
    const numerics_test::CoilGrid other = numerics_test::make_coil_grid({91, 130, 0.01f, 9, 10, 80});
    numerics::ExactSolver solver(1);
    numerics::ExactField result;
    EXPECT_EQ(solver.prepare(other.grid, hierarchy), base::status::bad_input);
    EXPECT_EQ(solver.solve(other.grid, result), base::status::no_storage);
    EXPECT_EQ(solver.prepare(grid, std::shared_ptr<const numerics::SolveHierarchy>{}), base::status::bad_input);
}

TEST(ExactSolver, SolversInLanesGiveEachRightHandSideItsOwnSolveBitForBit) {
    // A solver of several lanes solves up to exact_solve_lanes right-hand sides in one pass, each stopping when
    // its own solve would (they take different iteration counts here, one has no potential at all, and the
    // iteration limit stops some): every result is the solve of that grid alone, bit for bit, in blocks of
    // every size, on one thread and on three, with and without a dielectric, on the solver's own operators
    // and on a shared hierarchy.
    const Layout layout{80, 120, 0.01f, 8, 10, 70, true, 71, 76, 20};
    const numerics_test::CoilGrid made = numerics_test::make_coil_grid(layout);
    const base::Grid& grid = made.grid;
    const std::size_t points =
        static_cast<std::size_t>(grid.radial_points) * static_cast<std::size_t>(grid.height_points);
    const numerics::FaceCouplings former = coil_former(made);
    struct Variant {
        const char* name;
        float winding_scale;  // every held potential below the terminal's rows times this
        float terminal;       // the terminal's rows
    };
    const Variant variants[] = {{"the grid's own", 1.0f, 1.0f},        {"a third on the winding", 1.0f / 3.0f, 1.0f},
                                {"terminal at -1 V", 1.0f, -1.0f},     {"terminal alone", 0.0f, 1.0f},
                                {"no potential anywhere", 0.0f, 0.0f}, {"a fifth on the winding", 0.2f, 0.5f}};
    std::vector<numerics_test::CoilGrid> grids;
    for (const Variant& v : variants) grids.push_back(with_potentials(layout, v.winding_scale, v.terminal, 71));
    std::shared_ptr<const numerics::SolveHierarchy> hierarchy;
    ASSERT_EQ(numerics::build_solve_hierarchy(grid, 2, hierarchy), base::status::ok);
    struct Case {
        const char* name;
        std::vector<std::size_t> block;  // the variants solved together
        numerics::SolveTarget target;
        std::int32_t threads;
        bool with_former;
        bool shared;
        bool some_points;  // only the `wanted` points of the fields
    };
    const numerics::SolveTarget limited{1e-9, 1e-10, 4};
    const Case cases[] = {
        {"four, default target", {0, 1, 2, 3}, numerics::SolveTarget{}, 1, false, false, false},
        {"four, the modes' target, three threads", {1, 2, 3, 5}, numerics::modes_target, 3, false, false, false},
        {"three with the empty one, in a former", {4, 0, 3}, numerics::modes_target, 1, true, false, false},
        {"two, iteration limit of 4", {3, 0}, limited, 1, false, false, false},
        {"one, shared hierarchy", {2}, numerics::SolveTarget{}, 1, false, true, false},
        {"four, shared hierarchy, in a former", {5, 4, 1, 0}, numerics::SolveTarget{}, 1, true, true, false},
        {"four, some points", {0, 1, 2, 3}, numerics::modes_target, 3, false, false, true},
        {"three, some points, in a former, iteration limit", {5, 4, 3}, limited, 1, true, true, true},
    };
    // a column through the winding and the terminal, a row across the room, the corners, a point twice
    std::vector<std::size_t> wanted;
    const std::size_t n = static_cast<std::size_t>(grid.radial_points),
                      m = static_cast<std::size_t>(grid.height_points);
    for (std::size_t r = 0; r < m; ++r) wanted.push_back(r * n + 9);
    for (std::size_t c = 0; c < n; ++c) wanted.push_back(40 * n + c);
    for (const std::size_t p : {std::size_t{0}, n - 1, points - n, points - 1, 40 * n + 3}) wanted.push_back(p);
    std::vector<bool> is_wanted(points, false);
    for (const std::size_t p : wanted) is_wanted[p] = true;
    bool limit_reached = false;
    std::size_t distinct_iterations = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        numerics::test_seams::set_parallel_work_from(c.threads == 1 ? 0 : 200);
        const numerics::FaceCouplings* faces = c.with_former ? &former : nullptr;
        numerics::ExactSolver solver(c.threads, numerics::exact_solve_lanes);
        ASSERT_EQ(solver.lanes(), numerics::exact_solve_lanes);
        ASSERT_EQ(c.shared ? solver.prepare(grid, hierarchy, faces) : solver.prepare(grid, faces), base::status::ok);
        std::vector<const base::Grid*> held;
        for (const std::size_t k : c.block) held.push_back(&grids[k].grid);
        std::vector<numerics::ExactField> results(held.size());
        ASSERT_EQ(solver.solve_block(held.data(), results.data(), static_cast<int>(held.size()), c.target,
                                     c.some_points ? &wanted : nullptr),
                  base::status::ok);
        std::vector<std::int32_t> iterations;
        for (std::size_t j = 0; j < held.size(); ++j) {
            SCOPED_TRACE(variants[c.block[j]].name);
            numerics::ExactField alone;
            ASSERT_EQ(numerics::solve_exact_field(*held[j], alone, c.target, 1, faces), base::status::ok);
            EXPECT_EQ(results[j].iterations, alone.iterations);
            EXPECT_EQ(results[j].reached_target, alone.reached_target);
            EXPECT_TRUE(same_bits(results[j].capacitance_F, alone.capacitance_F));
            EXPECT_TRUE(same_bits(results[j].relative_residual, c.some_points ? 0.0 : alone.relative_residual));
            ASSERT_EQ(results[j].field.size(), points);
            std::size_t differing = 0;
            for (std::size_t p = 0; p < points; ++p) {
                // with some points, those alone (the other points' values are not made)
                const bool made = !c.some_points || is_wanted[p];
                if (made && !same_bits(results[j].field[p], alone.field[p])) ++differing;
            }
            EXPECT_EQ(differing, 0u);
            limit_reached = limit_reached || !alone.reached_target;
            if (std::find(iterations.begin(), iterations.end(), alone.iterations) == iterations.end())
                iterations.push_back(alone.iterations);
        }
        distinct_iterations = std::max(distinct_iterations, iterations.size());
        numerics::test_seams::set_parallel_work_from(0);
    }
    // the cases do what they are for: lanes stopping at different iterations, and by the limit
    EXPECT_TRUE(limit_reached);
    EXPECT_GE(distinct_iterations, 2u);
    // solve_many takes them a block at a time (four, then two), and a block larger than the lanes is refused
    numerics::ExactSolver solver(1, numerics::exact_solve_lanes);
    ASSERT_EQ(solver.prepare(grid), base::status::ok);
    std::vector<const base::Grid*> all;
    for (const numerics_test::CoilGrid& variant : grids) all.push_back(&variant.grid);
    std::vector<numerics::ExactField> results;
    ASSERT_EQ(solver.solve_many(all, results, numerics::modes_target), base::status::ok);
    ASSERT_EQ(results.size(), all.size());
    for (std::size_t k = 0; k < all.size(); ++k) {
        SCOPED_TRACE(variants[k].name);
        numerics::ExactField alone;
        ASSERT_EQ(numerics::solve_exact_field(*all[k], alone, numerics::modes_target), base::status::ok);
        EXPECT_EQ(results[k].iterations, alone.iterations);
        EXPECT_EQ(results[k].field == alone.field, true);
    }
    std::vector<numerics::ExactField> five(5);
    EXPECT_EQ(solver.solve_block(all.data(), five.data(), 5), base::status::bad_input);
    const std::vector<std::size_t> beyond{points};
    EXPECT_EQ(solver.solve_block(all.data(), five.data(), 1, numerics::modes_target, &beyond), base::status::bad_input);
    EXPECT_EQ(numerics::ExactSolver(1, 3).lanes(), 1);
}

}  // namespace
