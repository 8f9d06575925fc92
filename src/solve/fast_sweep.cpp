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
#include <cpuid.h>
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

// Grids smaller than this relax on one thread: a band's diagonal is then too short to pay for the
// waits and ghost copies around it (bench/sweep_bench.cpp, BM_Threads: at 10,000 points 2 threads gain
// nothing, at 100,000 a whole solve runs 1.6 times as fast on 4 to 8).
constexpr std::int64_t fewest_points_for_threads = 50000;

// The fewest rows a band gets from relax_field: thinner bands spend more on their edges than they sweep.
constexpr std::int32_t fewest_rows_per_band = 40;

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

// The grid's potentials into the working copy.
void load_diagonal_field(DiagonalField& field, const base::Grid& grid) {
    for (std::int32_t i = 0; i < field.height_points; ++i) {
        const float* const row = grid.voltage_rows[i];
        for (std::int32_t j = 0; j < field.radial_points; ++j) field.values[field.origin[i + j] + i] = row[j];
    }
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

    load_diagonal_field(*field, grid);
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
    bool testing() const { return true; }
};

// ---------------------------------------------------------------------------------------------------
// Threads: row bands, each in storage of its own.
//
// The interior rows are cut into bands of consecutive rows, one per thread. Each band relaxes its rows in
// a diagonal-major copy of its own (a DiagonalField of the rows r0-1 .. r1+1, the first and last of them
// ghost rows, held there), so that its part of the field stays in its core's cache. Only edge values
// cross between cores, through two arrays per band indexed by diagonal: after sweeping diagonal t, a
// band writes its first row's point on t into the below band's from_above[t] and its last row's point
// into the above band's from_below[t].
//
// Exactness. Before diagonal t of sweep k, band b waits until the band below has done diagonal t-1 of
// sweep k and the band above diagonal t+1 of sweep k-1, then copies from_below[t-1] and from_above[t+1]
// into its ghost rows: the lower neighbour of its first row as sweep k left it and the upper neighbour
// of its last row as sweep k-1 left it, what one thread would read. Neither entry changes before it is
// copied: the band below writes from_below[t-1] again at its diagonal t-1 of sweep k+1, which waits for
// band b's diagonal t of sweep k, and the band above writes from_above[t+1] again at its diagonal t+1
// of sweep k, which waits for the same. Inside a band the diagonal order of one thread holds. So every
// point gets the operands of the single-thread order, bit for bit, whatever the timing.
//
// Sweep k+1 may begin once some band has found a failing point in sweep k (then sweep k cannot converge;
// the first band to find one asks may_start and the sweep limit, once), exactly as the single loop would
// decide. A sweep in which every band passes everywhere converges and is the last. Only the lowest band
// reads the release of each sweep: a band above it cannot sweep a diagonal of sweep k before the band
// below has begun sweep k, so it follows that band, and looks at the decisions only while the band below
// has not begun, to learn of a stop. Likewise a band learns that its sweep already has a failure (and
// stops testing) from the word of the band below where it can: the decisions' line moves every sweep,
// each look at it after a move costs a transfer between cores.
//
// Each band publishes its progress in one word (sweep in the high half, the last diagonal done in the
// low half, all_diagonals once the sweep is done; until its first store in sweep k the word says that
// sweep k-1 is done, all that a neighbour can need of sweep k before then) with release order after its
// stores to its own and its neighbours' storage; a neighbour reads it with acquire order before reading
// them. The word may lag the band's work (it is stored every progress_interval diagonals), which only
// makes a neighbour wait longer; it is brought up to date before the band itself waits and at the end of
// each sweep. No two bands can wait on each other: a band waits on the band below in its own sweep and
// on the band above in the sweep before, and each sweep of a band ends with its whole progress stored.
//
// Claiming lines ahead. An edge value written into a line that the neighbour has read since is a store
// that must first take the line back from the neighbour's core, a few hundred nanoseconds on this
// machine; stores leave the core in order, so the whole band's stores, and the loads of the diagonal it
// has just written, wait behind it. So a band asks for the line it will write a few dozen diagonals
// later with a prefetch for writing: the line is then mostly the band's own when the store comes; and
// likewise the line of its progress word a few diagonals before it stores the word. A prefetch changes
// no value; it only moves a cache line.

