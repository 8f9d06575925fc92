// A small team of threads for the passes of one exact solve: the caller and `size() - 1` workers run the
// same task side by side and the caller returns when all are done (fork and join, the workers kept between
// passes). It knows nothing of grids beyond bands of rows.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <type_traits>
#include <vector>

namespace numerics {

class ThreadTeam {
public:
    // Starts `threads - 1` workers (none for 1 or less). A worker that cannot be started leaves the team
    // smaller: size() is what there is.
    explicit ThreadTeam(std::int32_t threads);
    ~ThreadTeam();
    ThreadTeam(const ThreadTeam&) = delete;
    ThreadTeam& operator=(const ThreadTeam&) = delete;

    std::int32_t size() const { return static_cast<std::int32_t>(workers_.size()) + 1; }

    // Runs task(member) for member 0 (the calling thread) .. size() - 1 and returns when every one has
    // returned. The task must not throw.
    template <class Task>
    void run(Task&& task) {
        if (workers_.empty()) {
            task(std::int32_t{0});
            return;
        }
        run_erased(
            [](void* context, std::int32_t member) { (*static_cast<std::remove_reference_t<Task>*>(context))(member); },
            &task);
    }

    // Rows (or any items) first .. last - 1 in contiguous bands, band(band_first, band_end) on as many members
    // as there are items, at most size(). Under `work` of parallel_work_from points (and on a team of one)
    // the caller does them all.
    template <class Band>
    void rows(std::int32_t first, std::int32_t last, std::int64_t work, Band&& band) {
        const std::int32_t members =
            work < parallel_work_from_ ? 1 : std::min(size(), std::max(last - first, std::int32_t{1}));
        if (members == 1) {
            band(first, last);
            return;
        }
        run([&](std::int32_t member) {
            if (member >= members) return;
            const std::int64_t count = last - first;
            band(first + static_cast<std::int32_t>(count * member / members),
                 first + static_cast<std::int32_t>(count * (member + 1) / members));
        });
    }

    // Below this much work (points touched) a pass runs on the caller alone: waking the team costs some
    // microseconds, the pass of a coarse level of a few thousand points less.
    static constexpr std::int64_t default_parallel_work_from = 40000;
    void set_parallel_work_from(std::int64_t points) { parallel_work_from_ = points; }

private:
    void run_erased(void (*task)(void*, std::int32_t), void* context);
    void work(std::int32_t member);

    std::int64_t parallel_work_from_ = default_parallel_work_from;
    std::vector<std::thread> workers_;
    // the task of the present pass, published by `generation_` (release) and read after it (acquire)
    void (*task_)(void*, std::int32_t) = nullptr;
    void* context_ = nullptr;
    alignas(64) std::atomic<std::uint32_t> generation_{0};
    std::atomic<bool> stopping_{false};
    alignas(64) std::atomic<std::int32_t> unfinished_{0};
};

}  // namespace numerics
