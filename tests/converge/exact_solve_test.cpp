// The exact solve: the multigrid-preconditioned conjugate gradients against a direct factorisation of the
// same equations, on small coil grids of every kind the layout can make.
#include "converge/exact_solve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "base/status.h"
#include "converge/discrete_operator.h"
#include "converge/test_grid.h"

namespace {

using converge_test::Layout;

// The reference comes from solving the same grid directly, without iteration, so a disagreement
// points to the iterative solve and not to the equations. Both fields go through the same
// capacitance function.
TEST(ExactSolve, MatchesTheDirectFactorisation) {
    struct Case {
        const char* name;
        Layout layout;
    };
    // A layout starts with its columns and rows. The shapes aim at the limits of the multigrid's
    // coarsening: even and odd sizes, a single interior column, and grids much longer one way than
    // the other.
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
        const converge_test::CoilGrid made = converge_test::make_coil_grid(c.layout);
        const std::vector<double> direct = converge_test::direct_field(made.grid);
        converge::ExactField exact;
        ASSERT_EQ(converge::solve_exact_field(made.grid, exact), base::status::ok);
        // Stops here on a mismatch, since the loop below indexes both fields with one counter.
        ASSERT_EQ(exact.field.size(), direct.size());
        EXPECT_TRUE(exact.reached_target);
        const double direct_capacitance = converge::lumped_capacitance(made.grid, direct);
        const double capacitance = converge::lumped_capacitance(made.grid, exact.field);
        EXPECT_GT(direct_capacitance, 0.0);
        EXPECT_NEAR(capacitance / direct_capacitance, 1.0, 1e-9);
        // Exactly equal, not merely near: the reported capacitance must be the one this function
        // gives for the returned field.
        EXPECT_EQ(exact.capacitance_F, capacitance);
        // The capacitance is one number for the whole grid and could hide errors that cancel, so
        // the worst single point is checked as well, to 1e-8.
        double largest_difference = 0.0;
        for (std::size_t p = 0; p < direct.size(); ++p)
            largest_difference = std::max(largest_difference, std::fabs(exact.field[p] - direct[p]));
        EXPECT_LT(largest_difference, 1e-8);
        EXPECT_LE(exact.relative_residual, 1e-9);
    }
}

TEST(ExactSolve, HeldPointsKeepTheGridsValues) {
    const converge_test::CoilGrid made = converge_test::make_coil_grid({41, 61, 0.01f, 6, 8, 40, true, 41, 44, 10});
    converge::ExactField exact;
    ASSERT_EQ(converge::solve_exact_field(made.grid, exact), base::status::ok);
    for (std::int32_t r = 0; r < made.grid.height_points; ++r)
        for (std::int32_t c = 0; c < made.grid.radial_points; ++c) {
            if (converge::is_unknown(made.grid, r, c)) continue;
            // The field is stored row by row, so point (r, c) is at r * columns + c. The grid's
            // voltage is a narrower value widened to double, and a held point must come back as
            // exactly that value, not as a solved approximation of it.
            ASSERT_EQ(exact.field[static_cast<std::size_t>(r * made.grid.radial_points + c)],
                      static_cast<double>(made.grid.voltage_rows[r][c]));
        }
}

TEST(ExactSolve, GridsWithoutUnknownsGiveTheirHeldValues) {
    struct Case {
        const char* name;
        Layout layout;
    };
    // Each layout leaves no point to solve for: two rows are both boundary, a single column is the
    // wall itself, and the last block covers the whole grid. The solve must still succeed, copy
    // the held values and report 0 iterations.
    const Case cases[] = {
        {"no interior row", {10, 2, 0.1f, 3, 0, 1}},
        {"no column beside the wall", {1, 10, 0.1f, 0, 2, 5}},
        {"every point held", {6, 6, 0.1f, 0, 0, 0, false, 0, 5, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const converge_test::CoilGrid made = converge_test::make_coil_grid(c.layout);
        converge::ExactField exact;
        ASSERT_EQ(converge::solve_exact_field(made.grid, exact), base::status::ok);
        ASSERT_EQ(exact.field.size(), static_cast<std::size_t>(c.layout.columns * c.layout.rows));
        for (std::size_t p = 0; p < exact.field.size(); ++p)
            EXPECT_EQ(exact.field[p], static_cast<double>(made.grid.voltage[p]));
        EXPECT_EQ(exact.iterations, 0);
    }
}

// 48 bytes are six doubles per point, so 10000000 points need a bound of at least 480000000 bytes.
TEST(ExactSolve, MemoryBoundCoversEveryShape) {
    // the bound is per point, so it must grow with the points and never be below the field itself
    for (const std::int64_t points : {1LL, 1000LL, 1000000LL, 10000000LL})
        EXPECT_GE(converge::exact_solve_bytes(points), static_cast<std::size_t>(points) * 48);
}

}  // namespace
