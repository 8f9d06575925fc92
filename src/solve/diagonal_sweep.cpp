// The diagonal-major working copy: its layout, its free runs listed per diagonal, and the copies between
// it and the grid (diagonal_sweep.h).
#include "solve/diagonal_sweep.h"

#include <algorithm>

namespace solve {

// Slots after each diagonal of the working copy, so that a vector of up to eight lanes at the end of a
// run may read past the diagonal's last point without leaving the block (its extra lanes are never
// stored). The lanes of rows i .. i+7 read diagonal t+1 up to row i+8, at most seven past its last point.
constexpr std::int64_t diagonal_padding = 8;

// A working copy of this many bytes or more (about 4 million points) is swept with prefetches a diagonal
// ahead: the caches no longer hold it, so each diagonal comes from memory. Smaller copies stay without
// them, as measured at 10^6 points, where they gained nothing certain (bench/sweep_bench.cpp, BM_Sweep at
// 10^6 and 10^7 points, with and without; docs/speed.md).
constexpr std::int64_t streaming_bytes = std::int64_t{16} << 20;

namespace {

// Walks the free points off the axis diagonal by diagonal, rows ascending, reporting each maximal run of
// consecutive free rows. Row i's Ranges are ascending and its column t - i grows with t, so one cursor per
// row, only ever moved forward, finds every point in the row's list without searching.
template <class RunSink>
bool scan_diagonal_runs(const base::Grid& grid, std::int32_t last_diagonal, RunSink&& sink) {
    const std::int32_t n = grid.radial_points;
    const std::int32_t m = grid.height_points;
    auto cursor = try_obtain<std::int32_t>(static_cast<std::size_t>(m));
    if (!cursor) return false;
    std::fill_n(cursor.get(), m, 0);
    for (std::int32_t t = 1; t <= last_diagonal; ++t) {
        sink.begin_diagonal(t);
        const std::int32_t row_low = std::max(1, t - (n - 2));
        const std::int32_t row_high = std::min(m - 2, t - 1);
        std::int32_t open_first = -1;
        for (std::int32_t i = row_low; i <= row_high; ++i) {
            const std::int32_t j = t - i;
            const base::Range* const ranges = grid.range_rows[i];
            const std::int32_t count = grid.range_counts[i];
            std::int32_t& at = cursor[static_cast<std::size_t>(i)];
            while (at < count && ranges[at].high < j) ++at;
            const bool free = at < count && ranges[at].low <= j;
            if (free && open_first < 0) open_first = i;
            if (!free && open_first >= 0) {
                sink.add(DiagonalRun{open_first, i - 1});
                open_first = -1;
            }
        }
        if (open_first >= 0) sink.add(DiagonalRun{open_first, row_high});
    }
    sink.begin_diagonal(last_diagonal + 1);
    return true;
}

}  // namespace

void load_diagonal_field(DiagonalField& field, const base::Grid& grid) {
    for (std::int32_t i = 0; i < field.height_points; ++i) {
        const float* const row = grid.voltage_rows[i];
        for (std::int32_t j = 0; j < field.radial_points; ++j) field.values[field.origin[i + j] + i] = row[j];
    }
}

std::unique_ptr<DiagonalField> build_diagonal_field(const base::Grid& grid) {
    if (test_seams::refuse_working_copy) return nullptr;
    auto field = std::unique_ptr<DiagonalField>(new (std::nothrow) DiagonalField);
    if (!field) return nullptr;
    const std::int32_t n = grid.radial_points;
    const std::int32_t m = grid.height_points;
    field->radial_points = n;
    field->height_points = m;
    field->last_diagonal = (m - 2) + (n - 2);
    const std::int32_t diagonals = m + n - 1;

    field->origin = try_obtain<std::int64_t>(static_cast<std::size_t>(diagonals));
    field->twice_column = try_obtain<double>(static_cast<std::size_t>(n) + 8);
    field->run_start = try_obtain<std::int64_t>(static_cast<std::size_t>(field->last_diagonal) + 2);
    field->axis_free = try_obtain<unsigned char>(static_cast<std::size_t>(m));
    if (!field->origin || !field->twice_column || !field->run_start || !field->axis_free) return nullptr;

    std::int64_t slots = 0;
    for (std::int32_t t = 0; t < diagonals; ++t) {
        const std::int32_t row_low = std::max(0, t - (n - 1));
        const std::int32_t row_high = std::min(m - 1, t);
        field->origin[t] = slots - row_low;  // never negative: each earlier diagonal has a slot at least
        slots += (row_high - row_low + 1) + diagonal_padding;
    }
    field->values = try_obtain<float>(static_cast<std::size_t>(slots));
    if (!field->values) return nullptr;
    field->streaming =
        test_seams::stream_every_copy || slots * static_cast<std::int64_t>(sizeof(float)) >= streaming_bytes;
    // The padding is only ever read into lanes that are not stored; zero keeps those lanes quiet.
    std::fill_n(field->values.get(), slots, 0.0f);
    for (std::int32_t k = 0; k < n + 8; ++k) field->twice_column[k] = 2.0 * static_cast<double>(n - k);
    for (std::int32_t i = 0; i < m; ++i) field->axis_free[i] = grid.guard_rows[i][0] == 0 ? 1 : 0;

    struct Counter {
        std::int64_t total = 0;
        void begin_diagonal(std::int32_t) {}
        void add(const DiagonalRun&) { ++total; }
    } counter;
    if (!scan_diagonal_runs(grid, field->last_diagonal, counter)) return nullptr;
    field->runs = try_obtain<DiagonalRun>(static_cast<std::size_t>(counter.total) + 1);
    if (!field->runs) return nullptr;
    struct Filler {
        DiagonalField& field;
        std::int64_t next = 0;
        void begin_diagonal(std::int32_t t) { field.run_start[t] = next; }
        void add(const DiagonalRun& run) { field.runs[next++] = run; }
    } filler{*field};
    filler.begin_diagonal(0);
    if (!scan_diagonal_runs(grid, field->last_diagonal, filler)) return nullptr;

    load_diagonal_field(*field, grid);
    return field;
}

void write_diagonal_field(const DiagonalField& field, base::Grid& grid) {
    for (std::int32_t i = 0; i < field.height_points; ++i) {
        float* const row = grid.voltage_rows[i];
        for (std::int32_t j = 0; j < field.radial_points; ++j) row[j] = field.values[field.origin[i + j] + i];
    }
}

}  // namespace solve
