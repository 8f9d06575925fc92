// The diagonal-major working copy of a field and one sweep over it, for the fast sweeps (fast_sweep.cpp)
// and the row bands of the threaded relaxation (band_relaxation.cpp). Internal to the solve room.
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
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "base/records.h"
#include "solve/fast_sweep.h"
#include "solve/stencil.h"
#include "solve/test_seams.h"

namespace solve {

// A block of the working copy's storage, or none (also while test_seams::refuse_working_copy is set).
template <class T>
std::unique_ptr<T[]> try_obtain(std::size_t count) {
    if (test_seams::refuse_working_copy) return nullptr;
    return std::unique_ptr<T[]>(new (std::nothrow) T[count]);
}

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
    bool streaming = false;                      // too large for the caches: the sweep prefetches
};

// The grid's working copy, or none when its storage cannot be obtained. Every row's guard is read in
// column 0 only, its free runs wholly.
std::unique_ptr<DiagonalField> build_diagonal_field(const base::Grid& grid);

// The grid's potentials into the working copy, and back.
void load_diagonal_field(DiagonalField& field, const base::Grid& grid);
void write_diagonal_field(const DiagonalField& field, base::Grid& grid);

// The AVX-512 subsets the eight-lane sweep uses: F for the arithmetic, VL for the masked 256-bit float
// stores, DQ for turning comparison masks into lanes.
#define COILFREQ_AVX512_TARGET "avx512f,avx512vl,avx512dq"

// The vector code of one diagonal sweep lives in diagonal_lanes.inc and is compiled twice from the same
// source: once for the processor's baseline (SSE2 halves on x86-64, whatever the target offers
// elsewhere) and once with every function under the AVX2 target, chosen at run time. Every function, not
// only the entry: GCC lowers generic vector operations before inlining, so only code compiled wholly
// under the AVX2 target gets the 256-bit instructions.
#define COILFREQ_LANE_COUNT 4
#define COILFREQ_LANE_INDEX \
    { 0, 1, 2, 3 }
#define COILFREQ_LANES_TARGET
namespace portable_lanes {
#include "solve/diagonal_lanes.inc"
}  // namespace portable_lanes
#undef COILFREQ_LANES_TARGET

#if defined(__x86_64__) || defined(__i386__)
#define COILFREQ_LANES_AVX2 1
// Whole vectors of a run two at a time, each pair begun before the one before is finished
// (diagonal_lanes.inc, sweep_vector_pairs).
#define COILFREQ_LANES_PAIRED 1
#define COILFREQ_LANES_TARGET __attribute__((target("avx2")))
namespace avx2_lanes {
#include "solve/diagonal_lanes.inc"
}  // namespace avx2_lanes
#undef COILFREQ_LANES_TARGET
#undef COILFREQ_LANES_AVX2
#undef COILFREQ_LANES_PAIRED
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
#include "solve/diagonal_lanes.inc"
}  // namespace avx512_lanes
#undef COILFREQ_LANES_TARGET
#undef COILFREQ_LANES_AVX512
#else
namespace avx2_lanes = portable_lanes;
namespace avx512_lanes = portable_lanes;
#endif
#undef COILFREQ_LANE_COUNT
#undef COILFREQ_LANE_INDEX

// One whole sweep of the working copy with the path's lanes, paced by the gate (diagonal_lanes.inc).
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

}  // namespace solve
