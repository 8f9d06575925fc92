// Fast sweep tests: every fast path against the reference sweep, bit for bit and flag for flag, sweep
// after sweep, on random grids of many shapes; and the choice of path for a grid.
#include "solve/fast_sweep.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/status.h"
#include "solve/interruption.h"
#include "solve/reference_sweep.h"
#include "solve/relaxation.h"
#include "solve/test_grid.h"
#include "solve/test_seams.h"

namespace {

constexpr float not_a_number = std::numeric_limits<float>::quiet_NaN();

// A grid's contents as plain vectors, row-major (row 0 first); guard 1 is held.
struct Field {
    std::int32_t columns = 0;
    std::int32_t rows = 0;
    std::vector<std::int32_t> guard;
    std::vector<float> voltage;

    std::int32_t& guard_at(std::int32_t r, std::int32_t c) {
        return guard[static_cast<std::size_t>(r) * static_cast<std::size_t>(columns) + static_cast<std::size_t>(c)];
    }
    float& voltage_at(std::int32_t r, std::int32_t c) {
        return voltage[static_cast<std::size_t>(r) * static_cast<std::size_t>(columns) + static_cast<std::size_t>(c)];
    }
};

// Builds the grid as the grid stages do: one block per array, row tables, and the free runs of each row
// 1 .. m-2 as the maximal stretches of guard 0 in columns 1 .. n-2, ascending, all in one store.
base::Grid make_grid(const Field& field) {
    return solve_test::make_grid(field.columns, field.rows, field.voltage, field.guard, 0.01f);
}

std::vector<std::uint32_t> bits_of(const base::Grid& grid) {
    const std::size_t points =
        static_cast<std::size_t>(grid.radial_points) * static_cast<std::size_t>(grid.height_points);
    std::vector<std::uint32_t> bits(points);
    std::memcpy(bits.data(), grid.voltage.get(), points * sizeof(float));
    return bits;
}

// Random grids in the shapes real runs give, from a seed. Held: floor, ceiling and wall always; inside,
// depending on the kind, nothing (full bands), rectangles and strokes like a secondary, a primary and a
// terminal, or scattered points (runs of length 1, rows without runs).
enum class Kind { open, electrodes, scattered, empty_rows };

struct Random {
    std::mt19937 engine;
    explicit Random(std::uint32_t seed) : engine(seed) {}
    std::int32_t below(std::int32_t limit) {  // 0 .. limit-1
        return static_cast<std::int32_t>(engine() % static_cast<std::uint32_t>(limit));
    }
    float potential() {  // potentials in [0, 1], with the edges and a subnormal among them
        switch (below(8)) {
            case 0:
                return 0.0f;
            case 1:
                return 1.0f;
            case 2:
                return 1e-40f;
            default:
                return static_cast<float>(engine() % 1000001u) / 1000000.0f;
        }
    }
};

// A field of n columns and m rows, every point free and at 0.
Field blank_field(std::int32_t n, std::int32_t m) {
    Field field;
    field.columns = n;
    field.rows = m;
    field.guard.assign(static_cast<std::size_t>(n) * static_cast<std::size_t>(m), 0);
    field.voltage.assign(field.guard.size(), 0.0f);
    return field;
}

Field make_random_field(std::int32_t n, std::int32_t m, Kind kind, std::uint32_t seed, bool with_nan) {
    Random random(seed);
    Field field = blank_field(n, m);
    for (std::int32_t r = 0; r < m; ++r) {
        for (std::int32_t c = 0; c < n; ++c) {
            const bool boundary = r == 0 || r == m - 1 || c == n - 1;
            bool held = boundary;
            switch (kind) {
                case Kind::open:
                    break;
                case Kind::scattered:
                    held = held || random.below(10) < 3;
                    break;
                case Kind::empty_rows:
                    held = held || (r % 3 == 1 && c > 0) || random.below(20) == 0;
                    break;
                case Kind::electrodes: {
                    const bool secondary = c == n / 5 && r > m / 6 && r < m / 2;
                    const bool terminal = c <= n / 4 && r >= m / 2 && r <= m / 2 + m / 8;
                    const bool primary = r == m / 10 + (c - n / 5) / 3 && c > n / 4 && c < n / 2;
                    const bool lead = c == 0 && r <= m / 6;
                    held = held || secondary || terminal || primary || lead;
                    break;
                }
            }
            if (c == 0 && !boundary) held = held || random.below(4) == 0;  // some axis points held
            field.guard_at(r, c) = held ? 1 : 0;
            // Free points start at 0 in a run; a random start tests any state the sweeps can meet.
            field.voltage_at(r, c) = held || random.below(2) == 0 ? random.potential() : 0.0f;
        }
    }
    if (with_nan) field.voltage_at(random.below(m), random.below(n)) = not_a_number;
    return field;
}

// Sweeps the same field with the reference and with the fast path, comparing every bit and every flag
// after every sweep. The limits cycle so that flags of both values and the switch from tested to
// untested points are met.
void expect_same_sweeps(const Field& field, solve::SweepPath path, int sweeps, const std::vector<float>& limits) {
    base::Grid reference = make_grid(field);
    base::Grid fast = make_grid(field);
    solve::FastRelaxation relaxation(fast, path);
    for (int s = 0; s < sweeps; ++s) {
        SCOPED_TRACE("sweep " + std::to_string(s + 1));
        const float limit = limits[static_cast<std::size_t>(s) % limits.size()];
        std::int32_t reference_flag = -1;
        std::int32_t fast_flag = -1;
        solve::relax_sweep(reference, limit, reference_flag);
        relaxation.sweep(limit, fast_flag);
        relaxation.write_back();
        ASSERT_EQ(fast_flag, reference_flag);
        ASSERT_EQ(bits_of(fast), bits_of(reference));
    }
}

TEST(FastSweep, EqualsReferenceOnRandomGrids) {
    struct Case {
        std::int32_t columns;
        std::int32_t rows;
    };
    const Case cases[] = {
        // extremes: two or three columns (no run, or runs of one column), two or three rows
        {2, 2},
        {2, 3},
        {2, 41},
        {3, 3},
        {3, 37},
        {41, 2},
        {61, 3},
        {4, 4},
        // around the fall-back wavefront, and the four-lane tails
        {5, 9},
        {9, 5},
        {9, 10},
        {10, 9},
        {11, 13},
        {12, 12},
        {13, 17},
        // realistic aspect (height about 1.5 radius), tall, wide
        {22, 33},
        {34, 51},
        {51, 77},
        {17, 90},
        {90, 17},
        {64, 40},
        // long runs: many full vectors per diagonal
        {160, 240},
    };
    // and shapes drawn at random
    std::vector<Case> shapes(std::begin(cases), std::end(cases));
    Random draw(77);
    for (int k = 0; k < 40; ++k) shapes.push_back(Case{2 + draw.below(70), 2 + draw.below(90)});

    const float limits[] = {0.0f, 1e-6f, 1e-3f, 0.05f, 0.3f, 2.0f};
    const Kind kinds[] = {Kind::open, Kind::electrodes, Kind::scattered, Kind::empty_rows};
    std::uint32_t seed = 1;
    for (const Case& c : shapes) {
        for (const Kind kind : kinds) {
            for (const bool with_nan : {false, true}) {
                const Field field = make_random_field(c.columns, c.rows, kind, seed++, with_nan);
                // Every other field takes the prefetching sweep of the largest grids.
                const bool streaming = seed % 2 == 0;
                solve::test_seams::stream_every_copy = streaming;
                for (const solve::SweepPath path : solve_test::fast_paths_to_test()) {
                    SCOPED_TRACE(std::to_string(c.columns) + " columns x " + std::to_string(c.rows) + " rows, kind " +
                                 std::to_string(static_cast<int>(kind)) + (with_nan ? ", NaN" : "") + ", path " +
                                 solve::sweep_path_name(path) + (streaming ? ", streaming" : ""));
                    expect_same_sweeps(field, path, 14, std::vector<float>(std::begin(limits), std::end(limits)));
                }
                solve::test_seams::stream_every_copy = false;
            }
        }
    }
}

// A field whose last free point of the row-by-row order fails the test at limit 2 and every other point
// passes: only the flag's AND over all points, whatever their order, gives 0 there.
Field make_last_point_field(std::int32_t n, std::int32_t rows, Kind kind, bool last_on_axis, std::uint32_t seed) {
    Field field = make_random_field(n, rows, kind, seed, false);
    const std::int32_t last_row = rows - 2;
    // The last free point: in the top interior row, the last free column, or the axis point alone.
    std::int32_t column = -1;
    if (last_on_axis) {
        for (std::int32_t j = 1; j < n; ++j) field.guard_at(last_row, j) = 1;
        field.guard_at(last_row, 0) = 0;
        column = 0;
    } else {
        field.guard_at(last_row, n - 2) = 0;
        column = n - 2;
    }
    // The points swept before it that read it (its left and lower neighbours) are held, so that its
    // value disturbs nothing else in this sweep.
    if (column >= 1) field.guard_at(last_row, column - 1) = 1;
    field.guard_at(last_row - 1, column) = 1;
    for (float& v : field.voltage) v = v == v ? v : 0.0f;

    // Relax a few sweeps so that every potential lies in [0, 1], then lift the last point far off.
    base::Grid settled = make_grid(field);
    std::int32_t flag = 0;
    for (int s = 0; s < 3; ++s) solve::relax_sweep(settled, 2.0f, flag);
    const std::size_t points = field.voltage.size();
    std::memcpy(field.voltage.data(), settled.voltage.get(), points * sizeof(float));
    field.voltage_at(last_row, column) = 50.0f;

    base::Grid probe = make_grid(field);
    solve::relax_sweep(probe, 2.0f, flag);
    EXPECT_EQ(flag, 0);  // the scenario holds: the lifted point fails
    return field;
}

TEST(FastSweep, OnlyTheLastPointFails) {
    struct Case {
        std::int32_t columns;
        std::int32_t rows;
        Kind kind;
        bool last_on_axis;  // the last free point is an axis point of a row without runs
    };
    const Case cases[] = {
        {12, 12, Kind::open, false},      {34, 51, Kind::electrodes, false}, {51, 34, Kind::scattered, false},
        {9, 13, Kind::open, true},        {40, 60, Kind::open, true},        {3, 30, Kind::scattered, false},
        {13, 9, Kind::empty_rows, false}, {2, 20, Kind::open, true},
    };
    std::uint32_t seed = 1000;
    for (const Case& c : cases) {
        const Field field = make_last_point_field(c.columns, c.rows, c.kind, c.last_on_axis, seed++);
        for (const solve::SweepPath path : solve_test::fast_paths_to_test()) {
            SCOPED_TRACE(std::to_string(c.columns) + " columns x " + std::to_string(c.rows) + " rows, path " +
                         solve::sweep_path_name(path));
            expect_same_sweeps(field, path, 3, {2.0f});
        }
    }
}

// One point (row, column) of an open field is lifted far off after the field settled, its left and lower
// neighbours held: they lie on the diagonal before it, so its own diagonal keeps one long run of free
// points. At limit 2 only that point fails its test (its right and upper neighbours read its new,
// settled value), so the flag is 0 only if the sweep tests that very lane, wherever it sits in a vector
// or a pair of vectors.
Field make_one_failing_point_field(std::int32_t n, std::int32_t rows, std::int32_t row, std::int32_t column) {
    Field field = make_random_field(n, rows, Kind::open, 3000, false);
    for (std::int32_t r = 1; r < rows - 1; ++r) field.guard_at(r, 0) = 0;
    field.guard_at(row, column - 1) = 1;
    field.guard_at(row - 1, column) = 1;
    base::Grid settled = make_grid(field);
    std::int32_t flag = 0;
    for (int s = 0; s < 3; ++s) solve::relax_sweep(settled, 2.0f, flag);
    std::memcpy(field.voltage.data(), settled.voltage.get(), field.voltage.size() * sizeof(float));
    field.voltage_at(row, column) = 50.0f;
    return field;
}

TEST(FastSweep, OnePointFailsAnywhereOnALongDiagonal) {
    constexpr std::int32_t columns = 40;
    constexpr std::int32_t rows = 60;
    constexpr std::int32_t diagonal = 45;  // its free points: rows 7 .. 44, columns 38 .. 1
    for (std::int32_t row = diagonal - (columns - 2); row <= diagonal - 1; ++row) {
        const Field field = make_one_failing_point_field(columns, rows, row, diagonal - row);
        base::Grid probe = make_grid(field);
        std::int32_t flag = -1;
        solve::relax_sweep(probe, 2.0f, flag);
        ASSERT_EQ(flag, 0);  // the scenario holds: the lifted point fails
        for (const solve::SweepPath path : solve_test::fast_paths_to_test()) {
            SCOPED_TRACE("failing point at row " + std::to_string(row) + ", path " + solve::sweep_path_name(path));
            expect_same_sweeps(field, path, 2, {2.0f});
        }
    }
}

// A checkerboard: the free points are those with row + column even, off the axis, so that every free
// point has four held neighbours and every even diagonal is one long run. Held points hold
// (row % 4) / 8, free ones start at 0: the first sweep's updates are (2 h(r) + h(r-1) + h(r+1)) / 4
// exactly, changes of 0.125 or 0.25 (the largest), and the second sweep changes nothing.
Field make_checkerboard_field(std::int32_t n, std::int32_t rows) {
    Field field = blank_field(n, rows);
    for (std::int32_t r = 0; r < rows; ++r) {
        for (std::int32_t c = 0; c < n; ++c) {
            const bool free = r >= 1 && r <= rows - 2 && c >= 1 && c <= n - 2 && (r + c) % 2 == 0;
            field.guard_at(r, c) = free ? 0 : 1;
            field.voltage_at(r, c) = free ? 0.0f : static_cast<float>(r % 4) * 0.125f;
        }
    }
    return field;
}

// The residual test at the edges of its limit: a change equal to the limit passes and one just above it
// fails, a limit of -0 passes exactly what +0 passes, a negative limit or one that is not a number
// passes nothing, an infinite one everything; on every path, in long runs of whole vectors.
TEST(FastSweep, TheTestAtTheEdgesOfItsLimit) {
    struct Case {
        const char* what;
        float limit;
        std::int32_t first_flag;   // the first sweep: largest change 0.25
        std::int32_t second_flag;  // the second: no change
    };
    const Case cases[] = {
        {"the largest change", 0.25f, 1, 1},
        {"just below the largest change", std::nextafter(0.25f, 0.0f), 0, 1},
        {"+0", 0.0f, 0, 1},
        {"-0", -0.0f, 0, 1},
        {"negative", -1e-3f, 0, 0},
        {"not a number", not_a_number, 0, 0},
        {"infinite", std::numeric_limits<float>::infinity(), 1, 1},
    };
    const Field field = make_checkerboard_field(40, 60);
    for (const Case& c : cases) {
        base::Grid probe = make_grid(field);
        std::int32_t first = -1;
        std::int32_t second = -1;
        solve::relax_sweep(probe, c.limit, first);
        solve::relax_sweep(probe, c.limit, second);
        ASSERT_EQ(first, c.first_flag) << c.what;  // the scenario holds
        ASSERT_EQ(second, c.second_flag) << c.what;
        for (const solve::SweepPath path : solve_test::fast_paths_to_test()) {
            SCOPED_TRACE(std::string("limit ") + c.what + ", path " + solve::sweep_path_name(path));
            expect_same_sweeps(field, path, 2, {c.limit});
        }
    }
}

// relax_field, which sweeps on the fastest path, prints the lines and leaves the potentials of the loop
// around the reference sweep.
std::int64_t read_still_clock() { return 5000; }

TEST(FastSweep, RelaxFieldMatchesTheReferenceLoop) {
    struct Case {
        std::int32_t columns;
        std::int32_t rows;
        float max_residual;
        std::int32_t max_iterations;
        const char* threads;  // COILFREQ_THREADS, or nullptr for the default
        const char* first_line;
    };
    // Grids of 500,000 points and more relax on threads (unless COILFREQ_THREADS is 1).
    const Case cases[] = {
        {34, 51, 1e-5f, 100000, nullptr, "The problem converged in "},
        {34, 51, 0.0f, 7, nullptr, "The problem did not converge after 7 iterations.\n"},
        {5, 40, 1e-6f, 100000, nullptr, "The problem converged in "},
        {2, 2, 1e-6f, 10, nullptr, "The problem converged in 1 iterations.\n"},
        {600, 900, 0.0f, 20, "4", "The problem did not converge after 20 iterations.\n"},
        {610, 880, 0.0f, 9, "1", "The problem did not converge after 9 iterations.\n"},
        {620, 850, 0.02f, 100000, "8", "The problem converged in "},
        {600, 840, 0.0f, 12, nullptr, "The problem did not converge after 12 iterations.\n"},
    };
    const solve::test_seams::ProcessorClock saved = solve::test_seams::processor_clock;
    solve::test_seams::processor_clock = read_still_clock;
    std::uint32_t seed = 2000;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + " x " + std::to_string(c.rows) + ", threads " +
                     (c.threads != nullptr ? c.threads : "by default"));
        if (c.threads != nullptr) setenv("COILFREQ_THREADS", c.threads, 1);
        Field field = make_random_field(c.columns, c.rows, Kind::electrodes, seed++, false);
        for (std::int32_t r = 0; r < c.rows; ++r) {
            for (std::int32_t col = 0; col < c.columns; ++col) {
                if (field.guard_at(r, col) == 0) field.voltage_at(r, col) = 0.0f;  // as the free-run index
            }
        }
        base::RunOptions options;
        options.max_residual = c.max_residual;
        options.max_iterations = c.max_iterations;
        base::Grid reference = make_grid(field);
        base::Grid fast = make_grid(field);
        testing::internal::CaptureStdout();
        solve::relax_field_with(reference, options, solve::relax_sweep);
        const std::string reference_lines = testing::internal::GetCapturedStdout();
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        solve::relax_field(fast, options);
        const std::string fast_lines = testing::internal::GetCapturedStdout();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // not a terminal: no progress line
        EXPECT_EQ(fast_lines, reference_lines);
        EXPECT_EQ(fast_lines.rfind(c.first_line, 0), 0u) << fast_lines;
        EXPECT_EQ(bits_of(fast), bits_of(reference));
        unsetenv("COILFREQ_THREADS");
    }
    solve::test_seams::processor_clock = saved;
}

