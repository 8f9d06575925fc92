// The winding's modes (see the header): one exact solve per section node on a copy of the grid's potentials,
// the Galerkin capacitance matrix from the charges on the held points, the current-sheet inductances, and
// Eigen's generalised symmetric eigensolver.
#include "numerics/modes.h"

#include <Eigen/Dense>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "base/status.h"
#include "numerics/dielectric.h"
#include "numerics/discrete_operator.h"
#include "numerics/energy_balance.h"
#include "numerics/exact_solve.h"

namespace numerics {
namespace {

constexpr double pi = 3.141592653589793;

std::size_t to_size(std::int64_t value) { return static_cast<std::size_t>(value); }

// The held points whose potential follows the nodes: the winding's rows and the terminal. The classes are
// those of the energy balance: room first (floor, ceiling, wall), then the winding's column from its base
// row to its top row, then any other held point at a potential off zero (the terminal).
struct HeldNodes {
    std::int32_t base_row = 0;
    std::int32_t rows = 0;  // winding rows, base .. top
    std::vector<std::size_t> winding_point;
    std::vector<std::int32_t> terminal_row, terminal_column;
};

HeldNodes find_held_nodes(const base::Grid& grid, const base::CoilGeometry& coil) {
    HeldNodes held;
    const std::int32_t n = grid.radial_points;
    const std::int32_t m = grid.height_points;
    held.base_row = coil.secondary_base_row;
    held.rows = coil.secondary_top_row - coil.secondary_base_row + 1;
    for (std::int32_t r = 0; r < m; ++r) {
        for (std::int32_t c = 0; c < n; ++c) {
            if (is_unknown(grid, r, c)) continue;
            if (r == 0 || r == m - 1 || c == n - 1) continue;
            const std::size_t p = to_size(static_cast<std::int64_t>(r) * n + c);
            if (c == coil.secondary_column && r >= coil.secondary_base_row && r <= coil.secondary_top_row) {
                held.winding_point.push_back(p);
            } else if (grid.voltage_rows[r][c] != 0.0f) {
                held.terminal_row.push_back(r);
                held.terminal_column.push_back(c);
            }
        }
    }
    return held;
}

// phi_k at winding row base + i of `span` steps: the hat of half-width one section around node k, as the
// grid holds it (a 32-bit float), so that the weights of C_kl are the potentials the fields were solved
// with and C comes out symmetric to the solves' accuracy.
double hat(std::int32_t k, std::int32_t i, std::int32_t span, std::int32_t sections) {
    const double position = static_cast<double>(i) * static_cast<double>(sections) / static_cast<double>(span);
    return static_cast<double>(static_cast<float>(std::max(0.0, 1.0 - std::fabs(position - static_cast<double>(k)))));
}

// A grid that shares the original's held-point marks and holds its own potentials (the only block the
// solve reads besides the marks).
struct HatGrid {
    base::Grid grid;
    std::unique_ptr<float[]> voltage;

    explicit HatGrid(const base::Grid& original) {
        const std::int32_t n = original.radial_points;
        const std::int32_t m = original.height_points;
        grid.room_radius = original.room_radius;
        grid.ceiling_height = original.ceiling_height;
        grid.radial_points = n;
        grid.height_points = m;
        grid.step = original.step;
        voltage = std::make_unique<float[]>(to_size(static_cast<std::int64_t>(n) * m));
        grid.voltage_rows = std::make_unique<float*[]>(to_size(m));
        grid.guard_rows = std::make_unique<std::int32_t*[]>(to_size(m));
        for (std::int32_t r = 0; r < m; ++r) {
            grid.voltage_rows[to_size(r)] = voltage.get() + to_size(static_cast<std::int64_t>(r) * n);
            grid.guard_rows[to_size(r)] = original.guard_rows[to_size(r)];
        }
    }

