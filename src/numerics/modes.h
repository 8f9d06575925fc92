// The winding's resonances from one eigenproblem: the winding cut into sections with the potential linear
// between their nodes, the capacitance matrix of the nodes from exact solves of the grid's own operator, the
// sections' mutual inductances from the current-sheet kernel, and the generalised symmetric eigenproblem
// for omega^2. It never writes the grid.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/records.h"
#include "numerics/exact_solve.h"

namespace numerics {

// The winding of n sections: node k = 0 .. n sits at the fraction k / n of the winding's length, node 0 (the
// base) grounded; section s = 1 .. n lies between nodes s - 1 and s. Every n x n matrix is row-major with
// node k (or section s) at index k - 1. Charges are per volt on the node named.
struct SectionModel {
    std::int32_t sections = 0;
    // C_kl = sum over the winding's rows of phi_k(row) times the charge the field of phi_l puts on the row,
    // plus the terminal's charge for k = n: phi_l is node l at 1 V, the other nodes, the ground and the room
    // at 0, the terminal tied to the top node. Symmetrised; the solves leave it symmetric to about 1e-7
    // (modes_target; 1e-9 at the exact solve's default target).
    std::vector<double> capacitance_F;
    std::vector<double> terminal_charge_C;  // charge on the terminal in the field of phi_l
    // M_st: the current-sheet mutual inductances of the sections, scaled so that their sum is the winding's L
    std::vector<double> inductance_H;
    double capacitance_asymmetry = 0.0;  // largest |C_kl - C_lk| over the largest |C_kk|, before symmetrising
};

// The modes of a section model, lowest first.
struct ModeSet {
    std::vector<double> frequencies_Hz;  // the 1/4, 3/4, 5/4 ... wave modes
    // winding_modes with an even section count: how far each mode moved when carried to infinitely many
    // sections (frequencies_Hz is then the carried value), for the lowest n/2 modes (those above stay the n
    // model's); empty otherwise
    std::vector<double> section_correction_Hz;
    std::vector<double> voltage;         // the fundamental's node potentials, nodes 0 .. n, the top at 1
    std::vector<double> current;         // its section currents, sections 1 .. n, the base section at 1
    double terminal_charge_share = 0.0;  // its charge on the terminal over the charge on winding and terminal
};

// How far each node's solve is driven. A mode is a ratio of quadratic forms in C, so a relative error e in
// C's entries moves it by about e / 2; the solve's iterations gain a factor of about ten each, so a change of C
// (the room's charge) of 1e-5 from one iteration to the next leaves some 1e-6 in it, and the residual is held
// to 1e-6 for the charges on the winding's rows. Every mode's bar is at least the distributed frequency's,
// a tenth of a percent and more, so this keeps every mode within 1% of its bar: measured on examples/typical
// (40 sections on the ladder's three coarsest sizes) against the default target, f1 moved 1e-6 of itself
// (4e-4 of its bar) and the overtones 8e-7 (6e-5 of theirs), with 7.3 iterations a node instead of 11.5
// (tests/numerics/modes_test.cpp holds the modes of four layouts to 1e-5 of themselves).
inline constexpr SolveTarget modes_target{1e-5, 1e-6, 500};

// The largest number of sections a grid's winding can carry: one per grid step along it (every hat then
// covers at least one row of held points); 0 when the winding spans a single row.
std::int32_t largest_section_count(const base::CoilGeometry& coil);

// The capacitance matrix and the terminal's charges of `sections` sections (1 .. largest_section_count) from
// one exact solve per node, shared out to `threads` threads (the grid's solve hierarchy built once and shared by
// them, numerics::SolveHierarchy; each thread holds a solver's own vectors, set up once for all its nodes), each
// solve driven to `target`. With `faces` (numerics/dielectric.h) the
// solves and the charges see that dielectric. The grid is read, never written. Returns base::status::ok,
// base::status::bad_input for a section count the winding cannot carry, or base::status::no_storage.
struct FaceCouplings;
int section_capacitance(const base::Grid& grid, const base::CoilGeometry& coil, std::int32_t sections,
                        std::int32_t threads, SectionModel& model, const FaceCouplings* faces = nullptr,
                        const SolveTarget& target = modes_target);

// Some of section_capacitance's columns: nodes first_node .. last_node at 1 V in turn, each node's field giving
// column l of C (C_kl for k = 1 .. n, before C is symmetrised) and the terminal's charge T_l. One grid's node
// solves may be split into such parts, solved apart (other threads, other processes, the page's workers) and
// joined by join_capacitance_columns into exactly section_capacitance's model.
struct CapacitanceColumns {
    std::int32_t sections = 0;
    std::int32_t first_node = 0;
    std::int32_t last_node = 0;
    std::vector<double> capacitance_F;      // column after column: C_kl at (l - first_node) * sections + k - 1
    std::vector<double> terminal_charge_C;  // T_l at l - first_node
    double seconds = 0.0;                   // the part's solves (set-up included) added up over the threads
};

// Columns first_node .. last_node (1 <= first_node <= last_node <= sections) of `sections` sections, their
// solves shared out to `threads` threads as in section_capacitance. Returns base::status::ok, base::status::bad_input
// for a section count the winding cannot carry or a range of nodes it does not have, or base::status::no_storage.
int capacitance_columns(const base::Grid& grid, const base::CoilGeometry& coil, std::int32_t sections,
                        std::int32_t first_node, std::int32_t last_node, std::int32_t threads,
                        CapacitanceColumns& columns, const FaceCouplings* faces = nullptr,
                        const SolveTarget& target = modes_target);

// The model of parts that hold every node of one section count once each, in any order: C and the terminal's
// charges symmetrised and measured as section_capacitance does, bit for bit (the inductances left empty).
// Returns base::status::ok, or base::status::bad_input (then `model` is empty) when the parts disagree on the
// section count, hold a node twice or miss one, or have columns of the wrong length.
int join_capacitance_columns(const std::vector<CapacitanceColumns>& parts, SectionModel& model);

// Node solves of several grids (or parts of them) as one list that threads take solves from: the largest
// grid's first, so the solves left when the list runs out are the shortest. Each grid's solve hierarchy
// (numerics::SolveHierarchy: its operators, exact_solve_hierarchy_bytes) is built once, the first grid's on the
// threads of the first call of work to take it, the others' on one thread each while the first grid's nodes are
// solved, and is shared by every solver on the grid. Each thread sets up one solver on it, in node_solve_lanes
// lanes, with its own copies of the grid's potentials (node_solver_bytes), and keeps it for that grid's next
// nodes, which it takes node_solve_lanes at a time and solves in one block, each only at the points its charges
// read (ExactSolver::solve_block). Several callers may work through the list at once, each with threads of its
// own (the ladder's thread groups, say, as each finishes its last size); every node's solve is the same on
// any thread, so the columns are the same bit for bit however the solves fall.
struct NodePart {
    const base::Grid* grid = nullptr;
    const base::CoilGeometry* coil = nullptr;
    std::int32_t sections = 0;
    std::int32_t first_node = 1;
    std::int32_t last_node = 0;  // 0: the top node, `sections`
    const FaceCouplings* faces = nullptr;
};

// The nodes one thread's solver takes at once, in its lanes (ExactSolver): exact_solve_lanes natively; one in
// the page's WebAssembly, whose memory is the scarce thing (a solver in lanes holds its vectors that many times).
#ifdef __EMSCRIPTEN__
inline constexpr std::int32_t node_solve_lanes = 1;
#else
inline constexpr std::int32_t node_solve_lanes = exact_solve_lanes;
#endif
// What one thread solving a grid's nodes holds besides the grid and the grid's shared hierarchy: its solver's own
// vectors for node_solve_lanes nodes at once, their fields, and a copy of the grid's potentials for each.
std::size_t node_solver_bytes(std::int32_t radial_points, std::int32_t height_points);

class NodeSolveList {
public:
    NodeSolveList();
    ~NodeSolveList();
    NodeSolveList(const NodeSolveList&) = delete;
    NodeSolveList& operator=(const NodeSolveList&) = delete;

