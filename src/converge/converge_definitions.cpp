// coilfreq-converge's definitions: coilfreq's readers and geometry stages, called in coilfreq's order with
// coilfreq's stop lines, once per grid size. The terminal is the one definition that is read against a grid,
// so its tokens are kept from the first reading and replayed for every other size; that also lets a
// terminal typed at the keyboard be typed once.
#include "converge/converge_definitions.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/status.h"
#include "converge/test_seams.h"
#include "geometry/electrodes.h"
#include "geometry/free_runs.h"
#include "geometry/grid_layout.h"
#include "geometry/terminal_shape.h"
#include "input/definition_readers.h"
#include "input/reader_observer.h"
#include "numerics/solve_storage.h"
#include "numerics/thread_team.h"

namespace converge {
namespace {

bool is_keyboard(const char* name) { return std::strcmp(name, "-") == 0; }

// An input definition: "-" is the keyboard, as in coilfreq. Closed when the holder goes.
class InputFile {
public:
    explicit InputFile(const char* name) : file_(is_keyboard(name) ? stdin : std::fopen(name, "r")) {}
    ~InputFile() {
        if (file_ != nullptr && file_ != stdin) std::fclose(file_);
    }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    std::FILE* get() const { return file_; }
    bool keyboard() const { return file_ == stdin; }

private:
    std::FILE* file_;
};

bool fail(Stop& stop, const char* message, int exit_status) {
    stop = {message, exit_status};
    return false;
}

// The definition files being read, for naming the file in a warning.
struct OpenDefinition {
    std::FILE* stream;
    const char* name;
};
OpenDefinition reading[2] = {};

// The terminal's tokens as the first grid's terminal stage takes them, one a line.
std::string* recorded_tokens = nullptr;
void record_token(const char* token) {
    recorded_tokens->append(token);
    recorded_tokens->push_back('\n');
}

void report_ignored_text(std::FILE* in, const char* prompt, const char* token, std::size_t number_length) {
    const char* name = "";
    for (const OpenDefinition& definition : reading)
        if (definition.stream == in && definition.name != nullptr) name = definition.name;
    const std::string source = in == stdin ? std::string("keyboard") : std::string(name);
    const std::string line = "coilfreq-converge: warning: " + source + ": \"" + token + "\" (" + prompt +
                             ") is read as " + std::string(token, number_length) +
                             "; the text after the number is ignored\n";
    std::fputs(line.c_str(), stderr);
}

// The strokes' commands: a terminal file of DONE alone (a bare winding) draws nothing and is no mistake.
bool draws_a_stroke(const std::string& tokens) {
    std::size_t start = 0;
    while (start < tokens.size()) {
        const std::size_t end = tokens.find('\n', start);
        std::string word = tokens.substr(start, end - start);
        for (char& c : word)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (word == "ARC" || word == "LINE" || word == "LINEH" || word == "LINEV") return true;
        start = end + 1;
    }
    return false;
}

// The grid line nearest to a height, as the terminal stage places its axis lead: trunc((x + s/2) / s).
double lead_line(float height, float step) {
    const double s = static_cast<double>(step);
    return std::trunc((static_cast<double>(height) + s / 2.0) / s);
}

// The points the terminal's strokes hold in rows first .. last - 1: every point at the terminal's potential
// except the winding's own points that were at 1 before the stage and the axis lead that DONE draws down to
// the winding.
TerminalFindings find_terminal(const base::Grid& grid, const base::CoilGeometry& coil,
                               const std::vector<float>& winding_before, bool drawn, std::int32_t first,
                               std::int32_t last) {
    TerminalFindings findings;
    const double lead_low = lead_line(coil.secondary_top_height, grid.step);
    const double lead_high = lead_line(coil.terminal_base_height, grid.step);
    for (std::int32_t r = first; r < last; ++r) {
        const float* voltage_row = grid.voltage_rows[static_cast<std::size_t>(r)];
        const std::int32_t* guard_row = grid.guard_rows[static_cast<std::size_t>(r)];
        for (std::int32_t c = 0; c < grid.radial_points; ++c) {
            if (guard_row[c] == 0 || voltage_row[c] != 1.0f) continue;
            if (drawn && c == 0 && r >= lead_low && r <= lead_high) continue;
            if (c == coil.secondary_column && winding_before[static_cast<std::size_t>(r)] == 1.0f) continue;
            ++findings.stroke_points;
            if (findings.lowest_stroke_row < 0) findings.lowest_stroke_row = r;
            if (r >= coil.secondary_base_row && r < coil.secondary_top_row) findings.overlaps_winding = true;
        }
    }
    return findings;
}

// The findings of the bands below and of a band above them: counts add, the lowest row is the lower band's.
void add_findings(TerminalFindings& below, const TerminalFindings& above) {
    below.stroke_points += above.stroke_points;
    if (below.lowest_stroke_row < 0) below.lowest_stroke_row = above.lowest_stroke_row;
    below.overlaps_winding = below.overlaps_winding || above.overlaps_winding;
}

// Grids from this many points are built with the passes over every point in row bands on a team; below it
// starting the team's threads costs more than the passes.
constexpr std::int64_t banded_build_from = 250000;

// The passes of one grid's build over all its points in row bands: on a team of `threads` for a large grid,
// in one band on the calling thread otherwise. Each band is a contiguous range of rows; the bands of a pass
// are all done when it returns.
class BuildBands {
public:
    BuildBands(const base::Grid& grid, std::int32_t threads)
        : work_(static_cast<std::int64_t>(grid.radial_points) * grid.height_points) {
        if (threads > 1 && work_ >= banded_build_from) team_ = std::make_unique<numerics::ThreadTeam>(threads);
    }

