// Interruption. A lock-free atomic is an object a signal handler may write (as a volatile sig_atomic_t
// is), and, unlike that, one that every worker thread of the threaded relaxation may read.
#include "solve/interruption.h"

#include <atomic>

namespace solve {
namespace {
std::atomic<int> requested_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler may only touch lock-free atomics");
}  // namespace

void request_interruption(int signal_number) noexcept {
    requested_signal.store(signal_number, std::memory_order_relaxed);
}

int requested_interruption() noexcept { return requested_signal.load(std::memory_order_relaxed); }

void clear_interruption() noexcept { requested_signal.store(0, std::memory_order_relaxed); }

}  // namespace solve