    // Node l at 1 V: the winding's rows at phi_l (exact in a 32-bit float at the nodes and at 0), the
    // terminal at 1 for the top node, every other point at 0 (as the copy was made: no other point is ever
    // written, so the points written here are all that a node changes).
    void hold_node(const HeldNodes& held, std::int32_t node, std::int32_t sections) {
        const std::int32_t span = held.rows - 1;
        for (std::int32_t i = 0; i < held.rows; ++i)
            voltage[held.winding_point[to_size(i)]] = static_cast<float>(hat(node, i, span, sections));
        const float terminal = node == sections ? 1.0f : 0.0f;
        for (std::size_t t = 0; t < held.terminal_row.size(); ++t)
            grid.voltage_rows[to_size(held.terminal_row[t])][held.terminal_column[t]] = terminal;
    }
};

// One node's field: the charge it puts on every winding row and on the terminal.
struct NodeCharges {
    std::vector<double> row_charge;
    double terminal_charge = 0.0;
};

// (K V)_p, in vacuum or with the dielectric's couplings
double point_flux(const base::Grid& grid, const FaceCouplings* faces, const std::vector<double>& field, std::int32_t r,
                  std::int32_t c) {
    return faces != nullptr ? dielectric_charge(*faces, field, r, c) : operator_charge(grid, field, r, c);
}

// The points of a node's field its charges read (point_flux at every winding row and terminal point: the point
// and its four neighbours), the only ones its solve needs to make (ExactSolver::solve_block's `wanted`).
std::vector<std::size_t> flux_points(const base::Grid& grid, const HeldNodes& held, const base::CoilGeometry& coil) {
    const std::int32_t n = grid.radial_points;
    const std::int32_t m = grid.height_points;
    std::vector<std::size_t> points;
    auto add = [&](std::int32_t r, std::int32_t c) {
        const std::int32_t around[5][2] = {{r, c}, {r, c - 1}, {r, c + 1}, {r - 1, c}, {r + 1, c}};
        for (const auto& at : around)
            if (at[0] >= 0 && at[0] < m && at[1] >= 0 && at[1] < n)
                points.push_back(to_size(static_cast<std::int64_t>(at[0]) * n + at[1]));
    };
    for (std::int32_t i = 0; i < held.rows; ++i) add(held.base_row + i, coil.secondary_column);
    for (std::size_t t = 0; t < held.terminal_row.size(); ++t) add(held.terminal_row[t], held.terminal_column[t]);
    return points;
}

// The fields of nodes first_node .. first_node + count - 1 (count at most the solver's lanes), each on a grid copy
// of the worker's own (the solver prepared once on the first), solved in one block into `exact` (the worker's,
// whose storage serves its next block), and the charges each puts on the winding's rows and the terminal.
int solve_nodes(ExactSolver& solver, std::vector<std::unique_ptr<HatGrid>>& hat_grids, const HeldNodes& held,
                const std::vector<std::size_t>& wanted, const base::CoilGeometry& coil, const FaceCouplings* faces,
                const SolveTarget& target, std::int32_t first_node, std::int32_t count, std::int32_t sections,
                ExactField* exact, NodeCharges* charges) {
    const base::Grid* grids[exact_solve_lanes] = {};
    for (std::int32_t j = 0; j < count; ++j) {
        hat_grids[to_size(j)]->hold_node(held, first_node + j, sections);
        grids[j] = &hat_grids[to_size(j)]->grid;
    }
    const int status = solver.solve_block(grids, exact, count, target, &wanted);
    if (status != base::status::ok) return status;
    // q_p = 2 pi eps0 s (K V)_p, as the energy balance forms it
    const base::Grid& grid = hat_grids[0]->grid;
    const double charge_scale = 2.0 * static_cast<double>(pi_epsilon0) * static_cast<double>(grid.step);
    for (std::int32_t j = 0; j < count; ++j) {
        const std::vector<double>& field = exact[j].field;
        NodeCharges& node = charges[j];
        node.row_charge.assign(to_size(held.rows), 0.0);
        for (std::int32_t i = 0; i < held.rows; ++i)
            node.row_charge[to_size(i)] =
                charge_scale * point_flux(grid, faces, field, held.base_row + i, coil.secondary_column);
        node.terminal_charge = 0.0;
        for (std::size_t t = 0; t < held.terminal_row.size(); ++t)
            node.terminal_charge +=
                charge_scale * point_flux(grid, faces, field, held.terminal_row[t], held.terminal_column[t]);
    }
    return base::status::ok;
}

// The winding fits the grid and carries `sections` sections: base::status::ok or base::status::bad_input.
int check_winding(const base::Grid& grid, const base::CoilGeometry& coil, std::int32_t sections) {
    if (sections < 1 || sections > largest_section_count(coil)) return base::status::bad_input;
    if (coil.secondary_base_row < 1 || coil.secondary_top_row > grid.height_points - 2 || coil.secondary_column < 0 ||
        coil.secondary_column > grid.radial_points - 2)
        return base::status::bad_input;
    return base::status::ok;
}

// C_kl = sum_i phi_k(i) q_l(i) + [k = n] T_l for every k: column l of C from node l's charges.
void put_column(const HeldNodes& held, std::int32_t sections, const NodeCharges& field, double* column) {
    const std::int32_t span = held.rows - 1;
    for (std::int32_t k = 1; k <= sections; ++k) {
        double sum = k == sections ? field.terminal_charge : 0.0;
        for (std::int32_t i = 0; i < held.rows; ++i) sum += hat(k, i, span, sections) * field.row_charge[to_size(i)];
        column[k - 1] = sum;
    }
}

// One grid's hierarchy (numerics::SolveHierarchy), shared by every solver on the grid's nodes: built by the
// thread that takes its build from the list, waited for by any that reach the grid's nodes before it is done.
struct SharedGrid {
    const base::Grid* grid = nullptr;
    std::mutex mutex;
    std::condition_variable built;
    bool done = false;  // built, or failed (`hierarchy` null)
    std::shared_ptr<const SolveHierarchy> hierarchy;
    std::size_t nodes_left = 0;  // once none, the list lets the hierarchy go (its solvers hold it till they move on)
    double seconds = 0.0;        // the build's, added up over the threads it ran on

