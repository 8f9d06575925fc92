// Fuzz target for coilfreq-converge's edges before any grid is built: its command line, the definitions read
// once through the readers, and the memory plan of the ladder (each size laid out, its bytes, how many fit
// in the budget together).
//
// Input layout: the bytes before the first NUL are the command line, one word a line; the bytes after it
// are the keyboard, which holds the profile and then every definition it names (the room's seam turns
// every file name the profile gives into "-", so a fuzzed profile never opens a file). The budget is the
// --memory given, else 1 GB; the threads the --threads given, else 4.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/records.h"
#include "converge/converge_definitions.h"
#include "converge/converge_run.h"
#include "converge/test_seams.h"
#include "fuzz_support.h"
#include "geometry/grid_layout.h"
#include "numerics/exact_solve.h"
#include "numerics/ladder_schedule.h"

namespace {

// The readers allow at most this many words on a command line worth parsing.
constexpr std::size_t most_words = 64;

void every_file_from_the_keyboard(base::RunProfile& profile) {
    for (char* name :
         {profile.option_file, profile.room_file, profile.primary_file, profile.secondary_file, profile.terminal_file})
        std::strcpy(name, "-");
}

void check_command_line(const converge::CommandLine& line) {
    FUZZ_CHECK(line.center_points >= converge::fewest_grid_points && line.center_points <= converge::most_grid_points);
    FUZZ_CHECK(line.sizes >= converge::fewest_sizes && line.sizes <= converge::most_sizes);
    FUZZ_CHECK(line.span > 1.0 && line.span <= converge::widest_span);
    FUZZ_CHECK(line.threads >= 0 && line.threads <= converge::most_threads);
    const std::vector<std::int32_t> points = converge::ladder_points(line.center_points, line.sizes, line.span);
    FUZZ_CHECK(points.size() == static_cast<std::size_t>(line.sizes));
    FUZZ_CHECK(points.front() >= converge::fewest_grid_points);
    FUZZ_CHECK(points.back() <= converge::most_grid_points);
    FUZZ_CHECK(std::is_sorted(points.begin(), points.end()));
}

// The ladder's memory plan: every size's bytes hold at least its grid and its solve, and the sizes the
// scheduler would run at once are the most of the largest that fit the budget together.
void check_memory_plan(const converge::Definitions& definitions, const converge::CommandLine& line) {
    std::vector<std::size_t> needs;
    for (const std::int32_t requested : converge::ladder_points(line.center_points, line.sizes, line.span)) {
        base::Grid grid;
        base::CoilGeometry coil;
        converge::lay_out(definitions, requested, grid, coil);
        FUZZ_CHECK(grid.radial_points >= 1 && grid.height_points >= 1);
        const std::int64_t points = static_cast<std::int64_t>(grid.radial_points) * grid.height_points;
        const std::size_t need = converge::size_bytes(grid.radial_points, grid.height_points);
        FUZZ_CHECK(need >= geometry::grid_storage_bytes(grid.radial_points, grid.height_points));
        FUZZ_CHECK(need >= numerics::exact_solve_bytes(points));
        needs.push_back(need);
    }
    const std::size_t budget = line.memory_bytes != 0 ? line.memory_bytes : std::size_t{1} << 30;
    const std::int32_t threads = line.threads != 0 ? line.threads : 4;
    const std::int32_t at_once = numerics::jobs_at_once(needs, threads, budget);
    FUZZ_CHECK(at_once >= 0 && at_once <= threads && static_cast<std::size_t>(at_once) <= needs.size());
    std::sort(needs.begin(), needs.end(), [](std::size_t a, std::size_t b) { return a > b; });
    std::size_t together = 0;
    for (std::int32_t k = 0; k < at_once; ++k) together += needs[static_cast<std::size_t>(k)];
    FUZZ_CHECK(together <= budget);
    if (at_once < threads && static_cast<std::size_t>(at_once) < needs.size())
        FUZZ_CHECK(needs[static_cast<std::size_t>(at_once)] > budget - together);
}

struct Session {
    fuzz::ScratchDirectory scratch;
    Session() {
        fuzz::silence_standard_output();
        converge::test_seams::after_profile = every_file_from_the_keyboard;
    }
};

}  // namespace

int fuzz_one(const std::uint8_t* data, std::size_t size) {
    static Session session;
    const auto* const nul = static_cast<const std::uint8_t*>(std::memchr(data, 0, size));
    const std::size_t line_size = nul != nullptr ? static_cast<std::size_t>(nul - data) : size;
    std::vector<std::string> words{"coilfreq-converge"};
    std::string word;
    for (std::size_t k = 0; k < line_size && words.size() <= most_words; ++k) {
        if (data[k] == '\n') {
            words.push_back(word);
            word.clear();
        } else {
            word.push_back(static_cast<char>(data[k]));
        }
    }
    if (!word.empty() && words.size() <= most_words) words.push_back(word);
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    converge::CommandLine line;
    if (!converge::parse_command_line(static_cast<int>(words.size()), argv.data(), line)) return 0;
    if (line.help || line.version) return 0;
    check_command_line(line);

    const std::size_t keyboard = nul != nullptr ? line_size + 1 : size;
    fuzz::type_on_keyboard(session.scratch, data + keyboard, size - keyboard);
    converge::Definitions definitions;
    converge::Stop stop;
    if (!converge::read_definitions("-", definitions, stop)) {
        FUZZ_CHECK(stop.message != nullptr);
        FUZZ_CHECK(stop.exit_status == converge::exit_code::input_not_opened ||
                   stop.exit_status == converge::exit_code::bad_definition);
        return 0;
    }
    check_memory_plan(definitions, line);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) { return fuzz_one(data, size); }
