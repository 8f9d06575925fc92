// Fuzz target for a whole run: the profile and every definition come from one fuzzed standard input
// ("-" on the command line, and every file name the profile gives turned into "-" by the driver's seam, so
// that a fuzzed profile can never open or create a file). The option seam keeps each run fast: at most
// 400 requested grid points and 50 sweeps, whatever the input asks for. A few requested points still make
// a huge grid in a room of extreme proportions (1 mm to the wall under a 10 km ceiling gives two columns of
// ten million rows, seconds and hundreds of megabytes under the sanitizers), so the harness first reads
// the profile, options and room as the run will and lays the grid out; when it would exceed 20000 points,
// the run gets no grid storage at all (the storage seam refuses it) and so meets the program's own answer
// to storage it cannot obtain, which is worth fuzzing too.
//
// The run happens in an empty scratch directory, which must still be empty afterwards, and its exit
// status must be one of the documented ones.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/records.h"
#include "base/status.h"
#include "fuzz_support.h"
#include "geometry/grid_layout.h"
#include "geometry/test_seams.h"
#include "input/definition_readers.h"
#include "run/driver.h"
#include "run/test_seams.h"

namespace {

constexpr std::int32_t most_grid_points = 400;
constexpr std::int32_t most_sweeps = 50;
constexpr std::int64_t most_laid_out_points = 20000;

void every_file_from_standard_streams(base::RunProfile& profile) {
    for (char* name : {profile.option_file, profile.room_file, profile.primary_file, profile.secondary_file,
                       profile.terminal_file, profile.output_file, profile.diagnostic_file})
        std::strcpy(name, "-");
}

void keep_run_small(base::RunOptions& options) {
    options.grid_points = std::min(options.grid_points, most_grid_points);
    options.max_iterations = std::min(options.max_iterations, most_sweeps);
}

// The number of points the run's grid will have, from the same profile, options and room the driver will
// read (each from standard input, one after the other); 0 when the run stops before its grid.
std::int64_t laid_out_points(const std::uint8_t* data, std::size_t size) {
    fuzz::MemoryStream memory(data, size);
    std::FILE* in = memory.get();
    base::CoilGeometry coil;
    base::RunProfile profile;
    base::RunOptions options;
    base::Grid grid;
    if (input::read_profile(in, profile, coil) != base::status::ok ||
        input::read_options(in, options) != base::status::ok)
        return 0;
    keep_run_small(options);
    if (input::read_room(in, grid) != base::status::ok) return 0;
    // The coil only moves the wall inward when matching; the counts of columns and rows do not depend on it.
    geometry::layout_grid(grid, coil, options);
    return static_cast<std::int64_t>(grid.radial_points) * static_cast<std::int64_t>(grid.height_points);
}

bool directory_is_empty(const std::string& path) {
    DIR* directory = ::opendir(path.c_str());
    if (directory == nullptr) return false;
    bool empty = true;
    while (const dirent* entry = ::readdir(directory)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) empty = false;
    }
    ::closedir(directory);
    return empty;
}

struct Session {
    fuzz::ScratchDirectory scratch;
    std::string work = scratch.path() + "/work";

    Session() {
        if (::mkdir(work.c_str(), 0700) != 0 || ::chdir(work.c_str()) != 0)
            fuzz::fail_check("scratch work directory", __FILE__, __LINE__);
        fuzz::silence_standard_output();
        run::test_seams::after_profile = every_file_from_standard_streams;
        run::test_seams::after_options = keep_run_small;
    }
};

}  // namespace

int fuzz_one(const std::uint8_t* data, std::size_t size) {
    static Session session;
    fuzz::type_on_keyboard(session.scratch, data, size);

    char program[] = "coilfreq";
    char profile[] = "-";
    char* argv[] = {program, profile, nullptr};
    const bool oversized = laid_out_points(data, size) > most_laid_out_points;
    if (oversized) geometry::test_seams::refuse_storage_after(0);
    const int exit_status = run::run(2, argv);
    geometry::test_seams::grant_all_storage();

    FUZZ_CHECK(exit_status >= 0 && exit_status <= 7);
    // A run refused its grid cannot succeed: it stops at the storage, or at a definition before it.
    FUZZ_CHECK(!oversized || exit_status == 2 || exit_status == 3 || exit_status == 4 || exit_status == 6);
    FUZZ_CHECK(directory_is_empty(session.work));
    // The run wrote its transcript and results to standard output; whatever state the stream was left in
    // belongs to that run alone.
    std::clearerr(stdout);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) { return fuzz_one(data, size); }