// Without room for the working copy the relaxation stays in place, with the same results.
TEST(FastSweep, WithoutRoomForTheCopyStaysInPlace) {
    struct Case {
        solve::SweepPath asked;
        solve::SweepPath taken;
    };
    const Case cases[] = {
        {solve::SweepPath::diagonal_portable, solve::SweepPath::skewed_rows},
        {solve::SweepPath::diagonal_avx2, solve::SweepPath::skewed_rows},
        {solve::SweepPath::diagonal_avx512, solve::SweepPath::skewed_rows},
        {solve::SweepPath::automatic, solve::SweepPath::skewed_rows},
        {solve::SweepPath::skewed_rows, solve::SweepPath::skewed_rows},
    };
    const Field field = make_random_field(30, 45, Kind::electrodes, 3000, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(solve::sweep_path_name(c.asked));
        solve::test_seams::refuse_working_copy = true;
        base::Grid grid = make_grid(field);
        solve::FastRelaxation relaxation(grid, c.asked);
        solve::test_seams::refuse_working_copy = false;
        EXPECT_EQ(solve::sweep_path_name(relaxation.path()), std::string(solve::sweep_path_name(c.taken)));
        base::Grid reference = make_grid(field);
        for (int s = 0; s < 5; ++s) {
            std::int32_t reference_flag = -1;
            std::int32_t flag = -1;
            solve::relax_sweep(reference, 1e-4f, reference_flag);
            relaxation.sweep(1e-4f, flag);
            relaxation.write_back();
            ASSERT_EQ(flag, reference_flag);
            ASSERT_EQ(bits_of(grid), bits_of(reference));
        }
    }
}

