// The exact discrete field (see the header): conjugate gradients on the free points, the held values carried
// in the right-hand side, preconditioned by one geometric multigrid V(1,1)-cycle. Every fine vector spans the
// whole grid with zeros at the held points, so the fine operator is a stencil whose couplings are functions
// of the column alone and no neighbour index is stored; the coarse levels hold their nine-point Galerkin
// stencils as five arrays (centre and the four upper couplings; the lower ones are their mirror images).
//
// Every pass runs on the solver's thread team and gives the same numbers for any number of threads. The
// Gauss-Seidel smoothing takes the points in an order fixed by the level's shape alone: the rows fall into
// bands (RowBands), the even-numbered bands come first and the odd ones after them, and inside a band the
// points go row by row. Bands of one parity touch none of each other's points, so they are smoothed side by
// side; the backward sweep takes the exact reverse order, so the V-cycle stays symmetric. The other passes
// are split into bands of rows, the Galerkin products of a band of coarse rows add their fine rows'
// contributions in the one-thread order, and the inner products are summed row by row, then over the rows
// in order.
#include "numerics/exact_solve.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <exception>
#include <new>
#include <type_traits>
#include <utility>

#include "base/status.h"
#include "numerics/dielectric.h"
#include "numerics/discrete_operator.h"
#include "numerics/solve_storage.h"
#include "numerics/test_seams.h"
#include "numerics/thread_team.h"
#include "solve/room_charge.h"

namespace numerics {
namespace {

// Coarsening stops at a level of at most this many points, which is factored densely (at most 1.3 MB).
constexpr std::int64_t coarsest_points = 400;

std::size_t to_size(std::int64_t value) { return static_cast<std::size_t>(value); }

constexpr int block_lanes = exact_solve_lanes;

// Several right-hand sides on one grid (the modes' nodes) solved side by side: every vector holds, at each
// point, one value of each in the lanes of one machine vector, and every pass makes each lane with exactly the
// operations, in exactly the order, a solve of that right-hand side alone makes. The operator's couplings are
// read once for all the lanes, and the lanes' chains of dependent operations (a smoothing row's point by
// point recurrence) run side by side instead of one after another. Each lane's numbers are then its own
// solve's, bit for bit: lanes are never mixed, and arithmetic on them is IEEE lane by lane (the build
// contracts nothing into fused multiply-adds).
typedef double DoubleLanes __attribute__((vector_size(block_lanes * sizeof(double))));
typedef float FloatLanes __attribute__((vector_size(block_lanes * sizeof(float))));

// A vector's element: its scalar, and the double arithmetic it is taken into.
template <class V>
struct Lanes {
    using Scalar = V;
    using Wide = double;
};
template <>
struct Lanes<DoubleLanes> {
    using Scalar = double;
    using Wide = DoubleLanes;
};
template <>
struct Lanes<FloatLanes> {
    using Scalar = float;
    using Wide = DoubleLanes;
};
template <class V>
using WideOf = typename Lanes<V>::Wide;
template <class V>
using ScalarOf = typename Lanes<V>::Scalar;
// A vector element of `lanes` right-hand sides of Real (float or double): Real itself for one.
template <class Real, int L>
using LanesOf =
    std::conditional_t<L == 1, Real, std::conditional_t<std::is_same_v<Real, double>, DoubleLanes, FloatLanes>>;

// A value of the preconditioner's vectors (float or double, one lane or several) taken into double arithmetic,
// and a value of double arithmetic stored as such a value (rounded to the nearest float, lane by lane).
double wide(float value) { return static_cast<double>(value); }
double wide(double value) { return value; }
DoubleLanes wide(FloatLanes value) { return __builtin_convertvector(value, DoubleLanes); }
DoubleLanes wide(DoubleLanes value) { return value; }
template <class V>
V narrow(WideOf<V> value) {
    if constexpr (std::is_same_v<V, FloatLanes>)
        return __builtin_convertvector(value, FloatLanes);
    else
        return static_cast<V>(value);
}
// lane k of a value (k = 0 of a scalar), and the lane set to `value`
double lane(double value, int) { return value; }
double lane(DoubleLanes value, int k) { return value[k]; }
void set_lane(double& vector, int, double value) { vector = value; }
void set_lane(DoubleLanes& vector, int k, double value) { vector[k] = value; }

// Every block (or group of blocks) the solve obtains asks here first; a refusal is the allocation failing.
void obtain_storage(std::size_t bytes) {
    if (test_seams::refuse_this_storage_request(bytes)) throw std::bad_alloc();
}

// Every value of `block` at zero: nothing to do when it came from the system so, else cleared in slices on the
// team's threads (the pages' first touch spread over them too).
template <class T>
void obtain_zeroed(ThreadTeam& team, Block<T>& block, std::size_t count) {
    if (block.obtain(count)) return;
    constexpr std::size_t slice = 1 << 16;
    const std::int32_t slices = static_cast<std::int32_t>((count + slice - 1) / slice);
    team.rows(0, slices, static_cast<std::int64_t>(count), [&](std::int32_t low, std::int32_t high) {
        const std::size_t begin = static_cast<std::size_t>(low) * slice;
        const std::size_t end = std::min(count, static_cast<std::size_t>(high) * slice);
        std::fill(block.data() + begin, block.data() + end, T{0});
    });
}

// The bilinear hat P from a coarse level to the fine one, written once for both kinds of fine level: fine row r
// lies on coarse row r/2 (even r) or halfway between r/2 and r/2 + 1 (odd r), and likewise for the columns.
template <class Real>
struct CoarseRows {
    const Real* below;
    const Real* above;  // the same row as `below` for an even fine row

    CoarseRows(const Real* coarse_solution, std::size_t coarse_stride, std::int32_t fine_row)
        : below(coarse_solution + static_cast<std::size_t>(fine_row / 2) * coarse_stride),
          above((fine_row & 1) != 0 ? below + coarse_stride : below) {}

    // the coarse value interpolated to the fine row, at coarse column C
    Real along_row(std::size_t column) const { return half * (below[column] + above[column]); }

    // (P x_c) at fine column c of the fine row
    Real at(std::int32_t c) const {
        const std::size_t column = static_cast<std::size_t>(c / 2);
        return (c & 1) == 0 ? along_row(column) : half * (along_row(column) + along_row(column + 1));
    }
    static constexpr ScalarOf<Real> half{0.5};  // a scalar, the same in every lane
};

// What a product row does with A x at a free point: stores it, stores -A x (the residual b - A x of free
// values at 0, the held potentials in x), or stores A x + beta times what was there.
enum class Product { store, negate, accumulate };

template <Product Kind, class D>
inline void store_product(D& out, D value, D beta) {
    if constexpr (Kind == Product::accumulate)
        out = value + beta * out;
    else if constexpr (Kind == Product::negate)
        out = -value;
    else
        out = value;
}

// The free points of one grid row: the axis point on its own, and runs of consecutive free columns >= 1.
struct Run {
    std::int32_t low = 0;
    std::int32_t high = 0;
};

// The coarse lines a fine line interpolates from: coarse line L sits on fine line 2L, so an even fine line
// takes its coarse line whole and an odd one half of each neighbour (the bilinear hat, one direction). For
// the fine line 2L + odd + shift the parents are given relative to L.
struct LineParents {
    int offset[2] = {0, 0};
    double weight[2] = {0.0, 0.0};
    int count = 0;
};

constexpr LineParents line_parents(int odd, int shift) {
    const int line = odd + shift;  // -1 .. 2
    if ((line & 1) == 0) return {{line / 2, 0}, {1.0, 0.0}, 1};
    return {{(line - 1) / 2, (line + 1) / 2}, {0.5, 0.5}, 2};
}

// What one fine entry A(i, j) adds to the coarse operator P^T A P: for every parent I of i and J of j,
// P(i, I) P(j, J) into A_c(I, J) when the offset J - I is one of the five stored (centre, east, north,
// north-east, north-west; the others are their mirror images, added from the entry A(j, i)). I is given
// relative to the coarse point (r/2, c/2) below and left of i = (r, c).
struct Contribution {
    int row = 0;
    int column = 0;
    int target = 0;  // 0 centre, 1 east, 2 north, 3 north-east, 4 north-west
    double weight = 0.0;
};

struct Contributions {
    Contribution item[16] = {};
    int count = 0;
};

constexpr Contributions contributions(int row_odd, int column_odd, int dr, int dc) {
    const LineParents i_rows = line_parents(row_odd, 0), i_columns = line_parents(column_odd, 0);
    const LineParents j_rows = line_parents(row_odd, dr), j_columns = line_parents(column_odd, dc);
    Contributions list;
    for (int a_row = 0; a_row < i_rows.count; ++a_row) {
        for (int a_col = 0; a_col < i_columns.count; ++a_col) {
            for (int b_row = 0; b_row < j_rows.count; ++b_row) {
                for (int b_col = 0; b_col < j_columns.count; ++b_col) {
                    const int row_offset = j_rows.offset[b_row] - i_rows.offset[a_row];
                    const int col_offset = j_columns.offset[b_col] - i_columns.offset[a_col];
                    int target = -1;
                    if (row_offset == 0 && col_offset == 0) target = 0;
                    if (row_offset == 0 && col_offset == 1) target = 1;
                    if (row_offset == 1 && col_offset == 0) target = 2;
                    if (row_offset == 1 && col_offset == 1) target = 3;
                    if (row_offset == 1 && col_offset == -1) target = 4;
                    if (target < 0) continue;
                    list.item[list.count++] = {i_rows.offset[a_row], i_columns.offset[a_col], target,
                                               i_rows.weight[a_row] * i_columns.weight[a_col] * j_rows.weight[b_row] *
                                                   j_columns.weight[b_col]};
                }
            }
        }
    }
    return list;
}

// The smoothing bands of a level's rows first .. first + rows - 1: about one band per 16 rows, at most 64,
// so that up to 32 threads find work in each half of a sweep. They depend on the shape alone, never on the
// thread count. (Measured on the typical coil at 4 M points, bench/converge_bench.cpp: bands of block Jacobi
// between them cost one iteration of 12; this order none.)
struct RowBands {
    std::int32_t first = 0;
    std::int32_t rows = 0;
    std::int32_t count = 1;

    static constexpr std::int32_t most = 64;
    static constexpr std::int32_t rows_per_band = 16;
    static std::int32_t count_for(std::int32_t rows) { return std::clamp(rows / rows_per_band, 1, most); }
    RowBands() = default;
    RowBands(std::int32_t first_row, std::int32_t row_count)
        : first(first_row), rows(std::max(row_count, 0)), count(count_for(row_count)) {}
    std::int32_t low(std::int32_t band) const {
        return first + static_cast<std::int32_t>(static_cast<std::int64_t>(rows) * band / count);
    }
    std::int32_t high(std::int32_t band) const { return low(band + 1); }
    // bands 0, 2, 4, ... (parity 0) or 1, 3, 5, ... (parity 1)
    std::int32_t of_parity(std::int32_t parity) const { return (count + 1 - parity) / 2; }
};

// The backward sweep of band b (rows high - 1 down to low) with the coarse correction added into the rows just
// before, instead of in a pass of its own over the level: `correct(r)` adds the interpolated correction to row r
// and `sweep(r)` sweeps it. The sweep of a row reads the rows below and above it, so each row must be corrected
// before the first sweep that reads it or sweeps it, and exactly once; its corrected value does not depend on
// when that happens (the sweep does not change the coarse solution). Each band corrects its rows first, bottom
// to top (a band's rows, some 16 of them, are then still in the cache when it sweeps them, and the corrections
// stream through memory in the direction the forward sweep took), then sweeps them. The odd bands, swept first,
// also correct the even bands' rows next to them, which their first and last rows read: the last row of the band
// below and the first row of the band above. Those are two different rows of each even band, and each is
// corrected by one odd band alone, since a band is at least 16 rows long when there is more than one
// (RowBands::count_for). The rows are swept as before and each sees the same values, so the sweep gives the same
// numbers bit for bit.
static_assert(RowBands::rows_per_band >= 2, "an even band's first and last rows are corrected by two odd bands");
template <class Correct, class Sweep>
void backward_band_corrected(const RowBands& bands, std::int32_t b, Correct&& correct, Sweep&& sweep) {
    const std::int32_t low = bands.low(b), high = bands.high(b);
    if ((b & 1) != 0) {
        for (std::int32_t r = low - 1; r < high; ++r) correct(r);  // from the even band below's last row
        if (b + 1 < bands.count) correct(high);                    // the even band above's first row
    } else {
        const std::int32_t first = b == 0 ? low : low + 1;                // else the odd band below corrected it
        const std::int32_t end = b + 1 == bands.count ? high : high - 1;  // else the odd band above
        for (std::int32_t r = first; r < end; ++r) correct(r);
    }
    for (std::int32_t r = high - 1; r >= low; --r) sweep(r);
}

// The operator of a coarse level of n columns and m rows in Real: the set-up builds every level's Galerkin
// operator in double (LevelOperator<double>) and then hands it to the operator the cycle runs on (float in the
// solver, see PreconditionerReal), so that no rounding of float enters the products that make the coarser
// levels. (n >= 2: every level below a grid of two columns or more). Entries are the matrix's own (off-diagonal
// couplings negative): east[I] = A(I, I+1), north[I] = A(I, I+n), north_east[I] = A(I, I+n+1), north_west[I] =
// A(I, I+n-1). Every array carries n + 2 zeros before and after, so the stencil reaches past the first and last
// rows without a test; along a row the couplings out of the first and last columns are zero. After set-up
// `center` holds 1 / A(I, I), and 0 at a held point (one whose diagonal came out zero: no free fine point in its
// support). Once built it is only read: the solvers of one grid may share it (SolveHierarchy), each with
// levels of its own vectors (Level).
template <class Real>
struct LevelOperator {
    std::int32_t n = 0;
    std::int32_t m = 0;
    std::size_t pad = 0;
    Block<Real> center, east, north, north_east, north_west;
    RowBands bands;

