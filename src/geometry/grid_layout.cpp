// Grid layout: turns the room and coil dimensions into grid sizes, a step and row/column indices, and
// obtains the grid's storage. It marks nothing; electrode marking and the terminal fill the grid later.
#include "geometry/grid_layout.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <string_view>

#include "base/status.h"
#include "geometry/block_storage.h"

namespace geometry {

namespace {

// A non-negative size in double becomes a point count. The readers bound the room and the point count,
// so the value always fits; the clamp only keeps a NaN or an overflow from becoming undefined behaviour.
std::int32_t to_point_count(double value) {
    constexpr double largest = std::numeric_limits<std::int32_t>::max();
    if (!(value >= 2.0)) return 2;
    if (value >= largest) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(value);
}

// Obtains one block of the grid, or reports `failure` and leaves the block empty.
template <class T>
bool obtain_or_report(std::unique_ptr<T[]>& block, std::size_t count, std::string_view failure) {
    block = obtain_block<T>(count);
    if (block) return true;
    base::report_error(failure);
    return false;
}

}  // namespace

std::int32_t grid_index(double x, std::int32_t bound, double half_step, float step) {
    // Nearest grid line, a length exactly halfway going to the upper one: trunc((x + step/2) / step).
    const double lines = (x + half_step) / static_cast<double>(step);
    if (!(lines < static_cast<double>(bound))) return bound;  // also takes a NaN to the bound
    constexpr double lowest = std::numeric_limits<std::int32_t>::min();
    if (lines <= lowest) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(lines);
}

void layout_grid(base::Grid& grid, base::CoilGeometry& coil, const base::RunOptions& options) {
    // The aspect ratio is taken once, from the room as read, and rounded to a float; the row count uses
    // this same value even after matching, so a matched room is the read room scaled down as a whole.
    const float aspect_ratio =
        static_cast<float>(static_cast<double>(grid.ceiling_height) / static_cast<double>(grid.room_radius));
    const double a = static_cast<double>(aspect_ratio);
    const double requested = static_cast<double>(options.grid_points);

    // n columns and a*(n - 1) + 1 rows hold N points: n is the positive root of a*n^2 + (1 - a)*n - N = 0,
    // rounded up.
    const double one_minus_a = 1.0 - a;
    grid.radial_points = to_point_count(
        std::ceil((std::sqrt(one_minus_a * one_minus_a + 4.0 * requested * a) - one_minus_a) / (2.0 * a)));
    const double intervals = static_cast<double>(grid.radial_points - 1);

    // Matching: shrink the room radius so that the secondary's radius is a whole number of steps,
    // ceil(k), where k is that radius in steps of the unmatched grid. The room never grows. A secondary
    // of radius 0 has nothing to match (k = 0), and a radius so small that the matched step would vanish
    // in float cannot be matched either: in both cases the room radius stays as read.
    if (options.match_grid != 0) {
        const double secondary_radius = static_cast<double>(coil.secondary_radius);
        const double room_radius = static_cast<double>(grid.room_radius);
        const double k = secondary_radius / (room_radius / intervals);
        const double whole_steps = std::ceil(k);
        if (whole_steps > 0.0) {
            const float span = static_cast<float>(k * room_radius);
            const float matched_radius = static_cast<float>(static_cast<double>(span) / whole_steps);
            if (static_cast<float>(static_cast<double>(matched_radius) / intervals) > 0.0f)
                grid.room_radius = matched_radius;
        }
    }

    grid.height_points = to_point_count(std::ceil(intervals * a) + 1.0);

    // The half step for the indices comes from the quotient before its rounding; the divisor is the
    // stored float step.
    const double step_quotient = static_cast<double>(grid.room_radius) / intervals;
    grid.step = static_cast<float>(step_quotient);
    const double half_step = step_quotient / 2.0;

    // No coil row may reach the ceiling row and no coil column the wall.
    const std::int32_t top_row = grid.height_points - 2;
    const std::int32_t last_column = grid.radial_points - 2;
    const auto index = [&](float length, std::int32_t bound) {
        return grid_index(static_cast<double>(length), bound, half_step, grid.step);
    };
    coil.primary_inner_row = index(coil.primary_inner_height, top_row);
    coil.primary_outer_row = index(coil.primary_outer_height, top_row);
    coil.primary_inner_column = index(coil.primary_inner_radius, last_column);
    coil.primary_outer_column = index(coil.primary_outer_radius, last_column);
    coil.secondary_base_row = index(coil.secondary_base_height, top_row);
    coil.secondary_top_row = index(coil.secondary_top_height, top_row);
    coil.secondary_column = index(coil.secondary_radius, last_column);
}

int allocate_voltage(base::Grid& grid) {
    const std::size_t rows = static_cast<std::size_t>(grid.height_points);
    const std::size_t points = static_cast<std::size_t>(grid.radial_points) * rows;
    const bool obtained =
        obtain_or_report(grid.voltage, points, "Memory for voltage array could not be allocated") &&
        obtain_or_report(grid.voltage_rows, rows, "Memory for voltage array location storage could not be allocated");
    return obtained ? base::status::ok : base::status::no_storage;
}

// Blocks already obtained stay in the Grid on failure; the Grid gives them back at the end of the run.
std::size_t grid_storage_bytes(std::int32_t columns, std::int32_t rows) {
    const std::size_t points = static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows);
    const std::size_t per_point = sizeof(float) + sizeof(std::int32_t) + sizeof(base::Range);
    const std::size_t per_row = sizeof(float*) + sizeof(std::int32_t*) + sizeof(base::Range*) + sizeof(std::int32_t);
    return points * per_point + static_cast<std::size_t>(rows) * per_row;
}

int allocate_grid(base::Grid& grid) {
    if (allocate_voltage(grid) != base::status::ok) {
        base::report_error("Memory for voltage array or its row pointers could not be allocated");
        return base::status::no_storage;
    }
    const std::size_t rows = static_cast<std::size_t>(grid.height_points);
    const std::size_t points = static_cast<std::size_t>(grid.radial_points) * rows;
    const bool obtained =
        obtain_or_report(grid.guard, points, "memory for guard storage could not be allocated") &&
        obtain_or_report(grid.guard_rows, rows, "memory for guard-row storage could not be allocated") &&
        obtain_or_report(grid.range_counts, rows, "memory for horizontal range count storage could not be allocated") &&
        obtain_or_report(grid.range_rows, rows, "memory for horizontal range row storage could not be allocated");
    return obtained ? base::status::ok : base::status::no_storage;
}

void fill_row_tables(base::Grid& grid) {
    const std::size_t row_length = static_cast<std::size_t>(grid.radial_points);
    const std::size_t rows = static_cast<std::size_t>(grid.height_points);
    for (std::size_t r = 0; r < rows; ++r) {
        const std::size_t row_start = r * row_length;
        grid.voltage_rows[r] = grid.voltage.get() + row_start;
        grid.guard_rows[r] = grid.guard.get() + row_start;
    }
}

}  // namespace geometry