    // Lists the parts' solves, each to be driven to `target`. Returns base::status::ok, base::status::bad_input for
    // a part capacitance_columns would refuse (or no grid), base::status::no_storage. The grids must outlive the
    // work; plan is not to be called while work runs.
    int plan(const std::vector<NodePart>& parts, const SolveTarget& target = modes_target);
    // Takes solves from the list on `threads` threads (the caller's among them; fewer when the system starts
    // fewer) until none is left, and returns once they have all stopped: base::status::ok, or the list's first
    // failure (base::status::no_storage, or the solve's), after which no thread starts another solve. Safe to
    // call from several threads at once. With `keep_taking`, this call's threads take no new solve once they
    // find it false (those they hold they finish), and leave the rest to the list's other callers. Never throws.
    int work(std::int32_t threads, const std::atomic<bool>* keep_taking = nullptr) noexcept;
    // Part `part`'s columns once every call of work has returned ok; base::status::bad_input before that, or for a
    // part the plan does not have.
    int columns(std::size_t part, CapacitanceColumns& out) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The rest of winding_modes once the section model's C is had (section_capacitance, or join_capacitance_columns
// of the parts): the sheet's inductances of the winding as `grid` holds it, the modes and, with an even section
// count, their carry to infinitely many sections. Returns what winding_modes returns after its solves.
int modes_of_section_model(const base::Grid& grid, const base::CoilGeometry& coil, std::int32_t count,
                           SectionModel& model, ModeSet& modes);

// M_st for `sections` equal sections of a current sheet of radius a and length h, scaled so that the sum of
// all of them is `inductance_H`; empty when a, h or the count is not positive.
std::vector<double> section_inductances(double radius_m, double length_m, std::int32_t sections, double inductance_H);

// The modes of C V = omega^2 C U^T M U C V, U the sum of the node charges above each section (its current
// over omega), as the generalised symmetric eigenproblem (C U^T M U C) V = omega^-2 C V. `count` modes at
// most (as many as there are sections). Returns base::status::ok, or base::status::bad_input when the
// matrices are missing, of the wrong size or not positive definite.
int solve_modes(const SectionModel& model, std::int32_t count, ModeSet& modes);

// The frequency the section model's energy balance gives a trial profile (node potentials 1 .. n): its
// Rayleigh quotient, never below the fundamental of solve_modes. 0 when it cannot be formed.
double trial_frequency_Hz(const SectionModel& model, const std::vector<double>& node_potentials);

// The model of half as many sections from the same solves (an even count): each coarse hat is a sum of fine
// ones (phi_2K + (phi_2K-1 + phi_2K+1) / 2, exactly, the potential being linear between nodes), so
// C_c = R^T C R and the terminal's charges R^T t; the inductances are the sheet's for the coarse sections.
SectionModel halved_model(const SectionModel& model, double radius_m, double length_m, double inductance_H);

// The whole chain on one grid: section_capacitance, section_inductances of the winding as the grid holds it
// (radius: its column times the step; length: its rows times the step) with the coil's L, and solve_modes.
// With an even section count the modes are carried to infinitely many sections from the n and n/2 models
// of the same solves: the error of n sections falls as 1/n^2 (the uniform line's t^2/24, measured on coil C'
// of the validation: 40, 60 and 80 sections put the 9/4 wave mode at 885.6, 881.1 and 879.4 kHz, differences
// in the ratio 2.75 where 1/n^2 gives 2.86), so f = f_n + (f_n - f_n/2) / 3; the profile is the n model's.
int winding_modes(const base::Grid& grid, const base::CoilGeometry& coil, std::int32_t sections, std::int32_t count,
                  std::int32_t threads, ModeSet& modes, SectionModel* model_out = nullptr,
                  const FaceCouplings* faces = nullptr);

// One grid of winding_modes_of_grids: what winding_modes takes for it.
struct ModesJob {
    const base::Grid* grid = nullptr;
    const base::CoilGeometry* coil = nullptr;
    std::int32_t sections = 0;
    std::int32_t count = 0;                // modes asked for
    const FaceCouplings* faces = nullptr;  // a dielectric, or null for none
};

// winding_modes of several grids at once (a ladder's sizes, say): the node solves of all of them shared out to
// `threads` threads from one list, the largest grid's first, so that no thread idles while another finishes a
// grid. modes[j] is what winding_modes gives jobs[j], bit for bit. A thread holds one solver at a time (its
// vectors for the grid it is on, and copies of its potentials), each grid's hierarchy held once (NodeSolveList).
// Returns base::status::ok, or the first failure: base::status::bad_input for a job winding_modes would refuse (no
// grid, no mode asked for, a section count the winding cannot carry), base::status::no_storage; `modes` is then empty.
int winding_modes_of_grids(const std::vector<ModesJob>& jobs, std::int32_t threads, std::vector<ModeSet>& modes);

}  // namespace numerics
