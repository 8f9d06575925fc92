// Test seams of the numerics room, used only by tests; the program never sets them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/records.h"

namespace numerics::test_seams {

// The exact solve's storage: a test refuses its requests (one per block or group of blocks it obtains), so
// that every path where memory cannot be had can be driven without exhausting the machine.
// Grants the next `granted` requests and refuses every request after them.
void refuse_storage_after(int granted);

// Grants every request again (the state the program runs in).
void grant_all_storage();

// Asked once by every storage request, with the bytes it asks for: true when it is to be refused. The bytes
// granted are added up, so that a test can hold them against the solve's own bound.
bool refuse_this_storage_request(std::size_t bytes);

// The bytes granted since the last call of reset_storage_count.
std::size_t storage_count();
void reset_storage_count();

// The least work (points a pass touches) for which a pass of the exact solve runs on all of its threads; 0
// restores the program's own threshold. A test lowers it so that small grids take every threaded path.
void set_parallel_work_from(std::int64_t points);
std::int64_t parallel_work_from();

// The ladder scheduler's worker threads: a test refuses the start of every worker after the first `granted`
// (as the system does when a thread's stack cannot be had); a negative count starts them all again.
void refuse_worker_threads_after(int granted);
// Asked once before each worker thread is started: true when it is to be refused.
bool refuse_this_worker_thread();

// The multigrid preconditioner M of the grid's exact solve, applied to two fixed pseudo-random vectors u and
// v: |v.Mu - u.Mv| / (|v| |Mu|), which conjugate gradients needs to be round-off (M symmetric), or 1 when
// u.Mu or v.Mv is not positive. In the precision the exact solve's preconditioner has now (below).
double preconditioner_asymmetry(const base::Grid& grid);

// The exact solve's preconditioner in double instead of float (its vectors and coarse operators), for the
// solvers prepared while it is set: a test holds the float cycle against the double one.
void set_preconditioner_in_double(bool in_double);
bool preconditioner_in_double();

}  // namespace numerics::test_seams