    std::int32_t size() const { return team_ == nullptr ? 1 : team_->size(); }

    void rows(std::int32_t rows, const std::function<void(std::int32_t, std::int32_t)>& band) {
        if (team_ == nullptr) {
            band(0, rows);
            return;
        }
        team_->rows(0, rows, work_, band);
    }

    // The k-th of `count` equal contiguous bands of `rows`, as ThreadTeam::rows cuts them.
    static std::int32_t band_start(std::int32_t rows, std::int32_t k, std::int32_t count) {
        return static_cast<std::int32_t>(static_cast<std::int64_t>(rows) * k / count);
    }

    // The team's members each run band(member, first, last) on their own band (member 0 .. size() - 1).
    template <class Band>
    void members(std::int32_t rows, Band&& band) {
        const std::int32_t count = size();
        if (team_ == nullptr) {
            band(0, 0, rows);
            return;
        }
        team_->run([&](std::int32_t member) {
            band(member, band_start(rows, member, count), band_start(rows, member + 1, count));
        });
    }

private:
    std::int64_t work_;
    std::unique_ptr<numerics::ThreadTeam> team_;
};

}  // namespace

TranscriptRedirect::TranscriptRedirect(bool keyboard) {
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    if (keyboard) {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        return;
    }
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
        dup2(null, STDOUT_FILENO);
        close(null);
    }
}

TranscriptRedirect::~TranscriptRedirect() {
    std::fflush(stdout);
    if (saved_ >= 0) {
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
    }
}

void set_reading_files(std::FILE* first, const char* first_name, std::FILE* second, const char* second_name) {
    reading[0] = {first, first_name};
    reading[1] = {second, second_name};
}

void warn_of_ignored_text() { input::reader_observer::text_ignored = report_ignored_text; }

bool read_definitions(const char* profile_name, Definitions& definitions, Stop& stop) {
    using base::exit_code::bad_definition;
    using base::exit_code::input_not_opened;
    base::RunProfile& profile = definitions.profile;
    base::CoilGeometry& coil = definitions.coil;
    {
        InputFile in(profile_name);
        if (in.get() == nullptr) return fail(stop, "Profile file could not be opened", input_not_opened);
        TranscriptRedirect redirect(in.keyboard());
        set_reading_files(in.get(), profile_name);
        if (input::read_profile(in.get(), profile, coil) != base::status::ok)
            return fail(stop, "Error inputting system parameters and run options", bad_definition);
    }
    if (test_seams::after_profile != nullptr) test_seams::after_profile(profile);
    {
        InputFile in(profile.option_file);
        if (in.get() == nullptr) return fail(stop, "Option file could not be opened", input_not_opened);
        TranscriptRedirect redirect(in.keyboard());
        set_reading_files(in.get(), profile.option_file);
        if (input::read_options(in.get(), definitions.options) != base::status::ok)
            return fail(stop, "Error inputting options", bad_definition);
    }
    base::Grid room;
    {
        InputFile in(profile.room_file);
        if (in.get() == nullptr) return fail(stop, "Room file could not be opened", input_not_opened);
        TranscriptRedirect redirect(in.keyboard());
        set_reading_files(in.get(), profile.room_file);
        if (input::read_room(in.get(), room) != base::status::ok)
            return fail(stop, "Error inputting room parameters", bad_definition);
    }
    definitions.room_radius = room.room_radius;
    definitions.ceiling_height = room.ceiling_height;
    {
        // Both coil streams are open before either is read, as in coilfreq. The primary's values come first.
        InputFile primary(profile.primary_file);
        if (primary.get() == nullptr) return fail(stop, "Primary coil file could not be opened", input_not_opened);
        InputFile secondary(profile.secondary_file);
        if (secondary.get() == nullptr) return fail(stop, "Secondary coil file could not be opened", input_not_opened);
        // The two are read value by value in turn, so when only one is the keyboard the redirection alone
        // would also show the other file's prompts and echoes: each prompt asks whose stream it is.
        TranscriptRedirect redirect(primary.keyboard() || secondary.keyboard());
        input::reader_observer::transcript_shown = [](std::FILE* stream) { return stream == stdin; };
        set_reading_files(primary.get(), profile.primary_file, secondary.get(), profile.secondary_file);
        const int coil_status = input::read_coil(primary.get(), secondary.get(), room, coil);
        input::reader_observer::transcript_shown = nullptr;
        if (coil_status != base::status::ok) return fail(stop, "Error inputting coil parameters", bad_definition);
    }
    set_reading_files();
    return true;
}

