// The grid of a design (see the header). Every conductor is marked at the grid points that lie on or inside
// it, with each length turned into the nearest grid line, so that every size of the ladder rounds the same
// shapes the same way; the ladder's fit to zero step then takes out what the rounding leaves.
#include "design/design_grid.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>

#include "base/status.h"
#include "numerics/exact_solve.h"

namespace design {
namespace {

constexpr double quarter_turn = 1.5707963267948966;

// The feature sizes the ladder is chosen by, named for the summary.
void consider(Feature& smallest, double size_m, const std::string& name) {
    if (!(size_m > 0.0)) return;
    if (smallest.size_m == 0.0 || size_m < smallest.size_m) smallest = {size_m, name};
}

// Marks the design's conductors on one grid. Every write goes through hold(), which keeps to the grid.
class Marker {
public:
    Marker(DesignGrid& built) : built_(built), n_(built.grid.radial_points), m_(built.grid.height_points) {
        step_ = static_cast<double>(built.grid.step);
    }

    // The nearest grid line to a length: round(x / s), a half going up, within [low, high].
    std::int32_t line(double x, std::int32_t low, std::int32_t high) const {
        const double lines = std::floor(x / step_ + 0.5);
        if (!(lines > static_cast<double>(low))) return low;  // also a NaN
        if (lines >= static_cast<double>(high)) return high;
        return static_cast<std::int32_t>(lines);
    }
    // Interior rows and columns: the room's own lines are never taken by another conductor.
    std::int32_t row(double z) const { return line(z, 1, m_ - 2); }
    std::int32_t column(double rho) const { return line(rho, 0, n_ - 2); }
    double height_of(std::int32_t r) const { return static_cast<double>(r) * step_; }
    double radius_of(std::int32_t c) const { return static_cast<double>(c) * step_; }

    void hold(std::int32_t r, std::int32_t c, float potential, Conductor conductor) {
        if (r < 0 || r >= m_ || c < 0 || c >= n_) return;
        const std::size_t point =
            static_cast<std::size_t>(r) * static_cast<std::size_t>(n_) + static_cast<std::size_t>(c);
        built_.grid.guard[point] = 1;
        built_.grid.voltage[point] = potential;
        built_.conductor[point] = conductor;
    }

    void room() {
        for (std::int32_t c = 0; c < n_; ++c) {
            hold(0, c, 0.0f, Conductor::room);
            hold(m_ - 1, c, 0.0f, Conductor::room);
        }
        for (std::int32_t r = 0; r < m_; ++r) hold(r, n_ - 1, 0.0f, Conductor::room);
    }

    // The primary as the surface its turns sweep: an annulus (flat), a cylinder (helix) or a cone, drawn row by
    // row and column by column so that it stays connected whatever its slope.
    void primary(const Primary& primary) {
        if (primary.shape == PrimaryShape::none) return;
        const double ri = 0.5 * primary.inner_diameter.si;
        const double ro = 0.5 * primary.outer_diameter.si;
        const double hi = primary.height.si;
        const double ho = primary.height.si + primary.rise.si;
        if (primary.shape == PrimaryShape::flat) {
            for (std::int32_t c = column(ri); c <= column(ro); ++c) hold(row(hi), c, 0.0f, Conductor::primary);
            return;
        }
        if (primary.shape == PrimaryShape::helix) {
            const std::int32_t c = column(ri);
            for (std::int32_t r = std::min(row(hi), row(ho)); r <= std::max(row(hi), row(ho)); ++r)
                hold(r, c, 0.0f, Conductor::primary);
            return;
        }
        // The cone from (ri, hi) to (ro, ho): rho = ri + (z - hi) (ro - ri) / (ho - hi), and back.
        const std::int32_t low_row = std::min(row(hi), row(ho));
        const std::int32_t high_row = std::max(row(hi), row(ho));
        if (ho != hi) {
            for (std::int32_t r = low_row; r <= high_row; ++r) {
                const double z = std::clamp(height_of(r), std::min(hi, ho), std::max(hi, ho));
                hold(r, column(ri + (z - hi) * (ro - ri) / (ho - hi)), 0.0f, Conductor::primary);
            }
        }
        for (std::int32_t c = column(ri); c <= column(ro); ++c) {
            const double rho = std::clamp(radius_of(c), ri, ro);
            hold(row(hi + (rho - ri) * (ho - hi) / (ro - ri)), c, 0.0f, Conductor::primary);
        }
    }