    void build(std::int32_t threads) {
        const auto start = std::chrono::steady_clock::now();
        std::shared_ptr<const SolveHierarchy> made;
        build_solve_hierarchy(*grid, threads, made);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const std::lock_guard<std::mutex> lock(mutex);
        hierarchy = std::move(made);
        seconds = wall * static_cast<double>(std::max(threads, 1));
        done = true;
        built.notify_all();
    }
    // the hierarchy once built (null when its storage could not be had)
    std::shared_ptr<const SolveHierarchy> wait() {
        std::unique_lock<std::mutex> lock(mutex);
        built.wait(lock, [this] { return done; });
        return hierarchy;
    }
    void nodes_done(std::size_t count) {
        const std::lock_guard<std::mutex> lock(mutex);
        nodes_left -= count;
        if (nodes_left == 0) hierarchy.reset();
    }
};

}  // namespace

// One part's nodes: its winding's held points and, once solved, each node's column and the time its solves took.
struct NodeSolveList::State {
    struct Part {
        NodePart nodes;
        HeldNodes held;
        std::vector<std::size_t> wanted;  // the points of each node's field its charges read
        CapacitanceColumns columns;
        std::vector<double> seconds;  // each node's solve, and a grid's set-up where it came first
        std::size_t grid = 0;         // its grid's index in `grids`
        bool first_of_grid = false;   // the grid's hierarchy's build is counted in this part's seconds
    };
    // nodes node .. node + count - 1 of the part, solved in one block; node 0: the build of the part's grid's
    // hierarchy, on the taker's `threads` with `whole_team`, else on it alone
    struct Task {
        std::size_t part;
        std::int32_t node;
        std::int32_t count = 1;
        bool whole_team = false;
    };
    std::vector<Part> parts;
    std::vector<std::unique_ptr<SharedGrid>> grids;
    std::vector<Task> tasks;
    SolveTarget target;
    std::atomic<std::size_t> next{0};
    std::atomic<int> failure{base::status::ok};
    std::atomic<int> working{0};