// A progress word: the sweep in the high half, the last diagonal done (or a count) in the low half, so
// that later progress is a larger number.
constexpr std::int64_t progress_word(std::int32_t sweep, std::int32_t diagonals_done) {
    return (static_cast<std::int64_t>(sweep) << 32) | static_cast<std::int64_t>(diagonals_done);
}

// The value of `released` that tells the bands to leave.
constexpr std::int32_t stopping = -1;

// Busy waits pause between looks and, every so many looks, let other threads run: a band waits only for
// a neighbour a few diagonals away, or for the decision on the next sweep, which comes within a sweep.
constexpr std::int32_t spins_before_yield = 1024;

inline void pause_briefly() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

constexpr std::int32_t all_diagonals = 0x7fffffff;

// Diagonals a band waits on for its neighbour once it has to wait at all (bench/sweep_bench.cpp,
// BM_Threads): the neighbours' progress words and ghost values then cross between cores once in that
// many diagonals, not at every one.
constexpr std::int32_t band_lag = 32;

// Diagonals a band sweeps between stores of its progress word, unless it must wait first (then it
// stores what it has done, so that a neighbour does not wait on work that is already done). Storing the
// word at every diagonal took the line from the core of a neighbour that was watching it, each time:
// every 32 diagonals made the untested sweeps 10-20% faster at 10^5 and 10^6 points on 8 threads
// (bench/sweep_bench.cpp, BM_Threads).
constexpr std::int32_t progress_interval = 32;

// Floats in one 64-byte cache line of edge values, and how many diagonals ahead of the one it sweeps a
// band claims the line it will write next: about the time a line takes to cross between two cores here,
// in diagonals of a thin band (bench/sweep_bench.cpp, BM_Threads: 20-25% faster at 10^5 points and
// 15% at 10^6 on 8 threads; 16 and 32 ahead gave about the same, 64 less).
constexpr std::uint32_t edge_line_floats = 16;
constexpr std::int32_t claim_distance = 24;

// Diagonals before a store of its progress word at which a band claims the word's line: the neighbours
// read it whenever they need more of the band's progress, so the store would otherwise wait for the
// line to come back (BM_ThreadedSolve at 10^5 points on 8 threads: 6% faster with 2 or 4, 16 about
// even).
constexpr std::int32_t progress_claim_lead = 4;

// True when the processor has the prefetch for writing (PREFETCHW): CPUID 0x80000001, ECX bit 8.
bool write_prefetch_available() {
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(0x80000001u, &eax, &ebx, &ecx, &edx) == 0) return false;
    return (ecx & (1u << 8)) != 0;
#else
    return false;
#endif
}

// Asks for the cache line holding `address` in a state that lets this core write it at once. Only
// where write_prefetch_available(); it reads nothing and writes nothing.
inline void claim_line(const void* address) {
#if defined(__x86_64__) || defined(__i386__)
    __asm__ volatile("prefetchw (%0)" : : "r"(address));
#else
    (void)address;
#endif
}

// Values indexed by global diagonal, written by one band's core and read by its neighbour's: whole
// cache lines of their own (no line holds anything else, so no other data moves with them), with room
// past the last diagonal for the claims ahead.
class EdgeValues {
public:
    bool obtain(std::int32_t diagonals) {
        const auto lines = static_cast<std::size_t>((diagonals + claim_distance) / edge_line_floats + 1);
        lines_ = std::unique_ptr<Line[]>(new (std::nothrow) Line[lines]);
        return lines_ != nullptr;
    }
    float& operator[](std::int32_t t) { return lines_[line(t)].values[slot(t)]; }
    const float& operator[](std::int32_t t) const { return lines_[line(t)].values[slot(t)]; }

private:
    struct alignas(64) Line {
        float values[edge_line_floats] = {};
    };
    // Diagonals are never negative here: unsigned, the division is a shift.
    static std::size_t line(std::int32_t t) { return static_cast<std::uint32_t>(t) / edge_line_floats; }
    static std::size_t slot(std::int32_t t) { return static_cast<std::uint32_t>(t) % edge_line_floats; }
    std::unique_ptr<Line[]> lines_;
};

