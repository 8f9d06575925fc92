// Fuzz target for the terminal shape language: arbitrary command streams draw on a small fixed room whose
// grid is laid out, obtained and marked as a run would. Each grid block is exactly as large as the grid,
// so a stroke that strays outside it shows under the address sanitizer; the checks below hold the
// language to its promises: it only ever holds points at the terminal's potential, never clears one,
// never touches the wall, and leaves a guard the free-run index can list.
//
// Input layout: byte 0 chooses the setup (the terminal's base height, the winding's top, whether the grid
// is matched to a wide secondary, which puts the grid's last row far below the ceiling the range tests
// allow, and whether the commands come from the keyboard); the rest is the command stream.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "base/records.h"
#include "base/status.h"
#include "fuzz_support.h"
#include "geometry/electrodes.h"
#include "geometry/free_runs.h"
#include "geometry/grid_layout.h"
#include "geometry/terminal_shape.h"

namespace {

// Terminal base heights: inside the room, on the floor and the ceiling, outside the room either way, and
// beyond any room at all (the profile reads this height without bounds).
constexpr float base_heights[8] = {1.0f, 0.0f, 2.0f, -0.5f, 2.5f, 1e30f, -1e30f, 0.95f};
constexpr float top_heights[4] = {0.9f, 1.95f, 0.2f, 3.0f};

// Free points start at a potential that no stroke writes, so every point the terminal sets shows.
constexpr float untouched = 0.25f;

struct Setup {
    base::Grid grid;
    base::CoilGeometry coil;
};

// The room is 1 m to the wall and 2 m high with 300 points (13 by 25, a step of 1/12 m unmatched). The
// matched grid fits a 0.13 m secondary in two steps, which shrinks the room radius to 0.065 m and puts
// the grid's last row near 0.13 m.
void lay_out(Setup& setup, std::uint8_t choice) {
    base::Grid& grid = setup.grid;
    base::CoilGeometry& coil = setup.coil;
    grid.room_radius = 1.0f;
    grid.ceiling_height = 2.0f;
    coil.primary_inner_height = 0.1f;
    coil.primary_outer_height = 0.3f;
    coil.primary_inner_radius = 0.15f;
    coil.primary_outer_radius = 0.4f;
    coil.secondary_base_height = 0.2f;
    coil.secondary_top_height = top_heights[(choice >> 4) & 0x03];
    coil.secondary_radius = (choice & 0x08) != 0 ? 0.13f : 0.05f;
    coil.terminal_base_height = base_heights[choice & 0x07];
    base::RunOptions options;
    options.grid_points = 300;
    options.match_grid = (choice & 0x08) != 0 ? 1 : 0;
    options.ground_lead = 1;
    geometry::layout_grid(grid, coil, options);
    FUZZ_CHECK(geometry::allocate_grid(grid) == base::status::ok);
    geometry::fill_row_tables(grid);
    const std::size_t points =
        static_cast<std::size_t>(grid.radial_points) * static_cast<std::size_t>(grid.height_points);
    for (std::size_t i = 0; i < points; ++i) {
        grid.voltage[i] = untouched;
        grid.guard[i] = 0;
    }
    geometry::mark_electrodes(grid, coil, options);
}

// Every point the terminal changed is now held at 1; the wall column is as the marking left it.
void check_strokes(const base::Grid& grid, const std::vector<float>& voltage_before,
                   const std::vector<std::int32_t>& guard_before) {
    const std::int32_t n = grid.radial_points;
    for (std::size_t i = 0; i < voltage_before.size(); ++i) {
        const float voltage = grid.voltage[i];
        const std::int32_t guard = grid.guard[i];
        FUZZ_CHECK(guard == 0 || guard == 1);
        if (voltage != voltage_before[i] || guard != guard_before[i]) {
            FUZZ_CHECK(guard == 1 && voltage == 1.0f);
            FUZZ_CHECK(static_cast<std::int32_t>(i % static_cast<std::size_t>(n)) != n - 1);
        }
    }
}

// The runs of each row lie between the axis and the wall, in ascending order, over free points only.
void check_free_runs(const base::Grid& grid) {
    const std::size_t rows = static_cast<std::size_t>(grid.height_points);
    for (std::size_t r = 0; r < rows; ++r) {
        std::int32_t previous_high = 0;
        for (std::int32_t k = 0; k < grid.range_counts[r]; ++k) {
            const base::Range range = grid.range_rows[r][k];
            FUZZ_CHECK(range.low > previous_high && range.low <= range.high && range.high <= grid.radial_points - 2);
            const std::int32_t* guard_row = grid.guard_rows[r];
            for (std::int32_t c = range.low; c <= range.high; ++c) FUZZ_CHECK(guard_row[c] == 0);
            previous_high = range.high;
        }
    }
}

}  // namespace

int fuzz_one(const std::uint8_t* data, std::size_t size) {
    static fuzz::ScratchDirectory scratch;
    static const bool silenced = (fuzz::silence_standard_output(), true);
    (void)silenced;

    const std::uint8_t choice = size > 0 ? data[0] : 0;
    if (size > 0) {
        ++data;
        --size;
    }
    Setup setup;
    lay_out(setup, choice);
    const base::Grid& grid = setup.grid;
    const std::size_t points =
        static_cast<std::size_t>(grid.radial_points) * static_cast<std::size_t>(grid.height_points);
    const std::vector<float> voltage_before(grid.voltage.get(), grid.voltage.get() + points);
    const std::vector<std::int32_t> guard_before(grid.guard.get(), grid.guard.get() + points);

    fuzz::MemoryStream memory(data, size);
    const bool keyboard = (choice & 0x40) != 0;
    if (keyboard) fuzz::type_on_keyboard(scratch, data, size);
    const int result = geometry::read_terminal(keyboard ? stdin : memory.get(), setup.grid, setup.coil);
    FUZZ_CHECK(result == base::status::ok || result == base::status::bad_input);

    check_strokes(grid, voltage_before, guard_before);
    FUZZ_CHECK(geometry::build_free_runs(setup.grid) == base::status::ok);
    check_free_runs(grid);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) { return fuzz_one(data, size); }
