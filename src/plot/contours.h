// Equipotential lines by marching squares: one strip of cells between two neighbouring rows of grid
// nodes at a time, so a whole field is traced while only two of its rows are held.
#pragma once

#include <cstddef>
#include <string>

namespace plot {

// One strip: the potentials of the upper and the lower row of nodes (axis first) and where the nodes
// sit in the picture. The x positions need not be evenly spaced.
struct Strip {
    const double* upper = nullptr;
    const double* lower = nullptr;
    const double* x = nullptr;
    std::size_t nodes = 0;
    double y_upper = 0.0;
    double y_lower = 0.0;
};

// Appends to `path` the SVG path data ("M x y L x y ...") of the line where the potential equals
// `level`, linearly interpolated along each cell edge. A node at or above the level counts as above it;
// a cell whose corners alternate (a saddle) is settled by the mean of its four corners. Pieces that meet
// on the edge between two cells of the strip are joined into one polyline. Coordinates have two
// decimals.
void trace_strip(const Strip& strip, double level, std::string& path);

}  // namespace plot
