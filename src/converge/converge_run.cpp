// coilfreq-converge's one run. The definitions are read once; each grid size is then built through the
// geometry stages one at a time (they write standard output, and the terminal is replayed from one record),
// while the exact solves, which share nothing, run side by side on the processors the process may use. The
// results are held until the last size is done and written in one piece, so a run that stops leaves no
// half-written output behind.
#include "converge/converge_run.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/available_memory.h"
#include "base/engineering_format.h"
#include "base/number_parse.h"
#include "base/number_text.h"
#include "base/output_file.h"
#include "base/standard_descriptors.h"
#include "converge/converge_definitions.h"
#include "geometry/grid_layout.h"
#include "numerics/dielectric.h"
#include "numerics/energy_balance.h"
#include "numerics/exact_solve.h"
#include "numerics/ladder_fit.h"
#include "numerics/ladder_schedule.h"
#include "numerics/modes.h"
#include "numerics/solve_storage.h"
#include "numerics/thread_team.h"
#include "solve/thread_count.h"

namespace converge {
namespace {

constexpr const char* program_version = "coilfreq-converge " COILFREQ_VERSION "\n";

constexpr const char* help_text =
    "Usage: coilfreq-converge [options] [profile]\n"
    "The grid-converged capacitance and resonant frequencies of the coil that a coilfreq profile describes\n"
    "(default fr_prof.txt; - reads the definitions from the keyboard), each with its error bar: the grid's\n"
    "equations are solved exactly at several sizes and the results are fitted to zero grid step.\n"
    "\n"
    "  --points N     points of the middle grid of the ladder (default 1000000)\n"
    "  --sizes K      number of grid sizes, 3 to 64 (default 8)\n"
    "  --span S       the sizes run from N/S to N*S points, log-spaced (default 4)\n"
    "  --threads T    threads the ladder runs on (default: the processors this process may use)\n"
    "  --memory SIZE  memory the ladder may use, as 2G, 500M or bytes (default: what is available)\n"
    "  --format F     table (default), csv or json\n"
    "  --output FILE  write the results to FILE instead of standard output\n"
    "  --modes K      also the winding's K lowest resonances (the 1/4, 3/4, 5/4 ... wave modes), 1 to 20,\n"
    "                 solved on the 3 coarsest grids of the ladder\n"
    "  --sections N   sections of the winding for --modes, 2 to 200 (default 8 K); an even count\n"
    "                 also carries the modes to infinitely many sections\n"
    "  --former T,E   a coil former just inside the winding: wall T metres (up to 1), relative\n"
    "                 permittivity E (1 to 100), as 0.003,3.4; every result sees it\n"
    "  --             the options end here: the next word is the profile, even \"-x\"\n"
    "  --help         this text\n"
    "  --version      the program's version\n"
    "\n"
    "The finest grid may have at most 10000000 points. Exit status: 0 done, 1 bad command line, 2 a\n"
    "definition file not opened, 3 the output not written, 4 a bad definition, 5 a bad terminal, 6 storage\n"
    "not obtained, 7 no resonant frequency (an inductance of 0), 8 the ladder does not fit in memory.\n";

// One line on standard error: the failure frame, and no second line for a command-line mistake.
bool refuse(const std::string& text) {
    base::report_error(text);
    return false;
}

// A whole number with nothing after it, within [minimum, maximum].
bool parse_whole(const std::string& text, long long minimum, long long maximum, long long& value) {
    if (text.empty()) return false;
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    if (text.size() > 12) return false;
    value = std::stoll(text);
    return value >= minimum && value <= maximum;
}

// A decimal number with nothing after it ("2.5", "4e0"): the same plain digits the whole-number options take,
// so that neither takes a hexadecimal "0x2", blanks or a sign "+".
bool parse_real(const std::string& text, double& value) {
    const char* const end = text.data() + text.size();
    const std::from_chars_result parsed = base::parse_double(text.data(), end, value);
    return parsed.ec == std::errc() && parsed.ptr == end && std::isfinite(value);
}

std::string in_quotes(const std::string& text) { return "\"" + text + "\""; }

// A size's grid, as the layout gives it, and the number of points the ladder asked for.
struct PlannedSize {
    std::int32_t requested = 0;
    std::int32_t columns = 0;
    std::int32_t rows = 0;
    std::int32_t secondary_column = 0;
    std::int64_t points() const { return static_cast<std::int64_t>(columns) * rows; }
};

struct Task {
    PlannedSize plan;
    std::unique_ptr<BuiltGrid> prebuilt;  // the first grid, built on the main thread from the real files
    double prebuilt_seconds = 0.0;
    TerminalFindings terminal;
    SizeResult result;
    Stop failure;  // where the size's job stopped, when it did
};

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The couplings of a grid holding the coil former, or none (an empty record) without one.
numerics::FaceCouplings former_couplings(const BuiltGrid& built, const numerics::Former& former) {
    if (!(former.wall_m > 0.0)) return {};
    return numerics::face_couplings(built.grid, numerics::former_permittivity(built.grid, built.coil, former));
}

const numerics::FaceCouplings* couplings_or_none(const numerics::FaceCouplings& faces) {
    return faces.east.empty() ? nullptr : &faces;
}

// Grids from this many points have their energy balanced on a team: below it starting the threads costs more.
constexpr std::size_t banded_balance_from = 250000;

// Solves one built grid exactly on `threads` threads (with the former, when there is one), to the ladder's
// target (numerics::ladder_target: within a hundredth of the fit's error bars), and balances its energies;
// the grid's storage goes back at the end.
bool solve_size(std::unique_ptr<BuiltGrid> built, std::int32_t threads, const numerics::Former& former,
                SizeResult& result, Stop& stop) {
    numerics::ExactField field;
    // the solved field's storage, from the system and not touched yet, faulted in 2 MB at a time as the solve
    // sets it (one thread's memset of 4 kB faults would keep the team waiting)
    const std::size_t points =
        static_cast<std::size_t>(built->grid.radial_points) * static_cast<std::size_t>(built->grid.height_points);
    field.field.reserve(points);
    numerics::ask_for_huge_pages(field.field.data(), points * sizeof(double));
    const numerics::FaceCouplings faces = former_couplings(*built, former);
    if (numerics::solve_exact_field(built->grid, field, numerics::ladder_target, threads, couplings_or_none(faces)) !=
        base::status::ok) {
        stop = {"Storage for the exact solve could not be obtained", exit_code::no_grid_storage};
        return false;
    }
    const double inductance = static_cast<double>(built->coil.secondary_inductance);
    result.columns = built->grid.radial_points;
    result.rows = built->grid.height_points;
    result.step_m = static_cast<double>(built->grid.step);
    {
        // the held points' charges of a large grid found on the size's threads (the same sums for any count)
        std::unique_ptr<numerics::ThreadTeam> team;
        if (threads > 1 && points >= banded_balance_from) team = std::make_unique<numerics::ThreadTeam>(threads);
        result.balance =
            numerics::balance_energy(built->grid, built->coil, field.field, couplings_or_none(faces), team.get());
    }
    result.frequency_lumped_Hz = numerics::lumped_frequency_Hz(inductance, result.balance.capacitance_F);
    result.frequency_distributed_Hz = numerics::distributed_frequency_Hz(inductance, result.balance);
    result.iterations = field.iterations;
    result.relative_residual = field.relative_residual;
    return true;
}

// One size's job on a worker thread: its grid built (one at a time: the stages write standard output and
// replay one record of the terminal; its passes over every point on the job's `threads`), then solved. The
// first size's grid comes prebuilt.
int solve_task(Definitions& definitions, std::mutex& build_mutex, std::int32_t threads, const numerics::Former& former,
               Task& task) {
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<BuiltGrid> built = std::move(task.prebuilt);
    if (built == nullptr) {
        built = std::make_unique<BuiltGrid>();
        bool built_ok = false;
        {
            const std::lock_guard<std::mutex> lock(build_mutex);
            built_ok = build_grid(definitions, task.plan.requested, *built, task.failure, threads);
        }
        if (!built_ok) return base::status::bad_input;
    }
    task.terminal = built->terminal;
    task.result.requested_points = task.plan.requested;
    if (!solve_size(std::move(built), threads, former, task.result, task.failure)) return base::status::no_storage;
    task.result.seconds = task.prebuilt_seconds + seconds_since(start);
    return base::status::ok;
}

// The progress line on standard error, while the ladder runs and it is a terminal; `shown` is its length.
void draw_progress(std::size_t done, std::size_t total, double seconds, std::size_t& shown) {
    if (seconds < 0.5) return;
    const std::string line = "coilfreq-converge: " + std::to_string(done) + " of " + std::to_string(total) +
                             " grid sizes solved, " + base::format_fixed(seconds, 1) + " s";
    std::fputs(("\r" + line).c_str(), stderr);
    shown = line.size();
}

// --modes: the winding's modes on the coarsest sizes (coarsest first in `tasks` and in `result.sizes`) once the
// ladder is done: their grids built one after another, then the node solves of all of them shared out over
// the threads from one list (numerics::winding_modes_of_grids), as many threads as fit in memory (each holds
// one exact solver's vectors for the size it is on, each size's hierarchy held once), then each mode carried to
// zero step by its ratio to the distributed frequency of the same grids (numerics::scale_to_reference), its bar
// widened by the carry to infinitely many sections.
bool solve_modes_on_sizes(Definitions& definitions, const std::vector<Task>& tasks, const CommandLine& line,
                          std::int32_t threads, std::size_t available, LadderResult& result, Stop& stop) {
    const auto start = std::chrono::steady_clock::now();
    const std::size_t count = std::min(mode_sizes, tasks.size());
    std::vector<BuiltGrid> built(count);
    std::vector<numerics::FaceCouplings> faces(count);
    std::vector<numerics::ModesJob> jobs;
    std::size_t held_bytes = 0, largest_need = 0;
    for (std::size_t k = 0; k < count; ++k) {
        if (!build_grid(definitions, tasks[k].plan.requested, built[k], stop, threads)) return false;
        const std::int32_t wanted = line.sections != 0 ? line.sections : sections_per_mode * line.modes;
        const std::int32_t sections = std::min(wanted, numerics::largest_section_count(built[k].coil));
        if (sections < 1) {
            stop = {"The secondary spans a single grid row: its winding has no modes", exit_code::bad_definition};
            return false;
        }
        const std::int32_t columns = built[k].grid.radial_points, rows = built[k].grid.height_points;
        const std::size_t points = static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows);
        // the grids, the former's couplings and each grid's solve hierarchy (shared by the threads on its nodes)
        // are held until every node is solved; each thread holds a solver's own vectors besides
        const std::size_t hierarchy = numerics::exact_solve_hierarchy_bytes(columns, rows);
        held_bytes += geometry::grid_storage_bytes(columns, rows) +
                      (line.former_wall_m > 0.0 ? 4 * sizeof(double) * points : 0) + hierarchy;
        largest_need = std::max(largest_need, numerics::node_solver_bytes(columns, rows));
        faces[k] = former_couplings(built[k], numerics::Former{line.former_wall_m, line.former_permittivity});
        jobs.push_back({&built[k].grid, &built[k].coil, sections, line.modes, couplings_or_none(faces[k])});
    }
    const std::size_t room = available > held_bytes ? available - held_bytes : 0;
    const std::int32_t workers =
        static_cast<std::int32_t>(std::clamp<std::size_t>(room / largest_need, 1, static_cast<std::size_t>(threads)));
    std::vector<numerics::ModeSet> modes_of_sizes;
    const int status = numerics::winding_modes_of_grids(jobs, workers, modes_of_sizes);
    if (status == base::status::no_storage) {
        stop = {"Storage for the exact solve could not be obtained", exit_code::no_grid_storage};
        return false;
    }
    if (status != base::status::ok) {
        stop = {"The winding's modes could not be formed on this grid", exit_code::bad_definition};
        return false;
    }
    std::size_t found = static_cast<std::size_t>(line.modes);
    std::vector<double> section_shares;
    for (std::size_t k = 0; k < count; ++k) {
        const numerics::ModeSet& modes = modes_of_sizes[k];
        result.sizes[k].modes_Hz = modes.frequencies_Hz;
        // the carry to infinitely many sections, as a share of each mode, on the finest of these grids
        section_shares.assign(modes.frequencies_Hz.size(), 0.0);
        for (std::size_t mode = 0; mode < modes.section_correction_Hz.size(); ++mode)
            section_shares[mode] = std::fabs(modes.section_correction_Hz[mode] / modes.frequencies_Hz[mode]);
        found = std::min(found, modes.frequencies_Hz.size());
        result.sections = jobs[k].sections;
        result.fundamental_voltage = modes.voltage;
        result.fundamental_current = modes.current;
        result.terminal_charge_share = modes.terminal_charge_share;
    }
    // each mode follows the distributed frequency of its grids: their ratio, times its converged value
    std::vector<double> distributed;
    for (std::size_t k = 0; k < count; ++k) distributed.push_back(result.sizes[k].frequency_distributed_Hz);
    for (std::size_t mode = 0; mode < found; ++mode) {
        std::vector<double> values;
        for (std::size_t k = 0; k < count; ++k) values.push_back(result.sizes[k].modes_Hz[mode]);
        numerics::ConvergedValue converged =
            numerics::scale_to_reference(values, distributed, result.frequency_distributed);
        // the bar also covers the carry to infinitely many sections, whole
        converged.error += section_shares[mode] * std::fabs(converged.value);
        result.modes.push_back(converged);
    }
    result.modes_seconds = seconds_since(start);
    return true;
}

std::string length_text(double meters) { return base::engineering_text(meters, 4, "m", base::UnitStyle::readable); }

// "12.5 MB": three significant digits, decimal multiples, as memory is usually quoted.
std::string bytes_text(std::size_t bytes) {
    return base::engineering_text(static_cast<double>(bytes), 3, "B", base::UnitStyle::readable);
}

void warn(const std::string& text) { std::fputs(("coilfreq-converge: warning: " + text + "\n").c_str(), stderr); }

// The terminal warnings, each once for the ladder, naming the coarsest grid that shows it.
void warn_of_terminal(const Definitions& definitions, const std::vector<Task>& tasks) {
    const Task* empty = nullptr;
    const Task* overlapping = nullptr;
    for (const Task& task : tasks) {  // coarsest first
        if (definitions.terminal_drawn && task.terminal.stroke_points == 0 && empty == nullptr) empty = &task;
        if (task.terminal.overlaps_winding && overlapping == nullptr) overlapping = &task;
    }
    const double base_height = static_cast<double>(definitions.coil.terminal_base_height);
    const double ceiling = static_cast<double>(definitions.ceiling_height);
    if (empty != nullptr) {
        if (base_height >= ceiling) {
            warn("the terminal lies wholly above the ceiling (its base is at " + length_text(base_height) +
                 ", the ceiling at " + length_text(ceiling) + "): it fills no grid point");
        } else if (base_height < 0.0 && std::all_of(tasks.begin(), tasks.end(),
                                                    [](const Task& t) { return t.terminal.stroke_points == 0; })) {
            warn("the terminal lies wholly below the floor (its base is at " + length_text(base_height) +
                 "): it fills no grid point");
        } else {
            warn("the terminal fills no grid point on the grid of " + std::to_string(empty->plan.points()) +
                 " points: it is smaller than a grid step there");
        }
    }
    if (overlapping != nullptr) {
        const double step = overlapping->result.step_m;
        warn("the terminal overlaps the secondary winding: on the grid of " +
             std::to_string(overlapping->plan.points()) + " points it reaches down to " +
             length_text(step * overlapping->terminal.lowest_stroke_row) + ", below the winding's top at " +
             length_text(static_cast<double>(definitions.coil.secondary_top_height)));
    }
}

bool take_value(int argc, char** argv, int& k, const std::string& option, std::string& value) {
    const std::string word = argv[k];
    if (word.size() > option.size() && word.compare(0, option.size() + 1, option + "=") == 0) {
        value = word.substr(option.size() + 1);
        return true;
    }
    if (k + 1 >= argc) return refuse(option + " needs a value (see --help)");
    value = argv[++k];
    return true;
}

bool matches(const std::string& word, const char* option) {
    const std::size_t length = std::strlen(option);
    return word == option || (word.size() > length && word.compare(0, length, option) == 0 && word[length] == '=');
}

}  // namespace

