// The ladder's scheduler: how many jobs fit in a budget together, the order the jobs start in, and every
// way a ladder ends (a job's failure, an exception, a worker thread refused, a job too large for the budget).
#include "numerics/ladder_schedule.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/status.h"
#include "numerics/test_seams.h"

namespace {

TEST(JobsAtOnce, TheLargestJobsThatFitTogether) {
    struct Case {
        std::vector<std::size_t> needs;
        std::int32_t threads;
        std::size_t budget;
        std::int32_t at_once;
    };
    // The budget counts as fitting when it is met exactly: 400 + 300 = 700 gives two jobs, 699
    // gives one, and 399 gives none because the largest job alone is too big. With 1000 bytes all
    // four fit, and two threads then cap the answer at 2.
    const Case cases[] = {
        {{400, 300, 200, 100}, 8, 1000, 4},
        {{400, 300, 200, 100}, 2, 1000, 2},
        {{400, 300, 200, 100}, 8, 700, 2},
        {{400, 300, 200, 100}, 8, 699, 1},
        {{400, 300, 200, 100}, 8, 400, 1},
        {{400, 300, 200, 100}, 8, 399, 0},
        {{100, 400, 200, 300}, 8, 700, 2},  // any order: the two largest are what must fit
        {{400}, 1, 400, 1},
        {{}, 4, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.budget) + " bytes, " + std::to_string(c.threads) + " threads");
        EXPECT_EQ(numerics::jobs_at_once(c.needs, c.threads, c.budget), c.at_once);
    }
}

