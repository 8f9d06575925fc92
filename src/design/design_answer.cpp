// The answer of a design (see the header). Both ladders share their layouts, so each size of the coil without
// its top loads has its twin with them on the very same grid lines: C top is fitted from the differences
// size by size, which cancels most of the rounding both grids share.
#include "design/design_answer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "base/status.h"
#include "numerics/dielectric.h"
#include "numerics/discrete_operator.h"
#include "numerics/energy_balance.h"
#include "numerics/exact_solve.h"
#include "numerics/ladder_schedule.h"
#include "numerics/modes.h"
#include "solve/thread_count.h"

namespace design {
namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct ConductorCharges {
    double room = 0.0;
    double primary = 0.0;
    double ground_lead = 0.0;
};

// q_p = 2 pi eps0 s (K V)_p, added up over each grounded conductor's points (with the former, K its couplings:
// the free charge).
ConductorCharges grounded_charges(const DesignGrid& built, const std::vector<double>& field,
                                  const numerics::FaceCouplings* faces) {
    ConductorCharges charges;
    const base::Grid& grid = built.grid;
    const double scale = 2.0 * static_cast<double>(numerics::pi_epsilon0) * static_cast<double>(grid.step);
    for (std::int32_t r = 0; r < grid.height_points; ++r) {
        for (std::int32_t c = 0; c < grid.radial_points; ++c) {
            const Conductor conductor =
                built.conductor[static_cast<std::size_t>(r) * static_cast<std::size_t>(grid.radial_points) +
                                static_cast<std::size_t>(c)];
            if (conductor != Conductor::room && conductor != Conductor::primary && conductor != Conductor::ground_lead)
                continue;
            const double charge = scale * (faces != nullptr ? numerics::dielectric_charge(*faces, field, r, c)
                                                            : numerics::operator_charge(grid, field, r, c));
            if (conductor == Conductor::room) charges.room += charge;
            if (conductor == Conductor::primary) charges.primary += charge;
            if (conductor == Conductor::ground_lead) charges.ground_lead += charge;
        }
    }
    return charges;
}

numerics::ConvergedValue fit(const std::vector<SizeAnswer>& sizes, double SizeAnswer::*value) {
    std::vector<double> steps, values;
    for (const SizeAnswer& size : sizes) {
        steps.push_back(size.step_m);
        values.push_back(size.*value);
    }
    return numerics::fit_to_zero_step(steps, values);
}

// One job of the ladders: a size, with or without the top loads, and where its answer goes.
struct Job {
    const GridLayout* layout = nullptr;
    bool with_top_loads = true;
    SizeAnswer* answer = nullptr;
    std::size_t bytes = 0;
};

// The modes' node solves of every mode grid, as jobs of the ladders' own schedule: `workers` jobs, one for each
// group of the ladders' threads, each taking node solves from one shared list on `threads` threads until none
// is left. They are marked to come after the ladders' sizes (numerics::LadderJob::after_the_rest), so each
// starts as its group finishes its last size, and every group then works on the nodes until the last is
// solved, instead of the ladders' tail and then each grid's tail in turn. The first to start builds the grids
// (held until the answer is had). Beside them from the start, a background job (below) may take node solves too.
struct SharedModes {
    const Description* description = nullptr;
    std::vector<GridLayout> layouts;
    std::int32_t count = 0;
    std::int32_t threads = 1;             // each job's
    std::int32_t background_threads = 0;  // the background's (none: no background)
    std::once_flag built;
    int status = base::status::ok;
    std::vector<ModeGrid> grids;
    numerics::NodeSolveList list;
    std::atomic<bool> background_taking{true};  // until the first of the jobs above starts
    int background_status = base::status::ok;

