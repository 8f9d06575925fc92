// The ladder's scheduler. The jobs are taken largest first, so the longest one starts first (those marked to
// come after the rest last), and any set of jobs in flight together never needs more than the largest
// `workers` of them, in whatever order they are taken: the budget is checked once, for those, and no job
// ever waits for memory. A failure (a job's, or a worker that could not be started)
// stops the handing out; the jobs in flight finish, and the first failure is the one reported.
#include "numerics/ladder_schedule.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <numeric>
#include <system_error>
#include <thread>

#include "base/status.h"
#include "numerics/exact_solve.h"
#include "numerics/test_seams.h"

namespace numerics {
namespace {

// The state the workers share, all of it under `mutex`.
class Ladder {
public:
    Ladder(const std::vector<LadderJob>& jobs, std::vector<std::size_t> order)
        : jobs_(jobs), order_(std::move(order)) {}

    void work() noexcept {
        // the jobs' exact solves on one solver for this worker, their blocks taken over from size to size
        ExactSolverKeeper keeper;
        for (;;) {
            std::size_t job = no_job;
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                if (outcome_.status != base::status::ok || next_ == order_.size()) break;
                job = order_[next_++];
            }
            const int status = run_one(jobs_[job]);
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                if (status == base::status::ok)
                    ++outcome_.done;
                else
                    fail_locked(status, job);
            }
            changed_.notify_all();
        }
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            ++finished_workers_;
        }
        changed_.notify_all();
    }

    void fail(int status) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            fail_locked(status, no_job);
        }
        changed_.notify_all();
    }

    // Waits until every started worker has finished, telling `waiting` meanwhile.
    void wait(std::int32_t workers, const LadderSchedule& schedule) {
        const auto start = std::chrono::steady_clock::now();
        std::unique_lock<std::mutex> lock(mutex_);
        while (finished_workers_ < workers) {
            changed_.wait_for(lock, std::chrono::milliseconds(250));
            if (!schedule.waiting || finished_workers_ >= workers) continue;
            const std::size_t done = outcome_.done;
            lock.unlock();
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            try {
                schedule.waiting(done, order_.size(), seconds);
            } catch (...) {
                // A progress line that could not be drawn is no failure of the ladder.
            }
            lock.lock();
        }
    }

    LadderOutcome outcome() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return outcome_;
    }

private:
    static int run_one(const LadderJob& job) noexcept {
        try {
            return job.run ? job.run() : base::status::ok;
        } catch (const std::bad_alloc&) {
            return base::status::no_storage;
        } catch (...) {
            return base::status::failed;
        }
    }

    void fail_locked(int status, std::size_t job) {
        if (outcome_.status != base::status::ok) return;
        outcome_.status = status;
        outcome_.failed_job = job;
    }

    const std::vector<LadderJob>& jobs_;
    const std::vector<std::size_t> order_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t next_ = 0;
    std::int32_t finished_workers_ = 0;
    LadderOutcome outcome_;
};

LadderOutcome run_on_threads(const std::vector<LadderJob>& jobs, const LadderSchedule& schedule) {
    std::vector<std::size_t> order(jobs.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&jobs](std::size_t a, std::size_t b) {
        if (jobs[a].after_the_rest != jobs[b].after_the_rest) return jobs[b].after_the_rest;
        return jobs[a].bytes > jobs[b].bytes;
    });
    std::vector<std::size_t> needs;
    needs.reserve(jobs.size());
    for (const std::size_t job : order) needs.push_back(jobs[job].bytes);
    const std::int32_t at_once = jobs_at_once(needs, schedule.threads, schedule.budget_bytes);
    LadderOutcome outcome;
    if (jobs.empty()) return outcome;
    if (at_once == 0) {
        outcome.status = base::status::does_not_fit;
        outcome.failed_job = order.front();
        return outcome;
    }
    const std::int32_t workers = std::min<std::int32_t>(at_once, static_cast<std::int32_t>(jobs.size()));

    Ladder ladder(jobs, std::move(order));
    if constexpr (!ladder_has_threads) {
        ladder.work();
        outcome = ladder.outcome();
        outcome.workers = 1;
        return outcome;
    }
    std::vector<std::thread> pool;
    std::int32_t started = 0;
    try {
        pool.reserve(static_cast<std::size_t>(workers));
        for (; started < workers; ++started) {
            // std::thread reports a thread the system will not give (no memory for its stack) by throwing.
            if (test_seams::refuse_this_worker_thread())
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            pool.emplace_back([&ladder] { ladder.work(); });
        }
    } catch (...) {
        // The threads already running finish their jobs; nothing new starts.
        ladder.fail(base::status::no_storage);
    }
    try {
        ladder.wait(started, schedule);
    } catch (...) {
        // Only the waiting itself failed (its callback, or the clock's lock): the joins below still wait.
    }
    for (std::thread& thread : pool) thread.join();
    outcome = ladder.outcome();
    outcome.workers = started;
    return outcome;
}

}  // namespace

std::int32_t jobs_at_once(std::vector<std::size_t> needs, std::int32_t threads, std::size_t budget) {
    std::sort(needs.begin(), needs.end(), [](std::size_t a, std::size_t b) { return a > b; });
    std::size_t total = 0;
    std::int32_t count = 0;
    for (const std::size_t need : needs) {
        if (count >= threads || need > budget - total) break;
        total += need;
        ++count;
    }
    return count;
}

ThreadGroups thread_groups(const std::vector<std::size_t>& needs, std::int32_t threads, std::size_t budget) {
    const std::int32_t total = std::max(threads, 1);
    // at least two jobs side by side where there are two threads: one job's grid is built while the other
    // solves, and on a shared machine a team waits on its slowest member (bench/converge_bench.cpp, BM_Ladder)
    const std::int32_t wanted = std::max(std::min(total, 2), total / preferred_threads_per_job);
    ThreadGroups groups;
    groups.jobs = std::min(jobs_at_once(needs, wanted, budget), static_cast<std::int32_t>(needs.size()));
    if (groups.jobs > 0) groups.threads_per_job = std::max(1, total / groups.jobs);
    return groups;
}

LadderOutcome run_ladder(const std::vector<LadderJob>& jobs, const LadderSchedule& schedule) noexcept {
    try {
        return run_on_threads(jobs, schedule);
    } catch (...) {
        // Only the scheduler's own small storage (the order, the needs) can throw here, before any job ran.
        LadderOutcome outcome;
        outcome.status = base::status::no_storage;
        return outcome;
    }
}

}  // namespace numerics
