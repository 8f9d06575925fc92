// Free-run index: per-row runs of free columns, their one store and row starts, the starting potential.
#include "geometry/free_runs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "base/records.h"
#include "base/status.h"
#include "geometry/electrodes.h"
#include "geometry/test_grid.h"

namespace {

using geometry::testing::make_grid;

constexpr float untouched = 0.5f;  // what every point holds before the index is built

// One stretch of neighbouring free columns, both ends included, so a single free point has low
// equal to high. The comparison lets whole vectors of runs be checked at once.
struct FreeRun {
    std::int32_t low, high;
    bool operator==(const FreeRun&) const = default;
};

// Copies a row's runs out of the index by count and pointer. A row without runs has count 0, so
// its pointer is not followed, even where it points one past the end of the store.
std::vector<FreeRun> runs_of_row(const base::Grid& grid, std::int32_t row) {
    std::vector<FreeRun> runs;
    for (std::int32_t i = 0; i < grid.range_counts[row]; ++i)
        runs.push_back({grid.range_rows[row][i].low, grid.range_rows[row][i].high});
    return runs;
}

// GoogleTest finds this by argument-dependent lookup and uses it to show runs as column pairs in
// failure messages instead of raw bytes.
void PrintTo(const FreeRun& run, std::ostream* out) { *out << "(" << run.low << ", " << run.high << ")"; }

TEST(BuildFreeRuns, ListsEachRowsRunsInAscendingOrder) {
    struct Case {
        const char* name;
        const char* guard;  // columns 0 to 9
        std::vector<FreeRun> runs;
    };
    const Case cases[] = {
        {"single free point, free axis", "0001001011", {{1, 2}, {4, 5}, {7, 7}}},
        {"run touching the wall side", "1001001001", {{1, 2}, {4, 5}, {7, 8}}},
        {"all held", "1111111111", {}},
        {"all free but the wall", "0000000001", {{1, 8}}},
        {"only the axis free", "0111111111", {}},
    };
    // Each case becomes one row of a single grid, so the same build also shows how the rows share
    // the store. The run counts are 3, 3, 0, 1 and 0, which puts the row starts at 0, 3, 6, 6 and
    // 7.
    const std::int32_t rows = static_cast<std::int32_t>(std::size(cases));
    base::Grid grid = make_grid(10, rows, 0.1f, untouched);
    for (std::int32_t r = 0; r < rows; ++r)
        for (std::int32_t c = 0; c < 10; ++c) grid.guard[r * 10 + c] = cases[r].guard[c] - '0';

    ASSERT_EQ(geometry::build_free_runs(grid), base::status::ok);

    std::int32_t start = 0;
    for (std::int32_t r = 0; r < rows; ++r) {
        SCOPED_TRACE(cases[r].name);
        EXPECT_EQ(runs_of_row(grid, r), cases[r].runs);
        // Runs lie in the store in row order without gaps, so a row starts where the counts before
        // it end. A row with no runs gets the same start as the row after it.
        EXPECT_EQ(grid.range_rows[r], grid.range_store.get() + start);
        start += grid.range_counts[r];
        // Free points, the axis included, start at 0; held points keep their potential.
        for (std::int32_t c = 0; c < 10; ++c)
            EXPECT_EQ(grid.voltage[r * 10 + c], cases[r].guard[c] == '1' ? untouched : 0.0f) << "column " << c;
    }
}

TEST(BuildFreeRuns, IndexesTheEightByEightExample) {
    geometry::testing::MarkedGrid marked = geometry::testing::marked_eight_by_eight(untouched);
    base::Grid& grid = marked.grid;
    ASSERT_EQ(geometry::build_free_runs(grid), base::status::ok);

    // Row 2 holds columns 1, 3 and 7, which leaves the runs (2, 2) and (4, 6). Its free axis point
    // is not counted, because runs begin at column 1 at the earliest.
    const std::int32_t counts[8] = {0, 1, 2, 2, 1, 1, 1, 0};
    // Running sums of the counts before each row. Row 7 starts at 8, one past the last run, which
    // is a valid pointer as long as it is not read through.
    const std::int32_t starts[8] = {0, 0, 1, 3, 5, 6, 7, 8};
    for (std::int32_t r = 0; r < 8; ++r) {
        SCOPED_TRACE("row " + std::to_string(r));
        EXPECT_EQ(grid.range_counts[r], counts[r]);
        EXPECT_EQ(grid.range_rows[r], grid.range_store.get() + starts[r]);
    }
    const FreeRun store[8] = {{3, 6}, {2, 2}, {4, 6}, {2, 3}, {6, 6}, {2, 6}, {2, 6}, {1, 6}};
    for (std::int32_t i = 0; i < 8; ++i) {
        SCOPED_TRACE("store slot " + std::to_string(i));
        // The outer parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        EXPECT_EQ((FreeRun{grid.range_store[i].low, grid.range_store[i].high}), store[i]);
    }
    // The free axis points of rows 2 to 6 are in no run but start at 0; the secondary keeps its sine.
    for (std::int32_t r = 2; r <= 6; ++r) EXPECT_EQ(grid.voltage[r * 8], 0.0f) << "row " << r;
    EXPECT_EQ(grid.voltage[3 * 8 + 1], static_cast<float>(std::sin(3.14159265358979323846 / 4)));
    EXPECT_EQ(grid.voltage[5 * 8 + 1], 1.0f);
    EXPECT_EQ(grid.voltage[6 * 8 + 3], 0.0f);
}

// The rows scanned in bands (as coilfreq-converge's large grids are, on threads) index the grid exactly as one
// band on the calling thread does, however the bands are cut and in whatever order they run.
TEST(BuildFreeRuns, AnyBandingOfTheRowsGivesTheSameIndex) {
    using Band = std::function<void(std::int32_t, std::int32_t)>;
    struct Case {
        const char* name;
        geometry::RowBands bands;
    };
    const Case cases[] = {
        {"a band a row, from the ceiling down",
         [](std::int32_t rows, const Band& band) {
             for (std::int32_t r = rows - 1; r >= 0; --r) band(r, r + 1);
         }},
        {"three uneven bands, the last first",
         [](std::int32_t rows, const Band& band) {
             // With 17 rows the bands are 9 to 16, then 1 to 8, then row 0 alone, so later rows
             // are scanned before it is known how many runs come ahead of them.
             band(rows / 2 + 1, rows);
             band(1, rows / 2 + 1);
             band(0, 1);
         }},
        {"four bands on threads of their own",
         [](std::int32_t rows, const Band& band) {
             std::vector<std::thread> threads;
             // Cutting at rows * k / 4 leaves no gap or overlap when the rows do not divide by 4:
             // 17 rows are cut at 0, 4, 8, 12 and 17. Each thread gets its own copy of the
             // callable.
             for (std::int32_t k = 0; k < 4; ++k) threads.emplace_back(band, rows * k / 4, rows * (k + 1) / 4);
             // The joins must come before the lambda returns: destroying a joinable thread ends
             // the program, and the caller would go on while rows were still being scanned.
             for (std::thread& thread : threads) thread.join();
         }},
    };
    // rows of every kind: all held, one run, several runs, a free axis
    const std::int32_t n = 23, m = 17;
    // Between floor and ceiling, row r holds the columns that equal r modulo 5, plus the wall. Row
    // 1 holds 1, 6, 11, 16, 21 and 22, which leaves four runs; row 2 leaves five, the first of
    // them the single column 1. The axis is held in rows 5, 10 and 15 and free in the other inner
    // rows.
    const auto mark = [](base::Grid& grid) {
        for (std::int32_t r = 0; r < m; ++r)
            for (std::int32_t c = 0; c < n; ++c)
                grid.guard[r * n + c] = (r == 0 || r == m - 1 || c == n - 1 || (r * 7 + c * 3) % 5 == 0) ? 1 : 0;
    };
    base::Grid expected = make_grid(n, m, 0.1f, untouched);
    mark(expected);
    ASSERT_EQ(geometry::build_free_runs(expected), base::status::ok);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        base::Grid grid = make_grid(n, m, 0.1f, untouched);
        mark(grid);
        ASSERT_EQ(geometry::build_free_runs(grid, c.bands), base::status::ok);
        for (std::int32_t r = 0; r < m; ++r) {
            SCOPED_TRACE("row " + std::to_string(r));
            EXPECT_EQ(runs_of_row(grid, r), runs_of_row(expected, r));
            // The two grids have separate stores, so the row pointers are compared as offsets from
            // their own store.
            EXPECT_EQ(grid.range_rows[r] - grid.range_store.get(), expected.range_rows[r] - expected.range_store.get());
        }
        EXPECT_TRUE(std::equal(grid.voltage.get(), grid.voltage.get() + n * m, expected.voltage.get()));
    }
}