bool parse_memory_size(const std::string& text, std::size_t& bytes) {
    if (text.empty()) return false;
    std::string digits = text;
    unsigned long long multiple = 1;
    const char last = text.back();
    if (last == 'k' || last == 'K' || last == 'm' || last == 'M' || last == 'g' || last == 'G') {
        digits.pop_back();
        multiple = (last == 'k' || last == 'K') ? 1ull << 10 : (last == 'm' || last == 'M') ? 1ull << 20 : 1ull << 30;
    }
    long long value = 0;
    if (!parse_whole(digits, 1, 1'000'000'000'000LL, value)) return false;
    const unsigned long long total = static_cast<unsigned long long>(value) * multiple;
    if (total / multiple != static_cast<unsigned long long>(value)) return false;
    bytes = static_cast<std::size_t>(total);
    return true;
}

bool parse_command_line(int argc, char** argv, CommandLine& line) {
    bool profile_given = false;
    bool options_ended = false;  // after "--" every word is the profile's name, "-x" too
    for (int k = 1; k < argc; ++k) {
        const std::string word = argv[k];
        std::string value;
        long long whole = 0;
        if (options_ended || word == "-" || word.empty() || word[0] != '-') {
            if (profile_given) return refuse("Only one profile may be given, not also " + in_quotes(word));
            line.profile = word;
            profile_given = true;
        } else if (word == "--") {
            options_ended = true;
        } else if (word == "--help" || word == "-h") {
            line.help = true;
        } else if (word == "--version") {
            line.version = true;
        } else if (matches(word, "--points")) {
            if (!take_value(argc, argv, k, "--points", value)) return false;
            if (!parse_whole(value, fewest_grid_points, most_grid_points, whole))
                return refuse("--points needs a whole number of grid points from 4 to 10000000, not " +
                              in_quotes(value));
            line.center_points = static_cast<std::int32_t>(whole);
        } else if (matches(word, "--sizes")) {
            if (!take_value(argc, argv, k, "--sizes", value)) return false;
            if (!parse_whole(value, fewest_sizes, most_sizes, whole))
                return refuse("--sizes needs a whole number of grid sizes from 3 to 64, not " + in_quotes(value));
            line.sizes = static_cast<std::int32_t>(whole);
        } else if (matches(word, "--span")) {
            if (!take_value(argc, argv, k, "--span", value)) return false;
            double span = 0.0;
            if (!parse_real(value, span) || !(span > 1.0) || span > widest_span)
                return refuse("--span needs a number above 1 and at most 1000, not " + in_quotes(value));
            line.span = span;
        } else if (matches(word, "--threads")) {
            if (!take_value(argc, argv, k, "--threads", value)) return false;
            if (!parse_whole(value, 1, most_threads, whole))
                return refuse("--threads needs a whole number from 1 to 1024, not " + in_quotes(value));
            line.threads = static_cast<std::int32_t>(whole);
        } else if (matches(word, "--memory")) {
            if (!take_value(argc, argv, k, "--memory", value)) return false;
            if (!parse_memory_size(value, line.memory_bytes))
                return refuse("--memory needs a size such as 2G, 500M or a number of bytes, not " + in_quotes(value));
        } else if (matches(word, "--format")) {
            if (!take_value(argc, argv, k, "--format", value)) return false;
            if (value == "table")
                line.format = Format::table;
            else if (value == "csv")
                line.format = Format::csv;
            else if (value == "json")
                line.format = Format::json;
            else
                return refuse("--format needs table, csv or json, not " + in_quotes(value));
        } else if (matches(word, "--output")) {
            if (!take_value(argc, argv, k, "--output", value)) return false;
            if (value.empty()) return refuse("--output needs a file name");
            line.output_file = value == "-" ? std::string() : value;
        } else if (matches(word, "--modes")) {
            if (!take_value(argc, argv, k, "--modes", value)) return false;
            if (!parse_whole(value, 1, most_modes, whole))
                return refuse("--modes needs a whole number of modes from 1 to 20, not " + in_quotes(value));
            line.modes = static_cast<std::int32_t>(whole);
        } else if (matches(word, "--sections")) {
            if (!take_value(argc, argv, k, "--sections", value)) return false;
            if (!parse_whole(value, 2, most_sections, whole))
                return refuse("--sections needs a whole number of sections from 2 to 200, not " + in_quotes(value));
            line.sections = static_cast<std::int32_t>(whole);
        } else if (matches(word, "--former")) {
            if (!take_value(argc, argv, k, "--former", value)) return false;
            const std::size_t comma = value.find(',');
            double wall = 0.0, permittivity = 0.0;
            if (comma == std::string::npos || !parse_real(value.substr(0, comma), wall) ||
                !parse_real(value.substr(comma + 1), permittivity) || !(wall > 0.0) || wall > 1.0 ||
                !(permittivity >= 1.0) || permittivity > 100.0)
                return refuse(
                    "--former needs a wall in metres (above 0, at most 1) and a relative permittivity (1 to 100), as "
                    "0.003,3.4, not " +
                    in_quotes(value));
            line.former_wall_m = wall;
            line.former_permittivity = permittivity;
        } else {
            return refuse("Unknown option " + in_quotes(word) + " (see --help)");
        }
    }
    if (line.help || line.version) return true;
    const std::vector<std::int32_t> points = ladder_points(line.center_points, line.sizes, line.span);
    const double finest = std::round(static_cast<double>(line.center_points) * line.span);
    if (finest > most_grid_points)
        return refuse("The finest grid of the ladder would have " + base::format_fixed(finest, 0) +
                      " points; the limit is 10000000 points (lower --points or --span)");
    if (points.front() < fewest_grid_points)
        return refuse(
            "The coarsest grid of the ladder would have fewer than 4 points (raise --points or lower --span)");
    return true;
}

