// coilfreq-converge's one run: the command line, the ladder of grid sizes, the sizes solved exactly in
// parallel, the fit to zero step, the results on standard output or in the --output file, and the exit status.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/status.h"
#include "converge/converge_output.h"

namespace converge {

namespace exit_code {
inline constexpr int ok = base::exit_code::ok;
inline constexpr int bad_command_line = base::exit_code::bad_command_line;
inline constexpr int input_not_opened = base::exit_code::input_not_opened;
inline constexpr int output_not_opened = base::exit_code::output_not_opened;  // also: not written
inline constexpr int bad_definition = base::exit_code::bad_definition;
inline constexpr int bad_terminal = base::exit_code::bad_terminal;
inline constexpr int no_grid_storage = base::exit_code::no_grid_storage;  // also: an exact solve's storage
inline constexpr int infinite_frequency = base::exit_code::infinite_frequency;
inline constexpr int ladder_does_not_fit = 8;  // the finest grid's solve needs more memory than there is
}  // namespace exit_code

// The ladder's limits: the readers' own limit on a grid, and enough sizes for a fit with a standard error.
inline constexpr std::int32_t most_grid_points = 10'000'000;
inline constexpr std::int32_t fewest_grid_points = 4;
inline constexpr std::int32_t fewest_sizes = 3;
inline constexpr std::int32_t most_sizes = 64;
inline constexpr double widest_span = 1000.0;
inline constexpr std::int32_t most_threads = 1024;
// --modes: the winding's lowest modes, solved on the coarsest sizes of the ladder and fitted to zero step.
inline constexpr std::int32_t most_modes = 20;
inline constexpr std::int32_t most_sections = 200;
inline constexpr std::int32_t sections_per_mode = 8;  // the default section count: 8 K (40 for K = 5)
inline constexpr std::size_t mode_sizes = 3;

struct CommandLine {
    std::int32_t center_points = 1'000'000;  // N0
    std::int32_t sizes = 8;
    double span = 4.0;             // the ladder runs from N0/span to N0*span points
    std::int32_t threads = 0;      // 0: the processors this process may run on
    std::size_t memory_bytes = 0;  // 0: what the machine has available
    Format format = Format::table;
    std::string output_file;  // empty: standard output
    std::string profile = "fr_prof.txt";
    double former_wall_m = 0.0;  // --former: the coil former's wall (0: none) and relative permittivity
    double former_permittivity = 1.0;
    std::int32_t modes = 0;     // 0: no modes
    std::int32_t sections = 0;  // 0: sections_per_mode * modes
    bool help = false;
    bool version = false;
};

// Reads the command line. On a mistake prints one line on standard error and returns false.
bool parse_command_line(int argc, char** argv, CommandLine& line);

// The requested point counts of the ladder, coarsest first: N0 * span^(2k/(sizes-1) - 1), k = 0..sizes-1,
// rounded to the nearest whole number.
std::vector<std::int32_t> ladder_points(std::int32_t center_points, std::int32_t sizes, double span);

// "2G", "500M", "64k" or a plain number of bytes (binary multiples); false when it is none of these.
bool parse_memory_size(const std::string& text, std::size_t& bytes);

// The bytes one size needs while it is in flight: its grid and the exact solve with its solved field.
std::size_t size_bytes(std::int32_t columns, std::int32_t rows);

// The whole program.
int run(int argc, char** argv);

}  // namespace converge