    void build() {
        try {
            grids.resize(layouts.size());
            std::vector<numerics::NodePart> parts;
            for (std::size_t k = 0; k < layouts.size(); ++k) {
                status = make_mode_grid(*description, layouts[k], count, true, grids[k]);
                if (status != base::status::ok) return;
                parts.push_back(
                    {&grids[k].built.grid, &grids[k].built.coil, grids[k].sections, 1, 0, grids[k].faces()});
            }
            status = list.plan(parts);
        } catch (const std::bad_alloc&) {
            status = base::status::no_storage;
        }
    }
    // Node solves beside the ladders' sizes from the start, on `threads` threads of the lowest priority: they
    // have only the processors the ladders' teams leave waiting at the ends of their passes (a quarter of them,
    // on 8 threads), and stop taking solves once a job above starts, the ladders' groups then taking the rest
    // at full priority. Nothing is done where a thread's priority cannot be lowered: at an equal priority the
    // node solves would take the processors from the teams instead.
    void background(std::int32_t threads) {
        if (!solve::lower_thread_priority()) return;
        std::call_once(built, [this] { build(); });
        if (status != base::status::ok) return;  // the jobs above have it too
        background_status = list.work(threads, &background_taking);
    }
    int work() {
        background_taking = false;
        // the worker's ladder solver goes before the node solvers are had: the job's bytes are theirs alone
        numerics::release_kept_solver();
        std::call_once(built, [this] { build(); });
        if (status != base::status::ok) return status;
        return list.work(threads);
    }
    // The grids' modes once every job has returned ok.
    int finish(double inductance_H, std::vector<ModeSize>& sizes) {
        sizes.resize(grids.size());
        for (std::size_t k = 0; k < grids.size(); ++k) {
            std::vector<numerics::CapacitanceColumns> columns(1);
            numerics::SectionModel model;
            int result = list.columns(k, columns[0]);
            if (result == base::status::ok) result = numerics::join_capacitance_columns(columns, model);
            if (result == base::status::ok)
                result = mode_size_of_model(grids[k], count, inductance_H, model, columns[0].seconds, sizes[k]);
            if (result != base::status::ok) return result;
        }
        return base::status::ok;
    }
};

// The bytes a job of the modes holds: every mode grid with its solve hierarchy (built once, held by the list
// for every job: a grid's hierarchy is built before the nodes of the grid before it are all taken) and `threads`
// solvers of the largest, each with its own vectors and copy of the potentials.
std::size_t mode_job_bytes(const std::vector<GridLayout>& layouts, std::int32_t threads, bool former) {
    std::size_t grids = 0, per_thread = 0;
    for (const GridLayout& layout : layouts) {
        const std::size_t solve = numerics::exact_solve_bytes(layout.columns, layout.rows);
        const std::size_t shared = numerics::exact_solve_hierarchy_bytes(layout.columns, layout.rows);
        grids += grid_bytes(layout, former) - solve + shared;
        per_thread = std::max(per_thread, mode_bytes(layout, 1, false) - grid_bytes(layout, false) - shared);
    }
    return grids + static_cast<std::size_t>(std::max(1, threads)) * per_thread;
}

}  // namespace

double answer_inductance(const Description& description, const WindingFigures& winding, bool& measured) {
    measured = description.secondary.inductance.given;
    return measured ? description.secondary.inductance.si : winding.inductance_H;
}

int solve_size(const Description& description, const GridLayout& layout, bool with_top_loads, double inductance_H,
               SizeAnswer& answer, DesignGrid* kept_grid, std::vector<double>* kept_field, std::int32_t solve_threads) {
    const auto start = std::chrono::steady_clock::now();
    DesignGrid built;
    const int built_status = build_grid(description, layout, with_top_loads, built);
    if (built_status != base::status::ok) return built_status;
    numerics::FaceCouplings couplings;
    try {
        couplings = former_couplings(description, built);
    } catch (const std::bad_alloc&) {
        return base::status::no_storage;
    }
    const numerics::FaceCouplings* faces = couplings.east.empty() ? nullptr : &couplings;
    numerics::ExactField field;
    if (numerics::solve_exact_field(built.grid, field, numerics::ladder_target, solve_threads, faces) !=
        base::status::ok)
        return base::status::no_storage;
    answer.columns = layout.columns;
    answer.rows = layout.rows;
    answer.step_m = static_cast<double>(layout.step);
    answer.with_top_loads = with_top_loads;
    answer.balance = numerics::balance_energy(built.grid, built.coil, field.field, faces);
    const ConductorCharges charges = grounded_charges(built, field.field, faces);
    answer.capacitance_total_F = -(charges.room + charges.primary + charges.ground_lead);
    answer.capacitance_room_F = answer.balance.capacitance_F;
    answer.capacitance_primary_F = -charges.primary;
    answer.frequency_distributed_Hz = numerics::distributed_frequency_Hz(inductance_H, answer.balance);
    answer.frequency_lumped_Hz = numerics::lumped_frequency_Hz(inductance_H, answer.capacitance_total_F);
    answer.iterations = field.iterations;
    answer.seconds = seconds_since(start);
    if (kept_grid != nullptr && kept_field != nullptr) {
        *kept_grid = std::move(built);
        *kept_field = std::move(field.field);
    }
    return base::status::ok;
}

