// Fast relaxation sweeps: the same Gauss-Seidel updates as relax_sweep, reached in anti-diagonal order so
// that independent points fill vector lanes. No path here changes a single operation of the update or of
// the residual test; they only change which independent point is computed next.
//
// Exactness, argued from the code (every path, every point):
//  - operands: a point of diagonal t is computed only after every point of diagonal t - 1 (its left and
//    lower neighbours, already this sweep's values) and before any point of diagonal t + 1 (its right and
//    upper neighbours, still the previous sweep's), exactly what the row-by-row order gives it; held points
//    and the floor, ceiling and wall are never written;
//  - arithmetic and test: every path computes a point with the one stencil (stencil.h), in IEEE double,
//    one operation per lane, the exact double 2j, the one rounding to float at the store; the build sets
//    -ffp-contract=off, so no multiply and add is fused even under a target that has FMA (AVX-512), and
//    never -ffast-math, so nothing is reassociated.
//    The test's verdicts are ANDed over every updated point. The reference stops testing after the first failure, which
//    gives the same flag, since the values written never depend on the test.
// tests/solve/fast_sweep_test.cpp checks all of this against relax_sweep, bit for bit, on random grids.
#include "solve/fast_sweep.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "solve/reference_sweep.h"
#include "solve/stencil.h"
#include "solve/test_seams.h"