std::vector<std::int32_t> ladder_points(std::int32_t center_points, std::int32_t sizes, double span) {
    std::vector<std::int32_t> points;
    const double center = static_cast<double>(center_points);
    for (std::int32_t k = 0; k < sizes; ++k) {
        const double exponent = 2.0 * static_cast<double>(k) / static_cast<double>(sizes - 1) - 1.0;
        const double wanted = std::round(center * std::pow(span, exponent));
        points.push_back(static_cast<std::int32_t>(std::clamp(wanted, 0.0, 2.0e9)));
    }
    return points;
}

// The bytes one size needs while it is in flight: the exact solve with its solved field beside the grid.
std::size_t size_bytes(std::int32_t columns, std::int32_t rows) {
    const std::int64_t points = static_cast<std::int64_t>(columns) * rows;
    return numerics::exact_solve_bytes(points) + geometry::grid_storage_bytes(columns, rows);
}

namespace {

// The stages of one run, in coilfreq's order where coilfreq has the same stage; each returns an exit status
// and the first that is not ok ends the run, its lines already on standard error.
class Run {
public:
    int read_command_line(int argc, char** argv) {
        if (!parse_command_line(argc, argv, line_)) return exit_code::bad_command_line;
        former_ = {line_.former_wall_m, line_.former_permittivity};
        return exit_code::ok;
    }

