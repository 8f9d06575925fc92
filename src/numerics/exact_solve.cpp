// The exact discrete field (see the header): conjugate gradients on the free points, the held values carried
// in the right-hand side, preconditioned by one geometric multigrid V(1,1)-cycle. Every fine vector spans the
// whole grid with zeros at the held points, so the fine operator is a stencil whose couplings are functions
// of the column alone and no neighbour index is stored; the coarse levels hold their nine-point Galerkin
// stencils as five arrays (centre and the four upper couplings; the lower ones are their mirror images).
#include "numerics/exact_solve.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <exception>
#include <new>

#include "base/status.h"
#include "numerics/discrete_operator.h"
#include "numerics/test_seams.h"

namespace numerics {
namespace {

// Coarsening stops at a level of at most this many points, which is factored densely (at most 1.3 MB).
constexpr std::int64_t coarsest_points = 400;

std::size_t to_size(std::int64_t value) { return static_cast<std::size_t>(value); }

// Every block (or group of blocks) the solve obtains asks here first; a refusal is the allocation failing.
void obtain_storage(std::size_t bytes) {
    if (test_seams::refuse_this_storage_request(bytes)) throw std::bad_alloc();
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

// A coarse level of n columns and m rows. Entries are the matrix's own (off-diagonal couplings negative):
// east[I] = A(I, I+1), north[I] = A(I, I+n), north_east[I] = A(I, I+n+1), north_west[I] = A(I, I+n-1).
// Every array carries n + 2 zeros before and after, so the stencil reaches past the first and last rows
// without a test; along a row the couplings out of the first and last columns are zero, so the index that
// wraps into the neighbouring row meets a zero coupling. After set-up `center` holds 1 / A(I, I), and 0 at a
// held point (one whose diagonal came out zero: no free fine point in its support).
struct Level {
    std::int32_t n = 0;
    std::int32_t m = 0;
    std::size_t pad = 0;
    std::vector<double> center, east, north, north_east, north_west;
    std::vector<double> solution, rhs, residual;

    void allocate(std::int32_t columns, std::int32_t rows) {
        n = columns;
        m = rows;
        pad = static_cast<std::size_t>(n) + 2;
        const std::size_t size = static_cast<std::size_t>(n) * static_cast<std::size_t>(m) + 2 * pad;
        obtain_storage(8 * sizeof(double) * size);
        for (std::vector<double>* array :
             {&center, &east, &north, &north_east, &north_west, &solution, &rhs, &residual})
            array->assign(size, 0.0);
    }
    std::int64_t points() const { return static_cast<std::int64_t>(n) * m; }
    static double* at(std::vector<double>& array, std::size_t pad) { return array.data() + pad; }

    // Adds the fine entry a = A(i, j), i = (r, c) with parities RowOdd and ColOdd and j = i + (DR, DC), to
    // the coarse operator. The list of what it adds where is made when this is compiled, so no offset is
    // tested at run time (the set-up's Galerkin products fell from about 60 to 20 ms of the 1 M point solve
    // of bench/converge_bench.cpp, BM_ExactSolve, by perf).
    template <int RowOdd, int ColOdd, int DR, int DC>
    void add_product(std::int32_t r, std::int32_t c, double a) {
        static constexpr Contributions list = contributions(RowOdd, ColOdd, DR, DC);
        const std::ptrdiff_t stride = n;
        const std::ptrdiff_t base = static_cast<std::ptrdiff_t>(r >> 1) * stride + (c >> 1);
        double* const targets[5] = {at(center, pad), at(east, pad), at(north, pad), at(north_east, pad),
                                    at(north_west, pad)};
        for (int k = 0; k < list.count; ++k) {
            const Contribution& item = list.item[k];
            targets[item.target][base + item.row * stride + item.column] += item.weight * a;
        }
    }

    // The row of fine point (r, c) of a stencil, entries[(dr + 1) * 3 + (dc + 1)] = A(i, i + (dr, dc)), 0
    // where j is held or off the grid.
    template <int RowOdd, int ColOdd>
    void add_row(std::int32_t r, std::int32_t c, const double (&entries)[9]) {
        add_product<RowOdd, ColOdd, 0, 0>(r, c, entries[4]);
        if (entries[3] != 0.0) add_product<RowOdd, ColOdd, 0, -1>(r, c, entries[3]);
        if (entries[5] != 0.0) add_product<RowOdd, ColOdd, 0, 1>(r, c, entries[5]);
        if (entries[1] != 0.0) add_product<RowOdd, ColOdd, -1, 0>(r, c, entries[1]);
        if (entries[7] != 0.0) add_product<RowOdd, ColOdd, 1, 0>(r, c, entries[7]);
        if (entries[0] != 0.0) add_product<RowOdd, ColOdd, -1, -1>(r, c, entries[0]);
        if (entries[2] != 0.0) add_product<RowOdd, ColOdd, -1, 1>(r, c, entries[2]);
        if (entries[6] != 0.0) add_product<RowOdd, ColOdd, 1, -1>(r, c, entries[6]);
        if (entries[8] != 0.0) add_product<RowOdd, ColOdd, 1, 1>(r, c, entries[8]);
    }

    void add_row(std::int32_t r, std::int32_t c, const double (&entries)[9]) {
        switch ((r & 1) * 2 + (c & 1)) {
            case 0:
                add_row<0, 0>(r, c, entries);
                break;
            case 1:
                add_row<0, 1>(r, c, entries);
                break;
            case 2:
                add_row<1, 0>(r, c, entries);
                break;
            default:
                add_row<1, 1>(r, c, entries);
                break;
        }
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

    void build(const base::Grid& grid) {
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
        // count the runs first, so that the table is obtained once and at its size
        std::size_t run_count = 0;
        for (std::int32_t r = 0; r < m; ++r)
            for (std::int32_t c = 1; c <= n - 2; ++c)
                if (is_unknown(grid, r, c) && !(c > 1 && is_unknown(grid, r, c - 1))) ++run_count;
        obtain_storage(run_count * sizeof(Run) + (static_cast<std::size_t>(std::max(m, 0)) + 1) * sizeof(std::size_t) +
                       static_cast<std::size_t>(std::max(m, 0)));
        runs.reserve(run_count);
        row_runs.assign(static_cast<std::size_t>(std::max(m, 0)) + 1, 0);
        axis_free.assign(static_cast<std::size_t>(std::max(m, 0)), 0);
        for (std::int32_t r = 0; r < m; ++r) {
            row_runs[static_cast<std::size_t>(r)] = runs.size();
            if (is_unknown(grid, r, 0)) {
                axis_free[static_cast<std::size_t>(r)] = 1;
                ++unknowns;
            }
            for (std::int32_t c = 1; c <= n - 2; ++c) {
                if (!is_unknown(grid, r, c)) continue;
                ++unknowns;
                if (c > 1 && is_unknown(grid, r, c - 1))
                    runs.back().high = c;
                else
                    runs.push_back({c, c});
            }
        }
        if (m > 0) row_runs[static_cast<std::size_t>(m)] = runs.size();
    }

    std::size_t index(std::int32_t r, std::int32_t c) const {
        return static_cast<std::size_t>(r) * static_cast<std::size_t>(n) + static_cast<std::size_t>(c);
    }
    std::size_t first_run(std::int32_t r) const { return row_runs[static_cast<std::size_t>(r)]; }
    std::size_t end_run(std::int32_t r) const { return row_runs[static_cast<std::size_t>(r) + 1]; }
    bool axis_is_free(std::int32_t r) const { return axis_free[static_cast<std::size_t>(r)] != 0; }

    template <class Visit>
    void for_each_free(Visit&& visit) const {
        for (std::int32_t r = 1; r <= m - 2; ++r) {
            if (axis_is_free(r)) visit(index(r, 0));
            for (std::size_t k = first_run(r); k < end_run(r); ++k)
                for (std::int32_t c = runs[k].low; c <= runs[k].high; ++c) visit(index(r, c));
        }
    }

    // out = A x at the free points (the held points of out are left alone). With x holding the held
    // potentials as well, -out is the residual b - A x of the free values.
    void apply(const double* x, double* out) const {
        const std::size_t stride = static_cast<std::size_t>(n);
        for (std::int32_t r = 1; r <= m - 2; ++r) {
            const std::size_t row = index(r, 0);
            if (axis_is_free(r))
                out[row] =
                    diagonal[0] * x[row] - right[0] * x[row + 1] - vertical[0] * (x[row - stride] + x[row + stride]);
            for (std::size_t k = first_run(r); k < end_run(r); ++k) {
                for (std::int32_t c = runs[k].low; c <= runs[k].high; ++c) {
                    const std::size_t p = row + static_cast<std::size_t>(c);
                    const std::size_t j = static_cast<std::size_t>(c);
                    out[p] = diagonal[j] * x[p] - left[j] * x[p - 1] - right[j] * x[p + 1] -
                             vertical[j] * (x[p - stride] + x[p + stride]);
                }
            }
        }
    }

    // Forward Gauss-Seidel from z = 0, row by row and left to right: only the neighbours below and to the
    // left are already nonzero, so the others are not read and z needs no clearing first.
    //   z_p = (r_p + left z_W + vertical z_S) / diagonal
    // Afterwards the residual r - A z is the upper part alone: t_p = right z_E + vertical z_N.
    void forward_from_zero(const double* r_in, double* z, double* residual_out) const {
        const std::size_t stride = static_cast<std::size_t>(n);
        for (std::int32_t r = 1; r <= m - 2; ++r) {
            const std::size_t row = index(r, 0);
            if (axis_is_free(r)) z[row] = (r_in[row] + vertical[0] * z[row - stride]) * inverse_diagonal[0];
            const double* const r_row = r_in + row;
            const double* const z_below = z + row - stride;
            double* const z_row = z + row;
            for (std::size_t k = first_run(r); k < end_run(r); ++k) {
                const std::size_t low = static_cast<std::size_t>(runs[k].low);
                const std::size_t high = static_cast<std::size_t>(runs[k].high);
                double previous = z_row[low - 1];
                for (std::size_t j = low; j <= high; ++j) {
                    previous = (r_row[j] + left[j] * previous + vertical[j] * z_below[j]) * inverse_diagonal[j];
                    z_row[j] = previous;
                }
            }
        }
        for (std::int32_t r = 1; r <= m - 2; ++r) {
            const std::size_t row = index(r, 0);
            if (axis_is_free(r)) residual_out[row] = right[0] * z[row + 1] + vertical[0] * z[row + stride];
            for (std::size_t k = first_run(r); k < end_run(r); ++k) {
                for (std::int32_t c = runs[k].low; c <= runs[k].high; ++c) {
                    const std::size_t p = row + static_cast<std::size_t>(c);
                    const std::size_t j = static_cast<std::size_t>(c);
                    residual_out[p] = right[j] * z[p + 1] + vertical[j] * z[p + stride];
                }
            }
        }
    }

    // Backward Gauss-Seidel, the exact reverse order of the forward sweep, so that the cycle is symmetric.
    //   z_p = (r_p + left z_W + right z_E + vertical (z_S + z_N)) / diagonal
    void backward(const double* r_in, double* z) const {
        const std::size_t stride = static_cast<std::size_t>(n);
        for (std::int32_t r = m - 2; r >= 1; --r) {
            const std::size_t row = index(r, 0);
            const double* const r_row = r_in + row;
            const double* const z_below = z + row - stride;
            const double* const z_above = z + row + stride;
            double* const z_row = z + row;
            for (std::size_t k = end_run(r); k-- > first_run(r);) {
                const std::size_t low = static_cast<std::size_t>(runs[k].low);
                const std::size_t high = static_cast<std::size_t>(runs[k].high);
                double next = z_row[high + 1];
                for (std::size_t j = high + 1; j-- > low;) {
                    next = (r_row[j] + left[j] * z_row[j - 1] + right[j] * next +
                            vertical[j] * (z_below[j] + z_above[j])) *
                           inverse_diagonal[j];
                    z_row[j] = next;
                }
            }
            if (axis_is_free(r))
                z[row] = (r_in[row] + right[0] * z[row + 1] + vertical[0] * (z[row - stride] + z[row + stride])) *
                         inverse_diagonal[0];
        }
    }

    // z += P x_c at the free points: the bilinear hat from the coarse level's solution.
    void add_interpolated(const Level& coarse, double* z) const {
        const double* const coarse_solution = coarse.solution.data() + coarse.pad;
        const std::size_t coarse_stride = static_cast<std::size_t>(coarse.n);
        for (std::int32_t r = 1; r <= m - 2; ++r) {
            const std::size_t row = index(r, 0);
            const double* const below = coarse_solution + static_cast<std::size_t>(r / 2) * coarse_stride;
            const double* const above = (r & 1) != 0 ? below + coarse_stride : below;
            // the coarse value interpolated to this fine row, at coarse column C
            auto along_row = [below, above](std::size_t column) { return 0.5 * (below[column] + above[column]); };
            if (axis_is_free(r)) z[row] += along_row(0);
            for (std::size_t k = first_run(r); k < end_run(r); ++k) {
                for (std::int32_t c = runs[k].low; c <= runs[k].high; ++c) {
                    const std::size_t column = static_cast<std::size_t>(c / 2);
                    const double value =
                        (c & 1) == 0 ? along_row(column) : 0.5 * (along_row(column) + along_row(column + 1));
                    z[row + static_cast<std::size_t>(c)] += value;
                }
            }
        }
    }
};

// b_c = P^T r: each coarse point gathers its 3 x 3 fine neighbourhood with the hat's weights (1 at the
// centre, 1/2 along the axes, 1/4 at the corners). The fine residual is zero at the fine held points, which
// is the interpolation's mask seen from its transpose.
void restrict_residual(const double* fine, std::int32_t fine_n, std::int32_t fine_m, Level& coarse) {
    double* const target = coarse.rhs.data() + coarse.pad;
    for (std::int32_t row = 0; row < coarse.m; ++row) {
        for (std::int32_t col = 0; col < coarse.n; ++col) {
            double sum = 0.0;
            for (std::int32_t dr = -1; dr <= 1; ++dr) {
                const std::int32_t fr = 2 * row + dr;
                if (fr < 0 || fr >= fine_m) continue;
                const double* const fine_row = fine + static_cast<std::size_t>(fr) * static_cast<std::size_t>(fine_n);
                const std::int32_t fc = 2 * col;
                double line = fc < fine_n ? fine_row[fc] : 0.0;
                if (fc - 1 >= 0 && fc - 1 < fine_n) line += 0.5 * fine_row[fc - 1];
                if (fc + 1 < fine_n) line += 0.5 * fine_row[fc + 1];
                sum += (dr == 0 ? 1.0 : 0.5) * line;
            }
            target[static_cast<std::size_t>(row) * static_cast<std::size_t>(coarse.n) + static_cast<std::size_t>(col)] =
                sum;
        }
    }
}

// The coarsest level, factored densely over its free points: A = L L^T. A pivot that comes out at round-off
// (the interpolation can make a few coarse points dependent) drops that point from the factor; the solve
// then gives it 0, which keeps the coarse correction symmetric and positive semi-definite.
struct DenseCoarsest {
    std::vector<std::size_t> free_points;  // index into the level's arrays (without the pad)
    std::vector<double> factor;            // row-major, lower triangle
    std::vector<unsigned char> dropped;
    std::vector<double> work;

    void build(Level& level) {
        const std::int64_t points = level.points();
        const double* const c0 = level.center.data() + level.pad;
        std::size_t count = 0;
        for (std::int64_t k = 0; k < points; ++k)
            if (c0[k] > 0.0) ++count;
        // the factor, the index tables, and the slots of every point (given back at the end of the build)
        obtain_storage(count * count * sizeof(double) + count * (2 * sizeof(double) + sizeof(std::size_t) + 1) +
                       to_size(points) * sizeof(std::int64_t));
        free_points.reserve(count);
        for (std::int64_t k = 0; k < points; ++k)
            if (c0[k] > 0.0) free_points.push_back(to_size(k));
        factor.assign(count * count, 0.0);
        dropped.assign(count, 0);
        work.assign(count, 0.0);
        std::vector<std::int64_t> slot(to_size(points), -1);
        for (std::size_t a = 0; a < count; ++a) slot[free_points[a]] = static_cast<std::int64_t>(a);
        const double* const e0 = level.east.data() + level.pad;
        const double* const n0 = level.north.data() + level.pad;
        const double* const ne0 = level.north_east.data() + level.pad;
        const double* const nw0 = level.north_west.data() + level.pad;
        const std::int64_t n = level.n;
        std::vector<double> original_diagonal(count);  // the second double per free point obtained above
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

    void solve(Level& level) {
        const std::size_t count = free_points.size();
        const double* const b = level.rhs.data() + level.pad;
        double* const x = level.solution.data() + level.pad;
        std::fill(x, x + level.points(), 0.0);
        for (std::size_t i = 0; i < count; ++i) {  // L y = b
            if (dropped[i] != 0) {
                work[i] = 0.0;
                continue;
            }
            double value = b[free_points[i]];
            for (std::size_t k = 0; k < i; ++k) value -= factor[i * count + k] * work[k];
            work[i] = value / factor[i * count + i];
        }
        for (std::size_t i = count; i-- > 0;) {  // L^T x = y
            if (dropped[i] != 0) {
                work[i] = 0.0;
                continue;
            }
            double value = work[i];
            for (std::size_t k = i + 1; k < count; ++k) value -= factor[k * count + i] * work[k];
            work[i] = value / factor[i * count + i];
        }
        for (std::size_t i = 0; i < count; ++i) x[free_points[i]] = work[i];
    }
};

// Builds the coarse level below a coarse level: its Galerkin operator from the nine-point stencil above.
void coarsen(Level& fine, Level& coarse) {
    coarse.allocate(fine.n / 2 + 1, fine.m / 2 + 1);
    const std::int64_t n = fine.n;
    const double* const c0 = fine.center.data() + fine.pad;
    const double* const e0 = fine.east.data() + fine.pad;
    const double* const n0 = fine.north.data() + fine.pad;
    const double* const ne0 = fine.north_east.data() + fine.pad;
    const double* const nw0 = fine.north_west.data() + fine.pad;
    for (std::int32_t r = 0; r < fine.m; ++r) {
        for (std::int32_t c = 0; c < fine.n; ++c) {
            const std::int64_t i = static_cast<std::int64_t>(r) * n + c;
            if (!(c0[i] > 0.0)) continue;
            // the nine entries of row i, the lower four from the mirror images of the neighbours' uppers;
            // those reaching past the first or last column are zero (a row's last column has no east coupling)
            const bool has_left = c > 0, has_right = c + 1 < fine.n;
            const double entries[9] = {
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
            coarse.add_row(r, c, entries);
        }
    }
}

// The coarse level below the grid: the Galerkin operator of the five-point fine stencil.
void coarsen_fine(const base::Grid& grid, const FineOperator& fine, Level& coarse) {
    coarse.allocate(fine.n / 2 + 1, fine.m / 2 + 1);
    auto add_point = [&](std::int32_t r, std::int32_t c) {
        const std::size_t j = static_cast<std::size_t>(c);
        const double vertical = fine.vertical[j];
        const double entries[9] = {
            0.0,
            is_unknown(grid, r - 1, c) ? -vertical : 0.0,
            0.0,
            c > 0 && is_unknown(grid, r, c - 1) ? -fine.left[j] : 0.0,
            fine.diagonal[j],
            is_unknown(grid, r, c + 1) ? -fine.right[j] : 0.0,
            0.0,
            is_unknown(grid, r + 1, c) ? -vertical : 0.0,
            0.0,
        };
        coarse.add_row(r, c, entries);
    };
    for (std::int32_t r = 1; r <= fine.m - 2; ++r) {
        if (fine.axis_is_free(r)) add_point(r, 0);
        for (std::size_t k = fine.first_run(r); k < fine.end_run(r); ++k)
            for (std::int32_t c = fine.runs[k].low; c <= fine.runs[k].high; ++c) add_point(r, c);
    }
}

// Turns the diagonal into its inverse, 0 at a held point, whose couplings are then cleared.
void finish_level(Level& level) {
    const std::size_t size = level.center.size();
    for (std::size_t k = 0; k < size; ++k) {
        if (level.center[k] > 0.0) {
            level.center[k] = 1.0 / level.center[k];
        } else {
            level.center[k] = 0.0;
            level.east[k] = level.north[k] = level.north_east[k] = level.north_west[k] = 0.0;
        }
    }
}

// One V(1,1)-cycle on a coarse level and all below it, from a zero start: forward Gauss-Seidel, the
// coarse correction, backward Gauss-Seidel.
class Multigrid {
public:
    std::vector<Level> levels;  // levels[0] lies below the grid
    DenseCoarsest coarsest;

    void cycle(std::size_t l) {
        Level& level = levels[l];
        if (l + 1 == levels.size()) {
            coarsest.solve(level);
            return;
        }
        const std::int64_t points = level.points();
        const std::int64_t n = level.n;
        double* const x = level.solution.data() + level.pad;
        const double* const b = level.rhs.data() + level.pad;
        double* const t = level.residual.data() + level.pad;
        const double* const inverse = level.center.data() + level.pad;
        const double* const e0 = level.east.data() + level.pad;
        const double* const n0 = level.north.data() + level.pad;
        const double* const ne0 = level.north_east.data() + level.pad;
        const double* const nw0 = level.north_west.data() + level.pad;
        // forward from zero: x_I = (b_I - A(I,W) x_W - A(I,S) x_S - A(I,SW) x_SW - A(I,SE) x_SE) / A(I,I)
        for (std::int64_t i = 0; i < points; ++i)
            x[i] = (b[i] - (e0[i - 1] * x[i - 1] + n0[i - n] * x[i - n] + ne0[i - n - 1] * x[i - n - 1] +
                            nw0[i - n + 1] * x[i - n + 1])) *
                   inverse[i];
        // t = b - A x = -(A(I,E) x_E + A(I,N) x_N + A(I,NE) x_NE + A(I,NW) x_NW)
        for (std::int64_t i = 0; i < points; ++i)
            t[i] = -(e0[i] * x[i + 1] + n0[i] * x[i + n] + ne0[i] * x[i + n + 1] + nw0[i] * x[i + n - 1]);
        Level& below = levels[l + 1];
        restrict_residual(t, level.n, level.m, below);
        cycle(l + 1);
        add_interpolated(below, level);
        // backward: x_I = (b_I - sum over the eight neighbours of A(I,J) x_J) / A(I,I), free points only
        for (std::int64_t i = points; i-- > 0;) {
            if (inverse[i] == 0.0) continue;
            x[i] = (b[i] - (e0[i] * x[i + 1] + e0[i - 1] * x[i - 1] + n0[i] * x[i + n] + n0[i - n] * x[i - n] +
                            ne0[i] * x[i + n + 1] + ne0[i - n - 1] * x[i - n - 1] + nw0[i] * x[i + n - 1] +
                            nw0[i - n + 1] * x[i - n + 1])) *
                   inverse[i];
        }
    }

private:
    // x_l += P x_{l+1} at the free points of level l
    static void add_interpolated(const Level& coarse, Level& level) {
        const double* const coarse_solution = coarse.solution.data() + coarse.pad;
        const std::size_t coarse_stride = static_cast<std::size_t>(coarse.n);
        double* const x = level.solution.data() + level.pad;
        const double* const inverse = level.center.data() + level.pad;
        for (std::int32_t r = 0; r < level.m; ++r) {
            const double* const below = coarse_solution + static_cast<std::size_t>(r / 2) * coarse_stride;
            const double* const above = (r & 1) != 0 ? below + coarse_stride : below;
            auto along_row = [below, above](std::size_t column) { return 0.5 * (below[column] + above[column]); };
            const std::size_t row = static_cast<std::size_t>(r) * static_cast<std::size_t>(level.n);
            for (std::int32_t c = 0; c < level.n; ++c) {
                if (inverse[row + static_cast<std::size_t>(c)] == 0.0) continue;
                const std::size_t column = static_cast<std::size_t>(c / 2);
                x[row + static_cast<std::size_t>(c)] +=
                    (c & 1) == 0 ? along_row(column) : 0.5 * (along_row(column) + along_row(column + 1));
            }
        }
    }
};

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
struct Hierarchy {
    FineOperator fine;
    Multigrid multigrid;

    void build(const base::Grid& grid) {
        fine.build(grid);
        if (fine.unknowns == 0) return;
        std::size_t level_count = 0;
        for_each_coarse_shape(fine.n, fine.m, [&level_count](std::int64_t, std::int64_t) { ++level_count; });
        multigrid.levels.resize(level_count);
        coarsen_fine(grid, fine, multigrid.levels[0]);
        for (std::size_t l = 0; l + 1 < level_count; ++l) coarsen(multigrid.levels[l], multigrid.levels[l + 1]);
        multigrid.coarsest.build(multigrid.levels.back());
        for (std::size_t l = 0; l + 1 < level_count; ++l) finish_level(multigrid.levels[l]);
    }

    // z = M r, one V-cycle: forward Gauss-Seidel from zero, the coarse correction, backward Gauss-Seidel.
    // `scratch` (zero at the held points) receives the fine residual on its way to the coarse level.
    void precondition(const double* r, double* z, double* scratch) {
        fine.forward_from_zero(r, z, scratch);
        restrict_residual(scratch, fine.n, fine.m, multigrid.levels[0]);
        multigrid.cycle(0);
        fine.add_interpolated(multigrid.levels[0], z);
        fine.backward(r, z);
    }
};

double dot(const std::vector<double>& a, const std::vector<double>& b) {
    return numerics::dot(a.data(), b.data(), a.size());
}

int solve(const base::Grid& grid, ExactField& result, const SolveTarget& target) {
    result = ExactField{};
    const std::int32_t n = grid.radial_points;
    const std::int32_t m = grid.height_points;
    if (n <= 0 || m <= 0) return base::status::ok;
    const std::size_t points = static_cast<std::size_t>(n) * static_cast<std::size_t>(m);

    obtain_storage(points * sizeof(double));
    std::vector<double>& x = result.field;
    x.resize(points);
    Hierarchy hierarchy;
    hierarchy.build(grid);
    const FineOperator& fine = hierarchy.fine;
    for (std::int32_t r = 0; r < m; ++r)
        for (std::int32_t c = 0; c < n; ++c)
            x[fine.index(r, c)] = is_unknown(grid, r, c) ? 0.0 : static_cast<double>(grid.voltage_rows[r][c]);
    result.capacitance_F = lumped_capacitance(grid, x.data());
    if (fine.unknowns == 0) return base::status::ok;

    obtain_storage(4 * points * sizeof(double));
    std::vector<double> residual(points, 0.0), preconditioned(points, 0.0), direction(points, 0.0),
        product(points, 0.0);
    // r = b - A x = -(A applied to the field with the free values at 0)
    fine.apply(x.data(), residual.data());
    for (double& value : residual) value = -value;
    const double rhs_norm = std::sqrt(dot(residual, residual));
    if (rhs_norm == 0.0) return base::status::ok;

    // `product` is free while the preconditioner runs and carries the fine residual to the coarse level.
    auto precondition = [&]() { hierarchy.precondition(residual.data(), preconditioned.data(), product.data()); };
    precondition();
    direction = preconditioned;
    double rz = dot(residual, preconditioned);
    double capacitance = result.capacitance_F;
    double largest_capacitance = std::fabs(capacitance);
    result.reached_target = false;
    for (std::int32_t iteration = 1; iteration <= target.max_iterations; ++iteration) {
        fine.apply(direction.data(), product.data());
        // A symmetric positive definite operator and preconditioner keep both products positive; anything
        // else (a field of no free point reached, or round-off at the very end) stops the iteration here.
        const double curvature = dot(direction, product);
        if (!(curvature > 0.0) || !(rz > 0.0)) break;
        const double alpha = rz / curvature;
        // every vector is zero at the held points, so whole-grid loops leave the held potentials of x alone
        double square_sum[4] = {0.0, 0.0, 0.0, 0.0};
        for (std::size_t p = 0; p < points; ++p) {
            x[p] += alpha * direction[p];
            residual[p] -= alpha * product[p];
            square_sum[p & 3] += residual[p] * residual[p];
        }
        result.iterations = iteration;
        const double next_capacitance = lumped_capacitance(grid, x.data());
        const double change = std::fabs(next_capacitance - capacitance);
        capacitance = next_capacitance;
        largest_capacitance = std::max(largest_capacitance, std::fabs(capacitance));
        const double residual_norm = std::sqrt((square_sum[0] + square_sum[1]) + (square_sum[2] + square_sum[3]));
        if (change <= target.capacitance_tolerance * largest_capacitance &&
            residual_norm <= target.residual_tolerance * rhs_norm) {
            result.reached_target = true;
            break;
        }
        precondition();
        const double rz_next = dot(residual, preconditioned);
        const double beta = rz_next / rz;
        rz = rz_next;
        for (std::size_t p = 0; p < points; ++p) direction[p] = preconditioned[p] + beta * direction[p];
    }

    // The reported residual is recomputed from the field, not the recurrence's.
    std::fill(product.begin(), product.end(), 0.0);
    fine.apply(x.data(), product.data());
    result.relative_residual = std::sqrt(dot(product, product)) / rhs_norm;
    result.capacitance_F = capacitance;
    return base::status::ok;
}

}  // namespace

int solve_exact_field(const base::Grid& grid, ExactField& result, const SolveTarget& target) {
    try {
        return solve(grid, result, target);
    } catch (const std::exception&) {  // bad_alloc, or a length beyond what a vector can hold
        result = ExactField{};
        return base::status::no_storage;
    }
}

int solve_exact_field(const base::Grid& grid, ExactField& result) {
    return solve_exact_field(grid, result, SolveTarget{});
}

std::size_t exact_solve_bytes(std::int32_t radial_points, std::int32_t height_points) {
    const std::int64_t n = std::max(radial_points, 1);
    const std::int64_t m = std::max(height_points, 1);
    const std::int64_t points = n * m;
    // the field and the four vectors of conjugate gradients
    std::int64_t bytes = 5 * 8 * points;
    // the fine operator: five couplings per column, the free runs (at most one per two columns of a row),
    // the row tables
    bytes += 5 * 8 * n + 8 * ((n - 1) / 2 + 1) * m + 8 * (m + 1) + m;
    // each coarse level: eight arrays of doubles with their pads
    std::int64_t last = 0;
    for_each_coarse_shape(n, m, [&bytes, &last](std::int64_t cn, std::int64_t cm) {
        bytes += 8 * 8 * (cn * cm + 2 * (cn + 2));
        last = cn * cm;
    });
    // the dense factor of the coarsest level and its tables
    bytes += 8 * last * last + 25 * last + 8 * last;
    // the records themselves and the allocator's headers
    return static_cast<std::size_t>(bytes) + (std::size_t{1} << 16);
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

double preconditioner_asymmetry(const base::Grid& grid) {
    Hierarchy hierarchy;
    hierarchy.build(grid);
    if (hierarchy.fine.unknowns == 0) return 0.0;
    const std::size_t points =
        static_cast<std::size_t>(grid.radial_points) * static_cast<std::size_t>(grid.height_points);
    std::vector<double> u(points, 0.0), v(points, 0.0), mu(points, 0.0), mv(points, 0.0), scratch(points, 0.0);
    // two fixed pseudo-random vectors over the free points (a linear congruential sequence)
    std::uint64_t state = 12345;
    auto next = [&state]() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) / 9007199254740992.0 - 0.5;
    };
    hierarchy.fine.for_each_free([&](std::size_t p) {
        u[p] = next();
        v[p] = next();
    });
    hierarchy.precondition(u.data(), mu.data(), scratch.data());
    hierarchy.precondition(v.data(), mv.data(), scratch.data());
    const double scale = std::sqrt(dot(v, v) * dot(mu, mu));
    if (!(dot(u, mu) > 0.0) || !(dot(v, mv) > 0.0)) return 1.0;  // not positive definite
    return std::fabs(dot(v, mu) - dot(u, mv)) / scale;
}

}  // namespace test_seams

}  // namespace numerics