    // One thread's share: solves taken from the list until it runs out or a solve fails. `threads`: the
    // threads of the caller's call of work, which build the first grid's hierarchy (every one of them would
    // wait for it otherwise).
    void take_solves(std::int32_t threads, const std::atomic<bool>* keep_taking) {
        try {
            // the grid (and dielectric) the thread's solver is set up for: parts of one grid share it
            const base::Grid* current = nullptr;
            const FaceCouplings* current_faces = nullptr;
            std::vector<std::unique_ptr<HatGrid>> hat_grids;  // one for each lane of the solver
            std::unique_ptr<ExactSolver> solver;
            ExactField exact[exact_solve_lanes];
            for (;;) {
                if (failure.load() != base::status::ok) return;
                if (keep_taking != nullptr && !keep_taking->load()) return;
                const std::size_t t = next.fetch_add(1);
                if (t >= tasks.size()) return;
                Part& part = parts[tasks[t].part];
                SharedGrid& shared = *grids[part.grid];
                if (tasks[t].node == 0) {
                    shared.build(tasks[t].whole_team ? threads : 1);
                    continue;  // a failure is had by the grid's first node
                }
                std::shared_ptr<const SolveHierarchy> hierarchy = shared.wait();
                if (hierarchy == nullptr) {
                    failure.store(base::status::no_storage);
                    return;
                }
                const auto start = std::chrono::steady_clock::now();
                if (part.nodes.grid != current || part.nodes.faces != current_faces) {
                    // the last grid's copy goes before the next grid's is obtained; the solver takes over its
                    // vectors for the next grid where they fit (the grids come largest first)
                    hat_grids.clear();
                    current = nullptr;
                    for (std::int32_t j = 0; j < node_solve_lanes; ++j)
                        hat_grids.push_back(std::make_unique<HatGrid>(*part.nodes.grid));
                    if (solver == nullptr) solver = std::make_unique<ExactSolver>(1, node_solve_lanes);
                    const int status = solver->prepare(hat_grids[0]->grid, std::move(hierarchy), part.nodes.faces);
                    if (status != base::status::ok) {
                        failure.store(status);
                        return;
                    }
                    current = part.nodes.grid;
                    current_faces = part.nodes.faces;
                }
                hierarchy.reset();
                const std::int32_t count = tasks[t].count;
                NodeCharges charges[exact_solve_lanes];
                const int status =
                    solve_nodes(*solver, hat_grids, part.held, part.wanted, *part.nodes.coil, part.nodes.faces, target,
                                tasks[t].node, count, part.nodes.sections, exact, charges);
                if (status != base::status::ok) {
                    failure.store(status);
                    return;
                }
                // the block's time shared evenly by its nodes
                const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                                       static_cast<double>(count);
                for (std::int32_t j = 0; j < count; ++j) {
                    const std::size_t column = to_size(tasks[t].node + j - part.nodes.first_node);
                    put_column(part.held, part.nodes.sections, charges[j],
                               part.columns.capacitance_F.data() + column * to_size(part.nodes.sections));
                    part.columns.terminal_charge_C[column] = charges[j].terminal_charge;
                    part.seconds[column] = seconds;
                }
                shared.nodes_done(to_size(count));
            }
        } catch (const std::exception&) {  // a grid copy or a charge table not obtained
            failure.store(base::status::no_storage);
        }
    }
};

std::size_t node_solver_bytes(std::int32_t radial_points, std::int32_t height_points) {
    const std::size_t points =
        to_size(static_cast<std::int64_t>(std::max(radial_points, 0)) * std::max(height_points, 0));
    const std::size_t solver = exact_solve_bytes(radial_points, height_points, node_solve_lanes) -
                               exact_solve_hierarchy_bytes(radial_points, height_points);
    // each grid copy's potentials (its tables of row pointers are within the solve's allowance)
    return solver + to_size(node_solve_lanes) * points * sizeof(float);
}

NodeSolveList::NodeSolveList() : state_(std::make_unique<State>()) {}
NodeSolveList::~NodeSolveList() = default;

int NodeSolveList::plan(const std::vector<NodePart>& parts, const SolveTarget& target) {
    state_ = std::make_unique<State>();
    state_->target = target;
    std::vector<State::Part>& planned = state_->parts;
    for (const NodePart& part : parts) {
        if (part.grid == nullptr || part.coil == nullptr) return base::status::bad_input;
        const int checked = check_winding(*part.grid, *part.coil, part.sections);
        if (checked != base::status::ok) return checked;
        const std::int32_t last = part.last_node == 0 ? part.sections : part.last_node;
        if (part.first_node < 1 || last < part.first_node || last > part.sections) return base::status::bad_input;
    }
    try {
        planned.resize(parts.size());
        for (std::size_t j = 0; j < parts.size(); ++j) {
            State::Part& part = planned[j];
            part.nodes = parts[j];
            if (part.nodes.last_node == 0) part.nodes.last_node = part.nodes.sections;
            part.held = find_held_nodes(*part.nodes.grid, *part.nodes.coil);
            part.wanted = flux_points(*part.nodes.grid, part.held, *part.nodes.coil);
            if (static_cast<std::int32_t>(part.held.winding_point.size()) != part.held.rows) {
                state_ = std::make_unique<State>();
                return base::status::bad_input;
            }
            const std::size_t nodes = to_size(part.nodes.last_node - part.nodes.first_node + 1);
            part.columns.sections = part.nodes.sections;
            part.columns.first_node = part.nodes.first_node;
            part.columns.last_node = part.nodes.last_node;
            part.columns.capacitance_F.assign(nodes * to_size(part.nodes.sections), 0.0);
            part.columns.terminal_charge_C.assign(nodes, 0.0);
            part.seconds.assign(nodes, 0.0);
        }
        // The largest grid's nodes first; a grid's parts (and their nodes) in the caller's order.
        std::vector<std::size_t> order(planned.size());
        for (std::size_t j = 0; j < order.size(); ++j) order[j] = j;
        auto points = [&planned](std::size_t j) {
            return static_cast<std::int64_t>(planned[j].nodes.grid->radial_points) *
                   planned[j].nodes.grid->height_points;
        };
        std::stable_sort(order.begin(), order.end(),
                         [&points](std::size_t a, std::size_t b) { return points(a) > points(b); });
        // One hierarchy per grid, however many parts it has. The first grid's is built before anything else on
        // the threads that would wait for it; the others on one thread each, taken from the list after the
        // first quarter of the first grid's nodes (a solve each for every thread, about), so that they are
        // built while the first grid's nodes are solved and ready before its last is taken.
        std::vector<State::Task> builds, nodes;
        std::size_t first_grid_blocks = 0;
        for (const std::size_t j : order) {
            State::Part& part = planned[j];
            std::size_t g = 0;
            while (g < state_->grids.size() && state_->grids[g]->grid != part.nodes.grid) ++g;
            if (g == state_->grids.size()) {
                state_->grids.push_back(std::make_unique<SharedGrid>());
                state_->grids.back()->grid = part.nodes.grid;
                part.first_of_grid = true;
                builds.push_back({j, 0, builds.empty()});
            }
            part.grid = g;
            // the part's nodes in blocks of the solvers' lanes (the last block of a part may be smaller)
            for (std::int32_t node = part.nodes.first_node; node <= part.nodes.last_node; node += node_solve_lanes) {
                const std::int32_t count = std::min(node_solve_lanes, part.nodes.last_node - node + 1);
                nodes.push_back({j, node, count});
                state_->grids[g]->nodes_left += to_size(count);
                if (g == 0) ++first_grid_blocks;
            }
        }
        if (builds.empty()) return base::status::ok;
        const std::size_t lead = std::max<std::size_t>(1, first_grid_blocks / 4);
        state_->tasks.push_back(builds.front());
        state_->tasks.insert(state_->tasks.end(), nodes.begin(), nodes.begin() + static_cast<std::ptrdiff_t>(lead));
        state_->tasks.insert(state_->tasks.end(), builds.begin() + 1, builds.end());
        state_->tasks.insert(state_->tasks.end(), nodes.begin() + static_cast<std::ptrdiff_t>(lead), nodes.end());
        return base::status::ok;
    } catch (const std::exception&) {
        state_ = std::make_unique<State>();
        return base::status::no_storage;
    }
}

int NodeSolveList::work(std::int32_t threads, const std::atomic<bool>* keep_taking) noexcept {
    State& state = *state_;
    state.working.fetch_add(1);
    const std::size_t left = state.tasks.size() - std::min(state.tasks.size(), state.next.load());
    const std::int32_t workers = static_cast<std::int32_t>(
        std::clamp<std::size_t>(static_cast<std::size_t>(std::max(threads, 1)), 1, std::max<std::size_t>(left, 1)));
    std::vector<std::thread> pool;
    try {
        pool.reserve(to_size(workers));
        for (std::int32_t t = 1; t < workers; ++t)
            pool.emplace_back([&state, workers, keep_taking] { state.take_solves(workers, keep_taking); });
    } catch (const std::exception&) {  // fewer threads than asked: the ones started and this one share the nodes
    }
    state.take_solves(workers, keep_taking);
    for (std::thread& thread : pool) thread.join();
    state.working.fetch_sub(1);
    return state.failure.load();
}

int NodeSolveList::columns(std::size_t part, CapacitanceColumns& out) const {
    const State& state = *state_;
    if (part >= state.parts.size() || state.failure.load() != base::status::ok || state.working.load() != 0 ||
        state.next.load() < state.tasks.size())
        return base::status::bad_input;
    try {
        out = state.parts[part].columns;
    } catch (const std::exception&) {
        out = CapacitanceColumns{};
        return base::status::no_storage;
    }
    out.seconds = state.parts[part].first_of_grid ? state.grids[state.parts[part].grid]->seconds : 0.0;
    for (const double seconds : state.parts[part].seconds) out.seconds += seconds;
    return base::status::ok;
}

namespace {

// C and the terminal's charges from columns that hold every node once, symmetrised.
int assemble_capacitance(const std::vector<CapacitanceColumns>& parts, SectionModel& model) {
    model = SectionModel{};
    if (parts.empty()) return base::status::bad_input;
    const std::int32_t sections = parts.front().sections;
    if (sections < 1) return base::status::bad_input;
    const std::size_t count = to_size(sections);
    std::vector<bool> seen(count, false);
    for (const CapacitanceColumns& part : parts) {
        if (part.sections != sections || part.first_node < 1 || part.last_node < part.first_node ||
            part.last_node > sections)
            return base::status::bad_input;
        const std::size_t nodes = to_size(part.last_node - part.first_node + 1);
        if (part.capacitance_F.size() != nodes * count || part.terminal_charge_C.size() != nodes)
            return base::status::bad_input;
        for (std::int32_t l = part.first_node; l <= part.last_node; ++l) {
            if (seen[to_size(l - 1)]) return base::status::bad_input;
            seen[to_size(l - 1)] = true;
        }
    }
    if (std::find(seen.begin(), seen.end(), false) != seen.end()) return base::status::bad_input;
    model.sections = sections;
    model.capacitance_F.assign(count * count, 0.0);
    model.terminal_charge_C.assign(count, 0.0);
    for (const CapacitanceColumns& part : parts) {
        for (std::int32_t l = part.first_node; l <= part.last_node; ++l) {
            const std::size_t column = to_size(l - part.first_node);
            model.terminal_charge_C[to_size(l - 1)] = part.terminal_charge_C[column];
            for (std::size_t k = 0; k < count; ++k)
                model.capacitance_F[k * count + to_size(l - 1)] = part.capacitance_F[column * count + k];
        }
    }
    double largest_diagonal = 0.0, largest_asymmetry = 0.0;
    for (std::size_t k = 0; k < count; ++k)
        largest_diagonal = std::max(largest_diagonal, std::fabs(model.capacitance_F[k * count + k]));
    for (std::size_t k = 0; k < count; ++k) {
        for (std::size_t l = k + 1; l < count; ++l) {
            double& upper = model.capacitance_F[k * count + l];
            double& lower = model.capacitance_F[l * count + k];
            largest_asymmetry = std::max(largest_asymmetry, std::fabs(upper - lower));
            upper = lower = 0.5 * (upper + lower);
        }
    }
    model.capacitance_asymmetry = largest_diagonal > 0.0 ? largest_asymmetry / largest_diagonal : 0.0;
    return base::status::ok;
}

using Matrix = Eigen::MatrixXd;

Matrix to_matrix(const std::vector<double>& values, std::int32_t size, double scale) {
    Matrix matrix(size, size);
    for (std::int32_t k = 0; k < size; ++k)
        for (std::int32_t l = 0; l < size; ++l) matrix(k, l) = values[to_size(k) * to_size(size) + to_size(l)] * scale;
    return matrix;
}

double largest_magnitude(const std::vector<double>& values) {
    double largest = 0.0;
    for (const double value : values) largest = std::max(largest, std::fabs(value));
    return largest;
}

// The model's matrices scaled to order one (C by c, M by l), with P = U C: P_sl = sum over k >= s of C_kl,
// the current in section s over omega when node l is at 1 V.
struct ScaledModel {
    Matrix capacitance, inductance, currents;
    double capacitance_scale = 0.0, inductance_scale = 0.0;

