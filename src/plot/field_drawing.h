// The field drawn from its rows, wherever they come from: the equipotential lines at every tenth of the
// terminal's potential, then the held points painted block by block, between the picture's start and end.
// coilfreq-plot hands it the rows of an output file as it reads them; coilfreq-design the rows of a field it
// holds. Two passes from the ceiling row down, each asking for every row once.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "plot/picture.h"

namespace plot {

// Equipotential lines are drawn at these tenths of the terminal's potential.
inline constexpr int first_tenth = 1;
inline constexpr int last_tenth = 9;

// Hands take(column, value) every point of grid row `row`, axis to wall; returns base::status::ok, or another
// status (after its own lines) when the row cannot be had, which ends the drawing.
using VoltageRow = std::function<int(std::int32_t row, const std::function<void(std::int32_t, double)>& take)>;
using HeldRow = std::function<int(std::int32_t row, const std::function<void(std::int32_t, bool)>& take)>;

// The field's rows: `columns` by `rows` points (the whole room, of which the layout may show a window), the
// potentials in units of `full_scale` (the terminal's), and which points are held.
struct FieldRows {
    std::int32_t columns = 0;
    std::int32_t rows = 0;
    double full_scale = 1.0;
    VoltageRow voltages;
    HeldRow held;
};

// First pass: the lines, one path per level and strip, into `picture`; each point of a level's paths is a
// place where its label may go (label_places[k - first_tenth]).
int trace_equipotentials(const FieldRows& field, const PictureLayout& layout, std::FILE* picture,
                         std::vector<std::vector<std::pair<double, double>>>& label_places);

// Second pass: the held points, block by block, each painted by the highest potential held in it so that a
// secondary or a terminal one point thin still shows beside the grounded parts; `painted` gets the boxes.
// The voltages and the held flags are asked for row by row in step.
int paint_electrodes(const FieldRows& field, const PictureLayout& layout, std::FILE* picture,
                     std::vector<Box>& painted);

// The whole picture of a field held in memory: start, lines, electrodes, labels, end.
int draw_rows(const FieldRows& field, const PictureLayout& layout, const RoomFacts& room, const RunTitle& title,
              std::string_view source_name, const PictureWords& words, std::FILE* picture);

}  // namespace plot