    // --help and --version answer on standard output and end the run.
    bool answered(int& exit_status) const {
        if (!line_.help && !line_.version) return false;
        std::fputs(line_.help ? help_text : program_version, stdout);
        exit_status = std::fflush(stdout) == 0 ? exit_code::ok : exit_code::output_not_opened;
        return true;
    }

    // The output file's place is taken now, so that a file that cannot be written stops the run before the
    // solves rather than after them.
    int open_output() {
        if (line_.output_file.empty()) return exit_code::ok;
        output_ = std::make_unique<base::OutputFile>(line_.output_file);
        if (output_->open()) return exit_code::ok;
        base::report_error("Output file " + line_.output_file + " could not be opened");
        return exit_code::output_not_opened;
    }

    int read_definition_files() {
        warn_of_ignored_text();
        Stop failure;
        if (!read_definitions(line_.profile.c_str(), definitions_, failure))
            return base::stop_run(failure.message, failure.exit_status);
        if (output_ == nullptr) return exit_code::ok;
        // The results never replace a definition: renaming them onto one would lose the user's file.
        const base::RunProfile& profile = definitions_.profile;
        for (const char* definition : {line_.profile.c_str(), profile.option_file, profile.room_file,
                                       profile.primary_file, profile.secondary_file, profile.terminal_file}) {
            std::error_code same_error;
            if (std::filesystem::equivalent(line_.output_file, definition, same_error)) {
                base::report_error("Output file " + line_.output_file + " is the definition file " + definition);
                return exit_code::bad_command_line;
            }
        }
        return exit_code::ok;
    }