void lay_out(const Definitions& definitions, std::int32_t grid_points, base::Grid& grid, base::CoilGeometry& coil) {
    grid.room_radius = definitions.room_radius;
    grid.ceiling_height = definitions.ceiling_height;
    coil = definitions.coil;
    base::RunOptions options = definitions.options;
    options.grid_points = grid_points;
    geometry::layout_grid(grid, coil, options);
}

bool build_grid(Definitions& definitions, std::int32_t grid_points, BuiltGrid& built, Stop& stop,
                std::int32_t threads) {
    base::Grid& grid = built.grid;
    base::CoilGeometry& coil = built.coil;
    lay_out(definitions, grid_points, grid, coil);
    if (geometry::allocate_grid(grid) != base::status::ok)
        return fail(stop, "Error allocating grid memory", base::exit_code::no_grid_storage);
    geometry::fill_row_tables(grid);
    BuildBands bands(grid, threads);
    // The grid's two large blocks touched first in row bands, each page faulted in by a thread of the team
    // instead of all by the electrode stage on one, in huge pages where the system gives them: zero, as a
    // block fresh from the system is (the stages that follow give every point its value).
    const std::size_t points =
        static_cast<std::size_t>(grid.radial_points) * static_cast<std::size_t>(grid.height_points);
    numerics::ask_for_huge_pages(grid.voltage.get(), points * sizeof(float));
    numerics::ask_for_huge_pages(grid.guard.get(), points * sizeof(std::int32_t));
    bands.rows(grid.height_points, [&grid](std::int32_t first, std::int32_t last) {
        const std::size_t from = static_cast<std::size_t>(first) * static_cast<std::size_t>(grid.radial_points);
        const std::size_t to = static_cast<std::size_t>(last) * static_cast<std::size_t>(grid.radial_points);
        std::fill(grid.voltage.get() + from, grid.voltage.get() + to, 0.0f);
        std::fill(grid.guard.get() + from, grid.guard.get() + to, 0);
    });
    base::RunOptions options = definitions.options;
    options.grid_points = grid_points;
    geometry::mark_electrodes(grid, coil, options);

    std::vector<float> winding_before(static_cast<std::size_t>(grid.height_points));
    for (std::int32_t r = 0; r < grid.height_points; ++r)
        winding_before[static_cast<std::size_t>(r)] =
            grid.voltage_rows[static_cast<std::size_t>(r)][coil.secondary_column];

    const bool first_reading = definitions.terminal_text.empty();
    int terminal_status = base::status::ok;
    if (first_reading) {
        InputFile in(definitions.profile.terminal_file);
        if (in.get() == nullptr)
            return fail(stop, "Terminal data file could not be opened", base::exit_code::input_not_opened);
        TranscriptRedirect redirect(in.keyboard());
        set_reading_files(in.get(), definitions.profile.terminal_file);
        std::string tokens;
        recorded_tokens = &tokens;
        input::reader_observer::token_taken = record_token;
        terminal_status = geometry::read_terminal(in.get(), grid, coil);
        input::reader_observer::token_taken = nullptr;
        recorded_tokens = nullptr;
        set_reading_files();
        if (terminal_status == base::status::ok) {
            definitions.terminal_text = tokens;
            definitions.terminal_drawn = draws_a_stroke(tokens);
        }
    } else {
        // The tokens are read again exactly as they were taken; their ignored-text warnings came the first time.
        auto* const saved_observer = input::reader_observer::text_ignored;
        input::reader_observer::text_ignored = nullptr;
        TranscriptRedirect redirect(false);
        std::FILE* replay = fmemopen(definitions.terminal_text.data(), definitions.terminal_text.size(), "r");
        if (replay == nullptr) {
            input::reader_observer::text_ignored = saved_observer;
            return fail(stop, "Terminal data file could not be opened", base::exit_code::input_not_opened);
        }
        terminal_status = geometry::read_terminal(replay, grid, coil);
        std::fclose(replay);
        input::reader_observer::text_ignored = saved_observer;
    }
    if (terminal_status != base::status::ok)
        return fail(stop, "error inputting terminal data", base::exit_code::bad_terminal);

    const geometry::RowBands free_run_bands = [&bands](std::int32_t rows,
                                                       const std::function<void(std::int32_t, std::int32_t)>& band) {
        bands.rows(rows, band);
    };
    if (geometry::build_free_runs(grid, free_run_bands) != base::status::ok)
        return fail(stop, "memory for horizontal range storage could not be allocated", base::exit_code::bad_terminal);
    // each member's band found on its own, then the bands' findings added from the floor up
    std::vector<TerminalFindings> found(static_cast<std::size_t>(bands.size()));
    bands.members(grid.height_points, [&](std::int32_t member, std::int32_t first, std::int32_t last) {
        found[static_cast<std::size_t>(member)] =
            find_terminal(grid, coil, winding_before, definitions.terminal_drawn, first, last);
    });
    built.terminal = TerminalFindings{};
    for (const TerminalFindings& band : found) add_findings(built.terminal, band);
    return true;
}

}  // namespace converge