void fit_answer(Answer& answer) {
    answer.capacitance_total = fit(answer.sizes, &SizeAnswer::capacitance_total_F);
    answer.capacitance_primary = fit(answer.sizes, &SizeAnswer::capacitance_primary_F);
    answer.capacitance_room = fit(answer.sizes, &SizeAnswer::capacitance_room_F);
    answer.frequency_distributed = fit(answer.sizes, &SizeAnswer::frequency_distributed_Hz);
    answer.frequency_lumped = fit(answer.sizes, &SizeAnswer::frequency_lumped_Hz);
    // Each mode by its ratio to the distributed frequency of its own grid (the sizes of the same layout).
    std::vector<double> distributed;
    for (const ModeSize& modes : answer.mode_sizes) {
        const auto same = std::find_if(answer.sizes.begin(), answer.sizes.end(), [&modes](const SizeAnswer& size) {
            return size.columns == modes.columns && size.rows == modes.rows;
        });
        distributed.push_back(same != answer.sizes.end() ? same->frequency_distributed_Hz : 0.0);
    }
    answer.modes = fit_modes(answer.mode_sizes, distributed, answer.frequency_distributed);
    answer.frequency_tune = answer.modes.empty() ? answer.frequency_distributed : answer.modes.front();
    if (answer.bare_sizes.empty()) {
        // No top loads: the coil is its own self, and there is nothing on top.
        answer.capacitance_self = answer.capacitance_total;
        answer.capacitance_top = {};
        return;
    }
    answer.capacitance_self = fit(answer.bare_sizes, &SizeAnswer::capacitance_total_F);
    // C top size by size, on twin grids; a size missing its twin is left out.
    std::vector<double> steps, differences;
    for (const SizeAnswer& loaded : answer.sizes) {
        for (const SizeAnswer& bare : answer.bare_sizes) {
            if (bare.columns != loaded.columns || bare.rows != loaded.rows) continue;
            steps.push_back(loaded.step_m);
            differences.push_back(loaded.capacitance_total_F - bare.capacitance_total_F);
        }
    }
    answer.capacitance_top = numerics::fit_to_zero_step(steps, differences);
}

