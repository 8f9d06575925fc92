// The winding's modes (see the header): one exact solve per section node on a copy of the grid's potentials,
// the Galerkin capacitance matrix from the charges on the held points, the current-sheet inductances, and
// Eigen's generalised symmetric eigensolver.
#include "numerics/modes.h"

#include <Eigen/Dense>
#include <algorithm>
#include <atomic>
#include <cmath>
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
    // terminal at 1 for the top node, every other point at 0.
    void hold_node(const HeldNodes& held, std::int32_t node, std::int32_t sections) {
        const std::int32_t n = grid.radial_points;
        std::fill(voltage.get(), voltage.get() + to_size(static_cast<std::int64_t>(n) * grid.height_points), 0.0f);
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

// Node `node`'s field on the worker's own grid copy (prepared once in its solver) and the charges it puts on
// the winding's rows and the terminal.
int solve_node(ExactSolver& solver, HatGrid& hat_grid, const HeldNodes& held, const base::CoilGeometry& coil,
               const FaceCouplings* faces, const SolveTarget& target, std::int32_t node, std::int32_t sections,
               NodeCharges& charges) {
    hat_grid.hold_node(held, node, sections);
    ExactField exact;
    const int status = solver.solve(hat_grid.grid, exact, target);
    if (status != base::status::ok) return status;
    // q_p = 2 pi eps0 s (K V)_p, as the energy balance forms it
    const double charge_scale = 2.0 * static_cast<double>(pi_epsilon0) * static_cast<double>(hat_grid.grid.step);
    charges.row_charge.assign(to_size(held.rows), 0.0);
    for (std::int32_t i = 0; i < held.rows; ++i)
        charges.row_charge[to_size(i)] =
            charge_scale * point_flux(hat_grid.grid, faces, exact.field, held.base_row + i, coil.secondary_column);
    charges.terminal_charge = 0.0;
    for (std::size_t t = 0; t < held.terminal_row.size(); ++t)
        charges.terminal_charge +=
            charge_scale * point_flux(hat_grid.grid, faces, exact.field, held.terminal_row[t], held.terminal_column[t]);
    return base::status::ok;
}

// One grid's node solves: its winding's held points and, once solved, each node's charges.
struct NodeJob {
    const base::Grid* grid = nullptr;
    const base::CoilGeometry* coil = nullptr;
    std::int32_t sections = 0;
    const FaceCouplings* faces = nullptr;
    HeldNodes held;
    std::vector<NodeCharges> charges;
};

// The winding fits the grid and carries `sections` sections: base::status::ok or base::status::bad_input.
int check_winding(const base::Grid& grid, const base::CoilGeometry& coil, std::int32_t sections) {
    if (sections < 1 || sections > largest_section_count(coil)) return base::status::bad_input;
    if (coil.secondary_base_row < 1 || coil.secondary_top_row > grid.height_points - 2 || coil.secondary_column < 0 ||
        coil.secondary_column > grid.radial_points - 2)
        return base::status::bad_input;
    return base::status::ok;
}

int make_node_job(const base::Grid& grid, const base::CoilGeometry& coil, std::int32_t sections,
                  const FaceCouplings* faces, NodeJob& job) {
    job.grid = &grid;
    job.coil = &coil;
    job.sections = sections;
    job.faces = faces;
    job.held = find_held_nodes(grid, coil);
    if (static_cast<std::int32_t>(job.held.winding_point.size()) != job.held.rows) return base::status::bad_input;
    job.charges.assign(to_size(sections), NodeCharges{});
    return base::status::ok;
}

// Every node of every job, shared out to `threads` threads from one list: the largest grid's nodes first, so
// that the solves left when the list runs out are the shortest and no thread waits long for the others. A
// thread sets up one solver on its own copy of a grid (the set-up depends only on the held marks) and keeps
// it for that grid's nodes; it sets up another when its next node is another grid's. Each node's solve is
// the same on any thread, so the charges are the same bit for bit however the nodes fall to the threads.
int solve_nodes(std::vector<NodeJob>& jobs, std::int32_t threads, const SolveTarget& target) {
    std::vector<std::size_t> order(jobs.size());
    for (std::size_t j = 0; j < jobs.size(); ++j) order[j] = j;
    auto points = [&jobs](std::size_t j) {
        return static_cast<std::int64_t>(jobs[j].grid->radial_points) * jobs[j].grid->height_points;
    };
    std::stable_sort(order.begin(), order.end(),
                     [&points](std::size_t a, std::size_t b) { return points(a) > points(b); });
    struct Task {
        std::size_t job;
        std::int32_t node;
    };
    std::vector<Task> tasks;
    for (const std::size_t j : order)
        for (std::int32_t node = 1; node <= jobs[j].sections; ++node) tasks.push_back({j, node});
    std::atomic<std::size_t> next{0};
    std::atomic<int> failure{base::status::ok};
    auto work = [&]() {
        try {
            std::size_t current = jobs.size();
            std::unique_ptr<HatGrid> hat_grid;
            std::unique_ptr<ExactSolver> solver;
            for (;;) {
                if (failure.load() != base::status::ok) return;
                const std::size_t t = next.fetch_add(1);
                if (t >= tasks.size()) return;
                NodeJob& job = jobs[tasks[t].job];
                if (tasks[t].job != current) {
                    // the last grid's storage goes before the next grid's is obtained
                    solver.reset();
                    hat_grid.reset();
                    current = jobs.size();
                    hat_grid = std::make_unique<HatGrid>(*job.grid);
                    solver = std::make_unique<ExactSolver>(1);
                    const int status = solver->prepare(hat_grid->grid, job.faces);
                    if (status != base::status::ok) {
                        failure.store(status);
                        return;
                    }
                    current = tasks[t].job;
                }
                const int status = solve_node(*solver, *hat_grid, job.held, *job.coil, job.faces, target, tasks[t].node,
                                              job.sections, job.charges[to_size(tasks[t].node - 1)]);
                if (status != base::status::ok) failure.store(status);
            }
        } catch (const std::exception&) {  // a grid copy or a charge table not obtained
            failure.store(base::status::no_storage);
        }
    };
    const std::int32_t workers = static_cast<std::int32_t>(std::clamp<std::size_t>(
        static_cast<std::size_t>(std::max(threads, 1)), 1, std::max<std::size_t>(tasks.size(), 1)));
    std::vector<std::thread> pool;
    try {
        for (std::int32_t t = 1; t < workers; ++t) pool.emplace_back(work);
    } catch (const std::exception&) {  // fewer threads than asked: the ones started and this one share the nodes
    }
    work();
    for (std::thread& thread : pool) thread.join();
    return failure.load();
}

// C_kl = sum_i phi_k(i) q_l(i) + [k = n] T_l, symmetrised, from a job's solved nodes.
void assemble_capacitance(const NodeJob& job, SectionModel& model) {
    const std::int32_t sections = job.sections;
    const HeldNodes& held = job.held;
    const std::size_t count = to_size(sections);
    model.sections = sections;
    model.capacitance_F.assign(count * count, 0.0);
    model.terminal_charge_C.assign(count, 0.0);
    const std::int32_t span = held.rows - 1;
    for (std::int32_t l = 1; l <= sections; ++l) {
        const NodeCharges& field = job.charges[to_size(l - 1)];
        model.terminal_charge_C[to_size(l - 1)] = field.terminal_charge;
        for (std::int32_t k = 1; k <= sections; ++k) {
            double sum = k == sections ? field.terminal_charge : 0.0;
            for (std::int32_t i = 0; i < held.rows; ++i)
                sum += hat(k, i, span, sections) * field.row_charge[to_size(i)];
            model.capacitance_F[to_size(k - 1) * count + to_size(l - 1)] = sum;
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

int section_capacitance(const base::Grid& grid, const base::CoilGeometry& coil, std::int32_t sections,
                        std::int32_t threads, SectionModel& model, const FaceCouplings* faces,
                        const SolveTarget& target) {
    model = SectionModel{};
    const int checked = check_winding(grid, coil, sections);
    if (checked != base::status::ok) return checked;
    try {
        std::vector<NodeJob> jobs(1);
        const int made = make_node_job(grid, coil, sections, faces, jobs[0]);
        if (made != base::status::ok) return made;
        const int solved = solve_nodes(jobs, threads, target);
        if (solved != base::status::ok) return solved;
        assemble_capacitance(jobs[0], model);
        return base::status::ok;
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

namespace {

// The rest of winding_modes once C is had: the sheet's inductances of the winding as the grid holds it, the
// modes, and with an even count their carry to infinitely many sections.
int modes_of_model(const base::Grid& grid, const base::CoilGeometry& coil, std::int32_t count, SectionModel& model,
                   ModeSet& modes) {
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

}  // namespace

int winding_modes(const base::Grid& grid, const base::CoilGeometry& coil, std::int32_t sections, std::int32_t count,
                  std::int32_t threads, ModeSet& modes, SectionModel* model_out, const FaceCouplings* faces) {
    modes = ModeSet{};
    SectionModel model;
    const int status = section_capacitance(grid, coil, sections, threads, model, faces);
    if (status != base::status::ok) return status;
    const int solved = modes_of_model(grid, coil, count, model, modes);
    if (model_out != nullptr) *model_out = std::move(model);
    return solved;
}

int winding_modes_of_grids(const std::vector<ModesJob>& jobs, std::int32_t threads, std::vector<ModeSet>& modes) {
    modes.clear();
    for (const ModesJob& job : jobs) {
        if (job.grid == nullptr || job.coil == nullptr || job.count < 1) return base::status::bad_input;
        const int checked = check_winding(*job.grid, *job.coil, job.sections);
        if (checked != base::status::ok) return checked;
    }
    try {
        std::vector<NodeJob> node_jobs(jobs.size());
        for (std::size_t j = 0; j < jobs.size(); ++j) {
            const int made = make_node_job(*jobs[j].grid, *jobs[j].coil, jobs[j].sections, jobs[j].faces, node_jobs[j]);
            if (made != base::status::ok) return made;
        }
        const int solved = solve_nodes(node_jobs, threads, modes_target);
        if (solved != base::status::ok) return solved;
        modes.resize(jobs.size());
        for (std::size_t j = 0; j < jobs.size(); ++j) {
            SectionModel model;
            assemble_capacitance(node_jobs[j], model);
            const int status = modes_of_model(*jobs[j].grid, *jobs[j].coil, jobs[j].count, model, modes[j]);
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