struct BandRelaxation;

struct Band {
    std::int32_t first_row = 0;  // global rows first_row .. last_row are this band's
    std::int32_t last_row = 0;
    std::int32_t offset = 0;  // global diagonal = local diagonal + offset
    std::unique_ptr<DiagonalField> field;
    // The rows just below and just above the band, per global diagonal, as the neighbours last swept
    // them: written by the neighbour, copied into the ghost rows just before the band needs them, so
    // that no cache line of the band's own storage is ever written by another core.
    EdgeValues from_below;
    EdgeValues from_above;
    alignas(64) std::atomic<std::int64_t> progress{0};
    // The last sweep this band knew to have a failing point somewhere, stored before the progress word
    // that follows the knowledge: on the same line, so the band above learns it with that word.
    std::atomic<std::int32_t> failed_sweep{0};
    char padding[64 - sizeof(std::atomic<std::int64_t>) - sizeof(std::atomic<std::int32_t>)] = {};
};

struct BandRelaxation {
    BandRelaxation(SweepPath path_, double limit_, std::int32_t max_sweeps_, const std::function<bool()>& may_start_)
        : path(path_), limit(limit_), max_sweeps(max_sweeps_), may_start(may_start_) {}

    SweepPath path;
    double limit;
    std::int32_t max_sweeps;
    const std::function<bool()>& may_start;
    std::vector<std::unique_ptr<Band>> bands;
    const bool claims = write_prefetch_available();  // copied into each gate: this line is shared

    // The decisions, read by every band (at every tested diagonal, and while it waits for a sweep),
    // written once a sweep: on a line of their own, apart from the counts the bands write.
    alignas(64) std::atomic<std::int32_t> released{0};  // sweeps 1 .. released may run; `stopping` to leave
    std::atomic<std::int32_t> decided{0};               // the last sweep whose successor has been decided
    std::atomic<std::int32_t> last_sweep{-1};           // the sweep after which no other runs, once known
    std::atomic<std::int32_t> last_passed{0};           // 1 when the last sweep passed the test everywhere
    alignas(64) std::atomic<std::int64_t> passes{0};    // (sweep << 32) | bands that passed it everywhere
    alignas(64) std::atomic<std::int32_t> running{0};   // bands not yet done

    std::mutex finished_lock;
    std::condition_variable finished_signal;
    bool finished = false;

    // The first failure found in sweep k decides whether sweep k+1 runs. A band that fails once the
    // decision is made only looks: the exchange would take the line from every band that reads it.
    void after_failure(std::int32_t sweep) {
        if (decided.load(std::memory_order_relaxed) >= sweep) return;
        std::int32_t expected = sweep - 1;
        if (!decided.compare_exchange_strong(expected, sweep, std::memory_order_acq_rel)) return;
        if (sweep < max_sweeps && may_start()) {
            released.store(sweep + 1, std::memory_order_release);
        } else {
            last_sweep.store(sweep, std::memory_order_release);
        }
    }

    // Band passed sweep k everywhere; when every band has, sweep k converged and is the last.
    void after_pass(std::int32_t sweep) {
        std::int64_t word = passes.load(std::memory_order_acquire);
        std::int64_t counted = 0;
        for (;;) {
            // A later sweep counting means this one had a failure elsewhere: its passes no longer matter.
            if ((word >> 32) > sweep) return;
            const std::int64_t previous = (word >> 32) == sweep ? (word & 0xffffffff) : 0;
            counted = previous + 1;
            if (passes.compare_exchange_weak(word, progress_word(sweep, static_cast<std::int32_t>(counted)),
                                             std::memory_order_acq_rel)) {
                break;
            }
        }
        if (counted == static_cast<std::int64_t>(bands.size())) {
            last_passed.store(1, std::memory_order_relaxed);
            last_sweep.store(sweep, std::memory_order_release);
        }
    }

