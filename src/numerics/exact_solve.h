// The exact discrete field of a grid: the relaxation's own equations (numerics/discrete_operator.h) solved
// in double by conjugate gradients preconditioned with a geometric multigrid V-cycle, so that the program's
// capacitance formula on it is the number the relaxation tends to. It never writes the grid and relaxes
// nothing in 32-bit floats; only the preconditioner, which shapes the search directions and not the answer,
// holds its vectors and coarse operators in float (half the bytes it moves).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/records.h"

namespace numerics {

struct ExactField {
    std::vector<double>
        field;  // every grid point, index row * radial_points + column; held points as the grid holds them
    std::int32_t iterations = 0;     // conjugate-gradient iterations
    double relative_residual = 0.0;  // |b - A x| / |b| over the free points, recomputed from the field
    bool reached_target = true;  // false only when the iteration limit came first (the field is then the last iterate)
    double capacitance_F = 0.0;  // the program's lumped C on the field (lumped_capacitance)
};

// How far to drive the solve: until C changes by no more than `capacitance_tolerance` of itself from one
// iteration to the next and the relative residual is at most `residual_tolerance`. The iterations gain a
// factor of about ten each, so what is left after a change of 1e-9 is some 1e-10: the defaults put C within
// 1e-9 of the exact value (measured on the typical coil at 1 M points: 2e-12 after 11 iterations).
struct SolveTarget {
    double capacitance_tolerance = 1e-9;
    double residual_tolerance = 1e-10;
    std::int32_t max_iterations = 500;
};

// The target of a ladder's sizes, set by what the ladder's fit can tell apart. The fit to zero step is a
// weighted sum of the sizes' values whose weights add up to 1 in magnitude 2.1 (the default ladder of eight
// sizes over a factor of 16 in points), so an error e in every size moves the converged value by at most
// 2.1 e; its error bars are a tenth of a percent and more (the grid's own erratic error, which no solve
// removes). C within about 1e-6 (a change of 1e-5, and a factor of ten gained per iteration) moves a
// converged value by some 2e-6 of itself, 0.2% of the narrowest bar; the energies, quadratic in the
// field's error, are within 1e-10 at a relative residual of 1e-6. Measured on the default ladders of the four
// examples: against the target of a change of 1e-6 (itself within 6e-4 of every bar of the default target's
// values), C, both frequencies and their bars moved by at most 0.3% of their bars (f distributed of
// examples/large, 0.08 Hz of 27 Hz; C 0.05% at most), in 9-15% fewer iterations a point
// (tests/numerics/exact_solve_test.cpp holds a ladder to 1% of its bars against the default target).
inline constexpr SolveTarget ladder_target{1e-5, 1e-6, 500};

// Solves the grid's discrete equations exactly in double (multigrid-preconditioned CG) until C is within 1e-9
// relative of the exact value, on `threads` threads (the caller's among them). Returns base::status::ok, or
// base::status::no_storage when memory cannot be had (no exception escapes). The field, the iterations and C
// are the same bit for bit for any number of threads.
int solve_exact_field(const base::Grid& grid, ExactField& result);
int solve_exact_field(const base::Grid& grid, ExactField& result, const SolveTarget& target);
int solve_exact_field(const base::Grid& grid, ExactField& result, const SolveTarget& target, std::int32_t threads);

struct FaceCouplings;
// With a dielectric (numerics/dielectric.h, couplings of the grid's shape, or null for none): the same solve of
// its equations. Its couplings enter the conjugate gradients' products alone; the vacuum V-cycle stays the
// preconditioner (the permittivity's range bounds what that costs: about its square root in iterations). A
// null `faces` is the vacuum solve, bit for bit; couplings of another shape give base::status::bad_input.
int solve_exact_field(const base::Grid& grid, ExactField& result, const SolveTarget& target, std::int32_t threads,
                      const FaceCouplings* faces);

// What a grid's solves share that depends only on which of its points are held: the grid's own operator (its
// free runs and column couplings), the Galerkin operators of the coarse levels and the coarsest level's dense
// factor. Built once and then only read (the solvers' passes take it as const), so that the solvers of one grid
// on several threads (the modes' node solves) hold one between them, each with nothing but its own vectors:
// the operators are then read from memory once for all of them, and stay in the shared cache, where each
// solver's own copy would be streamed in every V-cycle of every thread. It does not depend on a dielectric
// (the V-cycle is the vacuum's), nor on the potentials.
class SolveHierarchy {
public:
    ~SolveHierarchy();
    SolveHierarchy(const SolveHierarchy&) = delete;
    SolveHierarchy& operator=(const SolveHierarchy&) = delete;
    std::int32_t radial_points() const { return radial_points_; }
    std::int32_t height_points() const { return height_points_; }

