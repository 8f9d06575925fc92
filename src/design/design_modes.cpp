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

std::vector<GridLayout> mode_layouts(const std::vector<GridLayout>& plan_sizes) {
    const std::size_t count = std::min(mode_grid_count, plan_sizes.size());
    return {plan_sizes.begin(), plan_sizes.begin() + static_cast<std::ptrdiff_t>(count)};
}

std::size_t mode_bytes(const GridLayout& layout, std::int32_t threads, bool with_former) {
    // every thread holds a copy of the potentials besides its exact solve; the grid itself once
    const std::size_t points = static_cast<std::size_t>(layout.points());
    const std::size_t per_thread = numerics::exact_solve_bytes(layout.columns, layout.rows) + points * 4;
    return grid_bytes(layout, with_former) + static_cast<std::size_t>(std::max(1, threads)) * per_thread;
}

int solve_mode_size(const Description& description, const GridLayout& layout, std::int32_t count, double inductance_H,
                    std::int32_t threads, ModeSize& answer) {
    const auto start = std::chrono::steady_clock::now();
    answer = ModeSize{};
    if (count < 1 || count > most_modes || !(inductance_H > 0.0)) return base::status::bad_input;
    DesignGrid built;
    const int built_status = build_grid(description, layout, true, built);
    if (built_status != base::status::ok) return built_status;
    std::int32_t sections = std::min(sections_per_mode * count, numerics::largest_section_count(built.coil));
    // an even count, so that the modes are carried to infinitely many sections (a coarse grid's winding may
    // have fewer rows than the sections asked for)
    if (sections > 2 && sections % 2 != 0) --sections;
    if (sections < 1) return base::status::bad_input;
    // The modes are worked out for 1 H and scaled to L: the grid's record holds L as a 32-bit float, and every
    // frequency of the model goes as 1 / sqrt(L) (the section inductances are scaled to sum to it).
    built.coil.secondary_inductance = 1.0f;
    numerics::FaceCouplings couplings;
    try {
        couplings = former_couplings(description, built);
    } catch (const std::bad_alloc&) {
        return base::status::no_storage;
    }
    numerics::ModeSet modes;
    const int status = numerics::winding_modes(built.grid, built.coil, sections, count, threads, modes, nullptr,
                                               couplings.east.empty() ? nullptr : &couplings);
    if (status != base::status::ok) return status;
    const double scale = 1.0 / std::sqrt(inductance_H);
    answer.columns = layout.columns;
    answer.rows = layout.rows;
    answer.step_m = static_cast<double>(layout.step);
    answer.sections = sections;
    for (const double frequency : modes.frequencies_Hz) answer.frequencies_Hz.push_back(frequency * scale);
    answer.section_correction_Hz.assign(answer.frequencies_Hz.size(), 0.0);
    for (std::size_t k = 0; k < modes.section_correction_Hz.size() && k < answer.frequencies_Hz.size(); ++k)
        answer.section_correction_Hz[k] = modes.section_correction_Hz[k] * scale;
    answer.voltage = std::move(modes.voltage);
    answer.current = std::move(modes.current);
    answer.terminal_charge_share = modes.terminal_charge_share;
    answer.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return base::status::ok;
}

std::vector<numerics::ConvergedValue> fit_modes(const std::vector<ModeSize>& sizes,
                                                std::span<const double> distributed_Hz,
                                                const numerics::ConvergedValue& distributed) {
    std::vector<numerics::ConvergedValue> fitted;
    if (sizes.empty() || distributed_Hz.size() < sizes.size()) return fitted;
    std::size_t found = sizes.front().frequencies_Hz.size();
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