TEST(FastSweep, ChoosesInPlaceWhereTheWavefrontIsShort) {
    using solve::SweepPath;
    const SweepPath diagonal = solve::avx512_available() ? SweepPath::diagonal_avx512
                               : solve::avx2_available() ? SweepPath::diagonal_avx2
                                                         : SweepPath::diagonal_portable;
    struct Case {
        std::int32_t columns;
        std::int32_t rows;
        SweepPath expected;
    };
    const Case cases[] = {
        {2, 10000001, SweepPath::reference},  // the axis alone: one chain
        {6180341, 2, SweepPath::reference},   // no interior row
        {1000, 3, SweepPath::reference},      // one interior row: one chain
        {3, 1000, SweepPath::reference},
        {5, 1000, SweepPath::reference},
        {6, 1000, SweepPath::skewed_rows},
        {1000, 4, SweepPath::skewed_rows},
        {8, 9, SweepPath::skewed_rows},
        {9, 10, diagonal},
        {82, 123, diagonal},
        {2582, 3873, diagonal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + " x " + std::to_string(c.rows));
        EXPECT_EQ(solve::sweep_path_name(solve::choose_sweep_path(c.columns, c.rows)),
                  std::string(solve::sweep_path_name(c.expected)));
    }
}

// ---------------------------------------------------------------------------------------------------
// Threads: the same sweeps as one thread, bit for bit.
//
// What these tests catch and what they cannot: a wrong count, flag or hand-off order shows in the bits
// here (a band that waits for one diagonal too few of the band below reads a stale value at once), and a
// deadlock between bands fails the test at its time limit (tests/CMakeLists.txt). But a band that may
// start on the shared row before its lower neighbour has finished it, because the neighbour's stores are
// not ordered before the progress word that announces them (a relaxed store or load where release and
// acquire belong), still reads the right values on this processor, whose stores are seen in order: such a
// race is caught only by the ThreadSanitizer stage of scripts/check, which runs these tests and reports
// the unordered access itself (tried: both progress stores relaxed pass here and fail there).