    std::size_t size() const { return static_cast<std::size_t>(n) * static_cast<std::size_t>(m) + 2 * pad; }
    std::int64_t points() const { return static_cast<std::int64_t>(n) * m; }
    // the operator's five arrays for the Galerkin product, which writes every point, with their pads zero
    void allocate(std::int32_t columns, std::int32_t rows) {
        n = columns;
        m = rows;
        pad = static_cast<std::size_t>(n) + 2;
        bands = RowBands(0, m);
        obtain_storage(5 * sizeof(Real) * size());
        for (Block<Real>* array : {&center, &east, &north, &north_east, &north_west}) {
            array->obtain(size());
            std::fill(array->begin(), array->begin() + pad, Real{0});
            std::fill(array->end() - static_cast<std::ptrdiff_t>(pad), array->end(), Real{0});
        }
    }
    // The operator of a level built in double, rounded to Real (taken over whole when Real is double, and
    // given back either way).
    void take(ThreadTeam& team, LevelOperator<double>& built) {
        n = built.n;
        m = built.m;
        pad = built.pad;
        bands = built.bands;
        Block<double>* const from[5] = {&built.center, &built.east, &built.north, &built.north_east, &built.north_west};
        Block<Real>* const to[5] = {&center, &east, &north, &north_east, &north_west};
        if constexpr (std::is_same_v<Real, double>) {
            for (int k = 0; k < 5; ++k) *to[k] = std::move(*from[k]);
        } else {
            obtain_storage(5 * sizeof(Real) * size());
            const std::int64_t values = static_cast<std::int64_t>(size());
            for (int k = 0; k < 5; ++k) {
                to[k]->obtain(size());
                const double* const source = from[k]->data();
                Real* const target = to[k]->data();
                team.rows(0, m + 2, values, [&](std::int32_t low, std::int32_t high) {
                    // row r of the array with its pads taken as rows -1 and m (each n + 2 long, n a row)
                    auto start = [&](std::int32_t r) {
                        return r == 0 ? std::size_t{0}
                                      : pad + static_cast<std::size_t>(r - 1) * static_cast<std::size_t>(n);
                    };
                    const std::size_t end = high == m + 2 ? size() : start(high);
                    for (std::size_t p = start(low); p < end; ++p) target[p] = static_cast<Real>(source[p]);
                });
                from[k]->release();
            }
        }
    }
};

// A coarse level as the cycle runs it: the level's operator (read, never written) and the cycle's three vectors
// of its own, of the operator's length with its pads, in V: Real, or several right-hand sides' Real in lanes.
template <class Real, class V = Real>
struct Level {
    std::int32_t n = 0;
    std::int32_t m = 0;
    std::size_t pad = 0;
    const LevelOperator<Real>* op = nullptr;
    Block<V> solution, rhs, residual;
    RowBands bands;

    std::size_t size() const { return static_cast<std::size_t>(n) * static_cast<std::size_t>(m) + 2 * pad; }
    // The cycle's vectors on `level`'s operator: the solution at zero (the first sweep reads points of the rows
    // above before it reaches them, times couplings of zero), the right-hand side and the residual unset, since
    // each cycle writes all of their points before it reads one.
    void attach(ThreadTeam& team, const LevelOperator<Real>& level) {
        op = &level;
        n = level.n;
        m = level.m;
        pad = level.pad;
        bands = level.bands;
        obtain_storage(3 * sizeof(V) * size());
        obtain_zeroed(team, solution, size());
        rhs.obtain(size());
        residual.obtain(size());
    }
    // the arrays without their pads, as the row kernels index them
    struct Arrays {
        V* x;
        const V* b;
        const Real *inverse, *e0, *n0, *ne0, *nw0;
    };
    Arrays arrays() {
        return {solution.data() + pad,      rhs.data() + pad,       op->center.data() + pad,
                op->east.data() + pad,      op->north.data() + pad, op->north_east.data() + pad,
                op->north_west.data() + pad};
    }
    const V* solution_row(std::int32_t r) const {
        return solution.data() + pad + static_cast<std::size_t>(r) * static_cast<std::size_t>(n);
    }
    std::int64_t points() const { return static_cast<std::int64_t>(n) * m; }

    // One row of the smoothing and of the residual, as the cycle uses them (x, b, t its solution, right-hand
    // side and residual), with the rows below and above it given apart: at a band's boundary the sweep sees
    // zeros for the points it takes later, or the points of a band of the other parity that came before. The
    // couplings out of the first and last columns are zero, so those columns leave out the terms that would
    // wrap into the neighbouring rows.
    //   forward from zero: x_I = (b_I - A(I,W) x_W - A(I,S) x_S - A(I,SW) x_SW - A(I,SE) x_SE) / A(I,I), and
    //   on an odd band's last row also - A(I,N) x_N - A(I,NE) x_NE - A(I,NW) x_NW (WithAbove)
    template <bool WithAbove>
    void forward_row(std::int32_t r, const V* below_row, const V* above_row) {
        const std::int64_t stride = n;
        const Arrays a = arrays();
        V* const x = a.x;
        const V* const b = a.b;
        const Real* const inverse = a.inverse;
        const Real *const e0 = a.e0, *const n0 = a.n0, *const ne0 = a.ne0, *const nw0 = a.nw0;
        const std::int64_t row = static_cast<std::int64_t>(r) * stride;
        const V* const s = below_row - row;  // s[i] is the point below i
        const V* const u = above_row - row;  // u[i] the point above i (read only WithAbove)
        V previous;
        {  // the first column: no west, south-west or north-west neighbour
            const std::int64_t i = row;
            V sum = n0[i - stride] * s[i] + nw0[i - stride + 1] * s[i + 1];
            if constexpr (WithAbove) sum += n0[i] * u[i] + ne0[i] * u[i + 1];
            previous = (b[i] - sum) * inverse[i];
            x[i] = previous;
        }
        // Along the row each point waits for the one before it: the terms of the rows below and above are
        // summed and scaled off that chain, which is then one multiply and one subtraction a point,
        //   x_I = q_I - c_I x_W,  q_I = (b_I - rest) / A(I,I),  c_I = A(I,W) / A(I,I),
        // the west value carried in a register. Two points a step, the second also from the value before the
        // pair, x_{I+1} = (q_{I+1} - c_{I+1} q_I) + (c_{I+1} c_I) x_W, so that the chain is one multiply and
        // one add per two points; the pair's first point is off it. (bench/converge_bench.cpp, BM_ExactSolve:
        // the 4 M solve on one thread 0.72 of the time with the dependent term first; docs/speed.md.)
        auto scaled_rest = [=](std::int64_t i) {
            V rest = n0[i - stride] * s[i] + ne0[i - stride - 1] * s[i - 1] + nw0[i - stride + 1] * s[i + 1];
            if constexpr (WithAbove) rest += n0[i] * u[i] + ne0[i] * u[i + 1] + nw0[i] * u[i - 1];
            return (b[i] - rest) * inverse[i];
        };
        const std::int64_t last = row + stride - 1;
        std::int64_t i = row + 1;
        for (; i + 1 < last; i += 2) {
            const V q0 = scaled_rest(i);
            const Real c0 = e0[i - 1] * inverse[i];
            const V q1 = scaled_rest(i + 1);
            const Real c1 = e0[i] * inverse[i + 1];
            x[i] = q0 - c0 * previous;
            previous = (q1 - c1 * q0) + c1 * c0 * previous;
            x[i + 1] = previous;
        }
        if (i < last) {
            previous = scaled_rest(i) - e0[i - 1] * inverse[i] * previous;
            x[i] = previous;
        }
        if (stride > 1) {  // the last column: no south-east or north-east neighbour
            i = last;
            V rest = n0[i - stride] * s[i] + ne0[i - stride - 1] * s[i - 1];
            if constexpr (WithAbove) rest += n0[i] * u[i] + nw0[i] * u[i - 1];
            x[i] = (b[i] - rest) * inverse[i] - e0[i - 1] * inverse[i] * previous;
        }
    }

    //   t = b - A x = -(A(I,E) x_E + A(I,N) x_N + A(I,NE) x_NE + A(I,NW) x_NW) after the forward sweep, the
    //   points above as `above_row` holds them (zeros over an odd band's last row, which took them in
    //   already), and on an even band's first row (`below_row` not null) also -(A(I,S) x_S + A(I,SW) x_SW +
    //   A(I,SE) x_SE), which its sweep took for zero
    void residual_row(std::int32_t r, const V* above_row, const V* below_row) {
        const std::int64_t stride = n;
        const Arrays a = arrays();
        const V* const x = a.x;
        V* const t = residual.data() + pad;
        const Real *const e0 = a.e0, *const n0 = a.n0, *const ne0 = a.ne0, *const nw0 = a.nw0;
        const std::int64_t row = static_cast<std::int64_t>(r) * stride;
        const V* const u = above_row - row;
        for (std::int64_t i = row; i < row + stride; ++i)
            t[i] = -(e0[i] * x[i + 1] + n0[i] * u[i] + ne0[i] * u[i + 1] + nw0[i] * u[i - 1]);
        if (below_row == nullptr) return;
        const V* const s = below_row - row;
        for (std::int64_t i = row; i < row + stride; ++i)
            t[i] -= n0[i - stride] * s[i] + ne0[i - stride - 1] * s[i - 1] + nw0[i - stride + 1] * s[i + 1];
    }

    // backward, right to left: x_I = (b_I - sum over the eight neighbours of A(I,J) x_J) / A(I,I), free points
    // only. As in the forward row the east value, which the point waits for, enters last and scaled:
    //   x_I = (b_I - rest) / A(I,I) - (A(I,E) / A(I,I)) x_E
    // At a held point the inverse diagonal and every coupling to and from it are zero, so it comes out 0 as
    // it did in the forward sweep, and its west neighbour sees the 0 it holds.
    void backward_row(std::int32_t r) {
        const std::int64_t stride = n;
        const Arrays a = arrays();
        V* const x = a.x;
        const V* const b = a.b;
        const Real* const inverse = a.inverse;
        const Real *const e0 = a.e0, *const n0 = a.n0, *const ne0 = a.ne0, *const nw0 = a.nw0;
        const std::int64_t row = static_cast<std::int64_t>(r) * stride;
        V next{};
        if (stride > 1) {  // the last column: no east, north-east or south-east neighbour
            const std::int64_t i = row + stride - 1;
            next = (b[i] - (e0[i - 1] * x[i - 1] + n0[i] * x[i + stride] + n0[i - stride] * x[i - stride] +
                            ne0[i - stride - 1] * x[i - stride - 1] + nw0[i] * x[i + stride - 1])) *
                   inverse[i];
            x[i] = next;
        }
        // two points a step, as in the forward row (the west values read before the pair writes them)
        auto scaled_rest = [=](std::int64_t i) {
            const V rest = e0[i - 1] * x[i - 1] + n0[i] * x[i + stride] + n0[i - stride] * x[i - stride] +
                           ne0[i] * x[i + stride + 1] + ne0[i - stride - 1] * x[i - stride - 1] +
                           nw0[i] * x[i + stride - 1] + nw0[i - stride + 1] * x[i - stride + 1];
            return (b[i] - rest) * inverse[i];
        };
        std::int64_t i = row + stride - 2;
        for (; i - 1 > row; i -= 2) {
            const V q0 = scaled_rest(i);
            const Real c0 = e0[i] * inverse[i];
            const V q1 = scaled_rest(i - 1);
            const Real c1 = e0[i - 1] * inverse[i - 1];
            x[i] = q0 - c0 * next;
            next = (q1 - c1 * q0) + c1 * c0 * next;
            x[i - 1] = next;
        }
        if (i > row) {
            next = scaled_rest(i) - e0[i] * inverse[i] * next;
            x[i] = next;
        }
        {  // the first column: no west, south-west or north-west neighbour
            i = row;
            const V rest = n0[i] * x[i + stride] + n0[i - stride] * x[i - stride] + ne0[i] * x[i + stride + 1] +
                           nw0[i - stride + 1] * x[i - stride + 1];
            x[i] = (b[i] - rest) * inverse[i] - e0[i] * inverse[i] * next;
        }
    }

    // x_l += P x_{l+1} at the free points of row r of this level
    void add_interpolated_row(const Level& coarse, std::int32_t r) {
        const V* const coarse_solution = coarse.solution.data() + coarse.pad;
        const std::size_t coarse_stride = static_cast<std::size_t>(coarse.n);
        V* const x = solution.data() + pad;
        const Real* const inverse = op->center.data() + pad;
        const CoarseRows<V> hat(coarse_solution, coarse_stride, r);
        const std::size_t row = static_cast<std::size_t>(r) * static_cast<std::size_t>(n);
        for (std::int32_t c = 0; c < n; ++c)
            if (inverse[row + static_cast<std::size_t>(c)] != Real{0})
                x[row + static_cast<std::size_t>(c)] += hat.at(c);
    }
};

// The finest level: the grid's own operator on the grid's own points.
struct FineOperator {
    std::int32_t n = 0;
    std::int32_t m = 0;
    std::vector<double> diagonal, inverse_diagonal, left, right, vertical;  // per column
    std::vector<Run> runs;
    std::vector<std::size_t> row_runs;     // runs of row r: runs[row_runs[r] .. row_runs[r + 1])
    std::vector<unsigned char> axis_free;  // per row
    std::int64_t unknowns = 0;

