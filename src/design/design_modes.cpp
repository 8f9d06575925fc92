// The winding's resonances in a design's answer (see the header).
#include "design/design_modes.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <new>

#include "base/status.h"
#include "numerics/exact_solve.h"
#include "numerics/modes.h"

namespace design {

// Coarsest first is kept because fit_modes takes the last size as the finest. A plan of eight
// sizes gives its first three; a plan shorter than mode_grid_count gives all it has, since the min
// keeps the end iterator inside the list.
std::vector<GridLayout> mode_layouts(const std::vector<GridLayout>& plan_sizes) {
    const std::size_t count = std::min(mode_grid_count, plan_sizes.size());
    return {plan_sizes.begin(), plan_sizes.begin() + static_cast<std::ptrdiff_t>(count)};
}

std::size_t mode_bytes(const GridLayout& layout, std::int32_t threads, bool with_former) {
    // every thread holds its solver's vectors and copies of the potentials (numerics::node_solver_bytes); the
    // grid itself and the solves' hierarchy once
    const std::size_t shared = numerics::exact_solve_hierarchy_bytes(layout.columns, layout.rows);
    const std::size_t per_thread = numerics::node_solver_bytes(layout.columns, layout.rows);
    // A thread count below 1 is raised to one before the cast; a negative number cast to size_t
    // would become enormous.
    return grid_bytes(layout, with_former) + shared + static_cast<std::size_t>(std::max(1, threads)) * per_thread;
}

int make_mode_grid(const Description& description, const GridLayout& layout, std::int32_t count, bool with_faces,
                   ModeGrid& grid) {
    // Checked before anything is built; it also bounds the product with sections_per_mode below to
    // 160.
    if (count < 1 || count > most_modes) return base::status::bad_input;
    grid.layout = layout;
    const int built_status = build_grid(description, layout, true, grid.built);
    if (built_status != base::status::ok) return built_status;
    // Five modes ask for 40 sections. If the winding carries only 33, 33 is taken and then lowered
    // to 32; a single section stays 1, since the evening starts above 2, and none at all is
    // bad_input.
    std::int32_t sections = std::min(sections_per_mode * count, numerics::largest_section_count(grid.built.coil));
    // an even count, so that the modes are carried to infinitely many sections (a coarse grid's winding may
    // have fewer rows than the sections asked for)
    if (sections > 2 && sections % 2 != 0) --sections;
    if (sections < 1) return base::status::bad_input;
    grid.sections = sections;
    // The modes are worked out for 1 H and scaled to L: the grid's record holds L as a 32-bit float, and every
    // frequency of the model goes as 1 / sqrt(L) (the section inductances are scaled to sum to it).
    grid.built.coil.secondary_inductance = 1.0f;
    // Without faces the couplings are left as they came in, so a fresh ModeGrid keeps them empty
    // and faces() gives a null pointer.
    if (!with_faces) return base::status::ok;
    try {
        // Running out of memory here comes out as a status, the same way build_grid reports it, so
        // callers have one failure path.
        grid.couplings = former_couplings(description, grid.built);
    } catch (const std::bad_alloc&) {
        return base::status::no_storage;
    }
    return base::status::ok;
}

int mode_size_of_model(const ModeGrid& grid, std::int32_t count, double inductance_H, numerics::SectionModel& model,
                       double seconds, ModeSize& answer) {
    answer = ModeSize{};
    // Written as a negated comparison so that NaN is refused along with zero and negative values.
    if (!(inductance_H > 0.0)) return base::status::bad_input;
    numerics::ModeSet modes;
    const int status = numerics::modes_of_section_model(grid.built.grid, grid.built.coil, count, model, modes);
    if (status != base::status::ok) return status;
    // Frequencies go as 1 / sqrt(L) and the model was solved at 1 H. For 0.04 H the factor is 1 /
    // 0.2 = 5, so 40 kHz at 1 H becomes 200 kHz.
    const double scale = 1.0 / std::sqrt(inductance_H);
    answer.columns = grid.layout.columns;
    answer.rows = grid.layout.rows;
    answer.step_m = static_cast<double>(grid.layout.step);
    answer.sections = grid.sections;
    for (const double frequency : modes.frequencies_Hz) answer.frequencies_Hz.push_back(frequency * scale);
    // Starts with one zero per frequency, because the modes may bring fewer corrections than
    // frequencies. fit_modes indexes both lists with the same mode number, so they must stay
    // equally long.
    answer.section_correction_Hz.assign(answer.frequencies_Hz.size(), 0.0);
    for (std::size_t k = 0; k < modes.section_correction_Hz.size() && k < answer.frequencies_Hz.size(); ++k)
        answer.section_correction_Hz[k] = modes.section_correction_Hz[k] * scale;
    // The fundamental's shape is relative (top 1, base section 1), so it is taken over without the
    // scale for L.
    answer.voltage = std::move(modes.voltage);
    answer.current = std::move(modes.current);
    answer.terminal_charge_share = modes.terminal_charge_share;
    answer.seconds = seconds;
    return base::status::ok;
}

int solve_mode_size(const Description& description, const GridLayout& layout, std::int32_t count, double inductance_H,
                    std::int32_t threads, ModeSize& answer) {
    const auto start = std::chrono::steady_clock::now();
    answer = ModeSize{};
    // Tested again here, ahead of mode_size_of_model, so that a bad inductance is refused before
    // the costly node solves.
    if (!(inductance_H > 0.0)) return base::status::bad_input;
    ModeGrid grid;
    const int made = make_mode_grid(description, layout, count, true, grid);
    if (made != base::status::ok) return made;
    numerics::SectionModel model;
    const int status =
        numerics::section_capacitance(grid.built.grid, grid.built.coil, grid.sections, threads, model, grid.faces());
    if (status != base::status::ok) return status;
    // The time is read as an argument, before the call runs: it covers the grid and the node
    // solves but not the eigenproblem.
    return mode_size_of_model(grid, count, inductance_H, model,
                              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), answer);
}