// The single-thread loop on the reference sweep: sweeps until one converges, max_sweeps have run or
// `starts` sweeps have been allowed to start.
solve::SweepCount serial_sweeps(base::Grid& grid, float limit, std::int32_t max_sweeps, std::int32_t starts) {
    solve::SweepCount count;
    while (count.converged == 0 && count.sweeps < max_sweeps && count.sweeps < starts) {
        ++count.sweeps;
        solve::relax_sweep(grid, limit, count.converged);
    }
    return count;
}

// The threaded loop on the fastest diagonal path, with a start predicate that allows `starts` sweeps.
solve::SweepCount threaded_sweeps(base::Grid& grid, float limit, std::int32_t max_sweeps, std::int32_t starts,
                                  std::int32_t threads) {
    const solve::SweepPath diagonal = solve_test::fast_paths_to_test().back();
    solve::FastRelaxation relaxation(grid, diagonal);
    EXPECT_EQ(relaxation.path(), diagonal);
    std::atomic<std::int32_t> asked{0};
    const std::function<bool()> may_start = [&asked, starts] { return asked.fetch_add(1) < starts; };
    std::int32_t reported = 0;
    const std::function<void(std::int32_t)> sweeps_done = [&reported](std::int32_t sweeps) {
        EXPECT_GE(sweeps, reported);  // the progress never goes back
        reported = sweeps;
    };
    const std::optional<solve::SweepCount> count =
        relaxation.run_threaded(limit, max_sweeps, threads, may_start, sweeps_done);
    relaxation.write_back();
    EXPECT_TRUE(count.has_value());
    return count.value_or(solve::SweepCount{-1, -1});
}