    bool make(const SectionModel& model) {
        const std::int32_t n = model.sections;
        const std::size_t count = to_size(n);
        if (n < 1 || model.capacitance_F.size() != count * count || model.inductance_H.size() != count * count)
            return false;
        capacitance_scale = largest_magnitude(model.capacitance_F);
        inductance_scale = largest_magnitude(model.inductance_H);
        if (!(capacitance_scale > 0.0) || !(inductance_scale > 0.0) || !std::isfinite(capacitance_scale) ||
            !std::isfinite(inductance_scale))
            return false;
        capacitance = to_matrix(model.capacitance_F, n, 1.0 / capacitance_scale);
        inductance = to_matrix(model.inductance_H, n, 1.0 / inductance_scale);
        currents = capacitance;
        for (std::int32_t s = n - 2; s >= 0; --s) currents.row(s) += currents.row(s + 1);
        return true;
    }
    // omega^2 from the scaled eigenvalue lambda of (P^T M P) V = lambda C V
    double frequency_Hz(double lambda) const {
        const double inverse_omega_square = lambda * capacitance_scale * inductance_scale;
        if (!(inverse_omega_square > 0.0) || !std::isfinite(inverse_omega_square)) return 0.0;
        return 1.0 / (2.0 * pi * std::sqrt(inverse_omega_square));
    }
};

int solve_modes_of(const SectionModel& model, std::int32_t count, ModeSet& modes) {
    modes = ModeSet{};
    ScaledModel scaled;
    if (count < 1 || !scaled.make(model)) return base::status::bad_input;
    const std::int32_t n = model.sections;
    const Matrix stiffness = scaled.currents.transpose() * scaled.inductance * scaled.currents;
    Eigen::GeneralizedSelfAdjointEigenSolver<Matrix> solver(stiffness, scaled.capacitance,
                                                            Eigen::ComputeEigenvectors | Eigen::Ax_lBx);
    if (solver.info() != Eigen::Success) return base::status::bad_input;
    // lambda = omega^-2 ascending: the fundamental is the last
    const Eigen::VectorXd& lambda = solver.eigenvalues();
    const std::int32_t found = std::min(count, n);
    for (std::int32_t k = 0; k < found; ++k) {
        const double frequency = scaled.frequency_Hz(lambda(n - 1 - k));
        if (!(frequency > 0.0)) return base::status::bad_input;
        modes.frequencies_Hz.push_back(frequency);
    }
    Eigen::VectorXd voltage = solver.eigenvectors().col(n - 1);
    const double top = voltage(n - 1);
    if (top == 0.0) return base::status::bad_input;
    voltage /= top;
    const Eigen::VectorXd current = scaled.currents * voltage;
    modes.voltage.assign(1, 0.0);
    for (std::int32_t k = 0; k < n; ++k) modes.voltage.push_back(voltage(k));
    const double base_current = current(0);
    if (base_current == 0.0) return base::status::bad_input;
    for (std::int32_t s = 0; s < n; ++s) modes.current.push_back(current(s) / base_current);
    double terminal = 0.0;
    for (std::int32_t l = 0; l < n; ++l) terminal += model.terminal_charge_C[to_size(l)] * voltage(l);
    modes.terminal_charge_share = terminal / (base_current * scaled.capacitance_scale);
    return base::status::ok;
}

}  // namespace

std::int32_t largest_section_count(const base::CoilGeometry& coil) {
    return std::max(0, coil.secondary_top_row - coil.secondary_base_row);
}

int capacitance_columns(const base::Grid& grid, const base::CoilGeometry& coil, std::int32_t sections,
                        std::int32_t first_node, std::int32_t last_node, std::int32_t threads,
                        CapacitanceColumns& columns, const FaceCouplings* faces, const SolveTarget& target) {
    columns = CapacitanceColumns{};
    if (last_node < 1) return base::status::bad_input;  // 0 would name the top node in a NodePart
    NodeSolveList list;
    const int planned = list.plan({{&grid, &coil, sections, first_node, last_node, faces}}, target);
    if (planned != base::status::ok) return planned;
    const int solved = list.work(threads);
    if (solved != base::status::ok) return solved;
    return list.columns(0, columns);
}

int join_capacitance_columns(const std::vector<CapacitanceColumns>& parts, SectionModel& model) {
    try {
        const int status = assemble_capacitance(parts, model);
        if (status != base::status::ok) model = SectionModel{};
        return status;
    } catch (const std::exception&) {
        model = SectionModel{};
        return base::status::no_storage;
    }
}

int section_capacitance(const base::Grid& grid, const base::CoilGeometry& coil, std::int32_t sections,
                        std::int32_t threads, SectionModel& model, const FaceCouplings* faces,
                        const SolveTarget& target) {
    model = SectionModel{};
    try {
        std::vector<CapacitanceColumns> parts(1);
        const int solved =
            capacitance_columns(grid, coil, sections, 1, std::max(sections, 1), threads, parts[0], faces, target);
        if (solved != base::status::ok) return solved;
        return join_capacitance_columns(parts, model);
    } catch (const std::exception&) {
        model = SectionModel{};
        return base::status::no_storage;
    }
}

std::vector<double> section_inductances(double radius_m, double length_m, std::int32_t sections, double inductance_H) {
    if (!(radius_m > 0.0) || !(length_m > 0.0) || sections < 1) return {};
    // The kernel's table runs in steps of at most a quarter of the radius (each step is one Gauss rule), a
    // whole number of them per section.
    const double width = length_m / static_cast<double>(sections);
    const std::int64_t per_section =
        std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(4.0 * width / radius_m)));
    const std::vector<double> table =
        sheet_kernel(radius_m, width / static_cast<double>(per_section), per_section * sections);
    auto g = [&table, per_section](std::int64_t distance) {
        return table[to_size((distance < 0 ? -distance : distance) * per_section)];
    };
    // M_st = 1/2 [G(hi_s - lo_t) - G(lo_s - lo_t) - G(hi_s - hi_t) + G(lo_s - hi_t)], in sections d = s - t:
    // 1/2 [G(d + 1) - 2 G(d) + G(d - 1)]
    const std::size_t count = to_size(sections);
    std::vector<double> mutual(count * count, 0.0);
    double total = 0.0;
    for (std::int64_t s = 0; s < sections; ++s) {
        for (std::int64_t t = 0; t < sections; ++t) {
            const std::int64_t d = s - t;
            const double value = 0.5 * (g(d + 1) - 2.0 * g(d) + g(d - 1));
            mutual[to_size(s) * count + to_size(t)] = value;
            total += value;
        }
    }
    if (!(total > 0.0)) return {};
    for (double& value : mutual) value *= inductance_H / total;
    return mutual;
}

