// The design engine in process (see the header): the program's own steps, reading, planning, solving and
// fitting, with text in and text out. The whole answer and the three steps share every function, so the page's
// answer is the program's to the last bit.
#include "design/design_engine.h"

#include <algorithm>

#include "base/status.h"
#include "design/description_reader.h"
#include "design/design_output.h"
#include "design/winding.h"

namespace design {
namespace {

// Reads the description; false (with the messages in `result`) when it cannot be solved.
bool read(std::string_view toml_text, std::string_view file_name, Description& description, EngineResult& result) {
    // A true return may still leave notes in `result.messages`; the callers add the grid's notes
    // to them. On false the messages stay in the result, so the caller sees what is wrong with the
    // description.
    if (read_description(toml_text, file_name, description, result.messages)) return true;
    result.status = engine_status::bad_description;
    return false;
}

// Takes the result by value and drops only its text: messages gathered before the failure, such as
// the reader's notes, go back with the status.
EngineResult refuse(EngineResult result, int status) {
    result.status = status;
    result.text.clear();
    return result;
}

// Too few grids, no inductance and no modes all come out as a bad description. A code without a
// line here falls through to ok, so a new answer_status needs its own line.
int engine_status_of(int answer) {
    if (answer == answer_status::no_storage) return engine_status::no_storage;
    if (answer == answer_status::does_not_fit) return engine_status::does_not_fit;
    if (answer == answer_status::cannot_solve) return engine_status::bad_description;
    if (answer == answer_status::no_modes) return engine_status::bad_description;
    return engine_status::ok;
}

// The notes of an answer: the reader's and the grid's.
std::vector<Message> all_notes(const std::vector<Message>& read, const Description& description, const Answer& answer) {
    // Works on a copy, so a caller may pass `result.messages` and then assign the return to it.
    // The reader's notes come first.
    std::vector<Message> notes = read;
    const std::vector<Message> grid = grid_notes(description, answer);
    notes.insert(notes.end(), grid.begin(), grid.end());
    return notes;
}

}  // namespace

// The job list is worked out afresh from the description, the finest points and the mode count,
// and an index is a position in it. Planning, solving and fitting therefore have to be given the
// same three, or an index would mean another job. With three sizes and top loads, jobs 0, 2 and 4
// are the loaded coil, 1, 3 and 5 their bare twins, and the mode parts start at 6.
std::vector<EngineJob> plan_jobs(const Description& description, std::int64_t finest_points, std::int32_t modes) {
    std::vector<EngineJob> jobs;
    const LadderPlan plan = plan_ladder(description, finest_points);
    // The same least number of sizes as work_out_answer asks for. The empty list is how callers
    // learn that the design cannot be solved.
    if (plan.sizes.size() < 3) return jobs;
    const bool former = model_former(description).wall_m > 0.0;
    for (const GridLayout& layout : plan.sizes) {
        const double points = static_cast<double>(layout.points());
        // `jobs.size()` is read before the element goes in, so the index equals the position;
        // fit_json relies on this when it marks jobs as filled. A size is a single piece, part 0
        // of 1.
        jobs.push_back({jobs.size(), layout, true, false, 0, 1, grid_bytes(layout, former), points});
        if (!description.top_loads.empty())
            jobs.push_back({jobs.size(), layout, false, false, 0, 1, grid_bytes(layout, former), points});
    }
    if (modes > 0) {
        // A mode grid's node solves are split into parts that can be run separately. The work
        // estimate is the grid's points times its sections, shared evenly over the parts; the cast
        // comes first, so the product and the division are done in floating point.
        for (const GridLayout& layout : mode_layouts(plan.sizes))
            for (std::int32_t part = 0; part < mode_parts_per_grid; ++part)
                jobs.push_back(
                    {jobs.size(), layout, true, true, part, mode_parts_per_grid, mode_bytes(layout, 1, former),
                     static_cast<double>(layout.points()) * sections_per_mode * modes / mode_parts_per_grid});
    }
    return jobs;
}

EngineResult design_answer_json(std::string_view toml_text, std::string_view file_name, const EngineOptions& options) {
    EngineResult result;
    Description description;
    if (!read(toml_text, file_name, description, result)) return result;
    AnswerOptions answer_options;
    // At least one thread is passed on, because work_out_answer would take 0 as leave to use the
    // processors available to the process. A memory figure of 0 goes through unchanged and means
    // no limit.
    answer_options.threads = std::max(1, options.threads);
    answer_options.finest_points = options.finest_points;
    answer_options.memory_bytes = options.memory_bytes;
    answer_options.modes = options.modes;
    answer_options.progress = options.progress;
    Answer answer;
    const int status = engine_status_of(work_out_answer(description, answer_options, answer));
    if (status != engine_status::ok) return refuse(result, status);
    // Gathered after the solve, since the grid's notes are drawn from the finished answer. The
    // same list goes into the messages and into the text.
    const std::vector<Message> notes = all_notes(result.messages, description, answer);
    result.messages = notes;
    result.text =
        options.summary ? summary_text(description, answer, notes) : answer_json_text(description, answer, notes);
    return result;
}

EngineResult plan_json(std::string_view toml_text, std::string_view file_name, const EngineOptions& options) {
    EngineResult result;
    Description description;
    if (!read(toml_text, file_name, description, result)) return result;
    // plan_jobs makes its own plan from the same arguments; this one is kept for the smallest
    // feature and the finest steps reported below.
    const LadderPlan plan = plan_ladder(description, options.finest_points);
    const std::vector<EngineJob> jobs = plan_jobs(description, options.finest_points, options.modes);
    if (jobs.empty()) return refuse(result, engine_status::bad_description);
    Json listed = Json::array();
    for (const EngineJob& job : jobs) {
        // The index listed here is what solve_job_json takes as `job_index`; bytes and work let a
        // caller choose what to run side by side.
        listed.push_back({{"index", job.index},
                          {"columns", job.layout.columns},
                          {"rows", job.layout.rows},
                          {"points", job.layout.points()},
                          {"with_top_loads", job.with_top_loads},
                          {"modes", job.modes},
                          {"mode_part", job.part},
                          {"mode_parts", job.parts},
                          {"bytes", job.bytes},
                          {"work", job.work}});
    }
    // Nothing is solved yet, so the notes come from an answer that holds only the plan, with no
    // sizes and no fits.
    Answer planned;
    planned.plan = plan;
    result.messages = all_notes(result.messages, description, planned);
    const Json json = {{"jobs", listed},
                       {"smallest_feature", plan.feature.name},
                       {"smallest_feature_m", plan.feature.size_m},
                       {"finest_steps_across", plan.finest_steps_across}};
    result.text = json.dump(2) + "\n";
    return result;
}

// Solves one job of the list and returns its result as a single line of JSON, to be gathered into
// the array fit_json reads. `kept` is filled only by a size's job, never by a mode part.
EngineResult solve_job_json(std::string_view toml_text, std::string_view file_name, const EngineOptions& options,
                            std::size_t job_index, SolvedGrid* kept) {
    EngineResult result;
    Description description;
    if (!read(toml_text, file_name, description, result)) return result;
    const std::vector<EngineJob> jobs = plan_jobs(description, options.finest_points, options.modes);
    // Also catches a design with no jobs, where even index 0 is out of range.
    if (job_index >= jobs.size()) return refuse(result, engine_status::bad_request);
    const EngineJob& job = jobs[job_index];
    // Checked against the planned bytes before any grid is built; a limit of 0 means none was
    // given.
    if (options.memory_bytes != 0 && job.bytes > options.memory_bytes)
        return refuse(result, engine_status::does_not_fit);
    // Progress is reported only here as 0 and at success as 1; a job that fails never reports 1.
    if (options.job_progress) options.job_progress(0.0);
    if (job.modes) {
        ModePart part;
        const int status = solve_mode_part(description, job.layout, options.modes, job.part, job.parts, part);
        if (status != base::status::ok)
            return refuse(result, status == base::status::no_storage ? engine_status::no_storage
                                                                     : engine_status::bad_description);
        if (options.job_progress) options.job_progress(1.0);
        result.text = mode_part_json(part).dump() + "\n";
        return result;
    }
    bool measured = false;
    const double inductance = answer_inductance(description, winding_figures(description.secondary), measured);
    SizeAnswer size;
    // The thread count is left at its default of 1, so a job runs on the caller's thread alone.
    // Grid and field are asked for together, because solve_size hands them over only when both
    // pointers are given.
    const int status = solve_size(description, job.layout, job.with_top_loads, inductance, size,
                                  kept != nullptr ? &kept->grid : nullptr, kept != nullptr ? &kept->field : nullptr);
    if (status != base::status::ok)
        return refuse(result,
                      status == base::status::no_storage ? engine_status::no_storage : engine_status::bad_request);
    if (options.job_progress) options.job_progress(1.0);
    result.text = size_json(size).dump() + "\n";
    return result;
}

// Puts the separately solved jobs back together and fits them with the same fit_answer as the
// whole run. The results may stand in any order, as they are matched by grid and configuration,
// not by position.
EngineResult fit_json(std::string_view toml_text, std::string_view file_name, const EngineOptions& options,
                      std::string_view job_results) {
    EngineResult result;
    Description description;
    if (!read(toml_text, file_name, description, result)) return result;
    // With exceptions turned off, malformed text gives a discarded value, which is refused like
    // any other bad request.
    const Json parsed = Json::parse(job_results.begin(), job_results.end(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_array()) return refuse(result, engine_status::bad_request);
    Answer answer;
    answer.winding = winding_figures(description.secondary);
    answer.inductance_H = answer_inductance(description, answer.winding, answer.inductance_measured);
    answer.plan = plan_ladder(description, options.finest_points);
    const std::vector<EngineJob> jobs = plan_jobs(description, options.finest_points, options.modes);
    // An equal count, together with the refusal of duplicates below, proves that no job is left
    // out: with 8 jobs and 8 results, one sent twice is caught at its second copy, so 8 accepted
    // results fill all 8 jobs.
    if (jobs.empty() || parsed.size() != jobs.size()) return refuse(result, engine_status::bad_request);
    // Sized beforehand so that a result can be put at its plan position whenever it arrives; the
    // fits expect the coarsest size first.
    answer.sizes.resize(answer.plan.sizes.size());
    if (!description.top_loads.empty()) answer.bare_sizes.resize(answer.plan.sizes.size());
    const std::vector<GridLayout> mode_grids =
        options.modes > 0 ? mode_layouts(answer.plan.sizes) : std::vector<GridLayout>{};
    answer.mode_sizes.resize(mode_grids.size());
    answer.modes_asked = std::max(0, options.modes);
    std::vector<bool> filled(jobs.size(), false);
    std::vector<std::vector<ModePart>> mode_parts(mode_grids.size());
    for (const Json& element : parsed) {
        // The key `mode_part` tells a part of the modes from a size's answer; anything without it
        // has to read as a size.
        if (element.is_object() && element.contains("mode_part")) {
            ModePart part;
            if (!mode_part_from_json(element, part)) return refuse(result, engine_status::bad_request);
            const auto job = std::find_if(jobs.begin(), jobs.end(), [&part](const EngineJob& candidate) {
                // The number of parts has to agree too, so a part cut from a different split of
                // the grid is refused.
                return candidate.modes && candidate.layout.columns == part.columns &&
                       candidate.layout.rows == part.rows && candidate.part == part.part &&
                       candidate.parts == part.parts;
            });
            if (job == jobs.end() || filled[job->index]) return refuse(result, engine_status::bad_request);
            filled[job->index] = true;
            // The matching job's layout came from the same mode_layouts of the same plan, so the
            // search finds it and `k` stays within `mode_parts`.
            const std::size_t k = static_cast<std::size_t>(std::find_if(mode_grids.begin(), mode_grids.end(),
                                                                        [&part](const GridLayout& layout) {
                                                                            return layout.columns == part.columns &&
                                                                                   layout.rows == part.rows;
                                                                        }) -
                                                           mode_grids.begin());
            mode_parts[k].push_back(std::move(part));
            continue;
        }
        SizeAnswer size;
        if (!size_from_json(element, size)) return refuse(result, engine_status::bad_request);
        // Each result goes to the job of its grid and configuration; each job is filled once.
        const auto job = std::find_if(jobs.begin(), jobs.end(), [&size](const EngineJob& candidate) {
            return !candidate.modes && candidate.layout.columns == size.columns && candidate.layout.rows == size.rows &&
                   candidate.with_top_loads == size.with_top_loads;
        });
        if (job == jobs.end() || filled[job->index]) return refuse(result, engine_status::bad_request);
        filled[job->index] = true;
        // The position in the plan serves both lists, so a size and its bare twin share the same
        // `k`. The job matched above has its layout from an equal plan, so the search does not run
        // off the end.
        const std::size_t k =
            static_cast<std::size_t>(std::find_if(answer.plan.sizes.begin(), answer.plan.sizes.end(),
                                                  [&size](const GridLayout& layout) {
                                                      return layout.columns == size.columns && layout.rows == size.rows;
                                                  }) -
                                     answer.plan.sizes.begin());
        (size.with_top_loads ? answer.sizes : answer.bare_sizes)[k] = size;
    }
    // Each grid's modes from its parts, joined as the whole grid's solves would give them.
    for (std::size_t k = 0; k < mode_grids.size(); ++k) {
        // Runs after the whole array is read, when each grid has all its parts. The inductance is
        // worked out here from the description, as the parts do not bring it.
        const int status = join_mode_parts(description, mode_grids[k], options.modes, answer.inductance_H,
                                           mode_parts[k], answer.mode_sizes[k]);
        if (status == base::status::no_storage) return refuse(result, engine_status::no_storage);
        if (status != base::status::ok) return refuse(result, engine_status::bad_request);
    }
    // Needs the sizes, the bare sizes and the mode sizes all in place, since the modes are fitted
    // against the distributed frequency of their own grids.
    fit_answer(answer);
    answer.threads = 1;
    // The time is the sum over the solves, not the time that passed: two sizes of 2 s and 3 s
    // count as 5 s even if they ran side by side.
    for (const SizeAnswer& size : answer.sizes) answer.seconds += size.seconds;
    for (const SizeAnswer& size : answer.bare_sizes) answer.seconds += size.seconds;
    for (const ModeSize& size : answer.mode_sizes) answer.seconds += size.seconds;
    const std::vector<Message> notes = all_notes(result.messages, description, answer);
    result.messages = notes;
    result.text =
        options.summary ? summary_text(description, answer, notes) : answer_json_text(description, answer, notes);
    return result;
}

}  // namespace design