    // The ladder's grids, laid out without storage, largest first (the longest solve starts first);
    // requests that land on the same grid count once.
    int plan_ladder() {
        std::vector<PlannedSize> plans;
        for (const std::int32_t requested : ladder_points(line_.center_points, line_.sizes, line_.span)) {
            base::Grid grid;
            base::CoilGeometry coil;
            lay_out(definitions_, requested, grid, coil);
            const PlannedSize plan{requested, grid.radial_points, grid.height_points, coil.secondary_column};
            const bool repeated = std::any_of(plans.begin(), plans.end(), [&](const PlannedSize& p) {
                return p.columns == plan.columns && p.rows == plan.rows;
            });
            if (!repeated) plans.push_back(plan);
        }
        if (plans.size() < static_cast<std::size_t>(fewest_sizes)) {
            base::report_error("The ladder has only " + std::to_string(plans.size()) +
                               (plans.size() == 1 ? " different grid" : " different grids") +
                               "; a fit needs 3 (widen --span or raise --points)");
            return exit_code::bad_command_line;
        }
        // A secondary of no radius (a sphere's lead point, say) has no winding to resolve.
        const PlannedSize& coarsest = plans.front();
        if (coarsest.secondary_column < 4 && definitions_.coil.secondary_radius > 0.0f) {
            warn("the coarsest grid (" + std::to_string(coarsest.points()) + " points) has " +
                 std::to_string(coarsest.secondary_column) +
                 (coarsest.secondary_column == 1 ? " grid step" : " grid steps") +
                 " across the secondary's radius, fewer than 4: its electrodes are mostly staircase "
                 "(raise --points)");
        }
        tasks_ = std::vector<Task>(plans.size());
        for (std::size_t k = 0; k < plans.size(); ++k) tasks_[k].plan = plans[plans.size() - 1 - k];
        return exit_code::ok;
    }

