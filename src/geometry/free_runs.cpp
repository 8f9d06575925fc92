// Free-run index: lists each row's free points as maximal runs of columns, so that the relaxation sweeps
// them without testing the guard at every point, and gives every free point the starting potential 0.
// It prints nothing; the caller reports a store that cannot be obtained.
#include "geometry/free_runs.h"

#include <cstddef>

#include "base/status.h"
#include "geometry/block_storage.h"

namespace geometry {

namespace {

// Walks one guard row from the column next to the wall toward the axis and hands each run of free columns
// to `found`, wall side first. The wall column is always held and is never looked at; the axis is never
// part of a run (the solver treats it apart, as its rule for other points divides by the column number),
// so a run that reaches column 1 starts there whether or not the axis point is free.
template <class Found>
void scan_row(const std::int32_t* guard_row, std::int32_t radial_points, Found&& found) {
    std::int32_t c = radial_points - 2;
    for (;;) {
        while (c >= 1 && guard_row[c] != 0) --c;
        if (c < 1) return;
        const std::int32_t high = c;
        while (c >= 1 && guard_row[c] == 0) --c;
        found(base::Range{c + 1, high});
    }
}

}  // namespace

int build_free_runs(base::Grid& grid) {
    return build_free_runs(
        grid, [](std::int32_t rows, const std::function<void(std::int32_t, std::int32_t)>& band) { band(0, rows); });
}

int build_free_runs(base::Grid& grid, const RowBands& bands) {
    const std::int32_t n = grid.radial_points;
    const std::int32_t rows = grid.height_points;

    // Count first, so that every Range of the run fits one block obtained once.
    bands(rows, [&grid, n](std::int32_t first, std::int32_t last) {
        for (std::int32_t r = first; r < last; ++r) {
            std::int32_t count = 0;
            scan_row(grid.guard_rows[r], n, [&count](base::Range) { ++count; });
            grid.range_counts[r] = count;
        }
    });
    std::size_t total = 0;
    for (std::int32_t r = 0; r < rows; ++r) total += static_cast<std::size_t>(grid.range_counts[r]);

    // A grid without free runs (two columns, say) gets a valid block of no Ranges.
    grid.range_store = obtain_block<base::Range>(total);
    if (!grid.range_store) return base::status::no_storage;

    base::Range* row_start = grid.range_store.get();
    for (std::int32_t r = 0; r < rows; ++r) {
        grid.range_rows[r] = row_start;
        row_start += grid.range_counts[r];
    }

    bands(rows, [&grid, n](std::int32_t first, std::int32_t last) {
        for (std::int32_t r = first; r < last; ++r) {
            // The scan finds a row's runs wall side first; filling the row's slots from the back leaves the
            // list in ascending column order. The guard is unchanged since the count, so the slots match.
            base::Range* slot = grid.range_rows[r] + grid.range_counts[r];
            scan_row(grid.guard_rows[r], n, [&slot](base::Range free_run) { *--slot = free_run; });
            // Starting potential: 0 at every free point, the axis included; held points keep theirs.
            const std::int32_t* guard_row = grid.guard_rows[r];
            float* voltage_row = grid.voltage_rows[r];
            for (std::int32_t c = 0; c < n; ++c)
                if (guard_row[c] == 0) voltage_row[c] = 0.0f;
        }
    });
    return base::status::ok;
}

}  // namespace geometry