    // Sweeps fully done by every band, for the progress line.
    std::int32_t sweeps_done() const {
        std::int32_t done = INT32_MAX;
        for (const auto& band : bands) {
            const std::int64_t word = band->progress.load(std::memory_order_relaxed);
            const auto sweep = static_cast<std::int32_t>(word >> 32);
            done = std::min(done, (word & 0xffffffff) == all_diagonals ? sweep : sweep - 1);
        }
        return std::max(done, 0);
    }
};

// Sweep k's gate for one band: the waits above before each diagonal, the ghost copies and the progress
// word after it, the decision at the first failure.
struct BandGate {
    BandRelaxation& relaxation;
    Band& band;
    Band* below;  // none for the lowest band
    Band* above;  // none for the highest band
    std::int32_t sweep;
    std::int64_t below_known = 0;  // the neighbours' progress words last read
    std::int64_t above_known = 0;
    std::int32_t done = 0;       // the last diagonal swept
    std::int32_t published = 0;  // the last diagonal in the progress word
    bool claims = false;         // edge lines are claimed ahead (write_prefetch_available)
    bool failure_known = false;  // some band has a failing point in this sweep
    bool failure_told = false;   // failed_sweep says so

    // Waits until the neighbour's progress reaches `needed`; once it has to wait, it waits on until
    // `wanted`, so that the bands settle some diagonals apart and look at each other rarely.
    static void wait_for(const Band* neighbour, std::int64_t& known, std::int64_t needed, std::int64_t wanted) {
        if (neighbour == nullptr || known >= needed) return;
        for (std::int32_t spins = 0;; ++spins) {
            known = neighbour->progress.load(std::memory_order_acquire);
            if (known >= wanted || (known >= needed && (known & 0xffffffff) == all_diagonals)) break;
            if (spins % spins_before_yield == spins_before_yield - 1) {
                std::this_thread::yield();
            } else {
                pause_briefly();
            }
        }
    }
    void before(std::int32_t local_diagonal) {
        const std::int32_t t = local_diagonal + band.offset;
        const std::int64_t below_needed = progress_word(sweep, t - 1);
        const std::int64_t above_needed = progress_word(sweep - 1, t + 1);
        const bool below_short = below != nullptr && below_known < below_needed;
        if (below_short || (above != nullptr && above_known < above_needed)) publish();
        if (below_short) {
            wait_for(below, below_known, below_needed, progress_word(sweep, t - 1 + band_lag));
            // The word's line has just come: what the band below knew of a failure comes with it.
            learn_failure_from_below();
        }
        wait_for(above, above_known, above_needed, progress_word(sweep - 1, t + 1 + band_lag));
        DiagonalField& own = *band.field;
        const std::int32_t n = own.radial_points;
        const std::int32_t top = own.height_points - 1;
        // The lower neighbour of the first row on diagonal t-1, the upper one of the last row on t+1.
        const std::int32_t below_column = local_diagonal - 1;
        if (below != nullptr && below_column >= 0 && below_column < n) {
            own.values[own.origin[below_column]] = band.from_below[t - 1];
        }
        const std::int32_t above_column = local_diagonal + 1 - top;
        if (above != nullptr && above_column >= 0 && above_column < n) {
            own.values[own.origin[top + above_column] + top] = band.from_above[t + 1];
        }
    }
    void after(std::int32_t local_diagonal) {
        const DiagonalField& own = *band.field;
        const std::int32_t n = own.radial_points;
        const std::int32_t last = own.height_points - 2;
        const std::int32_t t = local_diagonal + band.offset;
        // The first row's point on t for the band below, the last row's for the band above.
        const std::int32_t first_column = local_diagonal - 1;
        if (below != nullptr && first_column >= 0 && first_column < n) {
            below->from_above[t] = own.values[own.origin[local_diagonal] + 1];
        }
        const std::int32_t last_column = local_diagonal - last;
        if (above != nullptr && last_column >= 0 && last_column < n) {
            above->from_below[t] = own.values[own.origin[local_diagonal] + last];
        }
        if (claims && static_cast<std::uint32_t>(t) % edge_line_floats == 0) claim_edge_lines(t + claim_distance);
        done = t;
        if (claims && done - published == progress_interval - progress_claim_lead) claim_line(&band.progress);
        if (done - published >= progress_interval) publish();
    }
    // The lines that will hold the edge values of diagonal t, claimed ahead of their stores. A claim
    // never costs a move that would not happen anyway: the neighbour must fetch each line from this
    // core once per sweep, to read the values this band wrote into it; if it does so after the claim,
    // the store finds the line gone, as it would have without the claim.
    void claim_edge_lines(std::int32_t t) {
        if (below != nullptr) claim_line(&below->from_above[t]);
        if (above != nullptr) claim_line(&above->from_below[t]);
    }
    // Diagonals up to `done` are swept and their edge values handed on: say so.
    void publish() {
        if (published == done) return;
        published = done;
        tell_failure();
        band.progress.store(progress_word(sweep, done), std::memory_order_release);
    }
    // The whole sweep is done.
    void finish() {
        tell_failure();
        band.progress.store(progress_word(sweep, all_diagonals), std::memory_order_release);
    }
    void tell_failure() {
        if (!failure_known || failure_told) return;
        failure_told = true;
        band.failed_sweep.store(sweep, std::memory_order_relaxed);
    }
    void learn_failure_from_below() {
        if (!failure_known && below->failed_sweep.load(std::memory_order_relaxed) == sweep) failure_known = true;
    }
    void failed() {
        failure_known = true;
        relaxation.after_failure(sweep);
    }
    // Once a band has failed this sweep, the others need not test the rest of theirs (a band that stops
    // early counts as passed, but the failed band never does, so the sweep cannot count as converged).
    // A band learns it from the band below (with the progress word it reads anyway) or from the
    // decisions line, which moves every sweep: it looks at that only while it still tests.
    bool testing() {
        if (failure_known) return false;
        if (relaxation.decided.load(std::memory_order_relaxed) >= sweep) failure_known = true;
        return !failure_known;
    }
};

