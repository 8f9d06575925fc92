// A dielectric in the grid's equations: a relative permittivity per grid cell, the finite-volume couplings of
// every point from the cells beside its faces, and the coil former (a tube just inside the winding) as such
// cells. The relaxation never sees any of it; without a dielectric the exact solve, the energy balance and the
// modes keep the per-column couplings of discrete_operator.h, bit for bit.
#pragma once

#include <cstdint>
#include <vector>

#include "base/records.h"

namespace numerics {

// Cell (r, c) is the square between the points (r, c) and (r + 1, c + 1): (m - 1) x (n - 1) cells, index
// r (n - 1) + c, each holding the relative permittivity of its volume (its rings' mean).
using CellPermittivity = std::vector<double>;

// The couplings of every point (index r n + c) with the cells' permittivity in them. A face of a point's
// ring is split between the two cells it crosses, each part weighted by the area it holds:
//   east (to the point on the right), the radial face at column j + 1/2: (j + 1/2) (eps_below + eps_above) / 2
//   north (to the point above), the axial face from j - 1/2 to j + 1/2: eps_left (j - 1/4)/2 + eps_right (j + 1/4)/2
//   on the axis the axial face runs from 0 to 1/2 alone: eps_right / 8
// so that a permittivity of 1 everywhere gives the per-column couplings exactly. A cell outside the grid
// counts as vacuum. The diagonal is the sum of a point's four couplings, on the axis times the relaxation's
// 1 / (8 w) over 3/4 (the vacuum axis row's own ratio).
struct FaceCouplings {
    std::int32_t radial_points = 0;
    std::int32_t height_points = 0;
    std::vector<double> east;   // 0 in the last column
    std::vector<double> north;  // 0 in the last row
    std::vector<double> diagonal;
};

// Empty (no points) when the cells do not match the grid's shape.
FaceCouplings face_couplings(const base::Grid& grid, const CellPermittivity& cells);

// The coil former: a tube of `wall_m` wall just inside the winding (from its radius, the winding's column
// times the step, inwards), along the winding's rows, of relative permittivity `relative_permittivity`.
struct Former {
    double wall_m = 0.0;
    double relative_permittivity = 1.0;
};

// The cells of a grid holding a former: each cell the mean of 1 and the former's permittivity, weighted by
// the share of its volume (rings: r dr dz) the tube holds, so a wall thinner than a step still counts.
CellPermittivity former_permittivity(const base::Grid& grid, const base::CoilGeometry& coil, const Former& former);

// (K V)_p at (r, c) with the dielectric's couplings: the free charge of the point over 2 pi eps0 s, as
// operator_charge gives it in vacuum. `field` spans the whole grid.
double dielectric_charge(const FaceCouplings& faces, const std::vector<double>& field, std::int32_t r, std::int32_t c);

}  // namespace numerics
