// Fuzz target for coilfreq-design's description reader: arbitrary bytes are the TOML file. The reader must
// refuse a bad file with messages that each name the file, and what it accepts must hold a coil that stands in
// its room, which the ladder is planned for and whose coarsest grid is marked, all without a crash.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "design/description_reader.h"
#include "design/design_grid.h"
#include "fuzz_support.h"

int fuzz_one(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    design::Description description;
    std::vector<design::Message> messages;
    const bool ok = design::read_description(text, "coil.toml", description, messages);
    bool any_error = false;
    for (const design::Message& message : messages) {
        FUZZ_CHECK(message.text.rfind("coil.toml", 0) == 0);
        FUZZ_CHECK(message.text.find('\n') == std::string::npos || message.kind == design::Message::Kind::error);
        if (message.kind == design::Message::Kind::error) any_error = true;
    }
    FUZZ_CHECK(ok != any_error);
    if (!ok) return 0;

    // What was accepted is a coil inside its room.
    const design::Secondary& secondary = description.secondary;
    const double wall = description.room.wall.si;
    const double ceiling = description.room.ceiling.si;
    FUZZ_CHECK(std::isfinite(secondary.winding_radius_m) && secondary.winding_radius_m > 0.0);
    FUZZ_CHECK(secondary.winding_radius_m < wall);
    FUZZ_CHECK(secondary.turns.si > 0.0 && secondary.length.si > 0.0 && secondary.pitch_m > 0.0);
    FUZZ_CHECK(secondary.top_m > secondary.base.si && secondary.top_m < ceiling);
    for (const design::TopLoad& load : description.top_loads) {
        FUZZ_CHECK(load.bottom_m >= secondary.top_m && load.top_m < ceiling);
        FUZZ_CHECK(load.outer_radius_m > 0.0 && load.outer_radius_m < wall);
    }

    // The ladder, kept small, and its coarsest grid with and without the top loads.
    const design::LadderPlan plan = design::plan_ladder(description, 4000);
    for (const design::GridLayout& layout : plan.sizes) FUZZ_CHECK(layout.points() <= design::most_grid_points);
    if (plan.sizes.empty()) return 0;
    for (const bool with_top_loads : {true, false}) {
        design::DesignGrid built;
        const int status = design::build_grid(description, plan.sizes.front(), with_top_loads, built);
        FUZZ_CHECK(status == base::status::ok || status == base::status::bad_input);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) { return fuzz_one(data, size); }