// Waits until sweep k may run (true) or the relaxation has ended before it (false).
bool wait_for_sweep(BandRelaxation& relaxation, std::int32_t sweep) {
    for (std::int32_t spins = 0;; ++spins) {
        const std::int32_t released = relaxation.released.load(std::memory_order_acquire);
        if (released == stopping) return false;
        if (released >= sweep) return true;
        const std::int32_t last = relaxation.last_sweep.load(std::memory_order_acquire);
        if (last >= 0 && last < sweep) return false;
        if (spins % spins_before_yield == spins_before_yield - 1) {
            std::this_thread::yield();
        } else {
            pause_briefly();
        }
    }
}

// For a band with a band below it: waits until sweep k may run (true) or the relaxation has ended before
// it (false). Once the band below has begun sweep k, sweep k was released: the band needs the decisions
// line only while the band below has not, to learn of a stop. `below_known` gets the word read.
bool wait_for_sweep_after(BandRelaxation& relaxation, const Band& below, std::int32_t sweep,
                          std::int64_t& below_known) {
    for (std::int32_t spins = 0;; ++spins) {
        below_known = below.progress.load(std::memory_order_acquire);
        if (below_known > progress_word(sweep - 1, all_diagonals)) return true;
        const std::int32_t released = relaxation.released.load(std::memory_order_acquire);
        if (released == stopping) return false;
        if (released >= sweep) return true;
        const std::int32_t last = relaxation.last_sweep.load(std::memory_order_acquire);
        if (last >= 0 && last < sweep) return false;
        if (spins % spins_before_yield == spins_before_yield - 1) {
            std::this_thread::yield();
        } else {
            pause_briefly();
        }
    }
}

