// The thread team of the exact solve (see the header). Members wait for a pass by spinning a little and
// then sleeping on the pass counter (std::atomic::wait), so that an idle team costs nothing and a busy one
// starts its next pass within a microsecond or so.
#include "numerics/thread_team.h"

#include <system_error>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace numerics {
namespace {

// Spins before a member sleeps: a pass of the solve follows the last within a few microseconds.
constexpr std::int32_t spins_before_sleep = 4000;

inline void pause_briefly() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

}  // namespace

ThreadTeam::ThreadTeam(std::int32_t threads) {
    const std::int32_t wanted = std::max(threads, 1);
    workers_.reserve(static_cast<std::size_t>(wanted - 1));
    for (std::int32_t member = 1; member < wanted; ++member) {
        try {
            workers_.emplace_back([this, member] { work(member); });
        } catch (const std::system_error&) {
            break;  // a smaller team, as many as could be started
        }
    }
}

ThreadTeam::~ThreadTeam() {
    stopping_.store(true, std::memory_order_release);
    generation_.fetch_add(1, std::memory_order_acq_rel);
    generation_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

void ThreadTeam::run_erased(void (*task)(void*, std::int32_t), void* context) {
    task_ = task;
    context_ = context;
    unfinished_.store(static_cast<std::int32_t>(workers_.size()), std::memory_order_relaxed);
    generation_.fetch_add(1, std::memory_order_release);
    generation_.notify_all();
    task(context, 0);
    for (std::int32_t spins = 1;; ++spins) {
        const std::int32_t left = unfinished_.load(std::memory_order_acquire);
        if (left == 0) break;
        if (spins < spins_before_sleep) {
            pause_briefly();
        } else {
            unfinished_.wait(left, std::memory_order_acquire);
        }
    }
}

void ThreadTeam::work(std::int32_t member) {
    std::uint32_t seen = 0;
    for (;;) {
        std::uint32_t now = generation_.load(std::memory_order_acquire);
        for (std::int32_t spins = 1; now == seen; ++spins) {
            if (spins < spins_before_sleep) {
                pause_briefly();
            } else {
                generation_.wait(seen, std::memory_order_acquire);
            }
            now = generation_.load(std::memory_order_acquire);
        }
        seen = now;
        if (stopping_.load(std::memory_order_acquire)) return;
        task_(context_, member);
        if (unfinished_.fetch_sub(1, std::memory_order_acq_rel) == 1) unfinished_.notify_one();
    }
}

}  // namespace numerics