    // The memory guard and the threads: the largest sizes that fit together are solved at once, each on a group
    // of the threads (numerics::thread_groups), and a ladder whose finest grid alone does not fit stops before
    // anything is built.
    int check_memory() {
        // the former's couplings, three doubles a point, and its cells, one, while they are made
        const std::size_t former_bytes_per_point = line_.former_wall_m > 0.0 ? 4 * sizeof(double) : 0;
        for (const Task& task : tasks_)
            jobs_.push_back({size_bytes(task.plan.columns, task.plan.rows) +
                                 former_bytes_per_point * static_cast<std::size_t>(task.plan.points()),
                             {}});
        schedule_.budget_bytes = line_.memory_bytes != 0 ? line_.memory_bytes : base::available_memory();
        threads_ = line_.threads != 0 ? line_.threads : solve::affinity_processors();
        std::vector<std::size_t> needs;
        for (const numerics::LadderJob& job : jobs_) needs.push_back(job.bytes);
        groups_ = numerics::thread_groups(needs, threads_, schedule_.budget_bytes);
        schedule_.threads = std::max(groups_.jobs, 1);
        if (groups_.jobs > 0) return exit_code::ok;
        base::report_error("The ladder does not fit in memory: the solve of its finest grid (" +
                           std::to_string(tasks_.front().plan.points()) + " points) needs " +
                           bytes_text(jobs_.front().bytes) + " and " + bytes_text(schedule_.budget_bytes) +
                           " are available (lower --points or --span)");
        return exit_code::ladder_does_not_fit;
    }