    struct Operators;  // the operators in the preconditioner's precision (exact_solve.cpp)
    const Operators& operators() const { return *operators_; }

private:
    friend int build_solve_hierarchy(const base::Grid&, std::int32_t, std::shared_ptr<const SolveHierarchy>&);
    SolveHierarchy();
    std::int32_t radial_points_ = 0;
    std::int32_t height_points_ = 0;
    std::unique_ptr<Operators> operators_;
};

// Builds `grid`'s hierarchy (its held marks are the ones read) on `threads` threads, the caller's among them
// (the results do not depend on how many). Returns base::status::ok, or base::status::no_storage with `out`
// null (no exception escapes).
int build_solve_hierarchy(const base::Grid& grid, std::int32_t threads, std::shared_ptr<const SolveHierarchy>& out);

// The right-hand sides a solver of several lanes solves in one pass (ExactSolver): each pass reads the
// operator's couplings once for all of them and carries their chains of dependent operations side by side.
inline constexpr std::int32_t exact_solve_lanes = 4;

// One grid's exact solver kept for several right-hand sides: prepare() sets up what depends only on which
// points are held (the fine operator's free runs, the multigrid levels, the work vectors) and each solve
// takes the held potentials from a grid of the same shape and the same held points (a copy of the grid with
// other potentials in its voltage block, say), so that n solves of one grid cost one set-up. Each solve's
// result is what solve_exact_field gives on that grid, bit for bit. The prepared grid must outlive the
// solves; its held marks are the ones used. Threads: the team of `threads` (the caller's among them) is
// started once and runs every pass of every solve; the results do not depend on its size. Lanes: a solver of
// exact_solve_lanes (any other count is taken as 1) solves up to that many right-hand sides at once
// (solve_block, solve_many), each result still what a solve of its own gives, bit for bit; it holds each vector
// that many times over, and pays for all its lanes whatever it is given.
class ExactSolver {
public:
    explicit ExactSolver(std::int32_t threads = 1, std::int32_t lanes = 1);
    ~ExactSolver();
    ExactSolver(const ExactSolver&) = delete;
    ExactSolver& operator=(const ExactSolver&) = delete;