    // The tables on the team: each row's runs counted, the counts added up in row order into the offsets, then
    // each row's runs written at its own offset, so that the table is the one a scan of the rows in order makes.
    void build(ThreadTeam& team, const base::Grid& grid) {
        n = grid.radial_points;
        m = grid.height_points;
        const std::size_t columns = static_cast<std::size_t>(std::max(n, 0));
        obtain_storage(5 * sizeof(double) * columns);
        for (std::vector<double>* array : {&diagonal, &inverse_diagonal, &left, &right, &vertical})
            array->resize(columns);
        for (std::int32_t c = 0; c < n; ++c) {
            const ColumnCouplings couplings = column_couplings(c);
            const std::size_t j = static_cast<std::size_t>(c);
            diagonal[j] = couplings.diagonal;
            inverse_diagonal[j] = 1.0 / couplings.diagonal;
            left[j] = couplings.left;
            right[j] = couplings.right;
            vertical[j] = couplings.vertical;
        }
        const std::size_t rows = static_cast<std::size_t>(std::max(m, 0));
        obtain_storage((rows + 1) * sizeof(std::size_t) + rows);
        row_runs.assign(rows + 1, 0);
        axis_free.assign(rows, 0);
        // a run starts at every free point of columns 1 .. n - 2 whose left neighbour is not free (or column 0)
        auto starts_run = [&grid](std::int32_t r, std::int32_t c) {
            return is_unknown(grid, r, c) && !(c > 1 && is_unknown(grid, r, c - 1));
        };
        std::atomic<std::int64_t> free_points{0};
        team.rows(0, m, points(), [&](std::int32_t low, std::int32_t high) {
            std::int64_t band_free = 0;
            for (std::int32_t r = low; r < high; ++r) {
                std::size_t count = 0;
                if (is_unknown(grid, r, 0)) {
                    axis_free[static_cast<std::size_t>(r)] = 1;
                    ++band_free;
                }
                for (std::int32_t c = 1; c <= n - 2; ++c) {
                    if (!is_unknown(grid, r, c)) continue;
                    ++band_free;
                    if (starts_run(r, c)) ++count;
                }
                row_runs[static_cast<std::size_t>(r) + 1] = count;
            }
            free_points += band_free;
        });
        for (std::size_t r = 0; r < rows; ++r) row_runs[r + 1] += row_runs[r];
        unknowns = free_points.load();
        const std::size_t run_count = row_runs[rows];
        obtain_storage(run_count * sizeof(Run));
        runs.resize(run_count);
        team.rows(0, m, points(), [&](std::int32_t low, std::int32_t high) {
            for (std::int32_t r = low; r < high; ++r) {
                Run* run = runs.data() + row_runs[static_cast<std::size_t>(r)];
                for (std::int32_t c = 1; c <= n - 2; ++c) {
                    if (!is_unknown(grid, r, c)) continue;
                    if (starts_run(r, c))
                        *run++ = {c, c};
                    else
                        run[-1].high = c;
                }
            }
        });
    }

    std::size_t index(std::int32_t r, std::int32_t c) const {
        return static_cast<std::size_t>(r) * static_cast<std::size_t>(n) + static_cast<std::size_t>(c);
    }
    std::size_t first_run(std::int32_t r) const { return row_runs[static_cast<std::size_t>(r)]; }
    std::size_t end_run(std::int32_t r) const { return row_runs[static_cast<std::size_t>(r) + 1]; }
    bool axis_is_free(std::int32_t r) const { return axis_free[static_cast<std::size_t>(r)] != 0; }
    // points a pass over the grid touches, for the team's choice of one thread or all
    std::int64_t points() const { return static_cast<std::int64_t>(n) * m; }

    template <class Visit>
    void for_each_free(Visit&& visit) const {
        for (std::int32_t r = 1; r <= m - 2; ++r) {
            if (axis_is_free(r)) visit(index(r, 0));
            for (std::size_t k = first_run(r); k < end_run(r); ++k)
                for (std::int32_t c = runs[k].low; c <= runs[k].high; ++c) visit(index(r, c));
        }
    }

    // out = A x at the free points of row r (the held points of out are left alone), or -A x, or A x + beta
    // out (Product).
    template <Product Kind = Product::store, class X, class D>
    void apply_row(std::int32_t r, const X* x, D* out, D beta = D{}) const {
        const std::size_t stride = static_cast<std::size_t>(n);
        const std::size_t row = index(r, 0);
        // [=] takes only what this instantiation uses: a named capture unused in one of them warns under clang.
        auto store = [=](std::size_t p, D value) { store_product<Kind>(out[p], value, beta); };
        if (axis_is_free(r))
            store(row, diagonal[0] * wide(x[row]) - right[0] * wide(x[row + 1]) -
                           vertical[0] * (wide(x[row - stride]) + wide(x[row + stride])));
        for (std::size_t k = first_run(r); k < end_run(r); ++k) {
            for (std::int32_t c = runs[k].low; c <= runs[k].high; ++c) {
                const std::size_t p = row + static_cast<std::size_t>(c);
                const std::size_t j = static_cast<std::size_t>(c);
                store(p, diagonal[j] * wide(x[p]) - left[j] * wide(x[p - 1]) - right[j] * wide(x[p + 1]) -
                             vertical[j] * (wide(x[p - stride]) + wide(x[p + stride])));
            }
        }
    }

    // Forward Gauss-Seidel from z = 0 on row r, left to right (the rows of a band bottom to top): only the
    // points taken before are nonzero, so the others are not read and z needs no clearing first.
    // `below_row` is the row below (zeros under an even band's first row, whose row below comes later);
    // WithAbove: the row above came before too (an odd band's last row, under an even band).
    //   z_p = (r_p + left z_W + vertical z_S) / diagonal    (+ vertical z_N WithAbove)
    template <bool WithAbove, class Real, class D>
    void forward_row(std::int32_t r, const Real* below_row, const Real* above_row, const D* r_in, Real* z) const {
        const std::size_t row = index(r, 0);
        // [=]: see apply_row.
        auto vertical_sum = [=](std::size_t j) {
            if constexpr (WithAbove)
                return wide(below_row[j]) + wide(above_row[j]);
            else
                return wide(below_row[j]);
        };
        if (axis_is_free(r)) z[row] = narrow<Real>((r_in[row] + vertical[0] * vertical_sum(0)) * inverse_diagonal[0]);
        const D* const r_row = r_in + row;
        Real* const z_row = z + row;
        for (std::size_t k = first_run(r); k < end_run(r); ++k) {
            const std::size_t low = static_cast<std::size_t>(runs[k].low);
            const std::size_t high = static_cast<std::size_t>(runs[k].high);
            // The sweep carries its last value in double from point to point (a rounding to float in that
            // chain of dependent operations would lengthen it) and stores it rounded. Everything but the
            // west value is summed and scaled off the chain, and two points are taken a step as in
            // Level::forward_row, so the chain is one multiply and one add per two points:
            //   z_p = q_p + c_p z_W,  q_p = (r_p + vertical z_S) / diagonal,  c_p = left / diagonal
            //   z_{p+1} = (q_{p+1} + c_{p+1} q_p) + (c_{p+1} c_p) z_W
            auto scaled_rest = [=, this](std::size_t j) {
                return (r_row[j] + vertical[j] * vertical_sum(j)) * inverse_diagonal[j];
            };
            WideOf<Real> previous = wide(z_row[low - 1]);
            std::size_t j = low;
            for (; j < high; j += 2) {
                const WideOf<Real> q0 = scaled_rest(j);
                const double c0 = left[j] * inverse_diagonal[j];
                const WideOf<Real> q1 = scaled_rest(j + 1);
                const double c1 = left[j + 1] * inverse_diagonal[j + 1];
                z_row[j] = narrow<Real>(q0 + c0 * previous);
                previous = (q1 + c1 * q0) + c1 * c0 * previous;
                z_row[j + 1] = narrow<Real>(previous);
            }
            if (j == high) z_row[j] = narrow<Real>(scaled_rest(j) + left[j] * inverse_diagonal[j] * previous);
        }
    }

    // After the forward sweep the residual r - A z is what the points taken later contribute: t_p = right z_E
    // + vertical z_N, the row above as `above_row` holds it (zeros over an odd band's last row, which took it
    // in already), and on an even band's first row (`below_row` not null) also vertical z_S.
    template <class Real>
    void upper_residual_row(std::int32_t r, const Real* above_row, const Real* below_row, const Real* z,
                            Real* residual_out) const {
        const std::size_t row = index(r, 0);
        if (axis_is_free(r))
            residual_out[row] = narrow<Real>(right[0] * wide(z[row + 1]) + vertical[0] * wide(above_row[0]));
        for (std::size_t k = first_run(r); k < end_run(r); ++k) {
            for (std::int32_t c = runs[k].low; c <= runs[k].high; ++c) {
                const std::size_t p = row + static_cast<std::size_t>(c);
                const std::size_t j = static_cast<std::size_t>(c);
                residual_out[p] = narrow<Real>(right[j] * wide(z[p + 1]) + vertical[j] * wide(above_row[j]));
            }
        }
        if (below_row == nullptr) return;
        if (axis_is_free(r))
            residual_out[row] = narrow<Real>(wide(residual_out[row]) + vertical[0] * wide(below_row[0]));
        for (std::size_t k = first_run(r); k < end_run(r); ++k) {
            for (std::int32_t c = runs[k].low; c <= runs[k].high; ++c) {
                const std::size_t p = row + static_cast<std::size_t>(c);
                const std::size_t j = static_cast<std::size_t>(c);
                residual_out[p] = narrow<Real>(wide(residual_out[p]) + vertical[j] * wide(below_row[j]));
            }
        }
    }

    // Backward Gauss-Seidel on row r, right to left (the rows of a band top to bottom, the odd bands before
    // the even ones): the exact reverse of the forward sweep, so that the cycle is symmetric.
    //   z_p = (r_p + left z_W + right z_E + vertical (z_S + z_N)) / diagonal
    template <class Real, class D>
    void backward_row(std::int32_t r, const D* r_in, Real* z) const {
        const std::size_t stride = static_cast<std::size_t>(n);
        const std::size_t row = index(r, 0);
        const D* const r_row = r_in + row;
        const Real* const z_below = z + row - stride;
        const Real* const z_above = z + row + stride;
        Real* const z_row = z + row;
        for (std::size_t k = end_run(r); k-- > first_run(r);) {
            const std::size_t low = static_cast<std::size_t>(runs[k].low);
            const std::size_t high = static_cast<std::size_t>(runs[k].high);
            // in double, with the east value last and two points a step, as the forward sweep's west value:
            //   z_p = q_p + c_p z_E,  q_p = (r_p + left z_W + vertical (z_S + z_N)) / diagonal,  c_p = right / diagonal
            // (the west values read before the pair writes them)
            auto scaled_rest = [=, this](std::size_t j) {
                return (r_row[j] + left[j] * wide(z_row[j - 1]) + vertical[j] * (wide(z_below[j]) + wide(z_above[j]))) *
                       inverse_diagonal[j];
            };
            WideOf<Real> next = wide(z_row[high + 1]);
            std::size_t j = high;
            for (; j > low; j -= 2) {
                const WideOf<Real> q0 = scaled_rest(j);
                const double c0 = right[j] * inverse_diagonal[j];
                const WideOf<Real> q1 = scaled_rest(j - 1);
                const double c1 = right[j - 1] * inverse_diagonal[j - 1];
                z_row[j] = narrow<Real>(q0 + c0 * next);
                next = (q1 + c1 * q0) + c1 * c0 * next;
                z_row[j - 1] = narrow<Real>(next);
            }
            if (j == low) z_row[j] = narrow<Real>(scaled_rest(j) + right[j] * inverse_diagonal[j] * next);
        }
        if (axis_is_free(r))
            z[row] = narrow<Real>((r_in[row] + right[0] * wide(z[row + 1]) +
                                   vertical[0] * (wide(z[row - stride]) + wide(z[row + stride]))) *
                                  inverse_diagonal[0]);
    }

    // z += P x_c at the free points of row r: the bilinear hat from the coarse level's solution.
    template <class Real, class V>
    void add_interpolated_row(const Level<Real, V>& coarse, std::int32_t r, V* z) const {
        const V* const coarse_solution = coarse.solution.data() + coarse.pad;
        const std::size_t coarse_stride = static_cast<std::size_t>(coarse.n);
        const std::size_t row = index(r, 0);
        const CoarseRows<V> hat(coarse_solution, coarse_stride, r);
        if (axis_is_free(r)) z[row] = z[row] + hat.at(0);
        V* const z_row = z + row;
        for (std::size_t k = first_run(r); k < end_run(r); ++k) {
            // the columns in pairs, an even one and the odd one after it, so that the coarse value between
            // them is made once for both (the same operations as hat.at for each)
            std::int32_t c = runs[k].low;
            const std::int32_t high = runs[k].high;
            const auto at = [](std::int32_t column) { return static_cast<std::size_t>(column); };
            if ((c & 1) != 0) {
                z_row[at(c)] = z_row[at(c)] + hat.at(c);
                ++c;
            }
            for (; c < high; c += 2) {
                const std::size_t column = at(c / 2);
                const V left = hat.along_row(column), right = hat.along_row(column + 1);
                z_row[at(c)] = z_row[at(c)] + left;
                z_row[at(c) + 1] = z_row[at(c) + 1] + hat.half * (left + right);
            }
            if (c == high) z_row[at(c)] = z_row[at(c)] + hat.at(c);
        }
    }
};

// b_c = P^T r on coarse row `row`: each coarse point gathers its 3 x 3 fine neighbourhood with the hat's
// weights (1 at the centre, 1/2 along the axes, 1/4 at the corners). The fine residual is zero at the fine
// held points, which is the interpolation's mask seen from its transpose.
template <class Real, class V>
void restrict_row(const V* fine, std::int32_t fine_n, std::int32_t fine_m, Level<Real, V>& coarse, std::int32_t row) {
    using W = WideOf<V>;
    V* const target =
        coarse.rhs.data() + coarse.pad + static_cast<std::size_t>(row) * static_cast<std::size_t>(coarse.n);
    // a point at the level's edges, its neighbourhood cut by them
    auto edge_point = [&](std::int32_t col) {
        W sum{};
        for (std::int32_t dr = -1; dr <= 1; ++dr) {
            const std::int32_t fr = 2 * row + dr;
            if (fr < 0 || fr >= fine_m) continue;
            const V* const fine_row = fine + static_cast<std::size_t>(fr) * static_cast<std::size_t>(fine_n);
            const std::int32_t fc = 2 * col;
            W line = fc < fine_n ? wide(fine_row[fc]) : W{};
            if (fc - 1 >= 0 && fc - 1 < fine_n) line += 0.5 * wide(fine_row[fc - 1]);
            if (fc + 1 < fine_n) line += 0.5 * wide(fine_row[fc + 1]);
            sum += (dr == 0 ? 1.0 : 0.5) * line;
        }
        target[col] = narrow<V>(sum);
    };
    // The points whose whole neighbourhood lies inside (fine rows 2 row - 1 .. 2 row + 1, fine columns
    // 2 col - 1 .. 2 col + 1): the same operations in the same order, without the tests.
    const bool inner_row = 2 * row - 1 >= 0 && 2 * row + 1 < fine_m;
    const std::int32_t inner_end = inner_row ? std::min(coarse.n, std::max(1, (fine_n - 2) / 2 + 1)) : 0;
    const std::int32_t inner_begin = std::min(1, inner_end);
    for (std::int32_t col = 0; col < inner_begin; ++col) edge_point(col);
    if (inner_row) {
        const V* const below = fine + static_cast<std::size_t>(2 * row - 1) * static_cast<std::size_t>(fine_n);
        const V* const middle = below + fine_n;
        const V* const above = middle + fine_n;
        auto line = [](const V* fine_row, std::size_t fc) {
            W value = wide(fine_row[fc]);
            value += 0.5 * wide(fine_row[fc - 1]);
            value += 0.5 * wide(fine_row[fc + 1]);
            return value;
        };
        for (std::int32_t col = inner_begin; col < inner_end; ++col) {
            const std::size_t fc = 2 * static_cast<std::size_t>(col);
            W sum{};
            sum += 0.5 * line(below, fc);
            sum += 1.0 * line(middle, fc);
            sum += 0.5 * line(above, fc);
            target[col] = narrow<V>(sum);
        }
    }
    for (std::int32_t col = std::max(inner_end, inner_begin); col < coarse.n; ++col) edge_point(col);
}

template <class Real, class V>
void restrict_residual(ThreadTeam& team, const V* fine, std::int32_t fine_n, std::int32_t fine_m,
                       Level<Real, V>& coarse) {
    team.rows(0, coarse.m, static_cast<std::int64_t>(fine_n) * fine_m, [&](std::int32_t low, std::int32_t high) {
        for (std::int32_t row = low; row < high; ++row) restrict_row(fine, fine_n, fine_m, coarse, row);
    });
}

// The coarsest level, factored densely over its free points: A = L L^T. A pivot that comes out at round-off
// (the interpolation can make a few coarse points dependent) drops that point from the factor; the solve
// then gives it 0, which keeps the coarse correction symmetric and positive semi-definite. Built once, then only
// read: each solve passes a work vector of its own (count() values).
struct DenseCoarsest {
    std::vector<std::size_t> free_points;  // index into the level's arrays (without the pad)
    std::vector<double> factor;            // row-major, lower triangle
    std::vector<unsigned char> dropped;

