// The design engine in process, for the browser page and any other caller that holds the description as text:
// TOML text in, JSON text out (the same text as `coilfreq-design --format json`), with the messages apart. No
// files, no standard streams, no global state: every call stands alone, so calls may run on several threads or
// workers at once. Besides the whole answer, the ladder can be planned, each of its grids solved alone (one
// Web Worker each) and the results fitted afterwards; the three steps give exactly the whole answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "design/description.h"
#include "design/design_answer.h"
#include "design/design_grid.h"

namespace design {

// Outcomes of the engine's calls (the program's exit statuses for the same ends).
namespace engine_status {
inline constexpr int ok = 0;
inline constexpr int bad_description = 4;  // the messages say why (or the grids hold too little of the winding
                                           // for its modes)
inline constexpr int bad_request = 5;      // a job index out of range, or job results that do not fit the plan
inline constexpr int no_storage = 6;       // a grid or its solve could not have its storage
inline constexpr int does_not_fit = 8;     // the finest grid's solve needs more memory than `memory_bytes`
}  // namespace engine_status

struct EngineOptions {
    std::int64_t finest_points = 0;           // 0: chosen from the smallest feature (as the program's default)
    std::int32_t threads = 1;                 // threads design_answer_json solves on; 1 solves on the calling thread
    std::size_t memory_bytes = 0;             // what the grids in flight may hold together; 0: no limit
    std::int32_t modes = default_mode_count;  // the winding's modes asked for (0: none)
    bool summary = false;                     // design_answer_json: the text summary instead of the JSON
    // Called on the calling thread (design_answer_json: with the grids done and their number; solve_job_json:
    // with the fraction done, 0 to 1).
    std::function<void(std::size_t done, std::size_t total)> progress;
    std::function<void(double fraction)> job_progress;
};

struct EngineResult {
    int status = engine_status::ok;
    std::string text;               // the answer's JSON (or summary); the job's or the plan's JSON; empty on a failure
    std::vector<Message> messages;  // the reader's errors and notes, then the grid's notes
};

// The whole answer: read, plan, solve every grid, fit.
EngineResult design_answer_json(std::string_view toml_text, std::string_view file_name, const EngineOptions& options);

// The parts each grid of the modes is solved in (design::solve_mode_part), so that the page's workers share a
// grid's node solves: eight parts of 40 sections are five solves each, about a ladder size's work on the
// coarsest grids, and a part's one set-up of the solver costs about one solve more.
inline constexpr std::int32_t mode_parts_per_grid = 8;

// One job of the ladders: a grid size, with the top loads or without (the coil's C self), or a part of the
// winding's modes on a grid of the coil as described (one exact solve per node of the part).
struct EngineJob {
    std::size_t index = 0;
    GridLayout layout;
    bool with_top_loads = true;
    bool modes = false;
    std::int32_t part = 0;  // the modes' part, of `parts`
    std::int32_t parts = 1;
    std::size_t bytes = 0;  // what its solve holds at most
    double work = 0.0;      // its cost in grid points solved: the points, times the sections for the modes
};

// The jobs of a description's ladders, coarsest first, each size with its top loads and then (when the coil
// has any) without them; then, with `modes` above 0, the modes on the coarsest sizes (design_modes.h), each grid
// in mode_parts_per_grid parts. Empty
// when the description is bad or the room too small for a ladder.
std::vector<EngineJob> plan_jobs(const Description& description, std::int64_t finest_points,
                                 std::int32_t modes = default_mode_count);

// (a) Reads and plans: `text` is {"jobs": [{"index", "columns", "rows", "points", "with_top_loads", "modes",
// "mode_part", "mode_parts", "bytes", "work"}], "smallest_feature", "smallest_feature_m", "finest_steps_across"};
// status bad_description with the messages when the description cannot be solved.
EngineResult plan_json(std::string_view toml_text, std::string_view file_name, const EngineOptions& options);

// (b) Solves job `job_index` of the plan alone: `text` is that size's JSON (design::size_json, or
// design::mode_part_json for a part of the modes, solved on one thread). When `kept` is
// given it receives the job's grid and exact field (for a picture of the finest grid without solving it again).
struct SolvedGrid {
    DesignGrid grid;
    std::vector<double> field;
};
EngineResult solve_job_json(std::string_view toml_text, std::string_view file_name, const EngineOptions& options,
                            std::size_t job_index, SolvedGrid* kept = nullptr);

// (c) Fits the jobs' results (a JSON array of the texts (b) gave, in any order, each job once) into exactly the
// text design_answer_json gives for the same description and options (timing fields aside).
EngineResult fit_json(std::string_view toml_text, std::string_view file_name, const EngineOptions& options,
                      std::string_view job_results);

}  // namespace design
