// The answer of a design: the two ladders (the coil as described, and the same coil without its top loads)
// solved exactly size by size, each size's charges split by conductor, the winding's modes on the coarsest
// sizes, and the fits to zero step that give C total, C self, C top, the primary's part of C, the frequency to
// tune to (the fundamental mode) and the overtones, each with its error bar.
// It prints nothing and keeps no global state: several answers may be worked out at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "design/description.h"
#include "design/design_grid.h"
#include "design/design_modes.h"
#include "design/winding.h"
#include "numerics/energy_balance.h"
#include "numerics/ladder_fit.h"

namespace design {

// One size of one ladder, per volt at the winding's top.
struct SizeAnswer {
    std::int32_t columns = 0;
    std::int32_t rows = 0;
    double step_m = 0.0;
    bool with_top_loads = true;
    double capacitance_total_F = 0.0;    // minus the charge on every grounded conductor: room, primary, lead
    double capacitance_room_F = 0.0;     // coilfreq's C: the room's charge by Gauss's law on floor, ceiling, wall
    double capacitance_primary_F = 0.0;  // minus the primary's charge
    numerics::EnergyBalance balance;
    double frequency_distributed_Hz = 0.0;
    double frequency_lumped_Hz = 0.0;  // with C total
    std::int32_t iterations = 0;
    double seconds = 0.0;
};

// The whole answer.
struct Answer {
    WindingFigures winding;
    double inductance_H = 0.0;  // the measured one when the file gives it, else the winding's
    bool inductance_measured = false;
    LadderPlan plan;
    std::vector<SizeAnswer> sizes;       // the coil as described, coarsest first
    std::vector<SizeAnswer> bare_sizes;  // without its top loads (empty when it has none), coarsest first
    numerics::ConvergedValue capacitance_total;
    numerics::ConvergedValue capacitance_self;     // the coil without its top loads
    numerics::ConvergedValue capacitance_top;      // C total - C self, fitted size by size
    numerics::ConvergedValue capacitance_primary;  // the part of C total that ends on the primary
    numerics::ConvergedValue capacitance_room;     // coilfreq's C, for comparison
    // The winding's modes on the coarsest sizes of the coil as described (coarsest first; none with modes 0),
    // and each carried to zero step (fit_modes), lowest first: the 1/4, 3/4, 5/4 ... wave modes.
    std::vector<ModeSize> mode_sizes;
    std::int32_t modes_asked = 0;
    std::vector<numerics::ConvergedValue> modes;
    numerics::ConvergedValue frequency_tune;         // the fundamental mode (the distributed one without modes)
    numerics::ConvergedValue frequency_distributed;  // the sine profile's energy balance: f1's upper bound
    numerics::ConvergedValue frequency_lumped;       // 1 / (2 pi sqrt(L C total)), for comparison
    double seconds = 0.0;
    std::int32_t threads = 0;
};

// The inductance the answer uses: the measured one, or the winding's computed L.
double answer_inductance(const Description& description, const WindingFigures& winding, bool& measured);

// Builds and solves one size: the grid of `layout`, with or without the top loads. Returns base::status::ok,
// base::status::no_storage when the grid or the solve's storage cannot be had, base::status::bad_input for a
// layout too small to hold the coil.
// When `kept_grid` and `kept_field` are given they receive the size's grid and its exact field (a picture).
// The solve runs on `solve_threads` threads (the caller's among them) and gives the same bits on any number;
// it is driven to numerics::ladder_target, what the ladder's fit can tell apart.
int solve_size(const Description& description, const GridLayout& layout, bool with_top_loads, double inductance_H,
               SizeAnswer& answer, DesignGrid* kept_grid = nullptr, std::vector<double>* kept_field = nullptr,
               std::int32_t solve_threads = 1);

// The fits of the answer from its sizes (already in `answer.sizes`, `answer.bare_sizes` and
// `answer.mode_sizes`, coarsest first): the modes follow the distributed frequency of their own grids.
void fit_answer(Answer& answer);

// How the answer is worked out: threads (0: the processors this process may use), the finest grid's points
// (0: chosen from the smallest feature), memory the sizes in flight may hold (0: what is available), and a
// progress callback, called from the calling thread with the sizes done and their number; the modes asked
// for (0: none, the distributed frequency is then the one to tune to).
struct AnswerOptions {
    std::int32_t threads = 0;
    std::int32_t modes = default_mode_count;
    std::int64_t finest_points = 0;
    std::size_t memory_bytes = 0;
    // threads inside each grid's solve (the sizes in flight shrink to match); 0: numerics::thread_groups shares
    // the threads out
    std::int32_t solve_threads = 0;
    std::function<void(std::size_t done, std::size_t total)> progress;
};

// Outcomes of working out an answer.
namespace answer_status {
inline constexpr int ok = 0;
inline constexpr int no_storage = 1;    // a grid or a solve's storage could not be had
inline constexpr int does_not_fit = 2;  // not even the finest size fits in the memory given
inline constexpr int cannot_solve = 3;  // the ladder has too few different grids, or no inductance
inline constexpr int no_modes = 4;      // the grids hold too little of the winding for its modes
}  // namespace answer_status

// Plans the ladder, solves every size of both ladders on worker threads (the largest first, as many at once
// as fit in memory) and, in the same schedule, the modes' node solves on the coarsest sizes (one job per group
// of threads, each taking solves from one list of all three grids' nodes as its group finishes its sizes), and
// fits them. Returns an answer_status.
int work_out_answer(const Description& description, const AnswerOptions& options, Answer& answer);

}  // namespace design