namespace {

// The nodes of part `part` of `parts` of n sections: first .. last, last < first for none.
void part_nodes(std::int32_t sections, std::int32_t part, std::int32_t parts, std::int32_t& first, std::int32_t& last) {
    // The products are formed in 64 bits so they cannot overflow. Each part starts one past the
    // node where the previous one ends, so the parts cover 1 .. n without gap or overlap: 40
    // sections in 3 parts give 1..13, 14..26 and 27..40. With 2 sections in 3 parts, part 0 gets
    // 1..0, which is none.
    const std::int64_t n = sections;
    first = static_cast<std::int32_t>(n * part / parts) + 1;
    last = static_cast<std::int32_t>(n * (part + 1) / parts);
}

}  // namespace

int solve_mode_part(const Description& description, const GridLayout& layout, std::int32_t count, std::int32_t part,
                    std::int32_t parts, ModePart& answer) {
    const auto start = std::chrono::steady_clock::now();
    answer = ModePart{};
    // Parts of at least 1 also keeps part_nodes from dividing by zero.
    if (parts < 1 || part < 0 || part >= parts) return base::status::bad_input;
    ModeGrid grid;
    const int made = make_mode_grid(description, layout, count, true, grid);
    if (made != base::status::ok) return made;
    // The shape and part numbers travel with the result, since join_mode_parts has only these to
    // tell whether a part belongs to its grid.
    answer.columns = layout.columns;
    answer.rows = layout.rows;
    answer.part = part;
    answer.parts = parts;
    std::int32_t first = 0, last = 0;
    part_nodes(grid.sections, part, parts, first, last);
    // A part without nodes is a success: its nodes stay as constructed, which join_mode_parts
    // expects of it.
    if (first <= last) {
        const int status = numerics::capacitance_columns(grid.built.grid, grid.built.coil, grid.sections, first, last,
                                                         1, answer.nodes, grid.faces());
        if (status != base::status::ok) return status;
    }
    answer.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return base::status::ok;
}