int solve_modes(const SectionModel& model, std::int32_t count, ModeSet& modes) {
    try {
        return solve_modes_of(model, count, modes);
    } catch (const std::exception&) {  // Eigen's storage not obtained
        modes = ModeSet{};
        return base::status::no_storage;
    }
}

double trial_frequency_Hz(const SectionModel& model, const std::vector<double>& node_potentials) {
    ScaledModel scaled;
    if (!scaled.make(model) || node_potentials.size() != to_size(model.sections)) return 0.0;
    const Eigen::Map<const Eigen::VectorXd> voltage(node_potentials.data(), model.sections);
    const Eigen::VectorXd current = scaled.currents * voltage;
    const double magnetic = current.dot(scaled.inductance * current);
    const double electric = voltage.dot(scaled.capacitance * voltage);
    if (!(electric > 0.0)) return 0.0;
    return scaled.frequency_Hz(magnetic / electric);
}

int modes_of_section_model(const base::Grid& grid, const base::CoilGeometry& coil, std::int32_t count,
                           SectionModel& model, ModeSet& modes) {
    modes = ModeSet{};
    const std::int32_t sections = model.sections;
    const double step = static_cast<double>(grid.step);
    const double radius = static_cast<double>(coil.secondary_column) * step;
    const double length = static_cast<double>(coil.secondary_top_row - coil.secondary_base_row) * step;
    try {
        model.inductance_H =
            section_inductances(radius, length, sections, static_cast<double>(coil.secondary_inductance));
    } catch (const std::exception&) {
        return base::status::no_storage;
    }
    const int solved = solve_modes(model, count, modes);
    if (solved == base::status::ok && sections % 2 == 0 && sections >= 4) {
        ModeSet coarse;
        try {
            const SectionModel halved =
                halved_model(model, radius, length, static_cast<double>(coil.secondary_inductance));
            if (solve_modes(halved, count, coarse) != base::status::ok) return base::status::bad_input;
        } catch (const std::exception&) {
            modes = ModeSet{};
            return base::status::no_storage;
        }
        // the coarse model has half the modes: those it has are carried, the others stay the n model's
        const std::size_t carried = std::min(modes.frequencies_Hz.size(), coarse.frequencies_Hz.size());
        for (std::size_t k = 0; k < carried; ++k) {
            const double correction = (modes.frequencies_Hz[k] - coarse.frequencies_Hz[k]) / 3.0;
            modes.frequencies_Hz[k] += correction;
            modes.section_correction_Hz.push_back(correction);
        }
    }
    return solved;
}