    // The first grid reads the terminal file itself: a terminal typed at the keyboard is typed here, once.
    // Nothing else runs yet, so its passes over every point have all the ladder's threads.
    int build_first_grid() {
        ladder_start_ = std::chrono::steady_clock::now();
        Task& first = tasks_.front();
        first.prebuilt = std::make_unique<BuiltGrid>();
        Stop failure;
        if (!build_grid(definitions_, first.plan.requested, *first.prebuilt, failure, threads_))
            return base::stop_run(failure.message, failure.exit_status);
        first.prebuilt_seconds = seconds_since(ladder_start_);
        return exit_code::ok;
    }

    // After the first grid, as coilfreq asks for the frequency only after its terminal is read: a bad terminal
    // is status 5 before an inductance of 0 is status 7.
    int check_inductance() {
        if (inductance() > 0.0) return exit_code::ok;
        base::report_error("The secondary's inductance is 0 henrys");
        return base::stop_run("Resonant frequency is infinite??", exit_code::infinite_frequency);
    }

    int solve_ladder() {
        for (std::size_t k = 0; k < tasks_.size(); ++k)
            jobs_[k].run = [this, k] {
                return solve_task(definitions_, build_mutex_, groups_.threads_per_job, former_, tasks_[k]);
            };
        std::size_t shown = 0;
        if (isatty(STDERR_FILENO) != 0)
            schedule_.waiting = [&shown](std::size_t done, std::size_t total, double seconds) {
                draw_progress(done, total, seconds, shown);
            };
        const numerics::LadderOutcome outcome = numerics::run_ladder(jobs_, schedule_);
        if (shown > 0) std::fputs(("\r" + std::string(shown, ' ') + "\r").c_str(), stderr);
        workers_ = outcome.workers;
        if (outcome.status == base::status::ok) return exit_code::ok;
        if (outcome.failed_job == numerics::no_job) {
            return base::stop_run("A worker thread for the ladder could not be started (no memory for it)",
                                  exit_code::no_grid_storage);
        }
        // The stage's own lines came first; then the stop line, which size it was, and the end.
        const Task& failed = tasks_[outcome.failed_job];
        const Stop failure = failed.failure.message != nullptr
                                 ? failed.failure
                                 : Stop{"Memory could not be allocated", exit_code::no_grid_storage};
        base::report_error(failure.message);
        base::report_error("The grid of " + std::to_string(failed.plan.requested) + " requested points was not solved");
        return base::stop_run({}, failure.exit_status);
    }