    std::size_t count() const { return free_points.size(); }

    void build(const LevelOperator<double>& level) {
        const std::int64_t points = level.points();
        const double* const c0 = level.center.data() + level.pad;
        std::size_t count = 0;
        for (std::int64_t k = 0; k < points; ++k)
            if (c0[k] > 0.0) ++count;
        // the factor, the index tables, and the slots of every point (given back at the end of the build)
        obtain_storage(count * count * sizeof(double) + count * (sizeof(double) + sizeof(std::size_t) + 1) +
                       to_size(points) * sizeof(std::int64_t));
        free_points.reserve(count);
        for (std::int64_t k = 0; k < points; ++k)
            if (c0[k] > 0.0) free_points.push_back(to_size(k));
        factor.assign(count * count, 0.0);
        dropped.assign(count, 0);
        std::vector<std::int64_t> slot(to_size(points), -1);
        for (std::size_t a = 0; a < count; ++a) slot[free_points[a]] = static_cast<std::int64_t>(a);
        const double* const e0 = level.east.data() + level.pad;
        const double* const n0 = level.north.data() + level.pad;
        const double* const ne0 = level.north_east.data() + level.pad;
        const double* const nw0 = level.north_west.data() + level.pad;
        const std::int64_t n = level.n;
        std::vector<double> original_diagonal(count);  // the double per free point obtained above
        for (std::size_t a = 0; a < count; ++a) {
            const std::int64_t point = static_cast<std::int64_t>(free_points[a]);
            factor[a * count + a] = c0[point];
            original_diagonal[a] = c0[point];
            const std::int64_t column = point % n;
            const struct {
                std::int64_t neighbour;
                double value;
                bool exists;
            } uppers[] = {
                {point + 1, e0[point], column + 1 < n},
                {point + n, n0[point], point + n < points},
                {point + n + 1, ne0[point], column + 1 < n && point + n + 1 < points},
                {point + n - 1, nw0[point], column > 0 && point + n - 1 < points},
            };
            for (const auto& upper : uppers) {
                if (!upper.exists || upper.value == 0.0) continue;
                const std::int64_t b = slot[to_size(upper.neighbour)];
                if (b < 0) continue;
                const std::size_t bb = to_size(b);
                factor[std::max(a, bb) * count + std::min(a, bb)] += upper.value;
            }
        }
        // L(i,j) = (A(i,j) - sum_k L(i,k) L(j,k)) / L(j,j), L(i,i) = sqrt(A(i,i) - sum_k L(i,k)^2)
        for (std::size_t i = 0; i < count; ++i) {
            for (std::size_t j = 0; j <= i; ++j) {
                double value = factor[i * count + j];
                for (std::size_t k = 0; k < j; ++k) value -= factor[i * count + k] * factor[j * count + k];
                if (j < i) {
                    factor[i * count + j] = dropped[j] != 0 ? 0.0 : value / factor[j * count + j];
                } else if (value > 1e-12 * original_diagonal[i]) {
                    factor[i * count + i] = std::sqrt(value);
                } else {
                    factor[i * count + i] = 0.0;
                    dropped[i] = 1;
                }
            }
        }
    }

    // `work`: count() values in double (in lanes with the level's vectors)
    template <class Real, class V>
    void solve(Level<Real, V>& level, std::vector<WideOf<V>>& work) const {
        using W = WideOf<V>;
        const std::size_t count = free_points.size();
        const V* const b = level.rhs.data() + level.pad;
        V* const x = level.solution.data() + level.pad;
        std::fill(x, x + level.points(), V{});
        for (std::size_t i = 0; i < count; ++i) {  // L y = b
            if (dropped[i] != 0) {
                work[i] = W{};
                continue;
            }
            W value = wide(b[free_points[i]]);
            for (std::size_t k = 0; k < i; ++k) value -= factor[i * count + k] * work[k];
            work[i] = value / factor[i * count + i];
        }
        for (std::size_t i = count; i-- > 0;) {  // L^T x = y
            if (dropped[i] != 0) {
                work[i] = W{};
                continue;
            }
            W value = work[i];
            for (std::size_t k = i + 1; k < count; ++k) value -= factor[k * count + i] * work[k];
            work[i] = value / factor[i * count + i];
        }
        for (std::size_t i = 0; i < count; ++i) x[free_points[i]] = narrow<V>(work[i]);
    }
};

// The Galerkin product P^T A P gathered coarse point by coarse point: each of a coarse point's five stored
// entries is summed in a register from the fine entries that reach it (instead of every fine entry being added
// into the coarse arrays where it lands, a chain of loads and stores through memory: the 4 M point set-up on
// one thread fell from about 500 to 240 ms). The terms keep the order in which the product has always been
// summed (fine points row by row and along each row, each point's entries centre, west, east, south, north,
// south-west, south-east, north-west, north-east, and each entry's coarse pairs in the order `contributions`
// lists them), so that every coarse entry is the same double as before, bit for bit; a fine entry of zero,
// once skipped, adds a zero to a sum that is never -0 and so changes nothing.
//
// The fine points that reach coarse point I = (R, C) are the 3 x 3 around fine (2R, 2C), at (2R + a, 2C + b);
// a term takes entry e = (dr + 1) * 3 + dc + 1 of that point, A(i, i + (dr, dc)), times its weight.
struct GatherTerm {
    int a = 0;
    int b = 0;
    int entry = 0;
    double weight = 0.0;
};

struct GatherTable {
    GatherTerm term[81] = {};
    int count = 0;
};

// The terms of one stored entry (`target` as in Contribution), for a nine-point fine stencil or the grid's
// five-point one (whose corner entries are zero and were never added).
constexpr GatherTable gather_table(int target, bool nine_point) {
    constexpr int order[9] = {4, 3, 5, 1, 7, 0, 2, 6, 8};
    GatherTable table;
    for (int a = -1; a <= 1; ++a) {
        for (int b = -1; b <= 1; ++b) {
            for (const int entry : order) {
                const bool corner = entry != 4 && entry % 2 == 0;
                if (corner && !nine_point) continue;
                const Contributions list = contributions(a & 1, b & 1, entry / 3 - 1, entry % 3 - 1);
                for (int k = 0; k < list.count; ++k) {
                    const Contribution& item = list.item[k];
                    // the fine point's parents are given relative to (r >> 1, c >> 1), which is (R - 1) for
                    // a = -1 and R otherwise
                    if (item.target == target && (a >> 1) + item.row == 0 && (b >> 1) + item.column == 0)
                        table.term[table.count++] = {a, b, entry, item.weight};
                }
            }
        }
    }
    return table;
}

// entries[(a + 1) * 3 + b + 1][e]: the nine entries of each of the nine fine points around a coarse point
using FineEntries = double[9][9];

template <int Target, bool NinePoint, std::size_t... K>
double gathered(const FineEntries& entries, std::index_sequence<K...>) {
    static constexpr GatherTable table = gather_table(Target, NinePoint);
    double sum = 0.0;
    ((sum += table.term[K].weight * entries[(table.term[K].a + 1) * 3 + table.term[K].b + 1][table.term[K].entry]),
     ...);
    return sum;
}

template <int Target, bool NinePoint>
double gathered(const FineEntries& entries) {
    return gathered<Target, NinePoint>(entries, std::make_index_sequence<gather_table(Target, NinePoint).count>());
}

// The coarse point's five entries into the level's arrays at index I (without the pad).
template <bool NinePoint>
void store_gathered(LevelOperator<double>& coarse, std::size_t at, const FineEntries& entries) {
    const std::size_t I = coarse.pad + at;
    coarse.center[I] = gathered<0, NinePoint>(entries);
    coarse.east[I] = gathered<1, NinePoint>(entries);
    coarse.north[I] = gathered<2, NinePoint>(entries);
    coarse.north_east[I] = gathered<3, NinePoint>(entries);
    coarse.north_west[I] = gathered<4, NinePoint>(entries);
}

// The nine entries of fine point (r, c) of a coarse level built in double, as the product takes them: all zero at a
// point off the level (Checked) or without a positive diagonal (held), and the three reaching past the first or last
// column zero (Checked; no point of the Unchecked calls lies there).
template <bool Checked>
void level_entries(const LevelOperator<double>& fine, std::int32_t r, std::int32_t c, double (&out)[9]) {
    if (Checked && (r < 0 || r >= fine.m || c < 0 || c >= fine.n)) {
        std::fill(out, out + 9, 0.0);
        return;
    }
    const std::int64_t n = fine.n;
    const std::int64_t i = static_cast<std::int64_t>(r) * n + c;
    const double* const c0 = fine.center.data() + fine.pad;
    const double* const e0 = fine.east.data() + fine.pad;
    const double* const n0 = fine.north.data() + fine.pad;
    const double* const ne0 = fine.north_east.data() + fine.pad;
    const double* const nw0 = fine.north_west.data() + fine.pad;
    const bool live = c0[i] > 0.0;
    const bool has_left = !Checked || c > 0, has_right = !Checked || c + 1 < fine.n;
    const double values[9] = {
        has_left ? ne0[i - n - 1] : 0.0,
        n0[i - n],
        has_right ? nw0[i - n + 1] : 0.0,
        has_left ? e0[i - 1] : 0.0,
        c0[i],
        e0[i],
        nw0[i],
        n0[i],
        ne0[i],
    };
    for (int e = 0; e < 9; ++e) out[e] = live ? values[e] : 0.0;
}

// The five entries of the grid's operator at fine point (r, c) (the corners zero): all zero at a held point,
// a coupling zero where the neighbour is held. Unchecked: (r, c) and its four neighbours lie in rows 1 .. m - 2
// and columns 0 .. n - 2, where a point is free when its guard is 0.
template <bool Checked>
void grid_entries(const base::Grid& grid, const FineOperator& fine, std::int32_t r, std::int32_t c, double (&out)[9]) {
    auto free = [&grid](std::int32_t row, std::int32_t column) {
        if constexpr (Checked)
            return is_unknown(grid, row, column);
        else
            return grid.guard_rows[row][column] == 0;
    };
    std::fill(out, out + 9, 0.0);
    if (!free(r, c)) return;
    const std::size_t j = static_cast<std::size_t>(c);
    const double vertical = fine.vertical[j];
    out[1] = free(r - 1, c) ? -vertical : 0.0;
    out[3] = c > 0 && free(r, c - 1) ? -fine.left[j] : 0.0;
    out[4] = fine.diagonal[j];
    out[5] = free(r, c + 1) ? -fine.right[j] : 0.0;
    out[7] = free(r + 1, c) ? -vertical : 0.0;
}

// Coarse row R of the product from a fine level's entries (entries_at<Checked>(r, c, out)): the coarse
// points whose nine fine points and their neighbours all lie inside, columns `inner_low` .. `inner_high` - 1,
// take the unchecked path.
template <bool NinePoint, class EntriesAt>
void gather_row(LevelOperator<double>& coarse, std::int32_t R, bool inner_row, std::int32_t inner_low,
                std::int32_t inner_high, EntriesAt&& entries_at) {
    auto point = [&](auto checked, std::int32_t C) {
        FineEntries entries;
        for (int a = -1; a <= 1; ++a)
            for (int b = -1; b <= 1; ++b)
                entries_at.template operator()<decltype(checked)::value>(2 * R + a, 2 * C + b,
                                                                         entries[(a + 1) * 3 + b + 1]);
        store_gathered<NinePoint>(
            coarse, static_cast<std::size_t>(R) * static_cast<std::size_t>(coarse.n) + static_cast<std::size_t>(C),
            entries);
    };
    if (!inner_row) inner_low = inner_high = 0;
    inner_high = std::max(inner_high, inner_low);
    for (std::int32_t C = 0; C < std::min(inner_low, coarse.n); ++C) point(std::true_type{}, C);
    for (std::int32_t C = inner_low; C < inner_high; ++C) point(std::false_type{}, C);
    for (std::int32_t C = std::max(inner_high, inner_low); C < coarse.n; ++C) point(std::true_type{}, C);
}

// Builds the coarse level below a coarse level: its Galerkin operator from the nine-point stencil above.
void coarsen(ThreadTeam& team, const LevelOperator<double>& fine, LevelOperator<double>& coarse) {
    coarse.allocate(fine.n / 2 + 1, fine.m / 2 + 1);
    // unchecked: the fine rows 2R - 1 .. 2R + 1 inside, the fine columns 2C - 1 .. 2C + 1 inside and clear of
    // the first and last column
    const std::int32_t inner_low = 1, inner_high = (fine.n - 3) / 2 + 1;
    team.rows(0, coarse.m, fine.points() * 8, [&](std::int32_t low, std::int32_t high) {
        for (std::int32_t R = low; R < high; ++R)
            gather_row<true>(coarse, R, R >= 1 && 2 * R + 1 <= fine.m - 1, inner_low, inner_high,
                             [&fine]<bool Checked>(std::int32_t r, std::int32_t c, double(&out)[9]) {
                                 level_entries<Checked>(fine, r, c, out);
                             });
    });
}

// The coarse level below the grid: the Galerkin operator of the five-point fine stencil.
void coarsen_fine(ThreadTeam& team, const base::Grid& grid, const FineOperator& fine, LevelOperator<double>& coarse) {
    coarse.allocate(fine.n / 2 + 1, fine.m / 2 + 1);
    // unchecked: the fine rows 2R - 2 .. 2R + 2 within 1 .. m - 2 and the columns 2C - 2 .. 2C + 2 within
    // 0 .. n - 2
    const std::int32_t inner_low = 1, inner_high = (fine.n - 4) / 2 + 1;
    team.rows(0, coarse.m, fine.points() * 4, [&](std::int32_t low, std::int32_t high) {
        for (std::int32_t R = low; R < high; ++R)
            gather_row<false>(coarse, R, R >= 2 && 2 * R + 2 <= fine.m - 2, inner_low, inner_high,
                              [&grid, &fine]<bool Checked>(std::int32_t r, std::int32_t c, double(&out)[9]) {
                                  grid_entries<Checked>(grid, fine, r, c, out);
                              });
    });
}

// Turns the diagonal into its inverse, 0 at a held point, whose couplings are then cleared.
void finish_level(ThreadTeam& team, LevelOperator<double>& level) {
    const std::int64_t size = static_cast<std::int64_t>(level.center.size());
    const std::int32_t blocks = static_cast<std::int32_t>((size + 4095) / 4096);
    team.rows(0, blocks, size, [&](std::int32_t low, std::int32_t high) {
        const std::size_t end = static_cast<std::size_t>(std::min<std::int64_t>(size, std::int64_t{high} * 4096));
        for (std::size_t k = static_cast<std::size_t>(low) * 4096; k < end; ++k) {
            if (level.center[k] > 0.0) {
                level.center[k] = 1.0 / level.center[k];
            } else {
                level.center[k] = 0.0;
                level.east[k] = level.north[k] = level.north_east[k] = level.north_west[k] = 0.0;
            }
        }
    });
}

// One V(1,1)-cycle on a coarse level and all below it, from a zero start: forward Gauss-Seidel, the
// coarse correction, backward Gauss-Seidel. The levels' operators and the coarsest factor are read only; the
// vectors are the cycle's own.
template <class Real, class V = Real>
class Multigrid {
public:
    std::vector<Level<Real, V>> levels;  // levels[0] lies below the grid
    const DenseCoarsest* coarsest = nullptr;
    std::vector<WideOf<V>> coarsest_work;  // the dense solve's, one value per point of its factor

