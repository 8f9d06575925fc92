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
    // The threads the job itself runs on (its exact solve's team), at least 1: counted against
    // LadderSchedule::processors.
    std::int32_t threads = 1;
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
    // When above 0, the jobs in flight together run on at most this many threads (each on its
    // LadderJob::threads, a job asking for more counting as this many): each job, in its turn, starts once
    // its threads are free. 0: no count of threads, only of jobs.
    std::int32_t processors = 0;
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

// How threads are shared out in groups: `jobs` side by side, each on `threads_per_job` threads of its own, for
// jobs that each run a team or share out solves among threads they start themselves (coilfreq-design's modes:
// one job per group, each working the node solves on its group's threads). `jobs` is 0 when not even the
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

// The threads of one size of `points` points when `processors` are counted out to the jobs in flight
// (LadderSchedule::processors) and at most `workers` jobs run at once (jobs_at_once). A team pays where the
// grid is large and not where it is small: four threads solve a grid of 4 M points some 2.5 times as fast
// as one, one of 250-550 k points only about 1.3 times (its coarse levels are too small to share out, and
// every pass's hand-over costs the same at any size), so that the small sizes do better one thread each, side
// by side. Below 1 M points one thread, below 2 M two, else preferred_threads_per_job; never fewer than the
// processors shared out evenly among the jobs that fit in memory at once, nor more than half of them (two jobs
// side by side where there are two threads) unless only one job fits.
std::int32_t size_threads(std::int64_t points, std::int32_t processors, std::int32_t workers);

// Runs every job once, the largest first (jobs of equal bytes in the caller's order, and those marked
// after_the_rest after all the others), on jobs_at_once(...) worker threads, and with a count of processors
// on no more threads than that at once; after a failure no further job starts. Returns when every started
// job has returned. Each worker keeps one exact solver for its jobs' solve_exact_field calls (numerics::
// ExactSolverKeeper): its jobs come largest first, so it holds no more than its first job needed, and it gives
// the solver back while it waits for threads. Never throws; a job's callback runs on a worker thread, so what it
// touches must be its own or guarded.
LadderOutcome run_ladder(const std::vector<LadderJob>& jobs, const LadderSchedule& schedule) noexcept;

}  // namespace numerics