TEST(ThreadGroups, JobsSideBySideWithFourThreadsEachWhenTheyFit) {
    struct Case {
        const char* name;
        std::vector<std::size_t> needs;
        std::int32_t threads;
        std::size_t budget;
        std::int32_t jobs;
        std::int32_t threads_per_job;
    };
    const std::vector<std::size_t> eight = {800, 700, 600, 500, 400, 300, 200, 100};
    // Eight threads or more make groups of at least four: 15 / 4 gives three groups, and 15 / 3
    // gives five threads each. Sixteen would make four groups, but three jobs cap it at three, and
    // 16 / 3 = 5 leaves one thread over. Fewer threads still run two jobs if they can. A budget of
    // 1400 is below 800 + 700, so one job gets every thread; 799 is below 800, so no job runs, yet
    // threads_per_job stays 1.
    const Case cases[] = {
        {"eight threads: two groups of four", eight, 8, 10000, 2, 4},
        {"fifteen: three of five", eight, 15, 10000, 3, 5},
        {"two: two jobs of one", eight, 2, 10000, 2, 1},
        {"four: two jobs of two", eight, 4, 10000, 2, 2},
        {"one", eight, 1, 10000, 1, 1},
        {"room for one job: all eight threads on it", eight, 8, 1400, 1, 8},
        {"two threads, room for one job: both on it", eight, 2, 1400, 1, 2},
        {"sixteen threads, three jobs: three groups", {300, 200, 100}, 16, 10000, 3, 5},
        {"not even the largest fits", eight, 8, 799, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const numerics::ThreadGroups groups = numerics::thread_groups(c.needs, c.threads, c.budget);
        EXPECT_EQ(groups.jobs, c.jobs);
        EXPECT_EQ(groups.threads_per_job, c.threads_per_job);
    }
}

// Jobs of the given sizes that record the order they started in and how many ran at once; job `failing`
// returns `failure` (or throws it, for the two exception cases).
struct Recorder {
    // Guards `started`, which worker threads append to; the two counters are atomic and need no
    // lock.
    std::mutex mutex;
    std::vector<std::size_t> started;
    std::atomic<int> running{0};
    std::atomic<int> most_running{0};

    // The jobs capture `this`, so the Recorder must outlive the list. Each job records its index
    // in `bytes`, the caller's numbering, whatever order the ladder starts them in.
    std::vector<numerics::LadderJob> jobs(const std::vector<std::size_t>& bytes, std::size_t failing = numerics::no_job,
                                          int failure = base::status::ok) {
        std::vector<numerics::LadderJob> list;
        for (std::size_t k = 0; k < bytes.size(); ++k)
            list.push_back({bytes[k], [this, k, failing, failure] {
                                {
                                    // The lock ends with this inner block, before the running
                                    // count goes up, so the jobs' counted stretches can overlap.
                                    const std::lock_guard<std::mutex> lock(mutex);
                                    started.push_back(k);
                                }
                                const int now = ++running;
                                int most = most_running.load();
                                // Raises the maximum without a lock. A failed exchange reloads
                                // `most` with the current value, so the loop ends once this job's
                                // count is stored or another job has stored one at least as high.
                                while (now > most && !most_running.compare_exchange_weak(most, now)) {
                                }
                                // Counted down before any return or throw, so a failing job does
                                // not stay in the count.
                                --running;
                                if (k != failing) return base::status::ok;
                                if (failure == -1) throw std::bad_alloc();
                                if (failure == -2) throw std::runtime_error("not a status");
                                return failure;
                            }});
        return list;
    }
};

TEST(RunLadder, RunsEveryJobOnceLargestFirst) {
    Recorder recorder;
    // By size the order is the two 500s (jobs 1 and 3), then 300 (job 4), 200 (job 0) and 100 (job
    // 2). One thread makes the recorded order exact.
    const auto jobs = recorder.jobs({200, 500, 100, 500, 300});
    const numerics::LadderOutcome outcome = numerics::run_ladder(jobs, {1000, 1, {}});
    EXPECT_EQ(outcome.status, base::status::ok);
    EXPECT_EQ(outcome.done, 5u);
    EXPECT_EQ(outcome.workers, 1);
    EXPECT_EQ(outcome.failed_job, numerics::no_job);
    // equal sizes keep the caller's order
    EXPECT_EQ(recorder.started, (std::vector<std::size_t>{1, 3, 4, 0, 2}));
}

TEST(RunLadder, JobsMarkedToComeAfterTheRestStartLastLargestFirst) {
    Recorder recorder;
    auto jobs = recorder.jobs({200, 500, 100, 500, 300});
    // The mark outranks size: the unmarked jobs 3 (500), 0 (200) and 2 (100) start first, then the
    // marked 1 (500) and 4 (300), so a job of 500 waits behind one of 100.
    jobs[1].after_the_rest = true;
    jobs[4].after_the_rest = true;
    const numerics::LadderOutcome outcome = numerics::run_ladder(jobs, {1000, 1, {}});
    EXPECT_EQ(outcome.status, base::status::ok);
    EXPECT_EQ(outcome.done, 5u);
    EXPECT_EQ(recorder.started, (std::vector<std::size_t>{3, 0, 2, 1, 4}));
}

TEST(RunLadder, NeverHoldsMoreThanTheBudgetAtOnce) {
    if (!numerics::ladder_has_threads) GTEST_SKIP() << "a build without threads runs the jobs one by one";
    struct Case {
        std::size_t budget;
        std::int32_t threads;
        std::int32_t workers;  // the largest `workers` jobs fit together
    };
    // For 1000 bytes, 400 + 300 + 250 = 950 fits and another 200 would not, hence three workers.
    // With 10000 the limit is the six jobs or the two threads, and 450 holds only the 400.
    const Case cases[] = {{1000, 8, 3}, {10000, 8, 6}, {10000, 2, 2}, {450, 8, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.budget) + " bytes, " + std::to_string(c.threads) + " threads");
        Recorder recorder;
        const auto jobs = recorder.jobs({400, 300, 250, 200, 150, 100});
        const numerics::LadderOutcome outcome = numerics::run_ladder(jobs, {c.budget, c.threads, {}});
        EXPECT_EQ(outcome.status, base::status::ok);
        EXPECT_EQ(outcome.done, 6u);
        EXPECT_EQ(outcome.workers, c.workers);
        // An upper bound only: the jobs are so short that they may never overlap, so equality
        // would depend on timing.
        EXPECT_LE(recorder.most_running.load(), c.workers);
        EXPECT_EQ(recorder.started.size(), 6u);
    }
}

TEST(RunLadder, ReportsTheFirstFailureAsAStatusAndStartsNothingAfterIt) {
    struct Case {
        const char* name;
        int failure;  // -1: the job throws std::bad_alloc, -2: it throws something else
        int status;
    };
    const Case cases[] = {
        {"a job's own status", base::status::bad_input, base::status::bad_input},
        {"std::bad_alloc", -1, base::status::no_storage},
        {"another exception", -2, base::status::failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        // one worker: the jobs start in the order 0 (500), 2 (400), 1 (300); job 2 fails
        const auto jobs = recorder.jobs({500, 300, 400}, 2, c.failure);
        const numerics::LadderOutcome outcome = numerics::run_ladder(jobs, {1000, 1, {}});
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.failed_job, 2u);
        // Only job 0 counts as done; the failing job 2 was started but is not included, and job 1
        // never starts.
        EXPECT_EQ(outcome.done, 1u);
        EXPECT_EQ(recorder.started, (std::vector<std::size_t>{0, 2}));
    }
}