int winding_modes(const base::Grid& grid, const base::CoilGeometry& coil, std::int32_t sections, std::int32_t count,
                  std::int32_t threads, ModeSet& modes, SectionModel* model_out, const FaceCouplings* faces) {
    modes = ModeSet{};
    SectionModel model;
    const int status = section_capacitance(grid, coil, sections, threads, model, faces);
    if (status != base::status::ok) return status;
    const int solved = modes_of_section_model(grid, coil, count, model, modes);
    if (model_out != nullptr) *model_out = std::move(model);
    return solved;
}

int winding_modes_of_grids(const std::vector<ModesJob>& jobs, std::int32_t threads, std::vector<ModeSet>& modes) {
    modes.clear();
    std::vector<NodePart> parts;
    for (const ModesJob& job : jobs) {
        if (job.grid == nullptr || job.coil == nullptr || job.count < 1) return base::status::bad_input;
        parts.push_back({job.grid, job.coil, job.sections, 1, 0, job.faces});
    }
    try {
        NodeSolveList list;
        const int planned = list.plan(parts);
        if (planned != base::status::ok) return planned;
        const int solved = list.work(threads);
        if (solved != base::status::ok) return solved;
        modes.resize(jobs.size());
        for (std::size_t j = 0; j < jobs.size(); ++j) {
            std::vector<CapacitanceColumns> columns(1);
            SectionModel model;
            int status = list.columns(j, columns[0]);
            if (status == base::status::ok) status = join_capacitance_columns(columns, model);
            if (status == base::status::ok)
                status = modes_of_section_model(*jobs[j].grid, *jobs[j].coil, jobs[j].count, model, modes[j]);
            if (status != base::status::ok) {
                modes.clear();
                return status;
            }
        }
        return base::status::ok;
    } catch (const std::exception&) {
        modes.clear();
        return base::status::no_storage;
    }
}

