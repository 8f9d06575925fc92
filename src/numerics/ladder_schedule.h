// The ladder's scheduler: jobs whose memory needs are known beforehand (the grid sizes of a convergence
// ladder, each built and solved exactly) run on worker threads, largest first, as many at once as a byte
// budget lets fit together. Shared by the programs that solve ladders; it knows nothing of grids.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

namespace numerics {

// One job: the bytes it holds at most while it runs, and the work itself. `run` returns base::status::ok
// or the job's own failure status; a std::bad_alloc it lets escape counts as base::status::no_storage and
// any other exception as base::status::failed.
struct LadderJob {
    std::size_t bytes = 0;
    std::function<int()> run;
    // Taken only after every job without the mark (largest first among themselves too): for jobs that share
    // out many small solves among the threads they are given, which fill the end of the schedule evenly where
    // the last whole jobs would leave threads waiting.
    bool after_the_rest = false;
};

inline constexpr std::size_t no_job = std::numeric_limits<std::size_t>::max();

// False in a build without threads (WebAssembly without its thread support): there the jobs run one after
// the other on the calling thread, `waiting` is never called, and the outcome counts that thread as the one
// worker.
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
inline constexpr bool ladder_has_threads = false;
#else
inline constexpr bool ladder_has_threads = true;
#endif

struct LadderSchedule {
    std::size_t budget_bytes = 0;  // what all the jobs in flight may hold together
    std::int32_t threads = 1;      // at most this many jobs at once (at least 1)
    // Called on the calling thread about four times a second while jobs are running (never from a worker),
    // with the jobs done so far, the number of jobs and the seconds since the start; may be empty.
    std::function<void(std::size_t done, std::size_t total, double seconds)> waiting;
};

// How the schedule ended.
struct LadderOutcome {
    // ok; base::status::does_not_fit when the largest job alone exceeds the budget (nothing ran); the first
    // failed job's status; base::status::no_storage when a worker thread (or the scheduler's own small
    // storage) could not be obtained: the jobs already started finish, no new one starts.
    int status = 0;
    std::size_t failed_job = no_job;  // index in the caller's vector of the job that failed first
    std::size_t done = 0;             // jobs that finished with ok
    std::int32_t workers = 0;         // worker threads that were started
};

// The number of jobs that may be in flight together: the most, up to `threads`, whose largest `count`
// needs fit in `budget` together. `needs` in any order; 0 when not even the largest fits.
std::int32_t jobs_at_once(std::vector<std::size_t> needs, std::int32_t threads, std::size_t budget);

// How a ladder's threads are shared out: `jobs` of them side by side, each on `threads_per_job` threads of
// its own (an exact solve runs on a team, numerics::ExactSolver), so that the largest jobs, which take
// longest, do not keep one thread each while the others sit idle at the end. `jobs` is 0 when not even the
// largest fits the budget.
struct ThreadGroups {
    std::int32_t jobs = 0;
    std::int32_t threads_per_job = 1;
};

// Threads a job is given while others run beside it: one exact solve fills the memory's bandwidth at about
// four (measured on the 4 M point solve: 66 GB/s copy at four threads, hardly more at eight), so a second job
// side by side uses the rest better than more threads on the first; and at least two jobs run side by side
// where there are two threads. When fewer jobs fit in the budget, or there are fewer jobs than groups, the
// threads are shared among those that run.
inline constexpr std::int32_t preferred_threads_per_job = 4;
ThreadGroups thread_groups(const std::vector<std::size_t>& needs, std::int32_t threads, std::size_t budget);

// Runs every job once, the largest first (jobs of equal bytes in the caller's order, and those marked
// after_the_rest after all the others), on
// jobs_at_once(...) worker threads; after a failure no further job starts. Returns when every started job
// has returned. Each worker keeps one exact solver for its jobs' solve_exact_field calls (numerics::
// ExactSolverKeeper): its jobs come largest first, so it holds no more than its first job needed. Never throws; a job's
// callback runs on a worker thread, so what it touches must be its own or guarded.
LadderOutcome run_ladder(const std::vector<LadderJob>& jobs, const LadderSchedule& schedule) noexcept;

}  // namespace numerics