void expect_same_relaxation(const Field& field, float limit, std::int32_t max_sweeps, std::int32_t starts,
                            std::int32_t threads) {
    base::Grid serial = make_grid(field);
    base::Grid threaded = make_grid(field);
    const solve::SweepCount expected = serial_sweeps(serial, limit, max_sweeps, starts);
    const solve::SweepCount got = threaded_sweeps(threaded, limit, max_sweeps, starts, threads);
    EXPECT_EQ(got.sweeps, expected.sweeps);
    EXPECT_EQ(got.converged, expected.converged);
    EXPECT_EQ(bits_of(threaded), bits_of(serial));
}

TEST(ThreadedRelaxation, EqualsOneThreadOnRandomGrids) {
    struct Case {
        std::int32_t columns;
        std::int32_t rows;
        Kind kind;
        float max_residual;  // 0 never converges; the others converge after different sweeps
        std::int32_t max_sweeps;
    };
    std::vector<Case> cases = {
        {9, 10, Kind::open, 0.0f, 30},          {40, 60, Kind::electrodes, 1e-3f, 400},
        {61, 90, Kind::electrodes, 1e-4f, 60},  {90, 61, Kind::scattered, 1e-2f, 200},
        {34, 51, Kind::empty_rows, 1e-3f, 300}, {120, 180, Kind::open, 0.0f, 25},
        {17, 90, Kind::electrodes, 3e-3f, 500}, {160, 240, Kind::electrodes, 1e-2f, 100},
    };
    Random draw(4242);
    const float limits[] = {0.0f, 1e-4f, 1e-3f, 1e-2f, 0.05f};
    for (int k = 0; k < 24; ++k) {
        cases.push_back(Case{9 + draw.below(80), 10 + draw.below(110), static_cast<Kind>(draw.below(4)),
                             limits[draw.below(5)], 1 + draw.below(120)});
    }
    std::uint32_t seed = 5000;
    for (const Case& c : cases) {
        for (const bool with_nan : {false, true}) {
            const Field field = make_random_field(c.columns, c.rows, c.kind, seed++, with_nan);
            const std::int32_t threads = 2 + static_cast<std::int32_t>(seed % 7);  // 2 .. 8
            const bool streaming = seed % 3 == 0;  // the bands' copies prefetch as the largest grids do
            SCOPED_TRACE(std::to_string(c.columns) + " columns x " + std::to_string(c.rows) + " rows, kind " +
                         std::to_string(static_cast<int>(c.kind)) + (with_nan ? ", NaN" : "") + ", limit " +
                         std::to_string(c.max_residual) + ", " + std::to_string(threads) + " threads" +
                         (streaming ? ", streaming" : ""));
            solve::test_seams::stream_every_copy = streaming;
            expect_same_relaxation(field, c.max_residual, c.max_sweeps, c.max_sweeps, threads);
            solve::test_seams::stream_every_copy = false;
        }
    }
}