    // The grounded lead from the floor up the axis to the winding's base.
    void ground_lead(std::int32_t base_row) {
        for (std::int32_t r = 1; r <= base_row; ++r) hold(r, 0, 0.0f, Conductor::ground_lead);
    }

    // The winding: V = sin((r - b) / (t - b) * pi/2) from its base row b to its top row t, as coilfreq holds it.
    void winding(const base::CoilGeometry& coil) {
        const std::int32_t b = coil.secondary_base_row;
        const std::int32_t t = coil.secondary_top_row;
        const double rows_spanned = static_cast<double>(t - b);
        for (std::int32_t r = b; r <= t; ++r) {
            const double phase = static_cast<double>(r - b) * quarter_turn / rows_spanned;
            hold(r, coil.secondary_column, static_cast<float>(std::sin(phase)), Conductor::winding);
        }
    }

    // A top load at 1: every point on or inside the solid, and at least the point nearest its middle, so
    // that a coarse grid never loses it.
    void top_load(const TopLoad& load) {
        const double outer = load.outer_radius_m;
        const std::int32_t low = row(load.bottom_m);
        const std::int32_t high = row(load.top_m);
        const std::int32_t widest = column(outer);
        const double middle = 0.5 * (load.bottom_m + load.top_m);
        // A point on the surface is on the conductor, whatever the 32-bit step's rounding (some parts in 10^8 of
        // a height) does to its square: the surface moved out by some 10^-5 of a step.
        const double touch = 1e-5 * step_ * (outer + step_);
        switch (load.shape) {
            case TopLoadShape::toroid: {
                // (rho - Rc)^2 + (z - zc)^2 <= a^2: the hole, rho < Rc - a, stays free.
                const double a = 0.5 * load.tube_diameter.si;
                const double centre = outer - a;
                for (std::int32_t r = low; r <= high; ++r)
                    for (std::int32_t c = 0; c <= widest; ++c) {
                        const double dr = radius_of(c) - centre;
                        const double dz = height_of(r) - middle;
                        if (dr * dr + dz * dz <= a * a + touch) hold(r, c, 1.0f, Conductor::top_load);
                    }
                hold(row(middle), column(centre), 1.0f, Conductor::top_load);
                break;
            }
            case TopLoadShape::sphere: {
                for (std::int32_t r = low; r <= high; ++r)
                    for (std::int32_t c = 0; c <= widest; ++c) {
                        const double dz = height_of(r) - middle;
                        if (radius_of(c) * radius_of(c) + dz * dz <= outer * outer + touch)
                            hold(r, c, 1.0f, Conductor::top_load);
                    }
                hold(row(middle), 0, 1.0f, Conductor::top_load);
                break;
            }
            case TopLoadShape::disc:
            case TopLoadShape::cylinder:
                // Square edges: the rows and columns nearest its faces, at least one row however thin.
                for (std::int32_t r = low; r <= high; ++r)
                    for (std::int32_t c = 0; c <= widest; ++c) hold(r, c, 1.0f, Conductor::top_load);
                break;
        }
    }

