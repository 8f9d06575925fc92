// coilfreq-design's output (see the header). Every number of the summary goes through base/number_text (a half
// rounded away from zero); the JSON carries the doubles themselves.
#include "design/design_output.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/number_text.h"
#include "design/units.h"

namespace design {
namespace {

// An SI prefix for a value: the multiple of 10^3 at or below it (1e-12 -> "p"), none outside femto .. giga.
struct Prefix {
    // The defaults are what zero and non-finite values get: dividing by 1 leaves them as they are,
    // and no prefix is printed.
    double scale = 1.0;
    const char* name = "";
};

// The table runs from the largest scale down and the first one not above the value wins, so its
// order must be kept. 2.35e-11 passes over nano (1e-9) and stops at pico, to be shown as 23.5 of
// that unit.
Prefix prefix_for(double value) {
    static constexpr Prefix prefixes[] = {{1e9, "G"},  {1e6, "M"},  {1e3, "k"},   {1.0, ""},   {1e-3, "m"},
                                          {1e-6, "u"}, {1e-9, "n"}, {1e-12, "p"}, {1e-15, "f"}};
    const double magnitude = std::fabs(value);
    // Zero has no magnitude to match, and the negated test catches NaN too; all of these take the
    // plain unit.
    if (!(magnitude > 0.0) || !std::isfinite(magnitude)) return {};
    // 999.96 at four digits rounds to 1000: the larger prefix then reads "1 k" instead of "1000".
    const double rounded = magnitude * (1.0 + 5e-5);
    for (const Prefix& prefix : prefixes)
        if (rounded >= prefix.scale) return prefix;
    // Anything smaller than 1e-15 keeps the last prefix and shows as a fraction of it: 2e-16 is
    // 0.2 of a femto unit. The index must follow the table if entries are added.
    return prefixes[8];
}

// Gives the decimals that leave `digits` significant digits in all. The rounding margin below is
// half a unit in the fourth digit, so it suits the 4 that value_with_bar passes and would have to
// change with another count.
int decimals_for(double scaled, int digits) {
    // Zero would send log10 to minus infinity; it is shown with digits - 1 decimals, 0.000 for
    // four digits.
    if (!(std::fabs(scaled) > 0.0)) return digits - 1;
    // The power of ten of the leading digit, taken after the rounding margin. 23.456 has magnitude
    // 1 and gets 2 decimals, 23.46. 9.99996 is nudged past 10, so it also gets 2 and prints as
    // 10.00 instead of 10.000.
    const int magnitude = static_cast<int>(std::floor(std::log10(std::fabs(scaled) * (1.0 + 5e-5))));
    const int decimals = digits - 1 - magnitude;
    // A number with more whole digits than asked for, such as 12345 at four, would need -1
    // decimals; it is printed whole.
    return decimals < 0 ? 0 : decimals;
}

// A negative error is the sign for no bar, so plain quantities share the prefix and digit rules of
// those with one.
std::string quantity(double value, const char* unit) { return value_with_bar(value, -1.0, unit); }

std::string percent(double part, double whole) {
    // A whole of zero gives an empty text instead of a division by zero.
    if (!(whole != 0.0)) return "";
    return base::format_fixed(100.0 * part / whole, 1) + "%";
}

// The wire's length in a unit for long lengths: feet for a file in inches or feet, metres otherwise.
std::string long_length(double metres, Unit unit) {
    const Unit long_unit = unit == Unit::in || unit == Unit::ft ? Unit::ft : Unit::m;
    return length_text(metres, long_unit);
}

// The thresholds look at the exact count, before rounding. 250000 takes the second branch and is
// written as 250 in thousands; counts under a thousand are written out in full.
std::string points_text(std::int64_t points) {
    if (points >= 1'000'000) return significant(static_cast<double>(points) / 1e6, 3) + " M";
    if (points >= 1'000) return significant(static_cast<double>(points) / 1e3, 3) + " k";
    return std::to_string(points);
}

// The braces hold pairs of a key and a value, which the JSON library reads as an object.
// answer_json uses this shape for each entry under "fits".
Json converged_json(const numerics::ConvergedValue& converged) {
    return {{"value", converged.value},
            {"error", converged.error},
            {"standard_error", converged.standard_error},
            {"slope_per_m", converged.slope}};
}

// A double for JSON: NaN and infinities have no JSON number, they become null.
Json number(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }

// A whole number from 0 to 10^9 and a number under `key` of a JSON object; false when missing or another kind.
bool read_whole(const Json& json, const char* key, std::int32_t& value) {
    // Only a number stored as an integer passes, so 40.0 is refused as well as "40". The range is
    // tested in 64 bits before the narrowing cast, which therefore cannot lose anything. On false
    // the caller's value is left as it was.
    const auto found = json.find(key);
    if (found == json.end() || !found->is_number_integer()) return false;
    const std::int64_t read = found->get<std::int64_t>();
    if (read < 0 || read > 1'000'000'000) return false;
    value = static_cast<std::int32_t>(read);
    return true;
}

bool read_real(const Json& json, const char* key, double& value) {
    // Whole numbers are accepted here too. A null, which number() writes for NaN or infinity, is
    // not a number and is refused, so a result with such a value does not read back.
    const auto found = json.find(key);
    if (found == json.end() || !found->is_number()) return false;
    value = found->get<double>();
    return true;
}

// A list of numbers under `key`; false when missing, or when an element is no number.
bool read_reals(const Json& json, const char* key, std::vector<double>& values) {
    const auto found = json.find(key);
    if (found == json.end() || !found->is_array()) return false;
    // Cleared so that a reused vector does not keep old entries. When a later element is of the
    // wrong kind the earlier ones stay in the vector, so it may be used only after a true return.
    values.clear();
    for (const Json& element : *found) {
        if (!element.is_number()) return false;
        values.push_back(element.get<double>());
    }
    return true;
}

// "3/4 wave": the share of a wavelength that mode k (1 the fundamental) puts along the winding.
std::string wave_name(std::size_t k) { return std::to_string(2 * k - 1) + "/4 wave"; }

// "  tune to     " and the like: every frequency line's name in one column.
std::string frequency_line(const std::string& name, const numerics::ConvergedValue& value, const std::string& what) {
    // Names are padded to 12 columns: "tune to" gets 5 spaces, "distributed" gets 1. The length is
    // compared first because 12 - size() is unsigned and would wrap for a longer name; such a name
    // gets a single space.
    return "  " + name + std::string(name.size() < 12 ? 12 - name.size() : 1, ' ') +
           value_with_bar(value.value, value.error, "Hz") + "  " + what + "\n";
}

// The frequencies with the modes: the fundamental to tune to, its overtones, then the two checks.
std::string modes_text(const Description& description, const Answer& answer) {
    // Needs at least one mode size and one mode, for back() here and front() below. summary_text
    // comes here only when the answer has modes.
    const ModeSize& finest = answer.mode_sizes.back();
    // The grids may carry different section counts, so the heading names the range: 24 and 40 give
    // "24 to 40", while equal counts are written once.
    std::int32_t fewest = finest.sections, most = finest.sections;
    for (const ModeSize& size : answer.mode_sizes) {
        fewest = std::min(fewest, size.sections);
        most = std::max(most, size.sections);
    }
    std::string text = "\nFrequency, the winding's resonances (" + std::to_string(fewest) +
                       (fewest == most ? "" : " to " + std::to_string(most)) + " sections on the " +
                       std::to_string(answer.mode_sizes.size()) + " coarsest grids, carried to infinitely many):\n";
    std::string fundamental = "the fundamental, its 1/4 wave mode";
    // The charge share is that of the finest mode grid, not a fitted value, and so has no bar.
    // Without a top load it would say nothing and is left out.
    if (!description.top_loads.empty())
        fundamental += ", " + base::format_fixed(100.0 * finest.terminal_charge_share, 1) + "% of its charge on the " +
                       (description.top_loads.size() > 1 ? "top loads" : "top load");
    text += frequency_line("tune to", answer.modes.front(), fundamental);
    // k counts modes from 1 and the fundamental is already written, so the loop starts at 2: the
    // second mode is the 3/4 wave and overtone 1, the fifth the 9/4 wave and overtone 4. With one
    // mode it does not run.
    for (std::size_t k = 2; k <= answer.modes.size(); ++k)
        text += frequency_line(wave_name(k), answer.modes[k - 1], "overtone " + std::to_string(k - 1));
    text += frequency_line("distributed", answer.frequency_distributed,
                           "a quarter sine of charge along the winding: an upper bound of the fundamental");
    text += frequency_line("lumped", answer.frequency_lumped,
                           "1/(2 pi sqrt(L C total)), as if all of C sat at the top: for comparison");
    return text;
}

Json numbers(const std::vector<double>& values) {
    // Made an array explicitly, so that an empty vector is written as [] and not as null. A
    // non-finite value becomes null in its place, which keeps the others at their index.
    Json list = Json::array();
    for (const double value : values) list.push_back(number(value));
    return list;
}

}  // namespace

// The value alone chooses the prefix and the decimals, and the bar follows it, so both can be read
// in the same unit and to the same digit: 23.456e-12 with an error of 0.12e-12 in F gives 23.46 ±
// 0.12 pF. A bar smaller than the last digit shown therefore prints as zero.
std::string value_with_bar(double value, double error, const char* unit) {
    const Prefix prefix = prefix_for(value);
    const double scaled = value / prefix.scale;
    const int decimals = decimals_for(scaled, 4);
    std::string text = base::format_fixed(scaled, decimals);
    // The two bytes are the plus-minus sign in UTF-8. An error of exactly 0 still prints a bar; a
    // negative one, or NaN, fails the test and prints none.
    if (error >= 0.0) text += " \xC2\xB1 " + base::format_fixed(error / prefix.scale, decimals);
    return text + " " + prefix.name + unit;
}

std::vector<Message> grid_notes(const Description& description, const Answer& answer) {
    std::vector<Message> notes;
    const LadderPlan& plan = answer.plan;
    // An answer without a plan has no finest grid to judge, so the steps are looked at only when
    // there are sizes.
    if (!plan.sizes.empty() && plan.finest_steps_across < steps_across_smallest_feature) {
        // The advice depends on the cause: at the point limit a larger --points cannot help, so
        // raising it is suggested only when the limit was not what held the grid back.
        const std::string reason =
            plan.limited ? "which the limit of 10000000 points keeps from the 16 it should have"
                         : "fewer than the 16 it should have (raise --points, or leave it out to have it chosen)";
        notes.push_back({Message::Kind::note,
                         description.file_name + ": note: " + plan.feature.name + " (" +
                             length_text(plan.feature.size_m, description.unit) + ") has only " +
                             base::format_fixed(plan.finest_steps_across, 1) +
                             " grid steps across it on the finest grid, " + reason +
                             "; the error bars may understate the grid's error",
                         {}});
    }
    // The modes' grids carry one section per grid step along the winding at most (an even count); under half
    // the sections asked for (4 a mode; 30 carried measured enough for five) the overtones lose accuracy.
    const std::int32_t wanted = sections_per_mode * answer.modes_asked;
    // The first mode size is the coarsest and so the one with the shortest supply of sections.
    // Five modes want 40: 20 sections pass without a note and 19 bring one. For a single mode the
    // figures are 8 and 4.
    if (!answer.mode_sizes.empty() && answer.mode_sizes.front().sections < wanted / 2) {
        // The fit keeps only modes that every grid has, so fewer may be found than asked for; the
        // note then gains a clause with both numbers.
        const std::size_t found = answer.modes.size();
        const std::string asked = std::to_string(answer.modes_asked) + (answer.modes_asked == 1 ? " mode" : " modes");
        notes.push_back({Message::Kind::note,
                         description.file_name + ": note: the winding has only " +
                             std::to_string(answer.mode_sizes.front().sections) +
                             " sections on the coarsest grid of its modes (one per grid step along it), under half "
                             "the " +
                             std::to_string(wanted) + " that " + asked + " should have" +
                             (found < static_cast<std::size_t>(answer.modes_asked)
                                  ? ", so only " + std::to_string(found) + " of the " + asked
                                  : std::string()) +
                             "; the highest modes' bars may understate their error (raise --points)",
                         {}});
    }
    return notes;
}

// Builds the whole text from finished results. The notes are handed in rather than worked out
// here, so the caller can give the same list to answer_json.
std::string summary_text(const Description& description, const Answer& answer, const std::vector<Message>& notes) {
    const Unit unit = description.unit;
    const Secondary& secondary = description.secondary;
    const WindingFigures& winding = answer.winding;
    std::string text;
    text += "Winding: " + significant(winding.turns, 5) + " turns";
    if (!secondary.wire.empty()) text += " of " + secondary.wire;
    text += ", " + length_text(winding.length_m, unit) + " long on a former of " +
            length_text(secondary.diameter.si, unit) + "\n";
    // A copper diameter of 0 stands for no wire given; the wire's length is still known then, but
    // no resistance can be stated.
    if (winding.copper_diameter_m > 0.0) {
        text += "  wire " + length_text(winding.copper_diameter_m, unit) + " copper, " +
                length_text(winding.insulated_diameter_m, unit) + " over the enamel" +
                (secondary.insulated_diameter.given ? "" : " (typical heavy build)") + "; " +
                long_length(winding.wire_length_m, unit) + " of it, DC resistance " +
                significant(winding.resistance_ohm, 4) + " ohm\n";
    } else {
        text += "  wire length " + long_length(winding.wire_length_m, unit) + " (no wire given: no resistance)\n";
    }
    text += "  aspect ratio " + significant(winding.aspect_ratio, 3) + " (length over diameter)\n";
    // Asks model_former rather than the description, so the line appears only when the field
    // really had a former in it. A wall whose permittivity is 1 comes back as 0 and is not
    // mentioned.
    const numerics::Former former = model_former(description);
    if (former.wall_m > 0.0) {
        text += "  former wall " + length_text(former.wall_m, unit) + ", relative permittivity " +
                significant(former.relative_permittivity, 3) +
                (secondary.former.permittivity.given ? "" : " (typical)") +
                ": in the field, a tube just inside the wire centres\n";
    }
    // answer.inductance_H is the value the frequencies rest on. When it was measured, the computed
    // one is shown beside it as a check; otherwise it is the computed one, and only Wheeler's
    // formula is left to compare with.
    if (answer.inductance_measured) {
        text += "  L " + quantity(answer.inductance_H, "H") +
                " as measured (computed from the winding: " + quantity(winding.inductance_H, "H") +
                "; Wheeler's formula: " + quantity(winding.inductance_wheeler_H, "H") + ")\n";
    } else {
        text += "  L " + quantity(answer.inductance_H, "H") +
                " (the winding's current sheet, corrected for round wire; Wheeler's formula gives " +
                quantity(winding.inductance_wheeler_H, "H") + ")\n";
    }
    text += "\nCapacitance, per volt at the top of the winding, grid-converged:\n";
    text += "  C total  " + value_with_bar(answer.capacitance_total.value, answer.capacitance_total.error, "F") +
            "  the charge on everything grounded: room, primary and ground lead\n";
    // Splitting C into self and top has a meaning only when there is a top load to take away, so a
    // bare coil shows C total alone.
    if (!description.top_loads.empty()) {
        text += "  C self   " + value_with_bar(answer.capacitance_self.value, answer.capacitance_self.error, "F") +
                "  the same coil without its top load" + (description.top_loads.size() > 1 ? "s" : "") + "\n";
        text += "  C top    " + value_with_bar(answer.capacitance_top.value, answer.capacitance_top.error, "F") +
                "  the top load" + (description.top_loads.size() > 1 ? "s" : "") + " in place: C total - C self\n";
    }
    if (description.primary.shape != PrimaryShape::none) {
        // The bar belongs to the capacitance. The percentage is the plain ratio of the two
        // converged values: 3 pF of 24 pF reads 12.5%.
        text += "  on the primary " +
                value_with_bar(answer.capacitance_primary.value, answer.capacitance_primary.error, "F") + " (" +
                percent(answer.capacitance_primary.value, answer.capacitance_total.value) + " of C total)\n";
    }
    // An answer solved without modes falls back to the tuning frequency and the lumped check. With
    // modes, modes_text writes its own heading and lines instead.
    if (answer.modes.empty()) {
        text += "\nFrequency:\n";
        text += "  tune to  " + value_with_bar(answer.frequency_tune.value, answer.frequency_tune.error, "Hz") +
                "  the winding's own resonance, its charge spread along it\n";
        text += "  lumped   " + value_with_bar(answer.frequency_lumped.value, answer.frequency_lumped.error, "Hz") +
                "  1/(2 pi sqrt(L C total)), as if all of C sat at the top: for comparison\n";
    } else {
        text += modes_text(description, answer);
    }
    if (!answer.plan.sizes.empty()) {
        // The plan is ordered coarsest first, so its two ends are the range to print.
        const GridLayout& coarsest = answer.plan.sizes.front();
        const GridLayout& finest = answer.plan.sizes.back();
        text += "\nGrid: " + std::to_string(answer.plan.sizes.size()) + " sizes from " +
                points_text(coarsest.points()) + " to " + points_text(finest.points()) + " points (step " +
                length_text(static_cast<double>(coarsest.step), unit) + " to " +
                length_text(static_cast<double>(finest.step), unit) + ")" +
                (description.top_loads.empty() ? "" : ", each with and without the top load");
        // Continues the same output line: the text before it ends without a newline, so nothing
        // may be put in between.
        text += "; " + answer.plan.feature.name + ", " + length_text(answer.plan.feature.size_m, unit) +
                ", the smallest feature, has " + base::format_fixed(answer.plan.finest_steps_across, 0) +
                " steps across it on the finest\n";
    }
    const double room_distance = description.room.wall.si;
    const double ceiling = description.room.ceiling.si;
    text += "Room: walls " + length_text(room_distance, unit) + " from the axis, ceiling " +
            length_text(ceiling, unit) + (description.room.assumed ? " (assumed)" : "") + "; ground lead " +
            (description.room.ground_lead ? "on" : "off") + "\n";
    // The notes come last, one to a line, after every figure they qualify.
    for (const Message& note : notes) text += note.text + "\n";
    return text;
}

// Writes one grid's result under the keys that size_from_json looks for, so a key changed here
// must change there too. "points" is for readers of the file only: it follows from columns and
// rows, is multiplied in 64 bits, and is not read back.
Json size_json(const SizeAnswer& size) {
    return {{"columns", size.columns},
            {"rows", size.rows},
            {"points", static_cast<std::int64_t>(size.columns) * size.rows},
            {"step_m", size.step_m},
            {"with_top_loads", size.with_top_loads},
            {"capacitance_total_F", number(size.capacitance_total_F)},
            {"capacitance_room_F", number(size.capacitance_room_F)},
            {"capacitance_primary_F", number(size.capacitance_primary_F)},
            {"energy_capacitance_F", number(size.balance.energy_capacitance_F)},
            {"base_charge_C", number(size.balance.base_charge_C)},
            {"inductance_factor", number(size.balance.inductance_factor)},
            {"room_charge_C", number(size.balance.room_charge_C)},
            {"terminal_charge_C", number(size.balance.terminal_charge_C)},
            {"frequency_distributed_Hz", number(size.frequency_distributed_Hz)},
            {"frequency_lumped_Hz", number(size.frequency_lumped_Hz)},
            {"cg_iterations", size.iterations},
            {"seconds", size.seconds}};
}

// The reverse of size_json, and strict: each key it asks for must be there and of the right kind,
// while extra keys such as "points" are ignored.
bool size_from_json(const Json& json, SizeAnswer& size) {
    if (!json.is_object()) return false;
    const auto whole = [&json](const char* key, std::int32_t& value) { return read_whole(json, key, value); };
    const auto real = [&json](const char* key, double& value) { return read_real(json, key, value); };
    const auto with = json.find("with_top_loads");
    // Tested by hand because the helpers read numbers only; a 0 or 1 in place of a true boolean is
    // refused.
    if (with == json.end() || !with->is_boolean()) return false;
    size.with_top_loads = with->get<bool>();
    // The chain stops at the first key that fails, with the earlier fields already written. A
    // caller must drop the size on false, not use what was filled in.
    return whole("columns", size.columns) && whole("rows", size.rows) && real("step_m", size.step_m) &&
           real("capacitance_total_F", size.capacitance_total_F) &&
           real("capacitance_room_F", size.capacitance_room_F) &&
           real("capacitance_primary_F", size.capacitance_primary_F) &&
           real("energy_capacitance_F", size.balance.energy_capacitance_F) &&
           real("base_charge_C", size.balance.base_charge_C) &&
           real("inductance_factor", size.balance.inductance_factor) &&
           real("room_charge_C", size.balance.room_charge_C) &&
           real("terminal_charge_C", size.balance.terminal_charge_C) &&
           real("frequency_distributed_Hz", size.frequency_distributed_Hz) &&
           real("frequency_lumped_Hz", size.frequency_lumped_Hz) && whole("cg_iterations", size.iterations) &&
           real("seconds", size.seconds);
}

// Some keys differ from the field names: frequencies_Hz goes out as "modes_Hz" and
// terminal_charge_share as "top_load_charge_share". mode_size_from_json maps them back.
Json mode_size_json(const ModeSize& size) {
    return {{"columns", size.columns},
            {"rows", size.rows},
            {"points", static_cast<std::int64_t>(size.columns) * size.rows},
            {"step_m", size.step_m},
            {"sections", size.sections},
            {"modes_Hz", numbers(size.frequencies_Hz)},
            {"section_correction_Hz", numbers(size.section_correction_Hz)},
            {"voltage", numbers(size.voltage)},
            {"current", numbers(size.current)},
            {"top_load_charge_share", number(size.terminal_charge_share)},
            {"seconds", size.seconds}};
}

bool mode_size_from_json(const Json& json, ModeSize& size) {
    if (!json.is_object()) return false;
    const auto whole = [&json](const char* key, std::int32_t& value) { return read_whole(json, key, value); };
    const auto real = [&json](const char* key, double& value) { return read_real(json, key, value); };
    const auto list = [&json](const char* key, std::vector<double>& values) { return read_reals(json, key, values); };
    // The comparison of the two lengths has to follow both list reads, which the left-to-right
    // order of && ensures. It keeps the rule that fit_modes depends on: one correction for each
    // frequency, since it indexes both lists by mode.
    return whole("columns", size.columns) && whole("rows", size.rows) && real("step_m", size.step_m) &&
           whole("sections", size.sections) && list("modes_Hz", size.frequencies_Hz) &&
           list("section_correction_Hz", size.section_correction_Hz) &&
           size.section_correction_Hz.size() == size.frequencies_Hz.size() && list("voltage", size.voltage) &&
           list("current", size.current) && real("top_load_charge_share", size.terminal_charge_share) &&
           real("seconds", size.seconds);
}

// Carries one part's node solves to where join_mode_parts puts them together. The columns go out
// as full doubles, not as the summary's rounded text, since rounding would break the promise that
// joined parts equal a single solve bit for bit.
Json mode_part_json(const ModePart& part) {
    return {{"columns", part.columns},
            {"rows", part.rows},
            {"mode_part", part.part},
            {"mode_parts", part.parts},
            {"sections", part.nodes.sections},
            {"first_node", part.nodes.first_node},
            {"last_node", part.nodes.last_node},
            {"capacitance_columns_F", numbers(part.nodes.capacitance_F)},
            {"terminal_charge_C", numbers(part.nodes.terminal_charge_C)},
            {"seconds", part.seconds}};
}

bool mode_part_from_json(const Json& json, ModePart& part) {
    if (!json.is_object()) return false;
    const auto whole = [&json](const char* key, std::int32_t& value) { return read_whole(json, key, value); };
    const auto list = [&json](const char* key, std::vector<double>& values) { return read_reals(json, key, values); };
    // Checks only that the keys are there, of the right kind and in range; a section count of 0
    // passes, as a part without nodes has it. Whether the part fits the grid, its number and its
    // node range is for join_mode_parts to decide.
    return whole("columns", part.columns) && whole("rows", part.rows) && whole("mode_part", part.part) &&
           whole("mode_parts", part.parts) && whole("sections", part.nodes.sections) &&
           whole("first_node", part.nodes.first_node) && whole("last_node", part.nodes.last_node) &&
           list("capacitance_columns_F", part.nodes.capacitance_F) &&
           list("terminal_charge_C", part.nodes.terminal_charge_C) && read_real(json, "seconds", part.seconds);
}

// The main results stand at the top level as plain values with their errors. The same quantities
// appear again under "fits" with standard error and slope, and the grids behind them under "sizes"
// and "mode_sizes".
Json answer_json(const Description& description, const Answer& answer, const std::vector<Message>& notes) {
    const WindingFigures& winding = answer.winding;
    Json json;
    json["tune_frequency_Hz"] = number(answer.frequency_tune.value);
    json["tune_frequency_error_Hz"] = number(answer.frequency_tune.error);
    // Two lists in step: entry k of the errors belongs to entry k of the modes. Both are arrays
    // from the start, so an answer without modes writes [] for each.
    Json modes = Json::array(), mode_errors = Json::array();
    for (const numerics::ConvergedValue& mode : answer.modes) {
        modes.push_back(number(mode.value));
        mode_errors.push_back(number(mode.error));
    }
    json["modes_Hz"] = modes;
    json["modes_error_Hz"] = mode_errors;
    json["distributed_frequency_Hz"] = number(answer.frequency_distributed.value);
    json["distributed_frequency_error_Hz"] = number(answer.frequency_distributed.error);
    json["lumped_frequency_Hz"] = number(answer.frequency_lumped.value);
    json["lumped_frequency_error_Hz"] = number(answer.frequency_lumped.error);
    json["capacitance_total_F"] = number(answer.capacitance_total.value);
    json["capacitance_total_error_F"] = number(answer.capacitance_total.error);
    json["capacitance_self_F"] = number(answer.capacitance_self.value);
    json["capacitance_self_error_F"] = number(answer.capacitance_self.error);
    json["capacitance_top_F"] = number(answer.capacitance_top.value);
    json["capacitance_top_error_F"] = number(answer.capacitance_top.error);
    json["capacitance_primary_F"] = number(answer.capacitance_primary.value);
    json["capacitance_primary_error_F"] = number(answer.capacitance_primary.error);
    json["capacitance_room_F"] = number(answer.capacitance_room.value);
    json["capacitance_room_error_F"] = number(answer.capacitance_room.error);
    json["inductance_H"] = number(answer.inductance_H);
    json["inductance_source"] = answer.inductance_measured ? "measured" : "computed";
    json["inductance_computed_H"] = number(winding.inductance_H);
    json["inductance_wheeler_H"] = number(winding.inductance_wheeler_H);
    json["turns"] = number(winding.turns);
    json["wire_length_m"] = number(winding.wire_length_m);
    json["winding_length_m"] = number(winding.length_m);
    json["winding_radius_m"] = number(winding.radius_m);
    json["aspect_ratio"] = number(winding.aspect_ratio);
    json["resistance_ohm"] = number(winding.resistance_ohm);
    json["unit"] = unit_name(description.unit);
    json["room_assumed"] = description.room.assumed;
    const numerics::Former former = model_former(description);
    json["former_wall_m"] = number(former.wall_m);
    // With no former in the field the permittivity is written as 1, that of vacuum, to agree with
    // the wall of 0 beside it.
    json["former_permittivity"] = number(former.wall_m > 0.0 ? former.relative_permittivity : 1.0);
    // The mode's shape is taken from the finest mode grid and is not extrapolated. Without mode
    // sizes the key is absent, so a reader must test for it.
    if (!answer.mode_sizes.empty()) {
        const ModeSize& finest = answer.mode_sizes.back();
        json["fundamental_mode"] = {
            {"sections", finest.sections},        {"top_load_charge_share", number(finest.terminal_charge_share)},
            {"voltage", numbers(finest.voltage)}, {"current", numbers(finest.current)},
            {"columns", finest.columns},          {"rows", finest.rows}};
    }
    json["fits"] = {{"capacitance_total_F", converged_json(answer.capacitance_total)},
                    {"capacitance_self_F", converged_json(answer.capacitance_self)},
                    {"capacitance_top_F", converged_json(answer.capacitance_top)},
                    {"capacitance_primary_F", converged_json(answer.capacitance_primary)},
                    {"capacitance_room_F", converged_json(answer.capacitance_room)},
                    {"tune_frequency_Hz", converged_json(answer.frequency_tune)},
                    {"distributed_frequency_Hz", converged_json(answer.frequency_distributed)},
                    {"lumped_frequency_Hz", converged_json(answer.frequency_lumped)}};
    Json mode_fits = Json::array();
    for (const numerics::ConvergedValue& mode : answer.modes) mode_fits.push_back(converged_json(mode));
    // Added after "fits" has been assigned as a whole; set earlier, it would be overwritten by
    // that assignment.
    json["fits"]["modes_Hz"] = mode_fits;
    json["grid"] = {{"smallest_feature", answer.plan.feature.name},
                    {"smallest_feature_m", number(answer.plan.feature.size_m)},
                    {"finest_steps_across", number(answer.plan.finest_steps_across)},
                    {"limited_by_points", answer.plan.limited}};
    Json sizes = Json::array();
    // Grids with the top loads come first and the bare ones follow in the same list;
    // "with_top_loads" in each entry tells them apart.
    for (const SizeAnswer& size : answer.sizes) sizes.push_back(size_json(size));
    for (const SizeAnswer& size : answer.bare_sizes) sizes.push_back(size_json(size));
    json["sizes"] = sizes;
    Json mode_sizes = Json::array();
    for (const ModeSize& size : answer.mode_sizes) mode_sizes.push_back(mode_size_json(size));
    json["mode_sizes"] = mode_sizes;
    Json lines = Json::array();
    // Only each note's text is kept, the same lines that summary_text prints at its end.
    for (const Message& note : notes) lines.push_back(note.text);
    json["notes"] = lines;
    json["seconds"] = answer.seconds;
    json["threads"] = answer.threads;
    return json;
}

std::string answer_json_text(const Description& description, const Answer& answer, const std::vector<Message>& notes) {
    // Indented by two spaces, with a newline so the text ends as a complete line.
    return answer_json(description, answer, notes).dump(2) + "\n";
}

}  // namespace design
