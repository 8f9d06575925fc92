// The winding's resonances in a design's answer: the 1/4, 3/4, 5/4 ... wave modes of the winding as the design
// holds it (numerics::winding_modes), solved on the ladder's coarsest grids of the coil as described, and each
// carried to zero step by its ratio to the distributed frequency of the same grids (numerics::scale_to_reference).
// It prints nothing and keeps no global state.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "design/description.h"
#include "design/design_grid.h"
#include "numerics/dielectric.h"
#include "numerics/ladder_fit.h"
#include "numerics/modes.h"

namespace design {

// The modes the answer has unless asked otherwise: the fundamental and the next four.
inline constexpr std::int32_t default_mode_count = 5;
inline constexpr std::int32_t most_modes = 20;
// Sections of the winding per mode asked for (40 for five: the modes up to the 9/4 wave converged to 0.05%),
// at most one per grid step along the winding, and then an even count (one fewer when odd), so the modes are
// carried to infinitely many.
inline constexpr std::int32_t sections_per_mode = 8;
// The grids the modes are solved on: the ladder's three coarsest (a ratio needs no more, and each costs one
// exact solve per section).
inline constexpr std::size_t mode_grid_count = 3;

// The modes of one grid of the coil as described (per volt at the winding's top).
struct ModeSize {
    std::int32_t columns = 0;
    std::int32_t rows = 0;
    double step_m = 0.0;
    std::int32_t sections = 0;
    std::vector<double> frequencies_Hz;         // lowest first, carried to infinitely many sections
    std::vector<double> section_correction_Hz;  // how far the carry moved each (0 for a mode it could not carry)
    std::vector<double> voltage;                // the fundamental's node potentials, base 0 .. top 1
    std::vector<double> current;                // its section currents, base section 1
    double terminal_charge_share = 0.0;         // its charge on the top loads over all its charge
    // solve_mode_size's wall time; with the node solves shared (several grids from one list, or in parts),
    // the grid's solves added up over the threads or parts that ran them
    double seconds = 0.0;
};

// The layouts the modes are solved on, coarsest first: the plan's first mode_grid_count sizes.
std::vector<GridLayout> mode_layouts(const std::vector<GridLayout>& plan_sizes);

// The modes of one grid: the coil as described on `layout` (with its former), `count` modes (1 .. most_modes), the
// winding's L `inductance_H`, the node solves on `threads` threads (each holds one exact solve of the grid). Returns
// base::status::ok, base::status::no_storage, or base::status::bad_input when the grid holds too little of the
// winding for a mode (a single row) or the eigenproblem fails.
int solve_mode_size(const Description& description, const GridLayout& layout, std::int32_t count, double inductance_H,
                    std::int32_t threads, ModeSize& answer);

// One mode grid ready for its node solves: the coil as described on the layout with its winding's L at 1 H (the
// modes are scaled to L afterwards), the former's couplings, and the section count its winding carries.
struct ModeGrid {
    GridLayout layout;
    DesignGrid built;
    numerics::FaceCouplings couplings;
    std::int32_t sections = 0;
    const numerics::FaceCouplings* faces() const { return couplings.east.empty() ? nullptr : &couplings; }
};

// Builds a mode grid for `count` modes (1 .. most_modes), with the former's couplings when `with_faces`.
// Returns base::status::ok, base::status::no_storage, or base::status::bad_input when the grid holds too
// little of the winding for a mode.
int make_mode_grid(const Description& description, const GridLayout& layout, std::int32_t count, bool with_faces,
                   ModeGrid& grid);

// A grid's modes from its section model's C (numerics::join_capacitance_columns), per volt at the winding's
// top and scaled to the winding's L `inductance_H`; `seconds` is what the answer reports for the grid.
int mode_size_of_model(const ModeGrid& grid, std::int32_t count, double inductance_H, numerics::SectionModel& model,
                       double seconds, ModeSize& answer);

// One grid's node solves in parts (the page spreads them over its workers): part p of `parts` holds the nodes
// p n / parts + 1 .. (p + 1) n / parts (n the grid's sections, the divisions rounded down), none when there
// are more parts than sections.
struct ModePart {
    std::int32_t columns = 0;
    std::int32_t rows = 0;
    std::int32_t part = 0;
    std::int32_t parts = 1;
    numerics::CapacitanceColumns nodes;  // sections 0 for a part without a node
    double seconds = 0.0;
};

// Part `part` (0 .. parts - 1) of a grid's node solves, on one thread. Returns what solve_mode_size returns, or
// base::status::bad_input for a part the grid does not have.
int solve_mode_part(const Description& description, const GridLayout& layout, std::int32_t count, std::int32_t part,
                    std::int32_t parts, ModePart& answer);

// A grid's modes from every one of its parts, in any order: what solve_mode_size gives, bit for bit (the
// seconds the parts' added up). Returns base::status::ok, base::status::bad_input for parts that are not
// those of this grid each once, or what make_mode_grid returns.
int join_mode_parts(const Description& description, const GridLayout& layout, std::int32_t count, double inductance_H,
                    const std::vector<ModePart>& parts, ModeSize& answer);

// The bytes one mode grid's solve holds on `threads` threads: the grid (with the former's couplings when
// `with_former`), its solve hierarchy once (numerics::SolveHierarchy, shared by the threads) and, per thread, a
// solver's own vectors with its copy of the potentials. On one thread exactly what one exact solve and the copy
// hold.
std::size_t mode_bytes(const GridLayout& layout, std::int32_t threads, bool with_former = false);

// Each mode carried to zero step: its ratio to the distributed frequency of the same grids
// (`distributed_Hz[k]` for `sizes[k]`), times the converged distributed frequency, the bar widened by the whole
// carry to infinitely many sections on the finest of the grids. As many modes as every grid has.
std::vector<numerics::ConvergedValue> fit_modes(const std::vector<ModeSize>& sizes,
                                                std::span<const double> distributed_Hz,
                                                const numerics::ConvergedValue& distributed);

}  // namespace design
