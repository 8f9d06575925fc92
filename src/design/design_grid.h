// The grid of a design: the ladder of grid sizes chosen from the coil's smallest feature, and each size's grid
// marked with the design's conductors as true solids of revolution (a toroid keeps its hole), on the same
// base::Grid records coilfreq builds, so that the numerics' exact solve and energy balance apply unchanged.
// Nothing here solves a field.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/records.h"
#include "design/description.h"
#include "numerics/dielectric.h"

namespace design {

// The grid's limit (the readers' own limit on a coilfreq grid) and the ladder's default shape: eight sizes
// log-spaced over a factor of 16 in points, as coilfreq-converge's default ladder is.
inline constexpr std::int64_t most_grid_points = 10'000'000;
inline constexpr std::int64_t default_finest_points = 4'000'000;
inline constexpr std::int32_t ladder_sizes = 8;
inline constexpr double ladder_point_span = 16.0;  // finest over coarsest, in points
// Steps across the smallest feature on the finest grid: the coarsest then still has four (the step grows by
// sqrt(16) = 4 down the ladder), coilfreq-converge's warning threshold for the winding's radius.
inline constexpr double steps_across_smallest_feature = 16.0;

// What a grid point belongs to. The room is floor, ceiling and wall; the primary and the ground lead are
// grounded; the winding is held at the sine profile; top loads (and the lead that joins them to the winding's
// top up the axis) at 1.
enum class Conductor : std::uint8_t { none, room, primary, ground_lead, winding, top_load };

// One size of the ladder, laid out before any storage: columns 0 .. columns-1 from the axis to the wall,
// rows 0 .. rows-1 from the floor to the ceiling.
struct GridLayout {
    std::int32_t columns = 0;
    std::int32_t rows = 0;
    float step = 0.0f;  // m, as the grid holds it
    std::int64_t points() const { return static_cast<std::int64_t>(columns) * rows; }
};

// The feature the grid is chosen by: its size and what it is, in words for the summary ("the gap under the
// toroid").
struct Feature {
    double size_m = 0.0;
    std::string name;
};

// The coil's smallest feature among the winding's radius, each toroid's tube radius, each sphere's radius, the
// gap from the winding's top to the lowest top load, and the clearance from the winding to a primary beside it.
Feature smallest_feature(const Description& description);

// The ladder: `sizes` grids, coarsest first, from finest / 16 to `finest` points (repeated layouts counted
// once). `finest_points` 0 chooses it: enough points for 16 steps across the smallest feature, at least
// default_finest_points, at most most_grid_points.
struct LadderPlan {
    std::vector<GridLayout> sizes;
    Feature feature;
    double finest_steps_across = 0.0;  // steps across the smallest feature on the finest grid
    bool limited = false;              // the 10 M-point limit kept the feature from its 16 steps
};
LadderPlan plan_ladder(const Description& description, std::int64_t finest_points);

// The layout of about `points` points for the description's room: the step divides the wall's distance
// exactly, and the ceiling lies on the nearest grid row.
GridLayout lay_out(const Description& description, std::int64_t points);

// One size's grid: the numerics' records (voltage and guard with their row tables; the free-run tables are
// not built, the exact solve does not read them), the winding's rows and column in `coil` as
// numerics::balance_energy reads them, and which conductor each point belongs to.
struct DesignGrid {
    base::Grid grid;
    base::CoilGeometry coil;
    std::vector<Conductor> conductor;  // index row * columns + column
};

// Marks the design on a grid of `layout`, with its top loads or without them (the coil's C self). Returns
// base::status::ok, or base::status::no_storage when the grid's storage cannot be had (nothing printed).
int build_grid(const Description& description, const GridLayout& layout, bool with_top_loads, DesignGrid& built);

// The bytes one size needs while it is solved: the grid, its conductor map, and the exact solve; with the
// former (`with_former`), its couplings and cells besides.
std::size_t grid_bytes(const GridLayout& layout, bool with_former = false);

// The former as the numerics take it: its wall and permittivity, or a wall of 0 (none) when the description
// gives no wall or a permittivity of 1 (vacuum: the field without a dielectric, bit for bit).
numerics::Former model_former(const Description& description);

// The couplings of a built grid with the description's former, a tube of its wall just inside the winding's
// column (numerics::former_permittivity); empty (no points) when there is none. Throws std::bad_alloc when
// they cannot be had.
numerics::FaceCouplings former_couplings(const Description& description, const DesignGrid& built);

}  // namespace design
