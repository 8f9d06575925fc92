// The description reader: a builder's TOML file becomes a design::Description, or one message per problem,
// each "FILE:LINE:COLUMN: what is wrong; what would be right". It reads text, never a file, and keeps no state
// between calls, so several threads may read at once.
#pragma once

#include <string_view>
#include <vector>

#include "design/description.h"

namespace design {

// The room assumed when the file has none: 3 m from the axis to the wall, 3 m to the ceiling.
inline constexpr double assumed_room_wall_m = 3.0;
inline constexpr double assumed_room_ceiling_m = 3.0;

// The largest length the reader takes (a kilometre): beyond it a value is a slip, and the grid could not
// resolve the coil anyway.
inline constexpr double longest_length_m = 1000.0;

// Reads `text` (the contents of the file called `file_name` in messages) into `description`. Every problem found
// is appended to `messages` in the order of the file, errors and notes alike; the return is true when there
// is no error (notes may remain). On false, `description` is incomplete and must not be solved.
bool read_description(std::string_view text, std::string_view file_name, Description& description,
                      std::vector<Message>& messages);

// The known name nearest to `name` by edit distance (the first of equals), for "did you mean" advice.
std::string_view nearest_name(std::string_view name, const std::vector<std::string_view>& known);

}  // namespace design