    // base::status::ok, or base::status::no_storage (then every solve gives no_storage too). `faces`: a
    // dielectric's couplings (see solve_exact_field), kept by pointer for the solves; null for none.
    int prepare(const base::Grid& grid, const FaceCouplings* faces = nullptr);
    // The same on a hierarchy built for a grid of this one's shape and held marks (a copy of it with other
    // potentials, say), held by the solver until the next prepare: only the solver's own vectors are set up,
    // and every solve is bit for bit what it is on a hierarchy of its own. Several solvers, each on its own
    // thread, may share one. base::status::bad_input for a null hierarchy or one of another shape (or, under
    // the test seam, another precision), base::status::no_storage when the vectors cannot be had.
    int prepare(const base::Grid& grid, std::shared_ptr<const SolveHierarchy> hierarchy,
                const FaceCouplings* faces = nullptr);
    // The prepared grid with its own potentials.
    int solve(ExactField& result, const SolveTarget& target = SolveTarget{});
    // `held`'s potentials at the held points; base::status::bad_input when its shape is not the prepared one.
    int solve(const base::Grid& held, ExactField& result, const SolveTarget& target = SolveTarget{});
    // Several right-hand sides, results[k] from held[k], stopping at the first that fails (the solver's lanes'
    // worth at a time).
    int solve_many(const std::vector<const base::Grid*>& held, std::vector<ExactField>& results,
                   const SolveTarget& target = SolveTarget{});
    // results[k] from held[k] for k < count <= lanes(), in one pass: each stops when its own solve would. With
    // `wanted` (point indices, row * radial_points + column), only those points of each field are made (a held
    // one holds its potential): the values at the other points are not the solve's, and relative_residual is not
    // formed (0), while the values at those points, the iterations and C are the whole solve's, bit for bit. x is then
    // updated at those points (and the ones C reads) alone, some 16 bytes a point and iteration fewer than the whole
    // field's late update. base::status::bad_input for a point beyond the grid.
    int solve_block(const base::Grid* const* held, ExactField* results, int count,
                    const SolveTarget& target = SolveTarget{}, const std::vector<std::size_t>* wanted = nullptr);
    std::int32_t lanes() const { return lanes_; }

    // Threads the solves run on (fewer than asked when the system would not start them all).
    std::int32_t threads() const;

private:
    struct State;
    int prepare_on(const base::Grid& grid, std::shared_ptr<const SolveHierarchy> hierarchy, const FaceCouplings* faces);
    std::int32_t threads_ = 1;
    std::int32_t lanes_ = 1;
    std::unique_ptr<State> state_;
};

// While one lives on a thread, the solve_exact_field calls made on that thread run on one solver kept by it (for
// the thread count asked, a new one when another is asked), so that each solve takes over the large blocks of
// the last when they fit (ExactSolver::prepare) and the team's threads are started once. For a ladder's worker,
// whose jobs come largest first: it holds no more than its first solve did, and pays that solve's page faults
// once instead of in every size. The results are the same bits as without it. Nested ones: the outermost keeps.
class ExactSolverKeeper {
public:
    ExactSolverKeeper();
    ~ExactSolverKeeper();
    ExactSolverKeeper(const ExactSolverKeeper&) = delete;
    ExactSolverKeeper& operator=(const ExactSolverKeeper&) = delete;

private:
    friend int solve_exact_field(const base::Grid&, ExactField&, const SolveTarget&, std::int32_t,
                                 const FaceCouplings*);
    friend void release_kept_solver();
    bool keeping_ = false;                 // false for one nested inside another on its thread
    std::int32_t threads_ = 0;             // the thread count `solver_` was made for
    std::unique_ptr<ExactSolver> solver_;  // made by the first solve
};

// Gives back the solver an ExactSolverKeeper keeps on this thread, if any (the next solve_exact_field here
// makes another): for a ladder's job that holds solvers of its own (the modes' node solves), so that its
// worker does not hold both.
void release_kept_solver();

// An upper bound of the bytes solve_exact_field needs for a grid of `points` points (the caller's memory guard),
// the result's field included and the grid itself (8 bytes a point) not, for any grid at least 16 points wide
// and 16 high (every room the layout makes at a size where memory matters).
std::size_t exact_solve_bytes(std::int64_t points);
// The same for one grid shape, exactly as the solve sizes its storage (any shape).
std::size_t exact_solve_bytes(std::int32_t radial_points, std::int32_t height_points);
// The same for a solver of `lanes` lanes (ExactSolver), a solve of as many right-hand sides and their results'
// fields included; exact_solve_bytes of the shape for one lane.
std::size_t exact_solve_bytes(std::int32_t radial_points, std::int32_t height_points, std::int32_t lanes);
// The part of exact_solve_bytes that a SolveHierarchy of the shape holds (its build included): solvers sharing
// one hold exact_solve_bytes - exact_solve_hierarchy_bytes each, and the hierarchy this once.
std::size_t exact_solve_hierarchy_bytes(std::int32_t radial_points, std::int32_t height_points);

}  // namespace numerics