void run_band(BandRelaxation& relaxation, std::size_t index) {
    Band& band = *relaxation.bands[index];
    Band* const below = index > 0 ? relaxation.bands[index - 1].get() : nullptr;
    Band* const above = index + 1 < relaxation.bands.size() ? relaxation.bands[index + 1].get() : nullptr;
    for (std::int32_t sweep = 1;; ++sweep) {
        // Only the lowest band reads the release of each sweep; the others follow the band below.
        std::int64_t below_known = 0;
        const bool runs = below == nullptr ? wait_for_sweep(relaxation, sweep)
                                           : wait_for_sweep_after(relaxation, *below, sweep, below_known);
        if (!runs) break;
        BandGate gate{relaxation,  band, below,       above,       sweep,
                      below_known, 0,    band.offset, band.offset, relaxation.claims};
        if (below != nullptr) gate.learn_failure_from_below();
        const bool passed = sweep_diagonals_on(relaxation.path, *band.field, relaxation.limit, gate);
        gate.finish();
        // A pass counts only while no band has failed this sweep: once one has, the count could never
        // reach every band, and counting would move the shared line for nothing.
        if (passed && !gate.failure_known && relaxation.decided.load(std::memory_order_acquire) < sweep) {
            relaxation.after_pass(sweep);
        }
    }
    if (relaxation.running.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        const std::lock_guard<std::mutex> hold(relaxation.finished_lock);
        relaxation.finished = true;
        relaxation.finished_signal.notify_one();
    }
}

// The rows r0-1 .. r1+1 of the grid as a grid of their own, for build_diagonal_field: row tables only,
// pointing into the grid's rows; the first and last rows are ghosts, held, without runs.
std::unique_ptr<DiagonalField> build_band_field(const base::Grid& grid, std::int32_t first_row, std::int32_t last_row) {
    static std::int32_t held_axis = 1;
    const std::int32_t height = last_row - first_row + 3;
    base::Grid rows;
    rows.radial_points = grid.radial_points;
    rows.height_points = height;
    rows.voltage_rows = try_obtain<float*>(static_cast<std::size_t>(height));
    rows.guard_rows = try_obtain<std::int32_t*>(static_cast<std::size_t>(height));
    rows.range_rows = try_obtain<base::Range*>(static_cast<std::size_t>(height));
    rows.range_counts = try_obtain<std::int32_t>(static_cast<std::size_t>(height));
    if (!rows.voltage_rows || !rows.guard_rows || !rows.range_rows || !rows.range_counts) return nullptr;
    for (std::int32_t local = 0; local < height; ++local) {
        const std::int32_t global = first_row - 1 + local;
        const bool ghost = local == 0 || local == height - 1;
        rows.voltage_rows[local] = grid.voltage_rows[global];
        rows.guard_rows[local] = ghost ? &held_axis : grid.guard_rows[global];
        rows.range_rows[local] = grid.range_rows[global];
        rows.range_counts[local] = ghost ? 0 : grid.range_counts[global];
    }
    return build_diagonal_field(rows);
}

