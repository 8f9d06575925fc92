// The addition order of the stencil, pinned: crafted operands on which every other order of its additions
// rounds to other bits, run through the reference sweep and every fast path. One addition of two
// operands is commutative in IEEE arithmetic (a + b and b + a give the same bits), so what can change the
// result is the grouping and the sequence of the addends: (((L + R) + Q) + D) + U with Q = (R - L)/(2j)
// off the axis, (D + 4R) + U on it. Rows of one vector lane suffice: every lane of the vector paths runs
// the same instructions.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "solve/fast_sweep.h"
#include "solve/reference_sweep.h"
#include "solve/test_grid.h"

namespace {

// A point's operands and the float its update must store. The big addends cancel, so whatever a
// reordered sum drops into a rounding before the cancellation or keeps after it shows in the result.
struct OffAxisCase {
    const char* what;
    float left;
    float right;
    float down;
    float up;
    std::int32_t column;
    float expected;
};
const OffAxisCase off_axis_cases[] = {
    // L = R = 2^62, so Q = 0: (2^63 + D) + U = 0 + 1, while (2^63 + U) + D loses the 1 to the rounding
    // of 2^63 + 1 and gives 0.
    {"down before up", 0x1p62f, 0x1p62f, -0x1p63f, 1.0f, 1, 0.25f},
    // Q = (1 - 2^53)/2 = 0.5 - 2^52 exactly. L + R = 2^53 (2^53 + 1 ties to even), + Q = 2^52 + 0.5
    // ties to 2^52, + D = 0; adding Q before R gives 2^52 + 1 and 0.25.
    {"left and right before the radial term", 0x1p53f, 1.0f, -0x1p52f, 0.0f, 1, 0.0f},
    // Q = (2^-8 - 2^22)/2, the sum of the first three terms is 2^21 + 2^-9 rounded, and D = 3 2^44 is
    // added to it alone; grouping Q with D first rounds Q away against D's larger ulp.
    {"radial term before down", 0x1p22f, 0x1p-8f, 0x3p44f, 0.0f, 1, 0x1.8000020p43f},
};

struct AxisCase {
    const char* what;
    float down;
    float right;
    float up;
    float expected;
};
const AxisCase axis_cases[] = {
    // 2^60 + 4 rounds to 2^60 and cancels against U: 0, while (D + U) + 4R keeps the 4 (4/6).
    {"4R before up", 0x1p60f, 1.0f, -0x1p60f, 0.0f},
    // 1 + 2^60 loses the 1, while D + (4R + U) keeps it (1/6).
    {"down before 4R", 1.0f, 0x1p58f, -0x1p60f, 0.0f},
};

// The table's own power, checked without any sweep: for every other grouping and sequence of the
// addends, some row's result differs from its expected bits, and the stencil's order gives them all. A
// sum is a binary tree over the addends, evaluated in IEEE double.
struct Sum {
    int addend = -1;  // a leaf: the index of an addend; else the two subtrees
    std::vector<Sum> parts;
    double value(const std::vector<double>& addends) const {
        return addend >= 0 ? addends[static_cast<std::size_t>(addend)]
                           : parts[0].value(addends) + parts[1].value(addends);
    }
    std::string text(const char* names) const {
        return addend >= 0 ? std::string(1, names[addend])
                           : "(" + parts[0].text(names) + " + " + parts[1].text(names) + ")";
    }
};

// Every sum of the given addends, each grouping once (the first addend always in the left part).
std::vector<Sum> every_sum(const std::vector<int>& addends) {
    if (addends.size() == 1) return {Sum{addends[0], {}}};
    std::vector<Sum> sums;
    const std::size_t rest = addends.size() - 1;
    for (std::uint32_t mask = 0; mask + 1 < (1u << rest); ++mask) {
        std::vector<int> left = {addends[0]};
        std::vector<int> right;
        for (std::size_t k = 0; k < rest; ++k) ((mask >> k & 1u) != 0 ? left : right).push_back(addends[k + 1]);
        for (const Sum& a : every_sum(left)) {
            for (const Sum& b : every_sum(right)) sums.push_back(Sum{-1, {a, b}});
        }
    }
    return sums;
}

TEST(StencilOrder, EveryOtherOrderChangesSomeCase) {
    // Off the axis: L R Q D U, the stencil's sum (((L + R) + Q) + D) + U.
    const std::string off_axis_order = "((((L + R) + Q) + D) + U)";
    const std::vector<Sum> off_axis_sums = every_sum({0, 1, 2, 3, 4});
    ASSERT_EQ(off_axis_sums.size(), 105u);  // (2 * 5 - 3)!! trees of five leaves
    for (const Sum& sum : off_axis_sums) {
        const std::string text = sum.text("LRQDU");
        SCOPED_TRACE(text);
        bool differs = false;
        for (const OffAxisCase& c : off_axis_cases) {
            const double left = static_cast<double>(c.left);
            const double right = static_cast<double>(c.right);
            const double radial = (right - left) / (2.0 * c.column);
            const double total =
                sum.value({left, right, radial, static_cast<double>(c.down), static_cast<double>(c.up)});
            const float stored = static_cast<float>(total * 0.25);
            if (text == off_axis_order) {
                EXPECT_EQ(std::bit_cast<std::uint32_t>(stored), std::bit_cast<std::uint32_t>(c.expected)) << c.what;
            }
            differs = differs || std::bit_cast<std::uint32_t>(stored) != std::bit_cast<std::uint32_t>(c.expected);
        }
        EXPECT_EQ(differs, text != off_axis_order);
    }

    // On the axis: D, 4R, U, the stencil's sum (D + 4R) + U.
    const std::string axis_order = "((D + R) + U)";
    const std::vector<Sum> axis_sums = every_sum({0, 1, 2});
    ASSERT_EQ(axis_sums.size(), 3u);
    for (const Sum& sum : axis_sums) {
        const std::string text = sum.text("DRU");
        SCOPED_TRACE(text);
        bool differs = false;
        for (const AxisCase& c : axis_cases) {
            const double total =
                sum.value({static_cast<double>(c.down), 4.0 * static_cast<double>(c.right), static_cast<double>(c.up)});
            const float stored = static_cast<float>(total * static_cast<double>(0.16666667f));
            if (text == axis_order) {
                EXPECT_EQ(std::bit_cast<std::uint32_t>(stored), std::bit_cast<std::uint32_t>(c.expected)) << c.what;
            }
            differs = differs || std::bit_cast<std::uint32_t>(stored) != std::bit_cast<std::uint32_t>(c.expected);
        }
        EXPECT_EQ(differs, text != axis_order);
    }
}

// A grid wide enough for the diagonal paths, every point held at 0 but the one free point at row 6 and
// the neighbours it reads, which carry the crafted operands.
constexpr std::int32_t grid_side = 14;
constexpr std::int32_t crafted_row = 6;

struct CraftedGrid {
    std::vector<float> voltage = std::vector<float>(grid_side * grid_side, 0.0f);
    std::vector<std::int32_t> guard = std::vector<std::int32_t>(grid_side * grid_side, 1);
    float& voltage_at(std::int32_t r, std::int32_t c) { return voltage[static_cast<std::size_t>(r * grid_side + c)]; }
    void free(std::int32_t r, std::int32_t c) { guard[static_cast<std::size_t>(r * grid_side + c)] = 0; }
};

std::vector<solve::SweepPath> every_path() {
    std::vector<solve::SweepPath> paths = {solve::SweepPath::reference};
    for (const solve::SweepPath path : solve_test::fast_paths_to_test()) paths.push_back(path);
    return paths;
}

// One sweep of the crafted grid on a path; the free point's stored bits.
std::uint32_t swept_point(CraftedGrid crafted, std::int32_t column, solve::SweepPath path) {
    base::Grid grid = solve_test::make_grid(grid_side, grid_side, crafted.voltage, crafted.guard);
    std::int32_t converged = -1;
    if (path == solve::SweepPath::reference) {
        solve::relax_sweep(grid, 0.0f, converged);
    } else {
        solve::FastRelaxation relaxation(grid, path);
        if (path != solve::SweepPath::automatic) {
            EXPECT_EQ(relaxation.path(), path);
        }  // no quiet fall-back
        relaxation.sweep(0.0f, converged);
        relaxation.write_back();
    }
    return std::bit_cast<std::uint32_t>(grid.voltage_rows[crafted_row][column]);
}

TEST(StencilOrder, EverySweepAddsInTheStencilsOrder) {
    for (const solve::SweepPath path : every_path()) {
        for (const OffAxisCase& c : off_axis_cases) {
            SCOPED_TRACE(std::string(solve::sweep_path_name(path)) + ": " + c.what);
            CraftedGrid crafted;
            crafted.free(crafted_row, c.column);
            crafted.voltage_at(crafted_row, c.column - 1) = c.left;
            crafted.voltage_at(crafted_row, c.column + 1) = c.right;
            crafted.voltage_at(crafted_row - 1, c.column) = c.down;
            crafted.voltage_at(crafted_row + 1, c.column) = c.up;
            EXPECT_EQ(swept_point(crafted, c.column, path), std::bit_cast<std::uint32_t>(c.expected));
        }
        for (const AxisCase& c : axis_cases) {
            SCOPED_TRACE(std::string(solve::sweep_path_name(path)) + ", axis: " + c.what);
            CraftedGrid crafted;
            crafted.free(crafted_row, 0);
            crafted.voltage_at(crafted_row - 1, 0) = c.down;
            crafted.voltage_at(crafted_row, 1) = c.right;
            crafted.voltage_at(crafted_row + 1, 0) = c.up;
            EXPECT_EQ(swept_point(crafted, 0, path), std::bit_cast<std::uint32_t>(c.expected));
        }
    }
}

}  // namespace