int join_mode_parts(const Description& description, const GridLayout& layout, std::int32_t count, double inductance_H,
                    const std::vector<ModePart>& parts, ModeSize& answer) {
    answer = ModeSize{};
    if (parts.empty()) return base::status::bad_input;
    // the grid itself only for the winding's shape (the inductances) and its section count: no couplings
    ModeGrid grid;
    const int made = make_mode_grid(description, layout, count, false, grid);
    if (made != base::status::ok) return made;
    const std::int32_t count_of_parts = parts.front().parts;
    // A negative count in the first part must not become a vector size. With zero or fewer, the
    // range test in the loop then refuses that part.
    std::vector<bool> seen(static_cast<std::size_t>(std::max(count_of_parts, 0)), false);
    std::vector<numerics::CapacitanceColumns> columns;
    double seconds = 0.0;
    for (const ModePart& part : parts) {
        // The order matters: the part number is proved to lie in range before it indexes seen. A
        // part that comes twice is refused here.
        if (part.columns != layout.columns || part.rows != layout.rows || part.parts != count_of_parts ||
            part.part < 0 || part.part >= count_of_parts || seen[static_cast<std::size_t>(part.part)])
            return base::status::bad_input;
        seen[static_cast<std::size_t>(part.part)] = true;
        std::int32_t first = 0, last = 0;
        part_nodes(grid.sections, part.part, part.parts, first, last);
        const bool empty = part.nodes.sections == 0 && part.nodes.capacitance_F.empty();
        // The node range is worked out afresh from this grid rather than taken from the part. A
        // part that should have no nodes must be empty, and any other must hold exactly its range
        // for the same section count.
        if (first > last ? !empty
                         : part.nodes.sections != grid.sections || part.nodes.first_node != first ||
                               part.nodes.last_node != last)
            return base::status::bad_input;
        if (first <= last) columns.push_back(part.nodes);
        seconds += part.seconds;
    }
    // Duplicates are already refused, so a false left over means a part that never came.
    if (std::find(seen.begin(), seen.end(), false) != seen.end()) return base::status::bad_input;
    numerics::SectionModel model;
    const int joined = numerics::join_capacitance_columns(columns, model);
    if (joined != base::status::ok) return joined;
    return mode_size_of_model(grid, count, inductance_H, model, seconds, answer);
}

std::vector<numerics::ConvergedValue> fit_modes(const std::vector<ModeSize>& sizes,
                                                std::span<const double> distributed_Hz,
                                                const numerics::ConvergedValue& distributed) {
    std::vector<numerics::ConvergedValue> fitted;
    // Guards front() and back() on an empty list and first() on a span too short for the sizes;
    // the caller gets an empty result.
    if (sizes.empty() || distributed_Hz.size() < sizes.size()) return fitted;
    std::size_t found = sizes.front().frequencies_Hz.size();
    // Sizes may hold different numbers of modes; only those found on every grid can be fitted.
    for (const ModeSize& size : sizes) found = std::min(found, size.frequencies_Hz.size());
    const ModeSize& finest = sizes.back();
    for (std::size_t mode = 0; mode < found; ++mode) {
        std::vector<double> values;
        for (const ModeSize& size : sizes) values.push_back(size.frequencies_Hz[mode]);
        numerics::ConvergedValue converged =
            numerics::scale_to_reference(values, distributed_Hz.first(sizes.size()), distributed);
        // the bar also covers the carry to infinitely many sections, whole
        converged.error +=
            std::fabs(finest.section_correction_Hz[mode] / finest.frequencies_Hz[mode]) * std::fabs(converged.value);
        fitted.push_back(converged);
    }
    return fitted;
}

}  // namespace design