    void cycle(ThreadTeam& team, std::size_t l, const V* zeros) {
        Level<Real, V>& level = levels[l];
        if (l + 1 == levels.size()) {
            coarsest->solve(level, coarsest_work);
            return;
        }
        const std::int64_t work = level.points();
        const RowBands& bands = level.bands;
        // forward: the even bands, then the odd ones, each with the residual of the rows that have all their
        // neighbours by then
        for (const std::int32_t parity : {0, 1}) {
            team.rows(0, bands.of_parity(parity), work, [&](std::int32_t first, std::int32_t end) {
                for (std::int32_t k = first; k < end; ++k) {
                    const std::int32_t b = 2 * k + parity, low = bands.low(b), high = bands.high(b);
                    const bool odd_below_even = parity == 1 && b + 1 < bands.count;
                    for (std::int32_t r = low; r < high; ++r) {
                        const V* const under = r == low && parity == 0 ? zeros : level.solution_row(r - 1);
                        if (r == high - 1 && odd_below_even)
                            level.template forward_row<true>(r, under, level.solution_row(r + 1));
                        else
                            level.template forward_row<false>(r, under, zeros);
                    }
                    const std::int32_t first_row = parity == 0 ? low + 1 : low;
                    const std::int32_t end_row = parity == 0 ? high - 1 : high;
                    for (std::int32_t r = first_row; r < end_row; ++r)
                        level.residual_row(r, r == high - 1 && odd_below_even ? zeros : level.solution_row(r + 1),
                                           nullptr);
                }
            });
        }
        // the residual of an even band's first and last rows, whose neighbours in the odd bands came later
        team.rows(0, bands.of_parity(0), work, [&](std::int32_t first, std::int32_t end) {
            for (std::int32_t k = first; k < end; ++k) {
                const std::int32_t b = 2 * k, low = bands.low(b), high = bands.high(b);
                level.residual_row(low, level.solution_row(low + 1), level.solution_row(low - 1));
                if (high - 1 > low) level.residual_row(high - 1, level.solution_row(high), nullptr);
            }
        });
        Level<Real, V>& below = levels[l + 1];
        restrict_residual(team, level.residual.data() + level.pad, level.n, level.m, below);
        cycle(team, l + 1, zeros);
        // backward: the odd bands, then the even ones, each top to bottom, with the coarse correction added
        // into each row just before the sweep first reads it
        for (const std::int32_t parity : {1, 0}) {
            team.rows(0, bands.of_parity(parity), work, [&](std::int32_t first, std::int32_t end) {
                for (std::int32_t k = first; k < end; ++k)
                    backward_band_corrected(
                        bands, 2 * k + parity, [&](std::int32_t r) { level.add_interpolated_row(below, r); },
                        [&](std::int32_t r) { level.backward_row(r); });
            });
        }
    }
};

// a.b with b in the preconditioner's Real (or in a's own, for a row's dot), summed as numerics::dot sums
template <class D, class Real>
D mixed_dot(const D* a, const Real* b, std::size_t count) {
    return sum_in_dot_order(count, [a, b](std::size_t k) { return a[k] * wide(b[k]); });
}

// The shape of every coarse level, as the solve builds them: n/2 + 1 columns by m/2 + 1 rows, down to at most
// coarsest_points (or to 2 x 2, which cannot shrink).
template <class Visit>
void for_each_coarse_shape(std::int64_t n, std::int64_t m, Visit&& visit) {
    do {
        n = n / 2 + 1;
        m = m / 2 + 1;
        visit(n, m);
    } while (n * m > coarsest_points && (n > 2 || m > 2));
}

// The preconditioner: the grid's own operator and the Galerkin levels below it, down to a few hundred
// points, the last factored densely.
// The vectors of the preconditioner (z, the fine residual inside it, every coarse level's) and the coarse
// operators are held in Real: conjugate gradients themselves (x, r, d, q, their products and sums) stay in
// double. In float the cycle moves 128 + 100 / 3 bytes a point and iteration instead of 160 + 200 / 3
// (bench/converge_bench.cpp). M is then the V-cycle with each stored value rounded to float: within some 1e-7
// of itself of the symmetric positive operator of the double cycle, a perturbation that changes how fast
// conjugate gradients converge by as little (measured: the same iterations on the examples' ladders, and C
// driven to 1e-9 as before; tests/numerics/exact_solve_test.cpp).
template <class Real>
struct HierarchyOperators {
    FineOperator fine;
    std::vector<LevelOperator<Real>> levels;  // levels[0] lies below the grid
    DenseCoarsest coarsest;
    RowBands bands;           // of the grid's rows 1 .. m - 2
    std::vector<Real> zeros;  // a row of zeros and one on either side: the rows a sweep takes later, as it sees them

    // Each coarse level is built in double from the one above and handed to the cycle's operator as soon as
    // the level below it exists, so that at most two levels are held in double at once.
    void build(ThreadTeam& team, const base::Grid& grid) {
        fine.build(team, grid);
        if (fine.unknowns == 0) return;
        bands = RowBands(1, fine.m - 2);
        const std::size_t columns = static_cast<std::size_t>(fine.n);
        obtain_storage(sizeof(Real) * (columns + 2));
        zeros.assign(columns + 2, Real{0});
        std::size_t level_count = 0;
        for_each_coarse_shape(fine.n, fine.m, [&level_count](std::int64_t, std::int64_t) { ++level_count; });
        levels.resize(level_count);
        std::vector<LevelOperator<double>> built(level_count);
        coarsen_fine(team, grid, fine, built[0]);
        for (std::size_t l = 0; l + 1 < level_count; ++l) {
            coarsen(team, built[l], built[l + 1]);
            finish_level(team, built[l]);
            levels[l].take(team, built[l]);
        }
        coarsest.build(built.back());
        levels.back().take(team, built.back());
    }
};

// The preconditioner as one solver runs it: the grid's operators (its own, or shared with other solvers of the
// same grid, and read only either way) and the cycle's vectors on every coarse level, in V (Real, or several
// right-hand sides' Real in lanes).
template <class Real, class V = Real>
struct Hierarchy {
    const HierarchyOperators<Real>* operators = nullptr;
    Multigrid<Real, V> multigrid;
    std::vector<V> lane_zeros;  // the operators' row of zeros, in lanes (empty for one lane)

    // the cycle's vectors on the operators' levels
    void attach(ThreadTeam& team, const HierarchyOperators<Real>& on) {
        operators = &on;
        if (on.fine.unknowns == 0) return;
        multigrid.levels.resize(on.levels.size());
        for (std::size_t l = 0; l < on.levels.size(); ++l) multigrid.levels[l].attach(team, on.levels[l]);
        multigrid.coarsest = &on.coarsest;
        obtain_storage(on.coarsest.count() * sizeof(WideOf<V>));
        multigrid.coarsest_work.assign(on.coarsest.count(), WideOf<V>{});
        if constexpr (!std::is_same_v<V, Real>) {
            obtain_storage(on.zeros.size() * sizeof(V));
            lane_zeros.assign(on.zeros.size(), V{});
        }
    }
    const FineOperator& fine() const { return operators->fine; }
    // a row of zeros and one on either side
    const V* zeros() const {
        if constexpr (std::is_same_v<V, Real>)
            return operators->zeros.data();
        else
            return lane_zeros.data();
    }

