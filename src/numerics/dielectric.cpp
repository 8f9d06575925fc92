// A dielectric in the grid's equations (see the header): the couplings from the cells' permittivity, and the
// coil former's cells from the share of each cell's volume the tube holds.
#include "numerics/dielectric.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "numerics/discrete_operator.h"

namespace numerics {
namespace {

// Turns a map of cell permittivities into finite-volume couplings and applies them to a field. The
// coil geometry becomes cells in former_permittivity, face_couplings weights those cells into
// east, north and diagonal arrays, and dielectric_charge reads east and north to get one point's
// flux. West and south couplings are not stored: they are the east of point p - 1 and the north of
// point p - n, which keeps the operator symmetric. Cells run n - 1 to a row and points n to a row,
// so the two indices must not be mixed.
std::size_t to_size(std::int64_t value) { return static_cast<std::size_t>(value); }

}  // namespace

FaceCouplings face_couplings(const base::Grid& grid, const CellPermittivity& cells) {
    FaceCouplings faces;
    const std::int32_t n = grid.radial_points;
    const std::int32_t m = grid.height_points;
    // A wrong shape returns with both counts still 0, which balance_energy rejects when it
    // compares them with the grid's.
    if (n < 2 || m < 2 || cells.size() != to_size(static_cast<std::int64_t>(n - 1) * (m - 1))) return faces;
    faces.radial_points = n;
    faces.height_points = m;
    const std::size_t points = to_size(static_cast<std::int64_t>(n) * m);
    faces.east.assign(points, 0.0);
    faces.north.assign(points, 0.0);
    faces.diagonal.assign(points, 0.0);
    auto cell = [&cells, n, m](std::int32_t r, std::int32_t c) {
        // Reached from the edges: the bottom row asks for row -1, the top row for row m - 1, the
        // last column for column n - 1.
        if (r < 0 || r > m - 2 || c < 0 || c > n - 2) return 1.0;
        return cells[to_size(static_cast<std::int64_t>(r) * (n - 1) + c)];
    };
    for (std::int32_t r = 0; r < m; ++r) {
        for (std::int32_t c = 0; c < n; ++c) {
            const std::size_t p = to_size(static_cast<std::int64_t>(r) * n + c);
            const double j = static_cast<double>(c);
            // At column 2 with permittivity 1 below and 3 above: 2.5 * 4 / 2 = 5, against 2.5 in
            // vacuum.
            if (c < n - 1) faces.east[p] = (j + 0.5) * (cell(r - 1, c) + cell(r, c)) / 2.0;
            // The axis needs its own case: at j = 0 the general formula would weight a cell left
            // of the axis by -1/8 and cancel the vacuum coupling to 0.
            if (r < m - 1)
                faces.north[p] =
                    c == 0 ? cell(r, 0) / 8.0 : cell(r, c - 1) * (j - 0.25) / 2.0 + cell(r, c) * (j + 0.25) / 2.0;
        }
    }
    // the axis row's diagonal over the sum of its vacuum couplings (1/2 + 1/8 + 1/8)
    const double axis_ratio = column_couplings(0).diagonal / 0.75;
    for (std::int32_t r = 0; r < m; ++r) {
        for (std::int32_t c = 0; c < n; ++c) {
            const std::size_t p = to_size(static_cast<std::int64_t>(r) * n + c);
            double sum = faces.east[p] + faces.north[p];
            if (c > 0) sum += faces.east[p - 1];
            if (r > 0) sum += faces.north[p - to_size(n)];
            // In vacuum an interior axis point sums to 0.75, so the ratio gives back exactly the
            // diagonal that column_couplings(0) holds, up to rounding.
            faces.diagonal[p] = c == 0 ? sum * axis_ratio : sum;
        }
    }
    return faces;
}

CellPermittivity former_permittivity(const base::Grid& grid, const base::CoilGeometry& coil, const Former& former) {
    const std::int32_t n = grid.radial_points;
    const std::int32_t m = grid.height_points;
    if (n < 2 || m < 2) return {};
    CellPermittivity cells(to_size(static_cast<std::int64_t>(n - 1) * (m - 1)), 1.0);
    const double step = static_cast<double>(grid.step);
    const double outer = static_cast<double>(coil.secondary_column) * step;
    // A wall thicker than the winding's radius is cut off at the axis and fills the tube solid.
    const double inner = std::max(0.0, outer - former.wall_m);
    const double bottom = static_cast<double>(coil.secondary_base_row) * step;
    const double top = static_cast<double>(coil.secondary_top_row) * step;
    // The negated tests also catch NaN. The result is all vacuum but full size, so face_couplings
    // still accepts it.
    if (!(former.wall_m > 0.0) || !(outer > inner) || !(top > bottom) || !(step > 0.0)) return cells;
    const double excess = former.relative_permittivity - 1.0;
    for (std::int32_t c = 0; c < n - 1; ++c) {
        // the share of the cell's rings the tube holds: int r dr over the overlap / int r dr over the cell
        const double low = static_cast<double>(c) * step, high = static_cast<double>(c + 1) * step;
        const double from = std::max(low, inner), to = std::min(high, outer);
        if (!(to > from)) continue;
        // For a cell from 4 to 5 steps and a tube from 4.5 to 5: (25 - 20.25) / (25 - 16) = 0.53,
        // more than half because outer rings hold more volume.
        const double radial_share = (to * to - from * from) / (high * high - low * low);
        for (std::int32_t r = 0; r < m - 1; ++r) {
            const double below = static_cast<double>(r) * step, above = static_cast<double>(r + 1) * step;
            // The tube's ends lie on grid rows, so the overlap is a whole step for cell rows from
            // the base row to the top row - 1, and zero or negative elsewhere.
            const double axial = std::min(above, top) - std::max(below, bottom);
            if (!(axial > 0.0)) continue;
            cells[to_size(static_cast<std::int64_t>(r) * (n - 1) + c)] += excess * radial_share * axial / step;
        }
    }
    return cells;
}

// Works on differences from the neighbours and leaves the diagonal unused, so a constant field
// gives exactly 0. The caller must pass a point inside the grid and a field of n * m values, as
// neither is checked.
double dielectric_charge(const FaceCouplings& faces, const std::vector<double>& field, std::int32_t r, std::int32_t c) {
    const std::int32_t n = faces.radial_points;
    const std::int32_t m = faces.height_points;
    const std::size_t p = to_size(static_cast<std::int64_t>(r) * n + c);
    const std::size_t stride = to_size(n);
    const double v = field[p];
    double flux = 0.0;
    if (c > 0) flux += faces.east[p - 1] * (v - field[p - 1]);
    if (c < n - 1) flux += faces.east[p] * (v - field[p + 1]);
    if (r > 0) flux += faces.north[p - stride] * (v - field[p - stride]);
    if (r < m - 1) flux += faces.north[p] * (v - field[p + stride]);
    return flux;
}

}  // namespace numerics