    // The fit to zero step over the sizes, coarsest first.
    int fit_ladder() {
        LadderResult& result = result_;
        std::reverse(tasks_.begin(), tasks_.end());
        warn_of_terminal(definitions_, tasks_);
        std::vector<double> steps;
        std::vector<double> capacitances;
        std::vector<double> lumped;
        std::vector<double> distributed;
        for (const Task& task : tasks_) {
            result.sizes.push_back(task.result);
            steps.push_back(task.result.step_m);
            capacitances.push_back(task.result.balance.capacitance_F);
            lumped.push_back(task.result.frequency_lumped_Hz);
            distributed.push_back(task.result.frequency_distributed_Hz);
        }
        result.capacitance = numerics::fit_to_zero_step(steps, capacitances);
        result.frequency_lumped = numerics::fit_to_zero_step(steps, lumped);
        result.frequency_distributed = numerics::fit_to_zero_step(steps, distributed);
        result.inductance_H = inductance();
        return exit_code::ok;
    }

    int solve_modes() {
        if (line_.modes == 0) return exit_code::ok;
        Stop failure;
        if (solve_modes_on_sizes(definitions_, tasks_, line_, threads_, schedule_.budget_bytes, result_, failure))
            return exit_code::ok;
        base::report_error(failure.message);
        return base::stop_run("The winding's modes were not solved", failure.exit_status);
    }

    // The results in one piece.
    int write_results() {
        result_.seconds = seconds_since(ladder_start_);
        result_.threads = workers_ * groups_.threads_per_job;
        const std::string text = format_ladder(result_, line_.format);
        if (output_ != nullptr) {
            // Renamed into place only when every byte went out; a short write leaves the previous file.
            const bool written = std::fwrite(text.data(), 1, text.size(), output_->stream()) == text.size();
            if (!written) output_->discard();
            if (!written || !output_->commit()) {
                base::report_error("Results could not be written to the output file " + line_.output_file);
                return exit_code::output_not_opened;
            }
            return exit_code::ok;
        }
        const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
                             std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
        if (!written) {
            base::report_error("Results could not be written to standard output");
            return exit_code::output_not_opened;
        }
        return exit_code::ok;
    }

private:
    double inductance() const { return static_cast<double>(definitions_.coil.secondary_inductance); }

    CommandLine line_;
    std::unique_ptr<base::OutputFile> output_;
    Definitions definitions_;
    std::vector<Task> tasks_;  // largest first until the results are written
    std::vector<numerics::LadderJob> jobs_;
    std::int32_t threads_ = 1;  // the ladder's threads, shared out to its sizes by groups_
    numerics::ThreadGroups groups_;
    numerics::LadderSchedule schedule_;
    std::mutex build_mutex_;
    numerics::Former former_;  // from the command line, once it is read
    std::chrono::steady_clock::time_point ladder_start_;
    std::int32_t workers_ = 0;
    LadderResult result_;
};

int run_stages(int argc, char** argv) {
    Run run;
    int status = run.read_command_line(argc, argv);
    if (status != exit_code::ok || run.answered(status)) return status;
    for (int (Run::*stage)() :
         {&Run::open_output, &Run::read_definition_files, &Run::plan_ladder, &Run::check_memory, &Run::build_first_grid,
          &Run::check_inductance, &Run::solve_ladder, &Run::fit_ladder, &Run::solve_modes, &Run::write_results}) {
        status = (run.*stage)();
        if (status != exit_code::ok) return status;
    }
    return exit_code::ok;
}

}  // namespace

int run(int argc, char** argv) {
    // Before any file is opened: a closed standard descriptor would otherwise be the first one opened.
    base::hold_closed_standard_descriptors();
    // Any small storage on the way (a string, a table of sizes) that cannot be had stops the run as a grid's
    // storage does; the run's records are gone by then, its temporary output file with them.
    try {
        return run_stages(argc, argv);
    } catch (const std::bad_alloc&) {
        return base::stop_run("Memory could not be allocated", exit_code::no_grid_storage);
    }
}

}  // namespace converge
