// Hand-built grids for the solver tests: storage, row tables and free runs set up directly, so the solver
// is tested on its own, without the grid layout or the electrode marking.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/records.h"
#include "solve/fast_sweep.h"

namespace solve_test {

// n columns, m rows; voltage and guard are row-major (row 0 first). The free runs of each row 1 .. m-2 are
// the maximal stretches of guard 0 in columns 1 .. n-2, stored in ascending order.
inline base::Grid make_grid(std::int32_t n, std::int32_t m, const std::vector<float>& voltage,
                            const std::vector<std::int32_t>& guard, float step = 0.1f) {
    base::Grid grid;
    grid.radial_points = n;
    grid.height_points = m;
    grid.step = step;
    const std::size_t points = static_cast<std::size_t>(n) * static_cast<std::size_t>(m);
    const std::size_t rows = static_cast<std::size_t>(m);
    grid.voltage = std::make_unique<float[]>(points);
    grid.guard = std::make_unique<std::int32_t[]>(points);
    grid.voltage_rows = std::make_unique<float*[]>(rows);
    grid.guard_rows = std::make_unique<std::int32_t*[]>(rows);
    grid.range_rows = std::make_unique<base::Range*[]>(rows);
    grid.range_counts = std::make_unique<std::int32_t[]>(rows);
    for (std::size_t k = 0; k < points; ++k) {
        grid.voltage[k] = voltage.at(k);
        grid.guard[k] = guard.empty() ? 1 : guard.at(k);
    }

    std::vector<base::Range> runs;
    for (std::int32_t r = 0; r < m; ++r) {
        const std::size_t row_start = static_cast<std::size_t>(r) * static_cast<std::size_t>(n);
        grid.voltage_rows[static_cast<std::size_t>(r)] = &grid.voltage[row_start];
        grid.guard_rows[static_cast<std::size_t>(r)] = &grid.guard[row_start];
        std::int32_t count = 0;
        const bool interior = r >= 1 && r <= m - 2;  // floor and ceiling rows have no runs
        for (std::int32_t c = 1; interior && c <= n - 2; ++c) {
            if (grid.guard_rows[static_cast<std::size_t>(r)][c] != 0) continue;
            if (c == 1 || grid.guard_rows[static_cast<std::size_t>(r)][c - 1] != 0) {
                runs.push_back({c, c});
                ++count;
            } else {
                runs.back().high = c;
            }
        }
        grid.range_counts[static_cast<std::size_t>(r)] = count;
    }
    grid.range_store = std::make_unique<base::Range[]>(runs.size());
    for (std::size_t k = 0; k < runs.size(); ++k) grid.range_store[k] = runs[k];
    base::Range* row_runs = grid.range_store.get();
    for (std::size_t r = 0; r < rows; ++r) {
        grid.range_rows[r] = row_runs;
        row_runs += grid.range_counts[r];
    }
    return grid;
}

inline std::vector<float> voltages_of(const base::Grid& grid) {
    const std::size_t points =
        static_cast<std::size_t>(grid.radial_points) * static_cast<std::size_t>(grid.height_points);
    return std::vector<float>(grid.voltage.get(), grid.voltage.get() + points);
}

// Every fast path this processor runs, and `automatic`.
inline std::vector<solve::SweepPath> fast_paths_to_test() {
    std::vector<solve::SweepPath> paths = {solve::SweepPath::automatic, solve::SweepPath::skewed_rows,
                                           solve::SweepPath::diagonal_portable};
    if (solve::avx2_available()) paths.push_back(solve::SweepPath::diagonal_avx2);
    if (solve::avx512_available()) paths.push_back(solve::SweepPath::diagonal_avx512);
    return paths;
}

}  // namespace solve_test