int work_out_answer(const Description& description, const AnswerOptions& options, Answer& answer) {
    const auto start = std::chrono::steady_clock::now();
    answer = Answer{};
    answer.winding = winding_figures(description.secondary);
    answer.inductance_H = answer_inductance(description, answer.winding, answer.inductance_measured);
    if (!(answer.inductance_H > 0.0)) return answer_status::cannot_solve;
    answer.plan = plan_ladder(description, options.finest_points);
    const std::vector<GridLayout>& layouts = answer.plan.sizes;
    if (layouts.size() < 3) return answer_status::cannot_solve;
    const bool has_top_loads = !description.top_loads.empty();
    answer.sizes.resize(layouts.size());
    if (has_top_loads) answer.bare_sizes.resize(layouts.size());

    const bool with_former = model_former(description).wall_m > 0.0;
    // Largest first, so that the longest solves start first; each size's twin right after it.
    std::vector<Job> jobs;
    for (std::size_t k = layouts.size(); k-- > 0;) {
        jobs.push_back({&layouts[k], true, &answer.sizes[k], grid_bytes(layouts[k], with_former)});
        if (has_top_loads)
            jobs.push_back({&layouts[k], false, &answer.bare_sizes[k], grid_bytes(layouts[k], with_former)});
    }
    const std::int32_t threads = options.threads > 0 ? options.threads : solve::affinity_processors();
    numerics::LadderSchedule schedule;
    // No memory given: no limit here; the program's caller gives what the machine has.
    schedule.budget_bytes = options.memory_bytes != 0 ? options.memory_bytes : SIZE_MAX;
    // The ladder's threads in groups, as coilfreq-converge shares them (numerics::thread_groups): sizes side
    // by side, each solved on a team of its own; or a team size the caller gives.
    std::vector<std::size_t> needs;
    for (const Job& job : jobs) needs.push_back(job.bytes);
    const numerics::ThreadGroups groups = numerics::thread_groups(needs, threads, schedule.budget_bytes);
    const std::int32_t solve_threads =
        options.solve_threads > 0 ? options.solve_threads : std::max(1, groups.threads_per_job);
    schedule.threads = options.solve_threads > 0 ? std::max(1, threads / solve_threads) : std::max(1, groups.jobs);
    std::vector<numerics::LadderJob> ladder;
    for (const Job& job : jobs) {
        ladder.push_back({job.bytes, [&description, &answer, job, solve_threads] {
                              return solve_size(description, *job.layout, job.with_top_loads, answer.inductance_H,
                                                *job.answer, nullptr, nullptr, solve_threads);
                          }});
    }
    answer.modes_asked = std::max(0, options.modes);
    // The modes' jobs, one per group of threads, each on a group's threads (or as many as fit in the memory given).
    SharedModes modes;
    modes.description = &description;
    modes.layouts = options.modes > 0 ? mode_layouts(layouts) : std::vector<GridLayout>{};
    modes.count = options.modes;
    modes.threads = solve_threads;
    const std::size_t ladder_jobs = ladder.size();
    if (!modes.layouts.empty()) {
        while (modes.threads > 1 && mode_job_bytes(modes.layouts, modes.threads, with_former) > schedule.budget_bytes)
            --modes.threads;
        const std::size_t bytes = mode_job_bytes(modes.layouts, modes.threads, with_former);
        if (bytes > schedule.budget_bytes) return answer_status::does_not_fit;
        // after the ladder's sizes: the node solves, one thread each, then fill every thread to the end,
        // where the last sizes' teams would leave some waiting
        for (std::int32_t k = 0; k < schedule.threads; ++k)
            ladder.push_back({bytes, [&modes] { return modes.work(); }, true});
        // and half the threads in the background from the start, their bytes beside every job's
        const std::int32_t background_threads = threads >= 4 ? threads / 2 : 0;
        if (background_threads > 0 && schedule.budget_bytes == SIZE_MAX) {
            modes.background_threads = background_threads;
        } else if (background_threads > 0) {
            const std::size_t background_bytes = mode_job_bytes(modes.layouts, background_threads, with_former);
            std::size_t largest = 0;
            for (const numerics::LadderJob& job : ladder) largest = std::max(largest, job.bytes);
            if (schedule.budget_bytes >= largest && schedule.budget_bytes - largest >= background_bytes) {
                modes.background_threads = background_threads;
                schedule.budget_bytes -= background_bytes;
            }
        }
    }
    if (options.progress) {
        const std::size_t total = ladder.size();
        schedule.waiting = [&options, total](std::size_t done, std::size_t, double) { options.progress(done, total); };
    }
    std::thread background;
    if (modes.background_threads > 0) {
        try {
            background = std::thread([&modes] { modes.background(modes.background_threads); });
        } catch (const std::system_error&) {  // no thread to be had: the jobs above do it all
        }
    }
    const numerics::LadderOutcome outcome = numerics::run_ladder(ladder, schedule);
    modes.background_taking = false;
    if (background.joinable()) background.join();
    if (modes.background_status != base::status::ok && outcome.status == base::status::ok)
        return modes.background_status == base::status::no_storage ? answer_status::no_storage
                                                                   : answer_status::no_modes;
    if (outcome.status != base::status::ok && outcome.failed_job != numerics::no_job &&
        outcome.failed_job >= ladder_jobs)
        return outcome.status == base::status::no_storage ? answer_status::no_storage : answer_status::no_modes;
    if (outcome.status == base::status::does_not_fit) return answer_status::does_not_fit;
    if (outcome.status == base::status::bad_input) return answer_status::cannot_solve;
    if (outcome.status != base::status::ok) return answer_status::no_storage;
    if (options.progress) options.progress(ladder.size(), ladder.size());
    if (!modes.layouts.empty()) {
        const int status = modes.finish(answer.inductance_H, answer.mode_sizes);
        if (status == base::status::no_storage) return answer_status::no_storage;
        if (status != base::status::ok) return answer_status::no_modes;
    }
    fit_answer(answer);
    answer.seconds = seconds_since(start);
    answer.threads = std::max(1, outcome.workers) * solve_threads;
    return answer_status::ok;
}

}  // namespace design