    // z = M r, one V-cycle: forward Gauss-Seidel from zero, the coarse correction, backward Gauss-Seidel.
    // `scratch` (zero at the held points) receives the fine residual on its way to the coarse level. With
    // `row_sums`, row_sums[row] = r.z over each row, made as the backward sweep finishes the row (rows 0 and
    // m - 1, which hold no free point, are left alone).
    template <class D>
    void precondition(ThreadTeam& team, const D* r, V* z, V* scratch, D* row_sums = nullptr) {
        precondition(team, r, z, scratch, row_sums, [](std::int32_t) {});
    }
    // The same, with `before_forward(row)` called just before the forward sweep reads row `row` of r (the only
    // row of r it reads), once for each of rows 1 .. m - 2: conjugate gradients make r there.
    template <class D, class BeforeForward>
    void precondition(ThreadTeam& team, const D* r, V* z, V* scratch, D* row_sums, BeforeForward&& before_forward) {
        const FineOperator& fine = operators->fine;
        const RowBands& bands = operators->bands;
        const std::int64_t work = fine.points();
        const std::size_t stride = static_cast<std::size_t>(fine.n);
        auto row_of = [z, stride](std::int32_t row) -> const V* { return z + static_cast<std::size_t>(row) * stride; };
        const V* const zero_row = zeros() + 1;  // readable one before and after the row
        for (const std::int32_t parity : {0, 1}) {
            team.rows(0, bands.of_parity(parity), work, [&](std::int32_t first, std::int32_t end) {
                for (std::int32_t k = first; k < end; ++k) {
                    const std::int32_t b = 2 * k + parity, low = bands.low(b), high = bands.high(b);
                    const bool odd_below_even = parity == 1 && b + 1 < bands.count;
                    for (std::int32_t row = low; row < high; ++row) {
                        before_forward(row);
                        const V* const under = row == low && parity == 0 ? zero_row : row_of(row - 1);
                        if (row == high - 1 && odd_below_even)
                            fine.template forward_row<true>(row, under, row_of(row + 1), r, z);
                        else
                            fine.template forward_row<false>(row, under, zero_row, r, z);
                    }
                    const std::int32_t first_row = parity == 0 ? low + 1 : low;
                    const std::int32_t end_row = parity == 0 ? high - 1 : high;
                    for (std::int32_t row = first_row; row < end_row; ++row)
                        fine.upper_residual_row(row, row == high - 1 && odd_below_even ? zero_row : row_of(row + 1),
                                                static_cast<const V*>(nullptr), z, scratch);
                }
            });
        }
        // the residual of an even band's first and last rows, whose neighbours in the odd bands came later
        team.rows(0, bands.of_parity(0), work, [&](std::int32_t first, std::int32_t end) {
            for (std::int32_t k = first; k < end; ++k) {
                const std::int32_t b = 2 * k, low = bands.low(b), high = bands.high(b);
                fine.upper_residual_row(low, row_of(low + 1), row_of(low - 1), z, scratch);
                if (high - 1 > low)
                    fine.upper_residual_row(high - 1, row_of(high), static_cast<const V*>(nullptr), z, scratch);
            }
        });
        Level<Real, V>& top = multigrid.levels[0];
        restrict_residual(team, scratch, fine.n, fine.m, top);
        multigrid.cycle(team, 0, zero_row);
        // the coarse correction added into each row just before the backward sweep first reads it (z read and
        // written once in the sweep instead of once more in a pass of its own)
        for (const std::int32_t parity : {1, 0}) {
            team.rows(0, bands.of_parity(parity), work, [&](std::int32_t first, std::int32_t end) {
                for (std::int32_t k = first; k < end; ++k)
                    backward_band_corrected(
                        bands, 2 * k + parity, [&](std::int32_t row) { fine.add_interpolated_row(top, row, z); },
                        [&](std::int32_t row) {
                            fine.backward_row(row, r, z);
                            if (row_sums != nullptr)
                                row_sums[row] = mixed_dot(r + fine.index(row, 0), z + fine.index(row, 0), stride);
                        });
            });
        }
    }
};

// The sum over the rows of a grid of row_sum(row), each row's sum made by the caller's own rule and the rows
// then added in order, so that the total is the same for any number of threads. `sums` holds one per row.
template <class Sum, class RowSum>
Sum sum_over_rows(ThreadTeam& team, std::int32_t m, std::int64_t work, std::vector<Sum>& sums, RowSum&& row_sum) {
    team.rows(0, m, work, [&](std::int32_t low, std::int32_t high) {
        for (std::int32_t r = low; r < high; ++r) sums[static_cast<std::size_t>(r)] = row_sum(r);
    });
    Sum total{};
    for (std::int32_t r = 0; r < m; ++r) total += sums[static_cast<std::size_t>(r)];
    return total;
}

double dot(const std::vector<double>& a, const std::vector<double>& b) {
    return numerics::dot(a.data(), b.data(), a.size());
}

// out = A x on the free points of row r with a dielectric's couplings (or -A x, or A x + beta out), as
// FineOperator::apply_row in vacuum.
template <Product Kind = Product::store, class X, class D>
void apply_dielectric_row(const FineOperator& fine, const FaceCouplings& faces, std::int32_t r, const X* x, D* out,
                          D beta = D{}) {
    const std::size_t stride = static_cast<std::size_t>(fine.n);
    const std::size_t row = fine.index(r, 0);
    auto point = [&](std::size_t p) {
        const D value = faces.diagonal[p] * wide(x[p]) - faces.east[p] * wide(x[p + 1]) -
                        faces.east[p - 1] * wide(x[p - 1]) - faces.north[p] * wide(x[p + stride]) -
                        faces.north[p - stride] * wide(x[p - stride]);
        store_product<Kind>(out[p], value, beta);
    };
    if (fine.axis_is_free(r)) point(row);  // east[row - 1] is the row below's last column: 0
    for (std::size_t k = fine.first_run(r); k < fine.end_run(r); ++k)
        for (std::int32_t c = fine.runs[k].low; c <= fine.runs[k].high; ++c) point(row + static_cast<std::size_t>(c));
}

// Which points of the field conjugate gradients may update late (x += alpha d): all but those the convergence
// test's C reads right after the update (lumped_capacitance: the rows next to the floor and the ceiling and the
// column next to the wall), which are updated at once. The rows 0, 1, m - 2 and m - 1 are updated whole at
// once; in the rows between, column n - 2 (when there is one) at once and the rest late.
struct DeferredFieldUpdate {
    std::int32_t n = 0;
    std::int32_t m = 0;

    bool defers_row(std::int32_t r) const { return r >= 2 && r <= m - 3; }
    std::size_t read_column() const { return n >= 2 ? static_cast<std::size_t>(n - 2) : static_cast<std::size_t>(n); }
    // the points of a deferring row that C reads, at once
    template <class D>
    void add_read_points(D* x_row, const D* d_row, D alpha) const {
        const std::size_t c = read_column();
        if (c < static_cast<std::size_t>(n)) x_row[c] += alpha * d_row[c];
    }
    // the rest of a deferring row, late
    template <class D>
    void add_row(D* x_row, const D* d_row, D alpha) const {
        const std::size_t c = read_column(), count = static_cast<std::size_t>(n);
        for (std::size_t k = 0; k < std::min(c, count); ++k) x_row[k] += alpha * d_row[k];
        for (std::size_t k = c + 1; k < count; ++k) x_row[k] += alpha * d_row[k];
    }
};

// The precision of the preconditioner's vectors and coarse operators in the program (see Hierarchy).
using PreconditionerReal = float;

}  // namespace

// A shared hierarchy's operators, in the precision the preconditioner had when it was built (one of the two).
struct SolveHierarchy::Operators {
    bool in_double = false;
    HierarchyOperators<PreconditionerReal> in_float;
    HierarchyOperators<double> in_double_precision;
};

SolveHierarchy::SolveHierarchy() = default;
SolveHierarchy::~SolveHierarchy() = default;

namespace {

// The operators of a shared hierarchy in Real, or null when it was built in the other precision.
template <class Real>
const HierarchyOperators<Real>* operators_in(const SolveHierarchy& shared) {
    const SolveHierarchy::Operators& operators = shared.operators();
    if constexpr (std::is_same_v<Real, double>)
        return operators.in_double ? &operators.in_double_precision : nullptr;
    else
        return operators.in_double ? nullptr : &operators.in_float;
}

// One prepared grid: what its solves share, the preconditioner in Real, and the vectors of `lanes()`
// right-hand sides solved side by side (one, or block_lanes).
class PreparedSolve {
public:
    virtual ~PreparedSolve() = default;
    // `shared`: the grid's operators built before (and only read here), or null to build them.
    virtual void prepare(const base::Grid& on, const FaceCouplings* couplings,
                         std::shared_ptr<const SolveHierarchy> shared) = 0;
    // results[k] from held[k], k < count <= lanes(): each is what a solve of its own gives, bit for bit; with
    // `wanted`, at those points of the field alone (ExactSolver::solve_block)
    virtual int solve(const base::Grid* const* held, ExactField* results, int count, const SolveTarget& target,
                      const std::vector<std::size_t>* wanted) = 0;
    virtual int lanes() const = 0;
    // Takes over the large blocks of `from` (prepared before, in the same precision and lanes) when every block a
    // grid of n x m points needs fits in the one `from` holds in its place, so that the next prepare() obtains
    // none of them and touches no new page; false (and nothing taken) otherwise. Called before prepare(); with
    // `own_operators` the coarse operators' blocks too (the next prepare() builds its own).
    virtual bool adopt_storage(PreparedSolve& from, std::int32_t n, std::int32_t m, bool own_operators) = 0;
};

// The hierarchy and the work vectors of conjugate gradients (every one spanning the grid, zero at the held
// points), run on the solver's team, for L right-hand sides at once: the vectors' values are D (double, or
// DoubleLanes) in conjugate gradients and V (Real, or its lanes) inside the preconditioner.
template <class Real, int L>
class Prepared final : public PreparedSolve {
public:
    using D = LanesOf<double, L>;
    using V = LanesOf<Real, L>;
    explicit Prepared(ThreadTeam& on) : team(on) {}
    void prepare(const base::Grid& on, const FaceCouplings* couplings,
                 std::shared_ptr<const SolveHierarchy> shared_operators) override;
    int solve(const base::Grid* const* held, ExactField* results, int count, const SolveTarget& target,
              const std::vector<std::size_t>* wanted) override;
    int lanes() const override { return L; }
    bool adopt_storage(PreparedSolve& from, std::int32_t n, std::int32_t m, bool own_operators) override {
        Prepared* const same = dynamic_cast<Prepared*>(&from);
        if (same == nullptr || !same->storage_fits(n, m, own_operators)) return false;
        for (Block<D> Prepared::*vector : {&Prepared::residual, &Prepared::direction, &Prepared::product})
            this->*vector = std::move(same->*vector);
        for (Block<V> Prepared::*vector : {&Prepared::preconditioned, &Prepared::scratch})
            this->*vector = std::move(same->*vector);
        if constexpr (L > 1) {
            lane_field = std::move(same->lane_field);
            lane_product = std::move(same->lane_product);
        }
        std::vector<Level<Real, V>>& levels = hierarchy.multigrid.levels;
        std::vector<LevelOperator<Real>>& operators = own.levels;
        levels.resize(same->hierarchy.multigrid.levels.size());
        if (own_operators) operators.resize(same->own.levels.size());
        for (std::size_t l = 0; l < levels.size(); ++l) {
            Level<Real, V>& to = levels[l];
            Level<Real, V>& level = same->hierarchy.multigrid.levels[l];
            for (Block<V> Level<Real, V>::*array :
                 {&Level<Real, V>::solution, &Level<Real, V>::rhs, &Level<Real, V>::residual})
                to.*array = std::move(level.*array);
        }
        for (std::size_t l = 0; l < operators.size(); ++l) {
            LevelOperator<Real>& to = operators[l];
            LevelOperator<Real>& level = same->own.levels[l];
            for (Block<Real> LevelOperator<Real>::*array :
                 {&LevelOperator<Real>::center, &LevelOperator<Real>::east, &LevelOperator<Real>::north,
                  &LevelOperator<Real>::north_east, &LevelOperator<Real>::north_west})
                to.*array = std::move(level.*array);
        }
        return true;
    }

private:
    ThreadTeam& team;
    const base::Grid* grid = nullptr;
    const FaceCouplings* faces = nullptr;          // a dielectric's couplings for the products, or none
    HierarchyOperators<Real> own;                  // the grid's operators when prepare() built them
    std::shared_ptr<const SolveHierarchy> shared;  // else the hierarchy they are borrowed from, kept alive
    Hierarchy<Real, V> hierarchy;                  // the preconditioner's vectors on the one or the other
    // the residual r, the direction d, its product q = A d and one sum per grid row for the inner products in
    // double; the preconditioned residual z and the fine residual inside the preconditioner in Real
    Block<D> residual, direction, product;
    std::vector<D> row_sums;
    Block<V> preconditioned, scratch;
    // with several lanes: the field in lanes (one lane's is its result's field) and, for the residual each
    // result reports, one lane's product and row sums
    Block<D> lane_field;
    Block<double> lane_product;
    std::vector<double> lane_row_sums;

    std::size_t points() const {
        return static_cast<std::size_t>(hierarchy.fine().n) * static_cast<std::size_t>(hierarchy.fine().m);
    }
    // Every block a grid of n x m points needs has room in the block held in its place: the fine vectors (all
    // of one length) and each coarse level's eight arrays (of one length a level).
    bool storage_fits(std::int32_t n, std::int32_t m, bool own_operators) const {
        const std::size_t count = static_cast<std::size_t>(n) * static_cast<std::size_t>(m);
        if (residual.capacity() < count || preconditioned.capacity() < count) return false;
        if (L > 1 && (lane_field.capacity() < count || lane_product.capacity() < count)) return false;
        const std::vector<Level<Real, V>>& levels = hierarchy.multigrid.levels;
        std::size_t l = 0;
        bool fits = true;
        for_each_coarse_shape(n, m, [&](std::int64_t cn, std::int64_t cm) {
            const std::size_t size = to_size(cn * cm + 2 * (cn + 2));
            if (l >= levels.size() || levels[l].solution.capacity() < size ||
                (own_operators && (l >= own.levels.size() || own.levels[l].center.capacity() < size)))
                fits = false;
            ++l;
        });
        return fits;
    }
    template <class T>
    T row_dot(const T* a, const T* b, std::int32_t r) const {
        const std::size_t row = hierarchy.fine().index(r, 0);
        return mixed_dot(a + row, b + row, static_cast<std::size_t>(hierarchy.fine().n));
    }

