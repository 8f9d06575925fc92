// The picture of a design: the field of one solved grid (the ladder's finest) as an SVG, drawn with
// coilfreq-plot's code: the equipotentials at every tenth of the top's potential over the conductors as the grid
// holds them (true shapes), ticks in the description's unit, the frequency to tune to and C total in the
// title, sized for a window of 1200 by 900. Text in, text out: no file, no standard stream, no thread.
#pragma once

#include <string>
#include <vector>

#include "design/description.h"
#include "design/design_grid.h"

namespace design {

// What the title says, SI with the ladder's error bars.
struct PictureFigures {
    double tune_frequency_Hz = 0.0;
    double tune_frequency_error_Hz = 0.0;
    double capacitance_total_F = 0.0;
    double capacitance_total_error_F = 0.0;
};

// The SVG document of `field` (one potential per point, row by row from the floor, as the exact solve gives
// it) on `grid`, around its conductors. Empty when the field does not fit the grid.
std::string picture_svg(const Description& description, const DesignGrid& grid, const std::vector<double>& field,
                        const PictureFigures& figures);

// Writes `svg` to `file` whole or not at all; false with `problem` when it cannot be written.
bool write_picture(const std::string& svg, const std::string& file, std::string& problem);

}  // namespace design
