// Definition readers: turn the profile, option, room and coil streams into the problem records, each value
// with its prompt, bounds and failure line. They know nothing of the grid.
#include "input/definition_readers.h"

#include <cstdint>
#include <string_view>

#include "base/status.h"
#include "input/token_reader.h"
#include "input/value_readers.h"

namespace input {
namespace {

// Adds the definition's own line to a failure chain.
int fail(std::string_view line) {
    base::report_error(line);
    return base::status::bad_input;
}

// An integer option and its inclusive bounds, in the order the option file gives them.
struct IntegerOption {
    const char* prompt;
    std::int32_t base::RunOptions::*field;
    std::int32_t minimum;
    std::int32_t maximum;
    const char* failure;
};

int read_integer_option(std::FILE* in, base::RunOptions& options, const IntegerOption& option) {
    if (read_integer_in_range(in, option.prompt, options.*option.field, option.minimum, option.maximum) !=
        base::status::ok)
        return fail(option.failure);
    return base::status::ok;
}

// Bounds are formed in double from the stored floats and rounded once to float for the comparison.
float bound(double value) { return static_cast<float>(value); }

}  // namespace

int read_profile(std::FILE* in, base::RunProfile& profile, base::CoilGeometry& coil) {
    if (read_string(in, "enter the name of the option file, - for keyboard", profile.option_file) != base::status::ok)
        return fail("Error inputting the name of the option file");
    if (read_string(in, "enter the name of the room file, - for keyboard", profile.room_file) != base::status::ok)
        return fail("Error inputting the name of the room file");
    // The heights carry no bounds here: the coil reader checks the two coil heights against the room.
    if (read_length(in, "height of innermost primary turn above floor", coil.primary_inner_height) != base::status::ok)
        return fail("Error inputting primary inner winding");
    if (read_string(in, "enter the name of the file describing the primary coil, - for keyboard",
                    profile.primary_file) != base::status::ok)
        return fail("Error inputting the file describing the primary coil");
    if (read_length(in, "height of bottom of secondary coil above floor", coil.secondary_base_height) !=
        base::status::ok)
        return fail("Error inputting height of secondary base");
    if (read_string(in, "enter the name of the file describing the secondary, - for keyboard",
                    profile.secondary_file) != base::status::ok)
        return fail("Error inputting the file describing the secondary coil");
    // A failed terminal height has no line of its own: the length reader's lines stand alone.
    if (read_length(in, "height of bottom of terminal above floor", coil.terminal_base_height) != base::status::ok)
        return base::status::bad_input;
    if (read_string(in, "enter the name of the file describing the terminal, - for keyboard", profile.terminal_file) !=
        base::status::ok)
        return fail("Error inputting the name of the file defining the terminal");
    if (read_string(in, "enter the name of the output file, - for screen (stdout)", profile.output_file) !=
        base::status::ok)
        return fail("Error inputting the name of the output file");
    if (read_string(in, "enter the name of the diagnostic file, - for screen (stderr)", profile.diagnostic_file) !=
        base::status::ok)
        return fail("Error inputting the name of the diagnostic file");
    return base::status::ok;
}

int read_options(std::FILE* in, base::RunOptions& options) {
    using base::RunOptions;
    const IntegerOption before_residual[] = {
        {"number of grid points", &RunOptions::grid_points, 4, 10000000, "Error inputting number of grid points"},
        {"match grid to secondary? (0=no, 1=yes)", &RunOptions::match_grid, 0, 1,
         "Error inputting option to match grid to secondary"},
        {"draw a ground from secondary? (0=no, 1=yes (normally 1))", &RunOptions::ground_lead, 0, 1,
         "Error inputting option to draw a ground from secondary"},
    };
    // The precision options also accept 1, whatever their prompts say.
    const IntegerOption after_residual[] = {
        {"enter maximum number of iterations", &RunOptions::max_iterations, 1, 100000000,
         "Error inputting maximum number of iterations"},
        {"print room data? (0=no, 1<i<=10=yes, with precision i)", &RunOptions::room_precision, 0, 10,
         "Error inputting option to print room data"},
        {"print coil data? (0=no, 1<i<=10=yes, with precision i)", &RunOptions::coil_precision, 0, 10,
         "Error inputting option to print coil data"},
        {"print guard matrix data? (0=no, 1=yes)", &RunOptions::print_guard, 0, 1,
         "Error inputting option to print guard matrix data"},
        {"print range data? (0=no, 1=yes)", &RunOptions::print_ranges, 0, 1,
         "Error inputting option to print range data"},
        {"print final voltage data? (0=no, 1<i<=10=yes, scaled by 10Ei)", &RunOptions::voltage_scale, 0, 10,
         "Error inputting option to output final voltage data"},
        {"print capacitance of coil? (0=no, 1<i<=10=yes, with precision i)", &RunOptions::capacitance_precision, 0, 10,
         "Error inputting option to output capacitance of coil"},
        {"print resonant frequency? (0=no, 1<i<=10=yes, with precision i)", &RunOptions::frequency_precision, 0, 10,
         "Error inputting option to output resonant frequency"},
    };
    for (const IntegerOption& option : before_residual) {
        if (read_integer_option(in, options, option) != base::status::ok) return base::status::bad_input;
    }
    if (read_real_in_range(in, "enter maximum allow residual", options.max_residual, 0.0f, 10000.0f) !=
        base::status::ok)
        return fail("Error inputting maximum allowable residual");
    for (const IntegerOption& option : after_residual) {
        if (read_integer_option(in, options, option) != base::status::ok) return base::status::bad_input;
    }
    return base::status::ok;
}

int read_room(std::FILE* in, base::Grid& grid) {
    if (read_length_in_range(in, "distance from coil to wall", grid.room_radius, 0.001f, 10000.0f) != base::status::ok)
        return fail("Error inputting distance from coil to wall");
    if (read_length_in_range(in, "height of ceiling", grid.ceiling_height, 0.001f, 10000.0f) != base::status::ok)
        return fail("Error inputting ceiling height");
    return base::status::ok;
}

int read_coil(std::FILE* primary, std::FILE* secondary, const base::Grid& grid, base::CoilGeometry& coil) {
    const double ceiling = static_cast<double>(grid.ceiling_height);
    // The room radius as read: the coil must fit the room the user described, before any grid matching.
    const double room_diameter = 2.0 * static_cast<double>(grid.room_radius);
    float entered = 0.0f;

    // Primary: its inner turn's height comes from the profile, the rest from the primary stream. The
    // heights are entered relative to the inner turn and the diameters as diameters; radii are stored.
    if (check_real_range(coil.primary_inner_height, 0.0f, grid.ceiling_height) != base::status::ok)
        return fail("Invalid height for primary inner winding");
    const double inner_height = static_cast<double>(coil.primary_inner_height);
    if (read_length_in_range(primary, "height of outermost primary turn above innermost turn", entered, 0.0f,
                             bound(ceiling - inner_height)) != base::status::ok)
        return fail("Error inputting height of primary outer winding");
    coil.primary_outer_height = static_cast<float>(inner_height + static_cast<double>(entered));
    if (read_length_in_range(primary, "inner diameter of primary (parallel to floor)", entered, 0.0f,
                             bound(room_diameter)) != base::status::ok)
        return fail("Error inputting inner radius of primary");
    coil.primary_inner_radius = static_cast<float>(static_cast<double>(entered) / 2.0);
    if (read_length_in_range(primary, "outer diameter of primary (parallel to floor)", entered,
                             bound(2.0 * static_cast<double>(coil.primary_inner_radius)),
                             bound(room_diameter)) != base::status::ok)
        return fail("Error inputting outer radius of primary");
    coil.primary_outer_radius = static_cast<float>(static_cast<double>(entered) / 2.0);

    // Secondary: base height from the profile, winding length, diameter and inductance from its stream.
    if (check_real_range(coil.secondary_base_height, 0.0f, grid.ceiling_height) != base::status::ok)
        return fail("Invalid height for secondary base");
    const double base_height = static_cast<double>(coil.secondary_base_height);
    if (read_length_in_range(secondary, "length of secondary coil winding", entered, 0.0f,
                             bound(ceiling - base_height)) != base::status::ok)
        return fail("Error inputting length of secondary coil winding");
    coil.secondary_top_height = static_cast<float>(base_height + static_cast<double>(entered));

    // The secondary must fit inside the primary at the height of its base. The primary is a straight line
    // from (inner radius, inner height) to (outer radius, outer height); below it the inner diameter limits,
    // above it only the room does, and in between the line's diameter at the base height:
    //   d = 2 (r_in + (h_base - h_in) (r_out - r_in) / (h_out - h_in))
    // There h_in < h_base <= h_out, so the divisor is never zero, even for a flat primary.
    double largest_diameter = 0.0;
    if (coil.secondary_base_height <= coil.primary_inner_height) {
        largest_diameter = 2.0 * static_cast<double>(coil.primary_inner_radius);
    } else if (coil.secondary_base_height > coil.primary_outer_height) {
        largest_diameter = room_diameter;
    } else {
        const double inner_radius = static_cast<double>(coil.primary_inner_radius);
        const double outer_radius = static_cast<double>(coil.primary_outer_radius);
        const double outer_height = static_cast<double>(coil.primary_outer_height);
        largest_diameter = 2.0 * (inner_radius + (base_height - inner_height) * (outer_radius - inner_radius) /
                                                     (outer_height - inner_height));
    }
    if (read_length_in_range(secondary, "diameter of secondary (parallel to floor)", entered, 0.0f,
                             bound(largest_diameter)) != base::status::ok)
        return fail("Error inputting diameter of secondary");
    coil.secondary_radius = static_cast<float>(static_cast<double>(entered) / 2.0);

    if (read_real_in_range(secondary, "Secondary inductance in Henrys", coil.secondary_inductance, 0.0f, 20.0f) !=
        base::status::ok)
        return fail("Error inputting secondary inductance");
    return base::status::ok;
}

}  // namespace input