    // out = A x on the free points of row r (or -A x, or A x + beta out): the grid's own stencil, or the
    // dielectric's couplings
    template <Product Kind = Product::store, class X, class Out>
    void apply_row(std::int32_t r, const X* x, Out* out, Out beta = Out{}) const {
        if (faces != nullptr)
            apply_dielectric_row<Kind>(hierarchy.fine(), *faces, r, x, out, beta);
        else
            hierarchy.fine().template apply_row<Kind>(r, x, out, beta);
    }
    // The program's C of lane k of the field (held: that lane's grid)
    double lane_capacitance(const base::Grid& held, const D* x, int k) const {
        if constexpr (L == 1) {
            return lumped_capacitance(held, x);
        } else {
            const std::size_t n = static_cast<std::size_t>(hierarchy.fine().n);
            return solve::room_charge_capacitance(
                held.radial_points, held.height_points, held.step, [x, n, k](std::int32_t row, std::int32_t column) {
                    return lane(x[static_cast<std::size_t>(row) * n + static_cast<std::size_t>(column)], k);
                });
        }
    }
};

template <class Real, int L>
void Prepared<Real, L>::prepare(const base::Grid& on, const FaceCouplings* couplings,
                                std::shared_ptr<const SolveHierarchy> shared_operators) {
    grid = &on;
    faces = couplings;
    shared = std::move(shared_operators);
    if (shared != nullptr) {
        hierarchy.attach(team, *operators_in<Real>(*shared));
    } else {
        own.build(team, on);
        hierarchy.attach(team, own);
    }
    const std::size_t count = points();
    if (hierarchy.fine().unknowns == 0) return;
    // Every vector is zero at the held points from here on: each pass writes the free points alone, and
    // writes every free point before it reads one, so that no solve needs to clear them again.
    const std::size_t rows = static_cast<std::size_t>(hierarchy.fine().m);
    obtain_storage(3 * count * sizeof(D) + 2 * count * sizeof(V) + rows * sizeof(D));
    for (Block<D>* vector : {&residual, &direction, &product}) obtain_zeroed(team, *vector, count);
    for (Block<V>* vector : {&preconditioned, &scratch}) obtain_zeroed(team, *vector, count);
    row_sums.assign(rows, D{});
    if constexpr (L > 1) {
        obtain_storage(count * (sizeof(D) + sizeof(double)) + rows * sizeof(double));
        lane_field.obtain(count);
        obtain_zeroed(team, lane_product, count);
        lane_row_sums.assign(rows, 0.0);
    }
}

template <class Real, int L>
int Prepared<Real, L>::solve(const base::Grid* const* held, ExactField* results, int count, const SolveTarget& target,
                             const std::vector<std::size_t>* wanted) {
    const FineOperator& fine = hierarchy.fine();
    const std::int32_t n = fine.n;
    const std::int32_t m = fine.m;
    if (n <= 0 || m <= 0) return base::status::ok;
    const std::size_t points_count = points();
    const std::int64_t work = fine.points();
    // The whole field, or only the wanted points' (in rows: wanted_points[wanted_rows[r] .. wanted_rows[r + 1]) in
    // row r, each once), updated at once in every iteration as the points C reads are: no x += alpha d is then
    // left late, and no residual is formed.
    const bool whole = wanted == nullptr;
    std::vector<std::size_t> wanted_points, wanted_rows;
    if (!whole) {
        wanted_points = *wanted;
        std::sort(wanted_points.begin(), wanted_points.end());
        wanted_points.erase(std::unique(wanted_points.begin(), wanted_points.end()), wanted_points.end());
        if (!wanted_points.empty() && wanted_points.back() >= points_count) return base::status::bad_input;
        wanted_rows.assign(static_cast<std::size_t>(m) + 1, 0);
        for (const std::size_t p : wanted_points) ++wanted_rows[p / static_cast<std::size_t>(n) + 1];
        for (std::size_t r = 0; r < static_cast<std::size_t>(m); ++r) wanted_rows[r + 1] += wanted_rows[r];
    }

    // The field: one lane's is its result's own; several are held in lanes and each result takes its lane's
    // when that lane stops.
    obtain_storage(static_cast<std::size_t>(count) * points_count * sizeof(double));
    for (int k = 0; k < count; ++k) results[k].field.resize(points_count);
    D* x = nullptr;
    if constexpr (L == 1)
        x = results[0].field.data();
    else
        x = lane_field.data();
    team.rows(0, m, work, [&](std::int32_t low, std::int32_t high) {
        for (std::int32_t r = low; r < high; ++r) {
            for (std::int32_t c = 0; c < n; ++c) {
                D value{};
                if (!is_unknown(*grid, r, c))
                    for (int k = 0; k < count; ++k)
                        set_lane(value, k, static_cast<double>(held[k]->voltage_rows[r][c]));
                x[fine.index(r, c)] = value;
            }
        }
    });
    // A lane stops: its result takes its field (with the last x += alpha d at the points left late when
    // `late_alpha` is given) and the residual recomputed from it.
    bool active[L] = {};
    double rhs_norms[L] = {};
    DeferredFieldUpdate deferred{fine.n, fine.m};
    auto take_field = [&](int k, const double* late_alpha) {
        double* const field = results[k].field.data();
        if (!whole) {
            if constexpr (L > 1)
                for (const std::size_t p : wanted_points) field[p] = lane(x[p], k);
            return;
        }
        if constexpr (L == 1) {
            if (late_alpha != nullptr) {
                team.rows(0, m, work, [&](std::int32_t low, std::int32_t high) {
                    for (std::int32_t r = low; r < high; ++r)
                        if (deferred.defers_row(r))
                            deferred.add_row(field + fine.index(r, 0), direction.data() + fine.index(r, 0),
                                             *late_alpha);
                });
            }
        } else {
            team.rows(0, m, work, [&](std::int32_t low, std::int32_t high) {
                for (std::int32_t r = low; r < high; ++r) {
                    const std::size_t row = fine.index(r, 0);
                    for (std::size_t c = 0; c < static_cast<std::size_t>(n); ++c) field[row + c] = lane(x[row + c], k);
                    if (late_alpha != nullptr && deferred.defers_row(r)) {
                        // the deferred points' x += alpha d, as the lane's own solve makes it
                        const std::size_t read = deferred.read_column();
                        for (std::size_t c = 0; c < static_cast<std::size_t>(n); ++c)
                            if (c != read) field[row + c] += *late_alpha * lane(direction[row + c], k);
                    }
                }
            });
        }
    };
    auto report_residual = [&](int k) {
        // The reported residual is recomputed from the field, not the recurrence's: |A x| over the free points
        // (b is zero there), with its square row by row in the same pass (product is zero at the held points).
        if (!whole) return;
        const double* const field = results[k].field.data();
        double* out = nullptr;
        std::vector<double>* sums = nullptr;
        if constexpr (L == 1) {
            out = product.data();
            sums = &row_sums;
        } else {
            out = lane_product.data();
            sums = &lane_row_sums;
        }
        const double residual_square = sum_over_rows(team, m, work, *sums, [&](std::int32_t r) {
            if (r > 0 && r < m - 1) apply_row(r, field, out);
            return row_dot(static_cast<const double*>(out), static_cast<const double*>(out), r);
        });
        results[k].relative_residual = std::sqrt(residual_square) / rhs_norms[k];
    };
    for (int k = 0; k < count; ++k) results[k].capacitance_F = lane_capacitance(*held[k], x, k);
    if (fine.unknowns == 0) {
        for (int k = 0; k < count; ++k) take_field(k, nullptr);
        return base::status::ok;
    }

    // r = b - A x = -(A applied to the field with the free values at 0), with |r|^2 row by row in the same
    // pass (the rows without a free point add their zeros)
    const D rhs_square = sum_over_rows(team, m, work, row_sums, [&](std::int32_t r) {
        if (r > 0 && r < m - 1) apply_row<Product::negate>(r, static_cast<const D*>(x), residual.data());
        return row_dot(static_cast<const D*>(residual.data()), static_cast<const D*>(residual.data()), r);
    });
    int running = 0;
    for (int k = 0; k < count; ++k) {
        rhs_norms[k] = std::sqrt(lane(rhs_square, k));
        active[k] = rhs_norms[k] != 0.0;
        if (active[k])
            ++running;
        else
            take_field(k, nullptr);  // no free point sees a potential: the field is the held one
    }
    if (running == 0) return base::status::ok;
    // The lanes that have stopped (and those no right-hand side is in) go on with alpha = beta = 0: their r, z
    // and d stand still, finite, and nothing they hold is read again.
    auto only_running = [&active](D value) {
        for (int k = 0; k < L; ++k)
            if (!active[k]) set_lane(value, k, 0.0);
        return value;
    };

    // z = M r, and r.z summed over the rows as the preconditioner's last sweep finishes them; with r's row made
    // by `make_row(row)` just before the sweep reads it
    auto precondition_after = [&](auto&& make_row) {
        hierarchy.precondition(team, static_cast<const D*>(residual.data()), preconditioned.data(), scratch.data(),
                               row_sums.data(), make_row);
        D total{};
        for (std::int32_t r = 1; r < m - 1; ++r) total += row_sums[static_cast<std::size_t>(r)];
        return total;
    };
    auto precondition = [&]() { return precondition_after([](std::int32_t) {}); };
    D rz = precondition();
    D beta{};
    double capacitance[L] = {}, largest_capacitance[L] = {};
    for (int k = 0; k < count; ++k) {
        capacitance[k] = results[k].capacitance_F;
        largest_capacitance[k] = std::fabs(capacitance[k]);
        if (active[k]) results[k].reached_target = false;
    }
    // x += alpha d is made at once only at the points C reads (and on the rows next to the floor and ceiling,
    // which hold every point C reads of them), and at the others in the next pass that reads d before it is
    // overwritten: the d/q pass of the next iteration, or after the last one. Each point takes the same sums
    // in the same order, so the field is the same bit for bit; d is read once less per iteration.
    D pending_alpha{};  // the last alpha, not yet added at the deferred points when `pending`
    bool pending = false;
    auto deferred_row = [&](std::int32_t r) {
        if (pending && deferred.defers_row(r))
            deferred.add_row(x + fine.index(r, 0), direction.data() + fine.index(r, 0), pending_alpha);
    };
    for (std::int32_t iteration = 1; iteration <= target.max_iterations; ++iteration) {
        // d = z + beta d and q = A d = A z + beta q (q the last product), in one pass with d.q: the direction
        // is read once instead of three times, and d.q is summed as each point's d is made; the last
        // iteration's x += alpha d at the points it left, from the d before it is overwritten
        const D curvature = sum_over_rows(team, m, work, row_sums, [&](std::int32_t r) {
            deferred_row(r);
            if (r == 0 || r == m - 1) return D{};
            const bool first = iteration == 1;
            if (first)
                apply_row(r, static_cast<const V*>(preconditioned.data()), product.data());
            else
                apply_row<Product::accumulate>(r, static_cast<const V*>(preconditioned.data()), product.data(), beta);
            const std::size_t row = fine.index(r, 0), count_in_row = static_cast<std::size_t>(n);
            const V* const z_row = preconditioned.data() + row;
            D* const d_row = direction.data() + row;
            const D* const q_row = product.data() + row;
            auto step = [&](std::size_t k) {
                d_row[k] = first ? wide(z_row[k]) : wide(z_row[k]) + beta * d_row[k];
                return d_row[k] * q_row[k];
            };
            // d.q of the row as numerics::dot sums it
            return sum_in_dot_order(count_in_row, step);
        });
        pending = false;
        // A symmetric positive definite operator and preconditioner keep both products positive; anything
        // else (a field of no free point reached, or round-off at the very end) stops the iteration here.
        for (int k = 0; k < count; ++k) {
            if (active[k] && (!(lane(curvature, k) > 0.0) || !(lane(rz, k) > 0.0))) {
                active[k] = false;
                --running;
                take_field(k, nullptr);
                report_residual(k);
            }
        }
        if (running == 0) break;
        const D alpha = only_running(rz / curvature);
        // x += alpha d at the points C reads (every vector is zero at the held points, so whole-row loops leave
        // the held potentials of x alone), the rest of x late (DeferredFieldUpdate)
        team.rows(0, m, std::int64_t{4} * n + m, [&](std::int32_t low, std::int32_t high) {
            for (std::int32_t r = low; r < high; ++r) {
                D* const x_row = x + fine.index(r, 0);
                const D* const d_row = direction.data() + fine.index(r, 0);
                if (deferred.defers_row(r)) {
                    deferred.add_read_points(x_row, d_row, alpha);
                    if (!whole) {
                        const std::size_t row = fine.index(r, 0);
                        for (std::size_t w = wanted_rows[static_cast<std::size_t>(r)];
                             w < wanted_rows[static_cast<std::size_t>(r) + 1]; ++w) {
                            const std::size_t c = wanted_points[w] - row;
                            if (c != deferred.read_column()) x_row[c] += alpha * d_row[c];
                        }
                    }
                } else {
                    for (std::size_t k = 0; k < static_cast<std::size_t>(n); ++k) x_row[k] += alpha * d_row[k];
                }
            }
        });
        pending_alpha = alpha;
        pending = whole;
        bool settled[L] = {};
        bool any_settled = false;
        for (int k = 0; k < count; ++k) {
            if (!active[k]) continue;
            results[k].iterations = iteration;
            const double next_capacitance = lane_capacitance(*held[k], x, k);
            const double change = std::fabs(next_capacitance - capacitance[k]);
            capacitance[k] = next_capacitance;
            results[k].capacitance_F = capacitance[k];
            largest_capacitance[k] = std::max(largest_capacitance[k], std::fabs(capacitance[k]));
            settled[k] = change <= target.capacitance_tolerance * largest_capacitance[k];
            any_settled = any_settled || settled[k];
        }
        // r -= alpha q. The iteration stops when C has settled and |r| is small, so while C still moves |r| is
        // not needed: then r's rows are made inside the preconditioner's forward sweep, just before it reads
        // each (r read and written there instead of in a pass of its own), and the same values come out.
        // Once C has settled (in any lane), r and |r|^2 are made first, and the preconditioner runs only if the
        // test fails (in some lane).
        if (!any_settled) {
            const D rz_next = precondition_after([&](std::int32_t r) {
                D* const r_row = residual.data() + fine.index(r, 0);
                const D* const q_row = product.data() + fine.index(r, 0);
                for (std::size_t k = 0; k < static_cast<std::size_t>(n); ++k) r_row[k] -= alpha * q_row[k];
            });
            beta = only_running(rz_next / rz);
            rz = rz_next;
            continue;
        }
        const D square_sum = sum_over_rows(team, m, work, row_sums, [&](std::int32_t r) {
            // |r|^2 of the row in four partial sums, point k of the row into sum k mod 4, held in registers
            const std::size_t row = fine.index(r, 0), count_in_row = static_cast<std::size_t>(n);
            D* const r_row = residual.data() + row;
            const D* const q_row = product.data() + row;
            D sums[4] = {D{}, D{}, D{}, D{}};
            auto update = [&](std::size_t k) {
                r_row[k] -= alpha * q_row[k];
                return r_row[k] * r_row[k];
            };
            std::size_t k = 0;
            for (; k + 4 <= count_in_row; k += 4) {
                sums[0] += update(k);
                sums[1] += update(k + 1);
                sums[2] += update(k + 2);
                sums[3] += update(k + 3);
            }
            for (; k < count_in_row; ++k) sums[k & 3] += update(k);
            return (sums[0] + sums[1]) + (sums[2] + sums[3]);
        });
        for (int k = 0; k < count; ++k) {
            if (!settled[k] || !(std::sqrt(lane(square_sum, k)) <= target.residual_tolerance * rhs_norms[k])) continue;
            results[k].reached_target = true;
            active[k] = false;
            --running;
            const double alpha_k = lane(alpha, k);
            take_field(k, &alpha_k);
            report_residual(k);
        }
        if (running == 0) {
            pending = false;
            break;
        }
        const D rz_next = precondition();
        beta = only_running(rz_next / rz);
        rz = rz_next;
    }
    // the iteration limit reached: the last iteration's x += alpha d at the points it left
    for (int k = 0; k < count; ++k) {
        if (!active[k]) continue;
        const double alpha_k = lane(pending_alpha, k);
        take_field(k, pending ? &alpha_k : nullptr);
        report_residual(k);
    }
    return base::status::ok;
}

}  // namespace

// What the solver keeps from prepare() to its solves: the team and the prepared grid.
struct ExactSolver::State {
    explicit State(std::int32_t threads) : team(threads) {}
    ThreadTeam team;
    const base::Grid* grid = nullptr;
    std::unique_ptr<PreparedSolve> prepared;
};

ExactSolver::ExactSolver(std::int32_t threads, std::int32_t lanes)
    : threads_(std::max(threads, 1)), lanes_(lanes == exact_solve_lanes ? exact_solve_lanes : 1) {}

ExactSolver::~ExactSolver() = default;

std::int32_t ExactSolver::threads() const { return state_ != nullptr ? state_->team.size() : threads_; }

namespace {
// The work below which a team's pass runs on one thread: the team's default, or the one a test sets.
void use_work_threshold(ThreadTeam& team) {
    const std::int64_t threshold = test_seams::parallel_work_from();
    team.set_parallel_work_from(threshold > 0 ? threshold : ThreadTeam::default_parallel_work_from);
}
}  // namespace

int ExactSolver::prepare(const base::Grid& grid, const FaceCouplings* faces) {
    return prepare_on(grid, nullptr, faces);
}

int ExactSolver::prepare(const base::Grid& grid, std::shared_ptr<const SolveHierarchy> hierarchy,
                         const FaceCouplings* faces) {
    const bool fits = hierarchy != nullptr && hierarchy->radial_points() == grid.radial_points &&
                      hierarchy->height_points() == grid.height_points &&
                      hierarchy->operators().in_double == test_seams::preconditioner_in_double();
    if (!fits) {
        if (state_ != nullptr) state_->prepared.reset();
        return base::status::bad_input;
    }
    return prepare_on(grid, std::move(hierarchy), faces);
}

int ExactSolver::prepare_on(const base::Grid& grid, std::shared_ptr<const SolveHierarchy> hierarchy,
                            const FaceCouplings* faces) {
    if (faces != nullptr && (faces->radial_points != grid.radial_points || faces->height_points != grid.height_points))
        return base::status::bad_input;
    try {
        if (state_ == nullptr) state_ = std::make_unique<State>(threads_);
        use_work_threshold(state_->team);
        // The last grid's large blocks go over to the next when they all fit (a ladder's sizes, or the modes'
        // grids, come largest first), so that it pays no page faults again; whatever is not taken over is given
        // back before the next grid's storage is obtained. Either way the solver holds no more than the
        // largest grid it prepared needed.
        std::unique_ptr<PreparedSolve> last = std::move(state_->prepared);
        state_->grid = &grid;
        std::unique_ptr<PreparedSolve> prepared;
        const bool in_lanes = lanes_ == exact_solve_lanes;
        if (test_seams::preconditioner_in_double()) {
            if (in_lanes)
                prepared = std::make_unique<Prepared<double, block_lanes>>(state_->team);
            else
                prepared = std::make_unique<Prepared<double, 1>>(state_->team);
        } else if (in_lanes) {
            prepared = std::make_unique<Prepared<PreconditionerReal, block_lanes>>(state_->team);
        } else {
            prepared = std::make_unique<Prepared<PreconditionerReal, 1>>(state_->team);
        }
        if (last != nullptr) {
            prepared->adopt_storage(*last, grid.radial_points, grid.height_points, hierarchy == nullptr);
            last.reset();
        }
        prepared->prepare(grid, faces, std::move(hierarchy));
        state_->prepared = std::move(prepared);
        return base::status::ok;
    } catch (const std::exception&) {  // bad_alloc, or a length beyond what a vector can hold
        return base::status::no_storage;
    }
}

int ExactSolver::solve(const base::Grid& held, ExactField& result, const SolveTarget& target) {
    const base::Grid* const one = &held;
    return solve_block(&one, &result, 1, target, nullptr);
}

int ExactSolver::solve_block(const base::Grid* const* held, ExactField* results, int count, const SolveTarget& target,
                             const std::vector<std::size_t>* wanted) {
    if (count <= 0) return base::status::ok;
    if (count > lanes_) return base::status::bad_input;
    // Each result starts afresh but for its field's storage, which a caller's next solve of the grid takes
    // over (every point of it is written again, or with `wanted` those points), paying no page faults again.
    for (int k = 0; k < count; ++k) {
        std::vector<double> field = std::move(results[k].field);
        results[k] = ExactField{};
        results[k].field = std::move(field);
    }
    auto fail = [results, count](int status) {
        for (int k = 0; k < count; ++k) results[k] = ExactField{};
        return status;
    };
    if (state_ == nullptr || state_->prepared == nullptr) return fail(base::status::no_storage);
    for (int k = 0; k < count; ++k)
        if (held[k]->radial_points != state_->grid->radial_points ||
            held[k]->height_points != state_->grid->height_points)
            return fail(base::status::bad_input);
    try {
        const int status = state_->prepared->solve(held, results, count, target, wanted);
        return status == base::status::ok ? status : fail(status);
    } catch (const std::exception&) {  // bad_alloc, or a length beyond what a vector can hold
        return fail(base::status::no_storage);
    }
}

int ExactSolver::solve(ExactField& result, const SolveTarget& target) {
    if (state_ == nullptr || state_->prepared == nullptr) {
        result = ExactField{};
        return base::status::no_storage;
    }
    return solve(*state_->grid, result, target);
}

int ExactSolver::solve_many(const std::vector<const base::Grid*>& held, std::vector<ExactField>& results,
                            const SolveTarget& target) {
    try {
        results.assign(held.size(), ExactField{});
    } catch (const std::exception&) {
        results.clear();
        return base::status::no_storage;
    }
    const std::size_t block = static_cast<std::size_t>(lanes_);
    for (std::size_t k = 0; k < held.size(); k += block) {
        const int count = static_cast<int>(std::min(block, held.size() - k));
        const int status =
            solve_block(held.data() + k, results.data() + static_cast<std::ptrdiff_t>(k), count, target, nullptr);
        if (status != base::status::ok) return status;
    }
    return base::status::ok;
}

int solve_exact_field(const base::Grid& grid, ExactField& result, const SolveTarget& target, std::int32_t threads) {
    return solve_exact_field(grid, result, target, threads, nullptr);
}

int build_solve_hierarchy(const base::Grid& grid, std::int32_t threads, std::shared_ptr<const SolveHierarchy>& out) {
    out.reset();
    try {
        std::shared_ptr<SolveHierarchy> built(new SolveHierarchy());
        built->radial_points_ = grid.radial_points;
        built->height_points_ = grid.height_points;
        built->operators_ = std::make_unique<SolveHierarchy::Operators>();
        ThreadTeam team(threads);
        use_work_threshold(team);
        SolveHierarchy::Operators& operators = *built->operators_;
        operators.in_double = test_seams::preconditioner_in_double();
        if (operators.in_double)
            operators.in_double_precision.build(team, grid);
        else
            operators.in_float.build(team, grid);
        out = std::move(built);
        return base::status::ok;
    } catch (const std::exception&) {  // bad_alloc, or a length beyond what a vector can hold
        return base::status::no_storage;
    }
}

namespace {
thread_local ExactSolverKeeper* keeper_of_this_thread = nullptr;
}  // namespace

ExactSolverKeeper::ExactSolverKeeper() : keeping_(keeper_of_this_thread == nullptr) {
    if (keeping_) keeper_of_this_thread = this;
}

ExactSolverKeeper::~ExactSolverKeeper() {
    if (keeping_) keeper_of_this_thread = nullptr;
}

void release_kept_solver() {
    if (keeper_of_this_thread != nullptr) keeper_of_this_thread->solver_.reset();
}

int solve_exact_field(const base::Grid& grid, ExactField& result, const SolveTarget& target, std::int32_t threads,
                      const FaceCouplings* faces) {
    result = ExactField{};
    if (grid.radial_points <= 0 || grid.height_points <= 0) return base::status::ok;
    ExactSolverKeeper* const keeper = keeper_of_this_thread;
    if (keeper == nullptr) {
        ExactSolver solver(threads);
        const int status = solver.prepare(grid, faces);
        if (status != base::status::ok) return status;
        return solver.solve(grid, result, target);
    }
    try {
        if (keeper->solver_ == nullptr || keeper->threads_ != threads) {
            keeper->solver_.reset();
            keeper->solver_ = std::make_unique<ExactSolver>(threads);
            keeper->threads_ = threads;
        }
    } catch (const std::exception&) {
        return base::status::no_storage;
    }
    const int status = keeper->solver_->prepare(grid, faces);
    if (status != base::status::ok) return status;
    return keeper->solver_->solve(grid, result, target);
}

int solve_exact_field(const base::Grid& grid, ExactField& result, const SolveTarget& target) {
    return solve_exact_field(grid, result, target, 1);
}

int solve_exact_field(const base::Grid& grid, ExactField& result) {
    return solve_exact_field(grid, result, SolveTarget{}, 1);
}

namespace {

// The bytes of exact_solve_bytes in two parts: what a hierarchy holds (shared by the solvers of one grid, or
// each solver's own) and what every solver holds besides, the allocator's allowance in neither.
struct SolveBytes {
    std::int64_t hierarchy = 0;
    std::int64_t solver = 0;
};

SolveBytes solve_bytes(std::int32_t radial_points, std::int32_t height_points, std::int32_t lanes = 1) {
    const std::int64_t n = std::max(radial_points, 1);
    const std::int64_t m = std::max(height_points, 1);
    const std::int64_t points = n * m;
    const std::int64_t l = lanes == exact_solve_lanes ? exact_solve_lanes : 1;
    SolveBytes bytes;
    // the field and three vectors of conjugate gradients in double, the preconditioned residual and the
    // preconditioner's fine residual in float, the sums of their rows; in lanes each of them once for every
    // lane, and besides the results' fields (one a lane), one lane's product and row sums, and a row of zeros
    bytes.solver = l * (4 * 8 * points + 2 * 4 * points + 8 * m);
    if (l > 1) bytes.solver += l * 8 * points + 8 * points + 8 * m + l * 4 * (n + 2);
    // the fine operator: five couplings per column, the free runs (at most one per two columns of a row),
    // the row tables
    bytes.hierarchy = 5 * 8 * n + 8 * ((n - 1) / 2 + 1) * m + 8 * (m + 1) + m;
    // a row of zeros
    bytes.hierarchy += 8 * (n + 2);
    // each coarse level with its pads: its operator's five arrays built in double, then five arrays in float
    // (a level's double arrays are given back once it is in float, but each was obtained), and the cycle's three
    // vectors in float
    std::int64_t last = 0;
    for_each_coarse_shape(n, m, [&bytes, &last, l](std::int64_t cn, std::int64_t cm) {
        const std::int64_t size = cn * cm + 2 * (cn + 2);
        bytes.hierarchy += (5 * 8 + 5 * 4) * size;
        bytes.solver += l * 3 * 4 * size;
        last = cn * cm;
    });
    // the dense factor of the coarsest level and its tables, and the dense solve's work vector
    bytes.hierarchy += 8 * last * last + 17 * last + 8 * last;
    bytes.solver += l * 8 * last;
    return bytes;
}

}  // namespace

std::size_t exact_solve_bytes(std::int32_t radial_points, std::int32_t height_points) {
    const SolveBytes bytes = solve_bytes(radial_points, height_points);
    // the records themselves and the allocator's headers
    return static_cast<std::size_t>(bytes.hierarchy + bytes.solver) + (std::size_t{1} << 16);
}

std::size_t exact_solve_bytes(std::int32_t radial_points, std::int32_t height_points, std::int32_t lanes) {
    const SolveBytes bytes = solve_bytes(radial_points, height_points, lanes);
    return static_cast<std::size_t>(bytes.hierarchy + bytes.solver) + (std::size_t{1} << 16);
}

std::size_t exact_solve_hierarchy_bytes(std::int32_t radial_points, std::int32_t height_points) {
    return static_cast<std::size_t>(solve_bytes(radial_points, height_points).hierarchy);
}

std::size_t exact_solve_bytes(std::int64_t points) {
    // The layout's grids for a room follow its shape; no room of the program's is narrower than 16 points
    // either way at a size where memory matters, and among such shapes the bound is largest at the narrowest.
    // Bound the worst of them: 16 columns (or rows) by points / 16.
    if (points <= 0) return std::size_t{1} << 16;
    const std::int64_t narrow = 16;
    const std::int64_t wide = std::max<std::int64_t>(1, (points + narrow - 1) / narrow);
    const std::int64_t clamped = std::min<std::int64_t>(wide, 2147483647);
    return std::max(exact_solve_bytes(static_cast<std::int32_t>(narrow), static_cast<std::int32_t>(clamped)),
                    exact_solve_bytes(static_cast<std::int32_t>(clamped), static_cast<std::int32_t>(narrow)));
}

namespace test_seams {
namespace {

template <class Real>
double asymmetry_in(const base::Grid& grid) {
    ThreadTeam team(1);
    HierarchyOperators<Real> operators;
    operators.build(team, grid);
    Hierarchy<Real> hierarchy;
    hierarchy.attach(team, operators);
    if (operators.fine.unknowns == 0) return 0.0;
    const std::size_t points =
        static_cast<std::size_t>(grid.radial_points) * static_cast<std::size_t>(grid.height_points);
    std::vector<double> u(points, 0.0), v(points, 0.0);
    std::vector<Real> mu_held(points, Real{0}), mv_held(points, Real{0}), scratch(points, Real{0});
    // two fixed pseudo-random vectors over the free points (a linear congruential sequence)
    std::uint64_t state = 12345;
    auto next = [&state]() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) / 9007199254740992.0 - 0.5;
    };
    operators.fine.for_each_free([&](std::size_t p) {
        u[p] = next();
        v[p] = next();
    });
    hierarchy.precondition(team, u.data(), mu_held.data(), scratch.data());
    hierarchy.precondition(team, v.data(), mv_held.data(), scratch.data());
    const std::vector<double> mu(mu_held.begin(), mu_held.end()), mv(mv_held.begin(), mv_held.end());
    const double scale = std::sqrt(dot(v, v) * dot(mu, mu));
    if (!(dot(u, mu) > 0.0) || !(dot(v, mv) > 0.0)) return 1.0;  // not positive definite
    return std::fabs(dot(v, mu) - dot(u, mv)) / scale;
}

}  // namespace

double preconditioner_asymmetry(const base::Grid& grid) {
    return preconditioner_in_double() ? asymmetry_in<double>(grid) : asymmetry_in<PreconditionerReal>(grid);
}

}  // namespace test_seams

}  // namespace numerics