// The ends of a relaxation: the first sweep converges, the sweep limit is one, a start is refused after
// a few sweeps, or the only failing point of a sweep is its very last one.
TEST(ThreadedRelaxation, StopsWhereOneThreadStops) {
    struct Case {
        const char* what;
        bool last_point_fails;
        float max_residual;
        std::int32_t max_sweeps;
        std::int32_t starts;  // sweeps allowed to start
    };
    const Case cases[] = {
        {"the first sweep converges", false, 2.0f, 50, 50},
        {"one sweep allowed", false, 0.0f, 1, 50},
        {"no sweep allowed", false, 0.0f, 0, 50},
        {"no start allowed", false, 0.0f, 50, 0},
        {"starts refused after 7 sweeps", false, 0.0f, 50, 7},
        {"only the last point fails, then all pass", true, 2.0f, 50, 50},
        {"only the last point fails, one sweep allowed", true, 2.0f, 1, 50},
    };
    std::uint32_t seed = 6000;
    for (const Case& c : cases) {
        for (const std::int32_t threads : {2, 3, 5, 8}) {
            SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(threads) + " threads");
            const Field field = c.last_point_fails ? make_last_point_field(61, 90, Kind::electrodes, false, seed++)
                                                   : make_random_field(61, 90, Kind::electrodes, seed++, false);
            expect_same_relaxation(field, c.max_residual, c.max_sweeps, c.starts, threads);
        }
    }
}

