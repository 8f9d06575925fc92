// The description as coilfreq's six definition files (profile, options, room, primary, secondary, terminal), so
// that coilfreq and coilfreq-converge can be run on the same coil. The top loads are drawn in the terminal
// language, which fills every row from the axis: what that changes is said in the terminal file. It solves
// nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "design/description.h"

namespace design {

// The grid coilfreq is asked for by default, as in its bundled examples: the relaxation settles in seconds
// (100000 points took 160 s on the garage coil), C within a percent or two of the converged one. The residual
// written follows the grid: 5e-7 up to 10000 points, 1e-7 to 30000, 5e-8 to 100000, 3e-8 beyond (a finer
// grid moves less per sweep). coilfreq-converge reads the same files and takes its own ladder.
inline constexpr std::int64_t profile_grid_points = 20000;

struct DefinitionFile {
    std::string name;  // "fr_prof.txt", "options.txt", ...
    std::string text;
};

// The six files for a resolved description (the reader's worked-out fields filled) and the inductance the
// answer uses, in the order coilfreq reads them: fr_prof.txt, options.txt, room.txt, primary.txt,
// secondary.txt, terminal.txt. Lengths are written in the description's unit with nine significant digits
// (a 32-bit float holds about seven), the inductance in henrys.
//   - The secondary's diameter is that of the wire centres, where coilfreq holds the winding.
//   - No primary becomes a ring of the room's diameter on the floor: points coilfreq holds at 0 anyway.
//   - Each toroid: LINEH to the tube's middle, ARC up round its outer half (the hole fills); a sphere one
//     ARC; a disc or cylinder LINEH and LINEV. Stacked loads are joined by a rod on the axis (LINEH back to
//     the axis, LINEV up to the next), held at the top loads' potential like them.
// coilfreq's C is the charge on floor, ceiling and wall alone: coilfreq-design's "C as coilfreq counts it"
// (capacitance_room_F), not its C total, which adds the primary's and the ground lead's.
std::vector<DefinitionFile> definition_files(const Description& description, double inductance_H,
                                             std::int64_t grid_points = profile_grid_points);

// Writes the six files into `directory` (made when missing, one level), each whole or not at all. Returns
// true, or false with `problem` saying which file could not be written and why.
bool write_definition_files(const std::vector<DefinitionFile>& files, const std::string& directory,
                            std::string& problem);

}  // namespace design