// Each band's own rows back into the grid.
void write_band(const Band& band, base::Grid& grid) {
    const DiagonalField& field = *band.field;
    for (std::int32_t local = 1; local <= field.height_points - 2; ++local) {
        float* const row = grid.voltage_rows[band.first_row - 1 + local];
        for (std::int32_t j = 0; j < field.radial_points; ++j) row[j] = field.values[field.origin[local + j] + local];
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

std::int32_t FastRelaxation::useful_threads(std::int32_t available) const {
    if (!threads_pay()) return 1;
    return std::max(1, std::min(available, (grid_.height_points - 2) / fewest_rows_per_band));
}

bool FastRelaxation::threads_pay() const {
    return field_ && static_cast<std::int64_t>(grid_.radial_points) * grid_.height_points >= fewest_points_for_threads;
}

std::optional<SweepCount> FastRelaxation::run_threaded(float max_residual, std::int32_t max_sweeps,
                                                       std::int32_t threads, const std::function<bool()>& may_start,
                                                       const std::function<void(std::int32_t)>& sweeps_done) {
    if (!field_ || threads < 2) return std::nullopt;
    if (max_sweeps < 1 || !may_start()) return SweepCount{};
    // The bands start from the field as it stands.
    write_diagonal_field(*field_, grid_);
    BandRelaxation relaxation(path_, static_cast<double>(max_residual), max_sweeps, may_start);
    const std::int32_t interior_rows = grid_.height_points - 2;
    const std::int32_t band_count = std::min(threads, interior_rows);
    try {
        std::int32_t next_row = 1;
        for (std::int32_t b = 0; b < band_count; ++b) {
            const std::int32_t rows = interior_rows / band_count + (b < interior_rows % band_count ? 1 : 0);
            auto band = std::make_unique<Band>();
            band->first_row = next_row;
            band->last_row = next_row + rows - 1;
            band->offset = next_row - 1;
            band->progress.store(progress_word(0, all_diagonals));
            band->field = build_band_field(grid_, band->first_row, band->last_row);
            const std::int32_t diagonals = grid_.radial_points + grid_.height_points;
            if (test_seams::refuse_working_copy || !band->field || !band->from_below.obtain(diagonals) ||
                !band->from_above.obtain(diagonals)) {
                return std::nullopt;
            }
            for (std::int32_t t = 0; t < diagonals; ++t) {
                const std::int32_t below_column = t - (band->first_row - 1);
                const std::int32_t above_column = t - (band->last_row + 1);
                const bool below_inside = below_column >= 0 && below_column < grid_.radial_points;
                const bool above_inside = above_column >= 0 && above_column < grid_.radial_points;
                band->from_below[t] = below_inside ? grid_.voltage_rows[band->first_row - 1][below_column] : 0.0f;
                band->from_above[t] = above_inside ? grid_.voltage_rows[band->last_row + 1][above_column] : 0.0f;
            }
            next_row += rows;
            relaxation.bands.push_back(std::move(band));
        }
    } catch (const std::exception&) {
        return std::nullopt;  // no room for the bands: the caller sweeps on this thread
    }

    std::vector<std::thread> workers;
    bool started = true;
    relaxation.running.store(band_count);
    try {
        workers.reserve(static_cast<std::size_t>(band_count));
        for (std::int32_t b = 0; b < band_count; ++b) {
            workers.emplace_back(run_band, std::ref(relaxation), static_cast<std::size_t>(b));
        }
    } catch (const std::exception&) {
        started = false;  // no thread or no room for one: the caller sweeps on this thread
    }
    if (started) {
        relaxation.released.store(1, std::memory_order_release);
        std::unique_lock<std::mutex> hold(relaxation.finished_lock);
        while (!relaxation.finished) {
            if (sweeps_done) {
                relaxation.finished_signal.wait_for(hold, std::chrono::milliseconds(20));
                sweeps_done(relaxation.sweeps_done());
            } else {
                relaxation.finished_signal.wait(hold);
            }
        }
    } else {
        relaxation.released.store(stopping, std::memory_order_release);
    }
    for (std::thread& worker : workers) worker.join();
    if (!started) return std::nullopt;
    for (const auto& band : relaxation.bands) write_band(*band, grid_);
    load_diagonal_field(*field_, grid_);
    return SweepCount{relaxation.last_sweep.load(), relaxation.last_passed.load()};
}

void FastRelaxation::write_back() {
    if (field_) write_diagonal_field(*field_, grid_);
}

}  // namespace solve
