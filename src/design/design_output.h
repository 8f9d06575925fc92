// coilfreq-design's output: the summary a builder reads (the file's unit, each value with its bar, labelled in
// a builder's words) and the JSON that scripts and the page read (SI numbers, through nlohmann-json). Both
// are text returned to the caller; nothing here writes a file or a stream.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "design/description.h"
#include "design/design_answer.h"

namespace design {

// JSON objects keep their keys in the order written, so the answer reads top-down.
using Json = nlohmann::ordered_json;

// The notes about the grid the answer was worked out on: the smallest feature under its 16 steps on the finest
// grid (kept there by the 10 M-point limit, or by --points), with the steps it has; then the winding carrying
// fewer sections on the coarsest grid of its modes than the modes asked for should have. Empty when all is well.
std::vector<Message> grid_notes(const Description& description, const Answer& answer);

// The summary: the winding, the capacitances, the frequency to tune to (the fundamental mode) with the
// overtones, the distributed and lumped frequencies, the grid, then the notes.
std::string summary_text(const Description& description, const Answer& answer, const std::vector<Message>& notes);

// The JSON of the answer: at its top level tune_frequency_Hz, tune_frequency_error_Hz (the fundamental mode),
// modes_Hz and modes_error_Hz (lowest first), distributed_frequency_Hz, lumped_frequency_Hz,
// capacitance_total_F, capacitance_total_error_F, capacitance_self_F, capacitance_top_F, capacitance_primary_F,
// inductance_H, turns, wire_length_m and more, the fundamental mode's profile, then the grid, the sizes, the
// modes' grids and the notes.
Json answer_json(const Description& description, const Answer& answer, const std::vector<Message>& notes);
std::string answer_json_text(const Description& description, const Answer& answer, const std::vector<Message>& notes);

// One size as JSON and back (the page solves each size in a worker of its own and fits them afterwards): every
// number that the fits read, exactly (a double's shortest text reads back to the same double).
Json size_json(const SizeAnswer& size);
bool size_from_json(const Json& json, SizeAnswer& size);
// The same for the modes of one grid.
Json mode_size_json(const ModeSize& size);
bool mode_size_from_json(const Json& json, ModeSize& size);
// And for one part of a grid's node solves (its capacitance columns, each double's shortest text).
Json mode_part_json(const ModePart& part);
bool mode_part_from_json(const Json& json, ModePart& part);

// "27.37 ± 0.13 pF": the value with four significant digits and its bar to the same decimals, under one SI
// prefix; "27.37 pF" alone when there is no bar.
std::string value_with_bar(double value, double error, const char* unit);

}  // namespace design