    // The lead that joins the top loads to the winding's top, up the axis to the middle of the highest load.
    void top_lead(std::int32_t top_row, double highest_middle) {
        for (std::int32_t r = top_row; r <= row(highest_middle); ++r) hold(r, 0, 1.0f, Conductor::top_load);
    }

private:
    DesignGrid& built_;
    std::int32_t n_;
    std::int32_t m_;
    double step_ = 0.0;
};

template <class T>
bool obtain(std::unique_ptr<T[]>& block, std::size_t count) {
    block.reset(new (std::nothrow) T[count]);
    return block != nullptr;
}

}  // namespace

Feature smallest_feature(const Description& description) {
    const Secondary& secondary = description.secondary;
    Feature smallest;
    consider(smallest, secondary.winding_radius_m, "the winding's radius");
    double lowest_bottom = -1.0;
    for (const TopLoad& load : description.top_loads) {
        if (load.shape == TopLoadShape::toroid)
            consider(smallest, 0.5 * load.tube_diameter.si, "the toroid's tube radius");
        if (load.shape == TopLoadShape::sphere) consider(smallest, load.outer_radius_m, "the sphere's radius");
        if (lowest_bottom < 0.0 || load.bottom_m < lowest_bottom) lowest_bottom = load.bottom_m;
    }
    if (lowest_bottom >= 0.0) consider(smallest, lowest_bottom - secondary.top_m, "the gap under the top load");
    const Primary& primary = description.primary;
    if (primary.shape != PrimaryShape::none) {
        const double low = std::min(primary.height.si, primary.height.si + primary.rise.si);
        const double high = std::max(primary.height.si, primary.height.si + primary.rise.si);
        if (high >= secondary.base.si && low <= secondary.top_m)
            consider(smallest, 0.5 * primary.inner_diameter.si - secondary.winding_radius_m,
                     "the clearance from the winding to the primary");
    }
    return smallest;
}

GridLayout lay_out(const Description& description, std::int64_t points) {
    const double wall = description.room.wall.si;
    const double ceiling = description.room.ceiling.si;
    GridLayout layout;
    if (!(wall > 0.0) || !(ceiling > 0.0) || points < 16) return layout;
    // columns * rows = points with rows - 1 = (columns - 1) * ceiling / wall, about.
    const double aspect = ceiling / wall;
    const double intervals = std::max(4.0, std::round(std::sqrt(static_cast<double>(points) / aspect)));
    layout.columns = static_cast<std::int32_t>(intervals) + 1;
    layout.step = static_cast<float>(wall / intervals);
    const double rows = std::round(ceiling / static_cast<double>(layout.step));
    layout.rows = static_cast<std::int32_t>(std::max(4.0, rows)) + 1;
    return layout;
}

LadderPlan plan_ladder(const Description& description, std::int64_t finest_points) {
    LadderPlan plan;
    plan.feature = smallest_feature(description);
    const double wall = description.room.wall.si;
    const double ceiling = description.room.ceiling.si;
    std::int64_t finest = finest_points;
    if (finest <= 0) {
        // s = feature / 16 needs (wall / s + 1) (ceiling / s + 1) points.
        const double step = plan.feature.size_m / steps_across_smallest_feature;
        const double needed = step > 0.0 ? (wall / step + 1.0) * (ceiling / step + 1.0) : 0.0;
        finest = default_finest_points;
        if (needed > static_cast<double>(finest)) {
            finest = needed >= static_cast<double>(most_grid_points) ? most_grid_points
                                                                     : static_cast<std::int64_t>(std::ceil(needed));
        }
        plan.limited = needed > static_cast<double>(most_grid_points);
    }
    for (std::int32_t k = 0; k < ladder_sizes; ++k) {
        const double exponent = static_cast<double>(k - (ladder_sizes - 1)) / static_cast<double>(ladder_sizes - 1);
        const double wanted = std::round(static_cast<double>(finest) * std::pow(ladder_point_span, exponent));
        std::int64_t request = static_cast<std::int64_t>(wanted);
        GridLayout layout = lay_out(description, request);
        // The layout rounds the columns, so the finest may come out a little above the limit: step the request
        // back (not the layout's points, which lay_out may round straight back to the same layout).
        while (layout.points() > most_grid_points && layout.columns > 5) {
            request = static_cast<std::int64_t>(static_cast<double>(request) * 0.999);
            layout = lay_out(description, request);
        }
        const bool repeated = std::any_of(plan.sizes.begin(), plan.sizes.end(), [&](const GridLayout& other) {
            return other.columns == layout.columns && other.rows == layout.rows;
        });
        if (layout.columns > 0 && !repeated) plan.sizes.push_back(layout);
    }
    if (!plan.sizes.empty())
        plan.finest_steps_across = plan.feature.size_m / static_cast<double>(plan.sizes.back().step);
    return plan;
}

std::size_t grid_bytes(const GridLayout& layout, bool with_former) {
    const std::size_t points = static_cast<std::size_t>(layout.points());
    const std::size_t rows = static_cast<std::size_t>(layout.rows);
    // the former's couplings, three doubles a point, and its cells, one, while they are made
    const std::size_t former = with_former ? points * 4 * sizeof(double) : 0;
    return numerics::exact_solve_bytes(layout.columns, layout.rows) + points * (4 + 4 + 1) + rows * (8 + 8) + former;
}

numerics::Former model_former(const Description& description) {
    const Former& former = description.secondary.former;
    if (!former.wall.given || !(former.wall.si > 0.0) || !(former.permittivity.si > 1.0)) return {};
    return {former.wall.si, former.permittivity.si};
}

numerics::FaceCouplings former_couplings(const Description& description, const DesignGrid& built) {
    const numerics::Former former = model_former(description);
    if (!(former.wall_m > 0.0)) return {};
    return numerics::face_couplings(built.grid, numerics::former_permittivity(built.grid, built.coil, former));
}

int build_grid(const Description& description, const GridLayout& layout, bool with_top_loads, DesignGrid& built) {
    base::Grid& grid = built.grid;
    const std::int32_t n = layout.columns;
    const std::int32_t m = layout.rows;
    if (n < 5 || m < 5) return base::status::bad_input;
    grid.radial_points = n;
    grid.height_points = m;
    grid.step = layout.step;
    grid.room_radius = layout.step * static_cast<float>(n - 1);
    grid.ceiling_height = layout.step * static_cast<float>(m - 1);
    const std::size_t points = static_cast<std::size_t>(n) * static_cast<std::size_t>(m);
    const std::size_t rows = static_cast<std::size_t>(m);
    if (!obtain(grid.voltage, points) || !obtain(grid.guard, points) || !obtain(grid.voltage_rows, rows) ||
        !obtain(grid.guard_rows, rows))
        return base::status::no_storage;
    try {
        built.conductor.assign(points, Conductor::none);
    } catch (const std::bad_alloc&) {
        return base::status::no_storage;
    }
    for (std::size_t r = 0; r < rows; ++r) {
        grid.voltage_rows[r] = grid.voltage.get() + r * static_cast<std::size_t>(n);
        grid.guard_rows[r] = grid.guard.get() + r * static_cast<std::size_t>(n);
    }
    std::fill(grid.voltage.get(), grid.voltage.get() + points, 0.0f);
    std::fill(grid.guard.get(), grid.guard.get() + points, 0);

    Marker marker(built);
    const Secondary& secondary = description.secondary;
    base::CoilGeometry& coil = built.coil;
    coil = {};
    coil.secondary_radius = static_cast<float>(secondary.winding_radius_m);
    coil.secondary_base_height = static_cast<float>(secondary.base.si);
    coil.secondary_top_height = static_cast<float>(secondary.top_m);
    coil.secondary_inductance = static_cast<float>(secondary.inductance.si);
    // The winding keeps at least one column off the axis and one row of length, however coarse the grid.
    coil.secondary_column = std::max(1, marker.column(secondary.winding_radius_m));
    coil.secondary_base_row = std::min(marker.row(secondary.base.si), m - 3);
    coil.secondary_top_row = std::max(marker.row(secondary.top_m), coil.secondary_base_row + 1);

    // Later marks take a shared point: the winding over the primary and leads, the top loads over all.
    marker.room();
    marker.primary(description.primary);
    if (description.room.ground_lead) marker.ground_lead(coil.secondary_base_row);
    marker.winding(coil);
    if (with_top_loads && !description.top_loads.empty()) {
        double highest_middle = 0.0;
        for (const TopLoad& load : description.top_loads) {
            marker.top_load(load);
            highest_middle = std::max(highest_middle, 0.5 * (load.bottom_m + load.top_m));
        }
        marker.top_lead(coil.secondary_top_row, highest_middle);
        coil.terminal_base_height = static_cast<float>(description.top_loads.front().bottom_m);
    }
    return base::status::ok;
}

}  // namespace design