// Column 0 is the axis and column 1 the wall, so no column is left for a run.
TEST(BuildFreeRuns, TwoColumnGridHasAnEmptyStore) {
    base::Grid grid = make_grid(2, 5, 0.25f, untouched);
    geometry::mark_electrodes(grid, base::CoilGeometry{}, base::RunOptions{});

    ASSERT_EQ(geometry::build_free_runs(grid), base::status::ok);
    // An empty store is still a non-null block, which keeps this success distinct from the failed
    // request in the next test, where the store stays null.
    EXPECT_NE(grid.range_store, nullptr);
    for (std::int32_t r = 0; r < 5; ++r) {
        SCOPED_TRACE("row " + std::to_string(r));
        EXPECT_EQ(grid.range_counts[r], 0);
        EXPECT_EQ(grid.range_rows[r], grid.range_store.get());
    }
    for (std::int32_t r = 1; r < 4; ++r) EXPECT_EQ(grid.voltage[r * 2], 0.0f) << "row " << r;  // free axis
}

TEST(BuildFreeRuns, StoreNotObtainedLeavesRowsAndPotentialsAsTheyWere) {
    base::Grid grid = make_grid(5, 3, 0.25f, untouched);
    const char* guard =
        "11111"
        "00101"
        "11111";
    for (std::int32_t i = 0; i < 15; ++i) grid.guard[i] = guard[i] - '0';
    // Gives the row pointers a known value, so that the check after the failed build can tell
    // whether any was written.
    for (std::int32_t r = 0; r < 3; ++r) grid.range_rows[r] = nullptr;

    int status = base::status::ok;
    {
        // Refuses the first storage request. The inner block ends the refusal before the checks
        // run.
        const geometry::testing::RefuseStorageAfter refusal(0);
        ::testing::internal::CaptureStderr();
        status = geometry::build_free_runs(grid);
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(status, base::status::no_storage);
    EXPECT_EQ(grid.range_store, nullptr);
    // The counts are present even after the failure, since the size of the store is their sum. Row
    // 1 is free in columns 0, 1 and 3, which makes the runs (1, 1) and (3, 3).
    const std::int32_t counts[3] = {0, 2, 0};
    for (std::int32_t r = 0; r < 3; ++r) {
        SCOPED_TRACE("row " + std::to_string(r));
        EXPECT_EQ(grid.range_counts[r], counts[r]);
        EXPECT_EQ(grid.range_rows[r], nullptr);
    }
    // Free points are among these, so setting them to 0 has to wait until the store has been
    // obtained.
    for (std::int32_t i = 0; i < 15; ++i) EXPECT_EQ(grid.voltage[i], untouched) << "point " << i;
}

}  // namespace