namespace solve {

namespace {

// Rows interleaved by the in-place path: eight independent update chains hide most of one chain's
// latency (bench/sweep_bench.cpp, BM_Sweep/skewed_rows vs BM_Sweep/reference).
constexpr std::int32_t skewed_lanes = 8;

// Slots after each diagonal of the working copy, so that a vector of up to eight lanes at the end of a
// run may read past the diagonal's last point without leaving the block (its extra lanes are never
// stored). The lanes of rows i .. i+7 read diagonal t+1 up to row i+8, at most seven past its last point.
constexpr std::int64_t diagonal_padding = 8;

// Below this wavefront length the diagonal paths spend more on per-diagonal work than the lanes win
// (bench/sweep_bench.cpp, BM_Shape).
constexpr std::int32_t shortest_diagonal_wavefront = 8;

// Grids narrower than this keep the reference sweep: the interleaved rows are too short to pay for their
// bookkeeping (bench/sweep_bench.cpp, BM_Shape with 3 and 5 columns).
constexpr std::int32_t narrowest_skewed_grid = 6;

// Grids smaller than this relax on one thread. Their field fits in one core's L2 cache, and a threaded
// sweep has to fetch it from the core that swept it last, which costs about what the thread wins: at
// 100,000 points 8 threads solved only 1.1 times as fast as one (bench/sweep_bench.cpp,
// BM_ThreadedSolve and BM_Threads).
constexpr std::int64_t fewest_points_for_threads = 500000;

// The AVX-512 subsets the eight-lane sweep uses: F for the arithmetic, VL for the masked 256-bit float
// stores, DQ for turning comparison masks into lanes.
#define COILFREQ_AVX512_TARGET "avx512f,avx512vl,avx512dq"

template <class T>
std::unique_ptr<T[]> try_obtain(std::size_t count) {
    if (test_seams::refuse_working_copy) return nullptr;
    return std::unique_ptr<T[]>(new (std::nothrow) T[count]);
}

}  // namespace

bool avx2_available() {
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_cpu_supports("avx2") != 0;
#else
    return false;
#endif
}

bool avx512_available() {
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512vl") != 0 &&
           __builtin_cpu_supports("avx512dq") != 0;
#else
    return false;
#endif
}

const char* sweep_path_name(SweepPath path) {
    switch (path) {
        case SweepPath::automatic:
            return "automatic";
        case SweepPath::reference:
            return "reference";
        case SweepPath::skewed_rows:
            return "skewed_rows";
        case SweepPath::diagonal_portable:
            return "diagonal_portable";
        case SweepPath::diagonal_avx2:
            return "diagonal_avx2";
        case SweepPath::diagonal_avx512:
            return "diagonal_avx512";
    }
    return "unknown";
}

SweepPath choose_sweep_path(std::int32_t radial_points, std::int32_t height_points) {
    if (radial_points < 2 || height_points < 3) return SweepPath::reference;
    const std::int32_t wavefront = std::min(height_points - 2, radial_points - 1);
    if (wavefront >= shortest_diagonal_wavefront) {
        if (avx512_available()) return SweepPath::diagonal_avx512;
        return avx2_available() ? SweepPath::diagonal_avx2 : SweepPath::diagonal_portable;
    }
    // A single interior row is one chain of dependent updates; so, nearly, is a grid of a few columns
    // (bench/sweep_bench.cpp, BM_Shape): there is nothing to interleave.
    if (height_points - 2 < 2 || radial_points < narrowest_skewed_grid) return SweepPath::reference;
    return SweepPath::skewed_rows;
}

// ---------------------------------------------------------------------------------------------------
// In place: skewed rows.
//
// Rows i0 .. i0+7 are swept together, row i0+k one column behind row i0+k-1: at step s, row i0+k updates
// column s-k. Its lower neighbour (column s-k of the row below) was updated at step s-1 and its upper
// neighbour is not updated before step s+1, its left neighbour at step s-1 and its right one at s+1: the
// operands of the row-by-row order. The eight updates of one step are independent, so their latencies
// overlap. The axis point is column 0 of its row, updated just before column 1, as in the reference.
void relax_sweep_skewed_rows(base::Grid& grid, float max_residual, std::int32_t& converged) {
    const double limit = static_cast<double>(max_residual);
    const std::int32_t n = grid.radial_points;
    const std::int32_t last_row = n >= 2 ? grid.height_points - 2 : 0;
    bool passed = true;

    struct Lane {
        const float* below;
        float* row;
        const float* above;
        const base::Range* run;
        const base::Range* run_end;
        bool axis_free;
    };
    Lane lanes[skewed_lanes];

    for (std::int32_t first = 1; first <= last_row; first += skewed_lanes) {
        const std::int32_t lane_count = std::min(skewed_lanes, last_row - first + 1);
        for (std::int32_t k = 0; k < lane_count; ++k) {
            const std::int32_t i = first + k;
            lanes[k] = Lane{grid.voltage_rows[i - 1],
                            grid.voltage_rows[i],
                            grid.voltage_rows[i + 1],
                            grid.range_rows[i],
                            grid.range_rows[i] + grid.range_counts[i],
                            grid.guard_rows[i][0] == 0};
        }
        const std::int32_t last_step = (n - 2) + (lane_count - 1);
        for (std::int32_t s = 0; s <= last_step; ++s) {
            // Lane k works on column s - k; lanes whose column is past the last free one are finished.
            const std::int32_t first_lane = std::max(0, s - (n - 2));
            const std::int32_t lane_end = std::min(lane_count, s + 1);
            for (std::int32_t k = first_lane; k < lane_end; ++k) {
                Lane& lane = lanes[k];
                const std::int32_t j = s - k;
                if (j == 0) {
                    if (!lane.axis_free) continue;
                    double updated = 0.0;
                    stencil::update_axis(updated, static_cast<double>(lane.below[0]), static_cast<double>(lane.row[1]),
                                         static_cast<double>(lane.above[0]));
                    passed = passed && stencil::change_passes(static_cast<double>(lane.row[0]), updated, limit);
                    lane.row[0] = static_cast<float>(updated);
                    continue;
                }
                while (lane.run != lane.run_end && lane.run->high < j) ++lane.run;
                if (lane.run == lane.run_end || lane.run->low > j) continue;
                double updated = 0.0;
                stencil::update_off_axis(updated, static_cast<double>(lane.row[j - 1]),
                                         static_cast<double>(lane.row[j + 1]), static_cast<double>(lane.below[j]),
                                         static_cast<double>(lane.above[j]), 2.0 * j);
                passed = passed && stencil::change_passes(static_cast<double>(lane.row[j]), updated, limit);
                lane.row[j] = static_cast<float>(updated);
            }
        }
    }
    converged = passed ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------------
// Diagonal-major working copy.
//
// Diagonal t holds the points (i, t - i), i ascending, contiguously; point (i, j) sits at
// values[origin[i + j] + i]. Then, for the lanes i .. i+3 of diagonal t, the lower neighbours are
// diagonal t-1 at i-1 .. i+2, the left ones diagonal t-1 at i .. i+3, the right ones diagonal t+1 at
// i .. i+3 and the upper ones diagonal t+1 at i+1 .. i+4: four plain loads. The free points off the axis
// are listed per diagonal as runs of rows; the axis point of diagonal t is (t, 0), done on its own.
//
// Why a copy: in place, the points of a diagonal lie n-1 floats apart, and gathering them costs more than
// the lanes win; the best in-place path here (skewed rows, about 3.1 to 3.9 ns per point) is four to six
// times slower than the copy (0.5 to 0.85 ns; bench/sweep_bench.cpp, BM_Sweep). The copy is one float
// per point plus 4 per diagonal, built once per relaxation and written back at its end.

struct DiagonalRun {
    std::int32_t first_row = 0;
    std::int32_t last_row = 0;
};

struct DiagonalField {
    std::int32_t radial_points = 0;
    std::int32_t height_points = 0;
    std::int32_t last_diagonal = 0;              // the last diagonal holding a free point
    std::unique_ptr<float[]> values;             // the working copy of the whole field
    std::unique_ptr<std::int64_t[]> origin;      // per diagonal: where its row 0 would sit
    std::unique_ptr<double[]> twice_column;      // twice_column[k] = 2 (radial_points - k), exact
    std::unique_ptr<DiagonalRun[]> runs;         // the free runs of all diagonals, diagonal 1 first
    std::unique_ptr<std::int64_t[]> run_start;   // diagonal t's runs: run_start[t] .. run_start[t+1]-1
    std::unique_ptr<unsigned char[]> axis_free;  // per row: 1 when its axis point is free
};

namespace {

// Walks the free points off the axis diagonal by diagonal, rows ascending, reporting each maximal run of
// consecutive free rows. Row i's Ranges are ascending and its column t - i grows with t, so one cursor per
// row, only ever moved forward, finds every point in the row's list without searching.
template <class RunSink>
bool scan_diagonal_runs(const base::Grid& grid, std::int32_t last_diagonal, RunSink&& sink) {
    const std::int32_t n = grid.radial_points;
    const std::int32_t m = grid.height_points;
    auto cursor = try_obtain<std::int32_t>(static_cast<std::size_t>(m));
    if (!cursor) return false;
    std::fill_n(cursor.get(), m, 0);
    for (std::int32_t t = 1; t <= last_diagonal; ++t) {
        sink.begin_diagonal(t);
        const std::int32_t row_low = std::max(1, t - (n - 2));
        const std::int32_t row_high = std::min(m - 2, t - 1);
        std::int32_t open_first = -1;
        for (std::int32_t i = row_low; i <= row_high; ++i) {
            const std::int32_t j = t - i;
            const base::Range* const ranges = grid.range_rows[i];
            const std::int32_t count = grid.range_counts[i];
            std::int32_t& at = cursor[static_cast<std::size_t>(i)];
            while (at < count && ranges[at].high < j) ++at;
            const bool free = at < count && ranges[at].low <= j;
            if (free && open_first < 0) open_first = i;
            if (!free && open_first >= 0) {
                sink.add(DiagonalRun{open_first, i - 1});
                open_first = -1;
            }
        }
        if (open_first >= 0) sink.add(DiagonalRun{open_first, row_high});
    }
    sink.begin_diagonal(last_diagonal + 1);
    return true;
}

std::unique_ptr<DiagonalField> build_diagonal_field(const base::Grid& grid) {
    if (test_seams::refuse_working_copy) return nullptr;
    auto field = std::unique_ptr<DiagonalField>(new (std::nothrow) DiagonalField);
    if (!field) return nullptr;
    const std::int32_t n = grid.radial_points;
    const std::int32_t m = grid.height_points;
    field->radial_points = n;
    field->height_points = m;
    field->last_diagonal = (m - 2) + (n - 2);
    const std::int32_t diagonals = m + n - 1;

    field->origin = try_obtain<std::int64_t>(static_cast<std::size_t>(diagonals));
    field->twice_column = try_obtain<double>(static_cast<std::size_t>(n) + 8);
    field->run_start = try_obtain<std::int64_t>(static_cast<std::size_t>(field->last_diagonal) + 2);
    field->axis_free = try_obtain<unsigned char>(static_cast<std::size_t>(m));
    if (!field->origin || !field->twice_column || !field->run_start || !field->axis_free) return nullptr;

    std::int64_t slots = 0;
    for (std::int32_t t = 0; t < diagonals; ++t) {
        const std::int32_t row_low = std::max(0, t - (n - 1));
        const std::int32_t row_high = std::min(m - 1, t);
        field->origin[t] = slots - row_low;  // never negative: each earlier diagonal has a slot at least
        slots += (row_high - row_low + 1) + diagonal_padding;
    }
    field->values = try_obtain<float>(static_cast<std::size_t>(slots));
    if (!field->values) return nullptr;
    // The padding is only ever read into lanes that are not stored; zero keeps those lanes quiet.
    std::fill_n(field->values.get(), slots, 0.0f);
    for (std::int32_t k = 0; k < n + 8; ++k) field->twice_column[k] = 2.0 * static_cast<double>(n - k);
    for (std::int32_t i = 0; i < m; ++i) field->axis_free[i] = grid.guard_rows[i][0] == 0 ? 1 : 0;

    struct Counter {
        std::int64_t total = 0;
        void begin_diagonal(std::int32_t) {}
        void add(const DiagonalRun&) { ++total; }
    } counter;
    if (!scan_diagonal_runs(grid, field->last_diagonal, counter)) return nullptr;
    field->runs = try_obtain<DiagonalRun>(static_cast<std::size_t>(counter.total) + 1);
    if (!field->runs) return nullptr;
    struct Filler {
        DiagonalField& field;
        std::int64_t next = 0;
        void begin_diagonal(std::int32_t t) { field.run_start[t] = next; }
        void add(const DiagonalRun& run) { field.runs[next++] = run; }
    } filler{*field};
    filler.begin_diagonal(0);
    if (!scan_diagonal_runs(grid, field->last_diagonal, filler)) return nullptr;

    for (std::int32_t i = 0; i < m; ++i) {
        const float* const row = grid.voltage_rows[i];
        for (std::int32_t j = 0; j < n; ++j) field->values[field->origin[i + j] + i] = row[j];
    }
    return field;
}

void write_diagonal_field(const DiagonalField& field, base::Grid& grid) {
    for (std::int32_t i = 0; i < field.height_points; ++i) {
        float* const row = grid.voltage_rows[i];
        for (std::int32_t j = 0; j < field.radial_points; ++j) row[j] = field.values[field.origin[i + j] + i];
    }
}

// The vector code of one diagonal sweep lives in fast_sweep_lanes.inc and is compiled twice from the same
// source: once for the processor's baseline (SSE2 halves on x86-64, whatever the target offers
// elsewhere) and once with every function under the AVX2 target, chosen at run time. Every function, not
// only the entry: GCC lowers generic vector operations before inlining, so only code compiled wholly
// under the AVX2 target gets the 256-bit instructions.
#define COILFREQ_LANE_COUNT 4
#define COILFREQ_LANE_INDEX \
    { 0, 1, 2, 3 }
#define COILFREQ_LANES_TARGET
namespace portable_lanes {
#include "solve/fast_sweep_lanes.inc"
}  // namespace portable_lanes
#undef COILFREQ_LANES_TARGET

#if defined(__x86_64__) || defined(__i386__)
#define COILFREQ_LANES_AVX2 1
#define COILFREQ_LANES_TARGET __attribute__((target("avx2")))
namespace avx2_lanes {
#include "solve/fast_sweep_lanes.inc"
}  // namespace avx2_lanes
#undef COILFREQ_LANES_TARGET
#undef COILFREQ_LANES_AVX2
#undef COILFREQ_LANE_COUNT
#undef COILFREQ_LANE_INDEX

// Eight lanes: twice the AVX2 width, with masked stores at the end of a run (bench/sweep_bench.cpp,
// BM_Sweep/diagonal_avx512 vs BM_Sweep/diagonal_avx2).
#define COILFREQ_LANE_COUNT 8
#define COILFREQ_LANE_INDEX \
    { 0, 1, 2, 3, 4, 5, 6, 7 }
#define COILFREQ_LANES_AVX512 1
#define COILFREQ_LANES_TARGET __attribute__((target(COILFREQ_AVX512_TARGET)))
namespace avx512_lanes {
#include "solve/fast_sweep_lanes.inc"
}  // namespace avx512_lanes
#undef COILFREQ_LANES_TARGET
#undef COILFREQ_LANES_AVX512
#else
namespace avx2_lanes = portable_lanes;
namespace avx512_lanes = portable_lanes;
#endif
#undef COILFREQ_LANE_COUNT
#undef COILFREQ_LANE_INDEX

// One whole sweep of the working copy with the path's lanes, paced by the gate (fast_sweep_lanes.inc).
template <class Gate>
bool sweep_diagonals_on(SweepPath path, DiagonalField& field, double limit, Gate& gate) {
    switch (path) {
        case SweepPath::diagonal_avx512:
            return avx512_lanes::sweep_diagonals(field, limit, gate);
        case SweepPath::diagonal_avx2:
            return avx2_lanes::sweep_diagonals(field, limit, gate);
        default:
            return portable_lanes::sweep_diagonals(field, limit, gate);
    }
}

// A sweep alone: nothing to wait for, nobody to tell.
struct UngatedSweep {
    void before(std::int32_t) {}
    void after(std::int32_t) {}
    void failed() {}
};

// ---------------------------------------------------------------------------------------------------
// Threads: a pipeline of whole sweeps over the one working copy.
//
// Sweep k runs on its own thread, diagonal by diagonal, behind sweep k-1: it sweeps diagonal t only once
// sweep k-1 has finished diagonal t+1 (the last one: the last). Then the upper and right neighbours it
// reads on diagonal t+1 hold sweep k-1's values, exactly as one thread would leave them, and sweep k-1,
// done with t+1, reads diagonal t no more when sweep k overwrites it; sweep k+1 in turn stays behind
// sweep k. So every sweep reads the operands of the single-thread order, bit for bit.
//
// No sweep runs that one thread would not run: sweep k+1 is released only when sweep k has failed the
// residual test somewhere (so it cannot converge), while fewer than max_sweeps are released and the
// caller still lets sweeps start. A converging sweep, or the one after which no other may start, is the
// last, and the run stops once it is done. Ten to twenty percent into a sweep its first point fails, so
// about six sweeps are in flight at once (bench/sweep_bench.cpp, BM_Threads).
//
// A released sweep goes to the first idle worker that claims it; a worker just done with a sweep looks
// first, so the sweeps stay on as few threads as the pipeline keeps busy and the others sleep. Each sweep
// publishes its progress in one word of a ring (slot k mod (threads + 1)): its number in the high half and
// the diagonals done in the low half, with release order after its stores to the field; the trailing
// sweep reads it with acquire order before reading that field. At most `threads` sweeps are in flight,
// so when sweep k-1's slot holds a later sweep, sweep k-1 is done.

// A sweep's progress word.
constexpr std::int64_t progress_word(std::int32_t sweep, std::int32_t diagonals_done) {
    return (static_cast<std::int64_t>(sweep) << 32) | static_cast<std::int64_t>(diagonals_done);
}

// The value of `released` that tells the workers to leave.
constexpr std::int32_t stopping = -1;

// Busy waits: a pause between looks, and after this many looks a worker waiting for a sweep to be
// released sleeps (a worker behind a running sweep keeps looking, but lets others run now and then).
constexpr std::int32_t spins_before_sleep = 20000;
constexpr std::int32_t spins_before_yield = 1024;

inline void pause_briefly() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

struct Pipeline {
    Pipeline(DiagonalField& field_, SweepPath path_, double limit_, std::int32_t max_sweeps_, std::int32_t threads_,
             const std::function<bool()>& may_start_)
        : field(field_),
          path(path_),
          limit(limit_),
          max_sweeps(max_sweeps_),
          threads(threads_),
          may_start(may_start_) {}

    DiagonalField& field;
    SweepPath path;
    double limit;
    std::int32_t max_sweeps;
    std::int32_t threads;
    const std::function<bool()>& may_start;

    std::atomic<std::int32_t> released{0};                  // sweeps 1 .. released may start; `stopping` to leave
    std::atomic<std::int32_t> claimed{0};                   // sweeps 1 .. claimed have a worker
    std::atomic<std::int32_t> completed{0};                 // the highest sweep done so far
    std::atomic<std::int32_t> last_sweep{0};                // the sweep after which no other starts, once known
    std::atomic<std::int32_t> last_passed{0};               // 1 when the last sweep passed the test everywhere
    std::unique_ptr<std::atomic<std::int64_t>[]> progress;  // threads + 1 words, a ring

    std::atomic<std::int64_t>& progress_of(std::int32_t sweep) {
        return progress[static_cast<std::size_t>(sweep % (threads + 1))];
    }

    std::mutex finished_lock;
    std::condition_variable finished_signal;
    bool finished = false;

    // Sweep k is done or decided: release sweep k+1 or mark k the last.
    void after_failure(std::int32_t sweep) {
        if (sweep < max_sweeps && may_start()) {
            released.store(sweep + 1, std::memory_order_release);
            released.notify_one();
        } else {
            last_sweep.store(sweep, std::memory_order_release);
        }
    }
};

// The gate of sweep k (fast_sweep_lanes.inc): waits for sweep k-1 before each diagonal, publishes each
// diagonal done, and releases sweep k+1 at the first failure.
struct PipelineGate {
    Pipeline& pipeline;
    std::int32_t sweep;
    std::atomic<std::int64_t>& own;
    const std::atomic<std::int64_t>* ahead;  // sweep k-1's word; none for the first sweep
    std::int32_t ahead_done;                 // diagonals sweep k-1 is known to have done
    std::int32_t last_diagonal;

    std::int32_t read_ahead() const {
        const std::int64_t word = ahead->load(std::memory_order_acquire);
        const std::int32_t ahead_sweep = static_cast<std::int32_t>(word >> 32);
        if (ahead_sweep > sweep - 1) return last_diagonal;  // a later sweep holds the slot: sweep k-1 is done
        if (ahead_sweep < sweep - 1) return 0;
        return static_cast<std::int32_t>(word & 0xffffffff);
    }
    void before(std::int32_t t) {
        const std::int32_t needed = std::min(t + 1, last_diagonal);
        for (std::int32_t spins = 0; ahead_done < needed; ++spins) {
            ahead_done = read_ahead();
            if (ahead_done >= needed) break;
            if (spins % spins_before_yield == spins_before_yield - 1) {
                std::this_thread::yield();
            } else {
                pause_briefly();
            }
        }
    }
    void after(std::int32_t t) { own.store(progress_word(sweep, t), std::memory_order_release); }
    void failed() { pipeline.after_failure(sweep); }
};

// Claims the next released sweep (true, its number in `sweep`), or false when the workers are to leave.
bool claim_sweep(Pipeline& pipeline, std::int32_t& sweep) {
    for (std::int32_t spins = 0;; ++spins) {
        const std::int32_t released = pipeline.released.load(std::memory_order_acquire);
        if (released == stopping) return false;
        std::int32_t claimed = pipeline.claimed.load(std::memory_order_relaxed);
        if (claimed < released) {
            if (pipeline.claimed.compare_exchange_weak(claimed, claimed + 1, std::memory_order_acq_rel)) {
                sweep = claimed + 1;
                return true;
            }
            continue;
        }
        if (spins < spins_before_sleep) {
            pause_briefly();
        } else {
            pipeline.released.wait(released, std::memory_order_acquire);
        }
    }
}

void run_worker(Pipeline& pipeline) {
    std::int32_t sweep = 0;
    while (claim_sweep(pipeline, sweep)) {
        std::atomic<std::int64_t>& own = pipeline.progress_of(sweep);
        own.store(progress_word(sweep, 0), std::memory_order_release);
        PipelineGate gate{pipeline,
                          sweep,
                          own,
                          sweep > 1 ? &pipeline.progress_of(sweep - 1) : nullptr,
                          sweep > 1 ? 0 : pipeline.field.last_diagonal,
                          pipeline.field.last_diagonal};
        const bool passed = sweep_diagonals_on(pipeline.path, pipeline.field, pipeline.limit, gate);
        if (passed) {
            pipeline.last_passed.store(1, std::memory_order_relaxed);
            pipeline.last_sweep.store(sweep, std::memory_order_release);
        }
        // A grid whose every diagonal is empty gives no diagonal to publish; the sweep is done all the same.
        own.store(progress_word(sweep, pipeline.field.last_diagonal), std::memory_order_release);
        std::int32_t completed = pipeline.completed.load(std::memory_order_relaxed);
        while (completed < sweep && !pipeline.completed.compare_exchange_weak(completed, sweep)) {
        }
        if (pipeline.last_sweep.load(std::memory_order_acquire) == sweep) {
            const std::lock_guard<std::mutex> hold(pipeline.finished_lock);
            pipeline.finished = true;
            pipeline.finished_signal.notify_one();
        }
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------------

FastRelaxation::FastRelaxation(base::Grid& grid, SweepPath path) : grid_(grid), path_(path) {
    if (path_ == SweepPath::automatic) path_ = choose_sweep_path(grid.radial_points, grid.height_points);
    if (path_ == SweepPath::diagonal_avx512 && !avx512_available()) path_ = SweepPath::diagonal_avx2;
    if (path_ == SweepPath::diagonal_avx2 && !avx2_available()) path_ = SweepPath::diagonal_portable;
    const bool diagonal = path_ == SweepPath::diagonal_avx512 || path_ == SweepPath::diagonal_avx2 ||
                          path_ == SweepPath::diagonal_portable;
    if (diagonal && (grid.radial_points < 2 || grid.height_points < 3)) {
        path_ = SweepPath::reference;  // no interior row: nothing is ever written
    } else if (diagonal) {
        field_ = build_diagonal_field(grid);
        if (!field_) path_ = SweepPath::skewed_rows;  // no room for the copy: stay in place
    }
}

FastRelaxation::~FastRelaxation() = default;

void FastRelaxation::sweep(float max_residual, std::int32_t& converged) {
    const double limit = static_cast<double>(max_residual);
    UngatedSweep alone;
    switch (path_) {
        case SweepPath::diagonal_avx512:
        case SweepPath::diagonal_avx2:
        case SweepPath::diagonal_portable:
            converged = sweep_diagonals_on(path_, *field_, limit, alone) ? 1 : 0;
            return;
        case SweepPath::skewed_rows:
            relax_sweep_skewed_rows(grid_, max_residual, converged);
            return;
        case SweepPath::automatic:
        case SweepPath::reference:
            relax_sweep(grid_, max_residual, converged);
            return;
    }
}

bool FastRelaxation::threads_pay() const {
    return field_ && static_cast<std::int64_t>(grid_.radial_points) * grid_.height_points >= fewest_points_for_threads;
}

std::optional<SweepCount> FastRelaxation::run_threaded(float max_residual, std::int32_t max_sweeps,
                                                       std::int32_t threads, const std::function<bool()>& may_start,
                                                       const std::function<void(std::int32_t)>& sweeps_done) {
    if (!field_ || threads < 2) return std::nullopt;
    if (max_sweeps < 1 || !may_start()) return SweepCount{};
    Pipeline pipeline(*field_, path_, static_cast<double>(max_residual), max_sweeps, threads, may_start);
    pipeline.progress = try_obtain<std::atomic<std::int64_t>>(static_cast<std::size_t>(threads) + 1);
    if (!pipeline.progress) return std::nullopt;
    for (std::int32_t slot = 0; slot <= threads; ++slot) pipeline.progress[static_cast<std::size_t>(slot)].store(0);

    std::vector<std::thread> workers;
    bool started = true;
    try {
        workers.reserve(static_cast<std::size_t>(threads));
        for (std::int32_t w = 0; w < threads; ++w) workers.emplace_back(run_worker, std::ref(pipeline));
    } catch (const std::exception&) {
        started = false;  // no thread or no room for one: the caller sweeps on this thread
    }
    if (started) {
        pipeline.released.store(1, std::memory_order_release);
        pipeline.released.notify_all();
        std::unique_lock<std::mutex> hold(pipeline.finished_lock);
        while (!pipeline.finished) {
            if (sweeps_done) {
                pipeline.finished_signal.wait_for(hold, std::chrono::milliseconds(20));
                sweeps_done(pipeline.completed.load(std::memory_order_relaxed));
            } else {
                pipeline.finished_signal.wait(hold);
            }
        }
    }
    pipeline.released.store(stopping, std::memory_order_release);
    pipeline.released.notify_all();
    for (std::thread& worker : workers) worker.join();
    if (!started) return std::nullopt;
    return SweepCount{pipeline.last_sweep.load(), pipeline.last_passed.load()};
}

void FastRelaxation::write_back() {
    if (field_) write_diagonal_field(*field_, grid_);
}

}  // namespace solve
