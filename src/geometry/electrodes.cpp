// Electrode marking: holds the room (floor, ceiling, wall), the primary, the optional ground lead and the
// secondary at their potentials. Free points keep whatever they hold; the free-run index zeroes them.
#include "geometry/electrodes.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace geometry {

namespace {

// The marks are few and made once, so every point goes through a bounds test: a computed index can never
// write outside the grid, whatever the coil dimensions were.
class Marker {
public:
    explicit Marker(base::Grid& grid) : grid_(grid) {}

    // Holds (row, column) at `potential`: guard 1, voltage stored as a float.
    void hold(std::int32_t row, std::int32_t column, float potential) {
        if (row < 0 || row >= grid_.height_points || column < 0 || column >= grid_.radial_points) return;
        const std::size_t point = static_cast<std::size_t>(row) * static_cast<std::size_t>(grid_.radial_points) +
                                  static_cast<std::size_t>(column);
        grid_.guard[point] = 1;
        grid_.voltage[point] = potential;
    }

    void hold_row(std::int32_t row, std::int32_t first_column, std::int32_t last_column, float potential) {
        const std::int32_t from = std::max(first_column, 0);
        const std::int32_t to = std::min(last_column, grid_.radial_points - 1);
        for (std::int32_t c = from; c <= to; ++c) hold(row, c, potential);
    }

    void hold_column(std::int32_t column, std::int32_t first_row, std::int32_t last_row, float potential) {
        const std::int32_t from = std::max(first_row, 0);
        const std::int32_t to = std::min(last_row, grid_.height_points - 1);
        for (std::int32_t r = from; r <= to; ++r) hold(r, column, potential);
    }

private:
    base::Grid& grid_;
};

// A cone's line index: min(upper, trunc(lines)). A result below 0 (the segment extended past its inner
// end by the half-step rounding) is returned as -1, which lies off the grid and so is never written. The
// clamps come before the conversion so that no value can overflow it.
std::int32_t cone_index(double lines, std::int32_t upper) {
    if (lines >= static_cast<double>(upper)) return upper;
    if (!(lines > -1.0)) return -1;
    return static_cast<std::int32_t>(lines);
}

// The conical primary runs straight from (Ri, Hi) to (Ro, Ho). It is drawn once row by row, which keeps a
// steep winding connected, and once column by column, which keeps a flat one connected.
void mark_cone(Marker& marker, const base::Grid& grid, const base::CoilGeometry& coil) {
    const double s = static_cast<double>(grid.step);
    const double half_step = s / 2.0;
    const double hi = static_cast<double>(coil.primary_inner_height);
    const double ho = static_cast<double>(coil.primary_outer_height);
    const double ri = static_cast<double>(coil.primary_inner_radius);
    const double ro = static_cast<double>(coil.primary_outer_radius);

    // c = min(n - 2, trunc(((r*s - Hi) * (Ro - Ri) / (Ho - Hi) + s/2 + Ri) / s))
    // Rows and columns off the grid could only be skipped, so the passes do not visit them.
    for (std::int32_t r = std::max(coil.primary_inner_row, 0);
         r <= std::min(coil.primary_outer_row, grid.height_points - 1); ++r) {
        const double lines = ((static_cast<double>(r) * s - hi) * (ro - ri) / (ho - hi) + half_step + ri) / s;
        marker.hold(r, cone_index(lines, grid.radial_points - 2), 0.0f);
    }
    // r = min(m - 2, trunc(((c*s - Ri) * (Ho - Hi) / (Ro - Ri) + s/2 + Hi) / s))
    for (std::int32_t c = std::max(coil.primary_inner_column, 0);
         c <= std::min(coil.primary_outer_column, grid.radial_points - 1); ++c) {
        const double lines = ((static_cast<double>(c) * s - ri) * (ho - hi) / (ro - ri) + half_step + hi) / s;
        marker.hold(cone_index(lines, grid.height_points - 2), c, 0.0f);
    }
}

}  // namespace

void mark_electrodes(base::Grid& grid, const base::CoilGeometry& coil, const base::RunOptions& options) {
    const std::int32_t n = grid.radial_points;
    const std::int32_t m = grid.height_points;
    const std::size_t points = static_cast<std::size_t>(n) * static_cast<std::size_t>(m);
    std::fill(grid.guard.get(), grid.guard.get() + points, 0);

    // Marks are made in this order and a later one overwrites an earlier one at the same point. All but
    // the secondary are at ground, so among them only the guard matters.
    Marker marker(grid);
    marker.hold_row(0, 0, n - 1, 0.0f);         // floor
    marker.hold_row(m - 1, 0, n - 1, 0.0f);     // ceiling
    marker.hold_column(n - 1, 0, m - 1, 0.0f);  // wall

    // The primary is a flat spiral (one row), a helix (one column) or a cone.
    if (coil.primary_inner_row == coil.primary_outer_row)
        marker.hold_row(coil.primary_inner_row, coil.primary_inner_column, coil.primary_outer_column, 0.0f);
    else if (coil.primary_inner_column == coil.primary_outer_column)
        marker.hold_column(coil.primary_inner_column, coil.primary_inner_row, coil.primary_outer_row, 0.0f);
    else
        mark_cone(marker, grid, coil);

    // A grounded lead up the axis to the bottom of the secondary.
    if (options.ground_lead != 0) marker.hold_column(0, 0, coil.secondary_base_row, 0.0f);

    // The secondary's potential rises from 0 at its base to 1 at its top as a quarter sine:
    // V(r) = sin(((r - b) * pi/2) / (t - b)). A winding of one row is its own top, so it is held at 1,
    // the terminal's potential, unless it lies on the floor row: a winding squashed onto the grounded
    // floor (as in a grid of two rows, which has no interior row at all) stays at ground, so that such a
    // grid gives no capacitance rather than a made-up one.
    constexpr double quarter_turn = 1.5707963267948966;
    const std::int32_t base = coil.secondary_base_row;
    const std::int32_t top = coil.secondary_top_row;
    if (top == base) {
        marker.hold(base, coil.secondary_column, base == 0 ? 0.0f : 1.0f);
    } else {
        const double rows_spanned = static_cast<double>(top - base);
        for (std::int32_t r = std::max(base, 0); r <= std::min(top, m - 1); ++r) {
            const double phase = static_cast<double>(r - base) * quarter_turn / rows_spanned;
            marker.hold(r, coil.secondary_column, static_cast<float>(std::sin(phase)));
        }
    }
}

}  // namespace geometry
