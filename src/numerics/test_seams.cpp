// Test seams of the numerics room. A negative count means "grant everything", the program's only state; it
// is atomic because the program solves several grids at once (and then only ever reads it).
#include "numerics/test_seams.h"

#include <atomic>

namespace numerics::test_seams {

namespace {
std::atomic<int> requests_to_grant{-1};
std::atomic<std::size_t> bytes_granted{0};
std::atomic<std::int64_t> work_threshold{0};
std::atomic<bool> double_preconditioner{false};
std::atomic<int> threads_to_start{-1};
}  // namespace

void refuse_storage_after(int granted) { requests_to_grant = granted < 0 ? 0 : granted; }

void grant_all_storage() { requests_to_grant = -1; }

bool refuse_this_storage_request(std::size_t bytes) {
    int left = requests_to_grant.load();
    while (left > 0 && !requests_to_grant.compare_exchange_weak(left, left - 1)) {
    }
    if (left == 0) return true;
    bytes_granted += bytes;
    return false;
}

std::size_t storage_count() { return bytes_granted.load(); }

void reset_storage_count() { bytes_granted = 0; }

void set_parallel_work_from(std::int64_t points) { work_threshold = points < 0 ? 0 : points; }

std::int64_t parallel_work_from() { return work_threshold.load(); }

void set_preconditioner_in_double(bool in_double) { double_preconditioner = in_double; }

bool preconditioner_in_double() { return double_preconditioner.load(); }

void refuse_worker_threads_after(int granted) { threads_to_start = granted; }

bool refuse_this_worker_thread() {
    int left = threads_to_start.load();
    while (left > 0 && !threads_to_start.compare_exchange_weak(left, left - 1)) {
    }
    return left == 0;
}

}  // namespace numerics::test_seams