TEST(RunLadder, AJobLargerThanTheBudgetRunsNothing) {
    Recorder recorder;
    // One byte over the budget is enough to refuse the whole ladder, including the 100 and 200
    // that would fit. The job reported is the caller's index, 1.
    const auto jobs = recorder.jobs({100, 1001, 200});
    const numerics::LadderOutcome outcome = numerics::run_ladder(jobs, {1000, 4, {}});
    EXPECT_EQ(outcome.status, base::status::does_not_fit);
    EXPECT_EQ(outcome.failed_job, 1u);
    EXPECT_EQ(outcome.workers, 0);
    EXPECT_TRUE(recorder.started.empty());
}

TEST(RunLadder, AWorkerThreadNotStartedIsAStorageFailure) {
    if (!numerics::ladder_has_threads) GTEST_SKIP() << "a build without threads runs the jobs one by one";
    struct Case {
        int granted;  // worker threads started before the system refuses one
        std::int32_t workers;
    };
    const Case cases[] = {{0, 0}, {1, 1}, {2, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.granted) + " threads started");
        Recorder recorder;
        const auto jobs = recorder.jobs({400, 300, 200, 100});
        // All four jobs fit in 10000 bytes, so three threads are wanted and each case refuses one
        // of them. The setting outlasts the call, so it is put back to -1 straight after the run.
        numerics::test_seams::refuse_worker_threads_after(c.granted);
        const numerics::LadderOutcome outcome = numerics::run_ladder(jobs, {10000, 3, {}});
        numerics::test_seams::refuse_worker_threads_after(-1);
        EXPECT_EQ(outcome.status, base::status::no_storage);
        // The failure lies in starting a thread, not in a job, so no job is named.
        EXPECT_EQ(outcome.failed_job, numerics::no_job);
        EXPECT_EQ(outcome.workers, c.workers);
        // The workers that did start may have taken every job before the refusal came: how many they ran
        // depends on the machine's speed, so only a ladder with no worker at all is known to run nothing.
        if (c.workers == 0) {
            EXPECT_TRUE(recorder.started.empty());
        }
    }
}

TEST(RunLadder, TellsTheCallingThreadWhileJobsRun) {
    if (!numerics::ladder_has_threads) GTEST_SKIP() << "a build without threads runs the jobs one by one";
    // The job waits until it has been told of once, so the test does not depend on how fast it runs.
    std::mutex mutex;
    std::condition_variable told_of;
    bool told = false;
    std::thread::id waiting_thread;
    std::size_t total_seen = 0;
    const std::vector<numerics::LadderJob> jobs{{10, [&] {
                                                     std::unique_lock<std::mutex> lock(mutex);
                                                     // The predicate covers a notification that came
                                                     // before the wait began. If the callback never ran,
                                                     // this job would block forever and the test would
                                                     // hang.
                                                     told_of.wait(lock, [&] { return told; });
                                                     return base::status::ok;
                                                 }}};
    numerics::LadderSchedule schedule{100, 2, {}};
    schedule.waiting = [&](std::size_t done, std::size_t total, double seconds) {
        // The callback may also run once the job has finished, so `done` can be 0 or 1.
        EXPECT_LE(done, 1u);
        EXPECT_GE(seconds, 0.0);
        // The worker reads `told` under the same mutex, so it must be set under it too.
        const std::lock_guard<std::mutex> lock(mutex);
        // Later calls leave the first call's record unchanged.
        if (told) return;
        waiting_thread = std::this_thread::get_id();
        total_seen = total;
        told = true;
        told_of.notify_all();
    };
    const numerics::LadderOutcome outcome = numerics::run_ladder(jobs, schedule);
    EXPECT_EQ(outcome.status, base::status::ok);
    // Two threads are allowed, but a single job needs only one worker.
    EXPECT_EQ(outcome.workers, 1);
    // The callback runs on the thread that called run_ladder, so the job has to run on another
    // one: here it waits for that very callback.
    EXPECT_EQ(waiting_thread, std::this_thread::get_id());
    EXPECT_EQ(total_seen, 1u);
}

}  // namespace