// An interruption stops the threaded loop between whole sweeps: the field is that of the sweeps counted,
// however many ran before the request came (a slow build may not have begun the first).
TEST(ThreadedRelaxation, InterruptionStopsAfterWholeSweeps) {
    struct Case {
        std::int32_t delay_ms;  // when the request comes; negative: before the relaxation starts
        std::int32_t threads;
    };
    const Case cases[] = {{-1, 4}, {30, 3}, {60, 8}};
    std::uint32_t seed = 7000;
    for (const Case& c : cases) {
        SCOPED_TRACE("request after " + std::to_string(c.delay_ms) + " ms, " + std::to_string(c.threads) + " threads");
        const Field field = make_random_field(600, 900, Kind::electrodes, seed++, false);
        base::RunOptions options;
        options.max_residual = 0.0f;
        options.max_iterations = 100000;
        setenv("COILFREQ_THREADS", std::to_string(c.threads).c_str(), 1);
        solve::clear_interruption();
        if (c.delay_ms < 0) solve::request_interruption(2);
        base::Grid threaded = make_grid(field);
        std::thread signal_source([&c] {
            if (c.delay_ms < 0) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(c.delay_ms));
            solve::request_interruption(15);
        });
        testing::internal::CaptureStdout();
        const solve::RelaxationEnd end = solve::relax_field(threaded, options);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        signal_source.join();
        solve::clear_interruption();
        unsetenv("COILFREQ_THREADS");
        EXPECT_EQ(end.status, base::status::interrupted);
        EXPECT_EQ(end.signal_number, c.delay_ms < 0 ? 2 : 15);
        if (c.delay_ms < 0) {
            EXPECT_EQ(end.sweeps, 0);
        }

        base::Grid serial = make_grid(field);
        solve::FastRelaxation one_thread(serial, solve::SweepPath::automatic);
        std::int32_t converged = 0;
        for (std::int32_t s = 0; s < end.sweeps; ++s) one_thread.sweep(0.0f, converged);
        one_thread.write_back();
        EXPECT_EQ(bits_of(threaded), bits_of(serial));
    }
}

}  // namespace