SectionModel halved_model(const SectionModel& model, double radius_m, double length_m, double inductance_H) {
    SectionModel halved;
    const std::int32_t n = model.sections;
    const std::size_t count = to_size(n);
    if (n < 2 || n % 2 != 0 || model.capacitance_F.size() != count * count || model.terminal_charge_C.size() != count)
        return halved;
    const std::int32_t half = n / 2;
    // R(k, K): fine node k (1 .. n) in coarse hat K (1 .. n/2)
    Matrix restriction = Matrix::Zero(n, half);
    for (std::int32_t coarse = 1; coarse <= half; ++coarse) {
        restriction(2 * coarse - 1, coarse - 1) = 1.0;
        restriction(2 * coarse - 2, coarse - 1) = 0.5;
        if (2 * coarse < n) restriction(2 * coarse, coarse - 1) = 0.5;
    }
    const Matrix fine = to_matrix(model.capacitance_F, n, 1.0);
    const Matrix coarse = restriction.transpose() * fine * restriction;
    const Eigen::Map<const Eigen::VectorXd> terminal(model.terminal_charge_C.data(), n);
    const Eigen::VectorXd coarse_terminal = restriction.transpose() * terminal;
    halved.sections = half;
    halved.capacitance_F.resize(to_size(half) * to_size(half));
    for (std::int32_t k = 0; k < half; ++k)
        for (std::int32_t l = 0; l < half; ++l)
            halved.capacitance_F[to_size(k) * to_size(half) + to_size(l)] = coarse(k, l);
    halved.terminal_charge_C.assign(coarse_terminal.data(), coarse_terminal.data() + half);
    halved.inductance_H = section_inductances(radius_m, length_m, half, inductance_H);
    halved.capacitance_asymmetry = model.capacitance_asymmetry;
    return halved;
}

}  // namespace numerics
