// Run driver: owns the records and the eight stream slots for the whole run, calls the stages in their
// fixed order, turns the first failure into its stop lines and exit status, and releases everything.
// It computes nothing of the physics; stages meet only through the records.
#include "run/driver.h"

#include <cstdio>
#include <ctime>
#include <initializer_list>
#include <iterator>
#include <new>
#include <string>
#include <string_view>

#include "base/records.h"
#include "base/signals.h"
#include "base/standard_descriptors.h"
#include "base/status.h"
#include "geometry/electrodes.h"
#include "geometry/free_runs.h"
#include "geometry/grid_layout.h"
#include "geometry/terminal_shape.h"
#include "input/definition_readers.h"
#include "report/reports.h"
#include "report/result_lines.h"
#include "run/streams.h"
#include "run/test_seams.h"
#include "solve/capacitance.h"
#include "solve/interruption.h"
#include "solve/relaxation.h"

namespace run {

namespace {

constexpr const char* default_profile_name = "fr_prof.txt";

// Output streams get a large buffer: a voltage report of a fine grid runs to a hundred megabytes.
constexpr std::size_t output_buffer_size = 1 << 20;

struct RunState {
    base::RunProfile profile;
    base::RunOptions options;
    base::Grid grid;
    base::CoilGeometry coil;

    StreamSlot profile_stream;
    StreamSlot output_stream;
    StreamSlot diagnostic_stream;
    StreamSlot option_stream;
    StreamSlot room_stream;
    StreamSlot primary_stream;
    StreamSlot secondary_stream;
    StreamSlot terminal_stream;

    int argc = 0;
    char** argv = nullptr;
    std::time_t start_time = 0;
};

// "Thu Dec 03 09:05:01 2026\n": like ctime, but the day always has two digits.
std::string date_line(std::time_t start_time) {
    char text[64];
    const std::tm* local = start_time == static_cast<std::time_t>(-1) ? nullptr : std::localtime(&start_time);
    if (local == nullptr || std::strftime(text, sizeof text, "%a %b %d %H:%M:%S %Y\n", local) == 0) {
        return "Date and time not available\n";
    }
    return text;
}

// A stage's failure as the driver reports it: its own line, then "Program is stopped.", and the status
// the run ends with.
struct Stop {
    const char* message;
    int exit_status;
};

int stop(Stop failure) { return base::stop_run(failure.message, failure.exit_status); }

// One input definition: its slot, its name, and the line announcing that it comes from the keyboard
// (none for the profile, which has its own announcement, or the terminal, which has none).
struct Source {
    StreamSlot& slot;
    const char* name;
    const char* keyboard_announcement;
    const char* not_opened;
};

// Open -> read -> close for one definition, or for the two coil streams, which are both open before either
// is read (the same file named twice is opened twice). A definition that cannot be opened stops the run as
// input_not_opened; one that cannot be read stops it with the reader's line and status. A stream left open
// by a failed read is closed by the final release.
template <typename Read>
int read_definition(std::initializer_list<Source> sources, Read read, Stop not_read) {
    for (const Source& source : sources) {
        if (is_standard_name(source.name) && source.keyboard_announcement != nullptr) {
            std::fputs(source.keyboard_announcement, stdout);
        }
        if (!source.slot.open(source.name, "r", stdin)) {
            return stop({source.not_opened, base::exit_code::input_not_opened});
        }
    }
    if (read() != base::status::ok) return stop(not_read);
    for (const Source& source : sources) source.slot.close();
    return base::exit_code::ok;
}

int read_profile(RunState& state) {
    if (state.argc > 2) {
        std::printf("Format:  %s profile_filename\nprofile_filename defaults to %s if none is supplied\n",
                    state.argv[0] != nullptr ? state.argv[0] : "coilfreq", default_profile_name);
        return stop({"Command line was not specified properly", base::exit_code::bad_command_line});
    }
    const char* profile_name = state.argc == 2 ? state.argv[1] : default_profile_name;
    if (is_standard_name(profile_name)) {
        std::fputs("Data will be input from stdin.\n", stdout);
    } else {
        std::printf("Reading profile data from profile file %s.\n", profile_name);
    }
    const int exit_status =
        read_definition({{state.profile_stream, profile_name, nullptr, "Profile file could not be opened"}},
                        [&] { return input::read_profile(state.profile_stream.get(), state.profile, state.coil); },
                        {"Error inputting system parameters and run options", base::exit_code::bad_definition});
    if (exit_status == base::exit_code::ok && test_seams::after_profile != nullptr) {
        test_seams::after_profile(state.profile);
    }
    return exit_status;
}

// The output file is created (or truncated) before any later definition is read; both output streams
// open with the run's start line when they are files.
int open_outputs(RunState& state) {
    const base::RunProfile& profile = state.profile;
    if (is_standard_name(profile.output_file)) std::fputs("Data will be output to stdout.\n", stdout);
    if (!state.output_stream.open(profile.output_file, "w", stdout)) {
        return stop({"Output file could not be opened", base::exit_code::output_not_opened});
    }
    const std::string start_line = date_line(state.start_time);
    if (state.output_stream.is_file()) {
        std::setvbuf(state.output_stream.get(), nullptr, _IOFBF, output_buffer_size);
        std::fputs(start_line.c_str(), state.output_stream.get());
    }

    if (is_standard_name(profile.diagnostic_file)) std::fputs("Diagnostics will be sent to stderr.\n", stdout);
    if (!state.diagnostic_stream.open(profile.diagnostic_file, "w", stderr)) {
        return stop({"diagnistic file could not be opened", base::exit_code::output_not_opened});
    }
    if (state.diagnostic_stream.is_file()) {
        // A full disk shows only when the line is flushed: the write, the flush and the close are checked.
        std::FILE* diagnostic = state.diagnostic_stream.get();
        const bool written = std::fputs(start_line.c_str(), diagnostic) >= 0 && std::fflush(diagnostic) == 0 &&
                             std::ferror(diagnostic) == 0;
        if (!state.diagnostic_stream.close() || !written) {
            return stop({"The diagnostic file could not be written", base::exit_code::output_not_opened});
        }
    }
    return base::exit_code::ok;
}

int read_options(RunState& state) {
    const int exit_status =
        read_definition({{state.option_stream, state.profile.option_file, "Options will be input from keyboard.\n",
                          "Option file could not be opened"}},
                        [&] { return input::read_options(state.option_stream.get(), state.options); },
                        {"Error inputting options", base::exit_code::bad_definition});
    if (exit_status == base::exit_code::ok && test_seams::after_options != nullptr) {
        test_seams::after_options(state.options);
    }
    return exit_status;
}

int read_room(RunState& state) {
    return read_definition({{state.room_stream, state.profile.room_file, "Room data will be input from keyboard.\n",
                             "Room file could not be opened"}},
                           [&] { return input::read_room(state.room_stream.get(), state.grid); },
                           {"Error inputting room parameters", base::exit_code::bad_definition});
}

int read_coil(RunState& state) {
    return read_definition(
        {{state.primary_stream, state.profile.primary_file, "Primary coil data will be input from keyboard.\n",
          "Primary coil file could not be opened"},
         {state.secondary_stream, state.profile.secondary_file, "Secondary coil data will be input from keyboard.\n",
          "Secondary coil file could not be opened"}},
        [&] {
            return input::read_coil(state.primary_stream.get(), state.secondary_stream.get(), state.grid, state.coil);
        },
        {"Error inputting coil parameters", base::exit_code::bad_definition});
}

// The grid is laid out, obtained and marked with the coil before the terminal is drawn into it.
int build_grid(RunState& state) {
    geometry::layout_grid(state.grid, state.coil, state.options);
    if (geometry::allocate_grid(state.grid) != base::status::ok) {
        return stop({"Error allocating grid memory", base::exit_code::no_grid_storage});
    }
    geometry::fill_row_tables(state.grid);
    geometry::mark_electrodes(state.grid, state.coil, state.options);
    return base::exit_code::ok;
}

int read_terminal(RunState& state) {
    return read_definition(
        {{state.terminal_stream, state.profile.terminal_file, nullptr, "Terminal data file could not be opened"}},
        [&] { return geometry::read_terminal(state.terminal_stream.get(), state.grid, state.coil); },
        {"error inputting terminal data", base::exit_code::bad_terminal});
}

int index_free_runs(RunState& state) {
    if (geometry::build_free_runs(state.grid) != base::status::ok) {
        return stop({"memory for horizontal range storage could not be allocated", base::exit_code::bad_terminal});
    }
    return base::exit_code::ok;
}

// A report that could not obtain its text buffer stops the run; what was written before it stays.
int report_written(int status, const char* not_written) {
    if (status == base::status::ok) return base::exit_code::ok;
    return stop({not_written, base::exit_code::no_report_storage});
}

// The reports of the finished problem, before any relaxation.
int write_problem_reports(RunState& state) {
    const base::RunOptions& options = state.options;
    const base::Grid& grid = state.grid;
    std::FILE* out = state.output_stream.get();
    if (options.room_precision != 0) report::report_room(out, grid, options.room_precision);
    if (options.coil_precision != 0) report::report_coil(out, state.coil, options.coil_precision);
    if (options.print_guard != 0) {
        const int status = report_written(
            report::report_border_matrix(out, grid.guard_rows.get(), grid.height_points, grid.radial_points),
            "Memory for the border matrix report could not be allocated");
        if (status != base::exit_code::ok) return status;
    }
    if (options.print_ranges != 0) {
        const int status =
            report_written(report::report_ranges(out, grid), "Memory for the range report could not be allocated");
        if (status != base::exit_code::ok) return status;
    }
    return base::exit_code::ok;
}

// Ctrl-C (SIGINT) and SIGTERM while the field relaxes: the handler only records the signal, and the
// relaxation stops before its next sweep, so the run can still stop in its usual frame and keep its
// output file. The handlers are in place for the relaxation alone, since nothing else looks at the
// request: at a prompt Ctrl-C ends the program as it always does. A SIGINT that was ignored when the
// program started (a background job of a shell without job control) stays ignored; SIGTERM is taken
// all the same.
extern "C" void ask_relaxation_to_stop(int signal_number) { solve::request_interruption(signal_number); }

class InterruptionHandlers {
    // Any earlier request is forgotten before the handlers go in, so that none that comes after counts.
    struct Forgotten {
        Forgotten() { solve::clear_interruption(); }
    } forgotten_;
    const base::SignalHandlers interrupt_{{SIGINT}, ask_relaxation_to_stop, base::WhenIgnored::stays_ignored};
    const base::SignalHandlers terminate_{{SIGTERM}, ask_relaxation_to_stop, base::WhenIgnored::caught};
};

// A run stopped by a signal ends as a shell reports a process the signal ended: 128 + its number.
int interrupted_exit_status(int signal_number) { return 128 + signal_number; }

// The field is relaxed only when its potentials or the results are asked for. The capacitance line is
// written before the frequency is known to be finite, so a run without a frequency still shows its C.
int relax_and_write_results(RunState& state) {
    const base::RunOptions& options = state.options;
    base::Grid& grid = state.grid;
    std::FILE* out = state.output_stream.get();
    const bool wants_results = options.capacitance_precision != 0 || options.frequency_precision != 0;
    if (options.voltage_scale == 0 && !wants_results) return base::exit_code::ok;

    solve::RelaxationEnd relaxation;
    {
        const InterruptionHandlers handlers;
        relaxation = solve::relax_field(grid, options);
        // A request that came after the last sweep began is honoured all the same.
        if (relaxation.status == base::status::ok && solve::requested_interruption() != 0) {
            relaxation = {base::status::interrupted, relaxation.sweeps, solve::requested_interruption()};
        }
    }
    if (relaxation.status == base::status::interrupted) {
        // The output file keeps what it holds and is closed by the final release.
        const std::string message =
            "Relaxation interrupted after " + std::to_string(relaxation.sweeps) + " iterations.";
        return stop({message.c_str(), interrupted_exit_status(relaxation.signal_number)});
    }
    if (options.voltage_scale != 0) {
        const int status = report_written(report::report_voltages(out, grid.voltage_rows.get(), grid.height_points,
                                                                  grid.radial_points, options.voltage_scale),
                                          "Memory for the voltage matrix report could not be allocated");
        if (status != base::exit_code::ok) return status;
    }
    if (!wants_results) return base::exit_code::ok;

    const float capacitance = solve::lumped_capacitance(grid);
    if (options.capacitance_precision != 0) report::report_capacitance(out, capacitance, options.capacitance_precision);
    if (options.frequency_precision == 0) return base::exit_code::ok;
    double frequency = 0.0;
    if (solve::resonant_frequency(capacitance, state.coil.secondary_inductance, frequency) != base::status::ok) {
        return stop({"Resonant frequency is infinite??", base::exit_code::infinite_frequency});
    }
    report::report_frequency(out, frequency, options.frequency_precision);
    return base::exit_code::ok;
}

// The stages in their fixed order; the first that does not end with ok ends the run.
using Stage = int (*)(RunState& state);
constexpr Stage stages[] = {
    read_profile,  // the command line and the profile
    open_outputs,
    read_options,
    read_room,
    read_coil,
    build_grid,
    read_terminal,
    index_free_runs,
    write_problem_reports,
    relax_and_write_results,
};

int run_stages(RunState& state) {
    std::fputs(
        "This program calculates a Tesla Coil's resonant frequency.\n"
        "Lenghts may be suffixed by mm, cm, m, in, or ft.\n"
        "The default unit of length is meters.\n",
        stdout);
    for (Stage stage : stages) {
        if (const int exit_status = stage(state); exit_status != base::exit_code::ok) return exit_status;
    }
    return base::exit_code::ok;
}

// "--help" and "--version", each only as the one argument; any other argument is a profile name.
constexpr const char* help_text =
    "Usage: coilfreq [profile_filename]\n"
    "       coilfreq --help | --version\n"
    "Calculates a Tesla coil secondary's lumped capacitance and resonant frequency from the electrostatic\n"
    "field of the room, the primary, the secondary and the terminal, relaxed on a grid.\n"
    "profile_filename (default fr_prof.txt; - reads it from standard input) names the option, room,\n"
    "primary, secondary and terminal files, the output file and the diagnostic file, and gives three\n"
    "heights. Every value is prompted for and echoed on standard output, errors go to standard error.\n"
    "See coilfreq(1).\n";

}  // namespace

int run(int argc, char** argv) {
    // Before any file is opened: a closed standard descriptor would otherwise be the first one opened.
    base::hold_closed_standard_descriptors();
    if (argc == 2 && std::string_view(argv[1]) == "--help") {
        std::fputs(help_text, stdout);
        return base::exit_code::ok;
    }
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        std::fputs("coilfreq " COILFREQ_VERSION "\n", stdout);
        return base::exit_code::ok;
    }
    RunState state;
    state.argc = argc;
    state.argv = argv;
    state.start_time = std::time(nullptr);
    int exit_status = base::exit_code::ok;
    try {
        exit_status = run_stages(state);
    } catch (const std::bad_alloc&) {
        // The grid's blocks and the reports' buffers are obtained without exceptions; what is left are small
        // texts. Should even one of those not be had, the run stops in the usual frame instead of aborting,
        // and the final release below still keeps what the output file holds.
        exit_status = stop({"Memory could not be allocated", base::exit_code::no_grid_storage});
    }

    // Final release: every file stream still open is closed once, in a fixed order; the grid's blocks go
    // back with the records.
    state.profile_stream.close();
    state.option_stream.close();
    state.room_stream.close();
    state.primary_stream.close();
    state.secondary_stream.close();
    state.terminal_stream.close();

    // Results that never reached the output are a failure, not a success: a full disk shows only when
    // the buffered text is flushed, so the output stream's flush and close are checked.
    std::FILE* out = state.output_stream.get();
    bool output_written = true;
    if (out != nullptr) {
        output_written = std::fflush(out) == 0 && std::ferror(out) == 0;
        if (!state.output_stream.close()) output_written = false;
    }
    state.diagnostic_stream.close();
    if (!output_written) {
        const char* message = out == stdout ? "Results could not be written to standard output"
                                            : "Results could not be written to the output file";
        if (exit_status == base::exit_code::ok) return stop({message, base::exit_code::output_not_opened});
        base::report_error(message);
    }
    return exit_status;
}

}  // namespace run
