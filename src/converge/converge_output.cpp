// coilfreq-converge's results as text. The table is for people (engineering notation, the error bar as a
// percentage); CSV and JSON carry plain SI numbers with twelve significant digits, enough to tell apart the
// 1e-9 agreement of the exact solves. Every digit comes from base/number_text, which rounds a half away
// from zero.
#include "converge/converge_output.h"

#include <cmath>
#include <string>

#include "base/engineering_format.h"
#include "base/number_text.h"

namespace converge {
namespace {

// Twelve significant digits in C's exponent form; JSON allows the exponent's leading zeros.
std::string plain(double value) { return std::isfinite(value) ? base::format_exponent(value, 11) : "null"; }

// "17.602 pF": `digits` significant digits, the exponent folded into an SI prefix, then the unit.
std::string engineering(double value, int digits, const char* unit) {
    return base::engineering_text(value, digits, unit, base::UnitStyle::readable);
}

// The error arrives in the value's own unit and leaves as a share of it: a value of 2e-11 F with
// an error of 1e-13 F ends in "+- 0.5%". The line brings its own newline, so callers append it as
// it stands.
std::string summary_line(const char* label, const numerics::ConvergedValue& converged, const char* unit) {
    return std::string(label) + " = " + engineering(converged.value, 4, unit) + " +- " +
           percent_text(converged.error, converged.value) + "\n";
}

// "(2k - 1)/4 wave"
std::string wave_text(std::size_t mode) { return std::to_string(2 * mode + 1) + "/4 wave"; }

// --modes: the fundamental beside the distributed frequency, then the overtones.
std::string modes_lines(const LadderResult& ladder) {
    // Without modes the empty string lets the table append the result unconditionally, and it
    // keeps front() off an empty vector.
    if (ladder.modes.empty()) return "";
    const numerics::ConvergedValue& fundamental = ladder.modes.front();
    // Positive when the fundamental lies under the distributed frequency. percent_text drops the
    // sign, so the word after the percentage carries it: 190 kHz against 200 kHz reads "5.0%
    // below", 204 kHz reads "2.0% above".
    const double below = ladder.frequency_distributed.value - fundamental.value;
    std::string text = "f (fundamental mode) = " + engineering(fundamental.value, 4, "Hz") + " +- " +
                       percent_text(fundamental.error, fundamental.value) + ", " +
                       percent_text(below, ladder.frequency_distributed.value) + (below >= 0.0 ? " below" : " above") +
                       " f (distributed); " + std::to_string(ladder.sections) + " sections, charge on the terminal " +
                       base::format_fixed(100.0 * ladder.terminal_charge_share, 1) + "%\n";
    // Starts at 1 because the fundamental already has its own line. The index counts from zero and
    // the label from one, so index 1 prints as "mode 2 (3/4 wave)".
    for (std::size_t mode = 1; mode < ladder.modes.size(); ++mode) {
        const std::string label = "mode " + std::to_string(mode + 1) + " (" + wave_text(mode) + ")";
        text += summary_line(label.c_str(), ladder.modes[mode], "Hz");
    }
    return text;
}

std::string table(const LadderResult& ladder) {
    using base::pad_left;
    // The heading's widths (9, 16, 12, 13, 14, 15, 5, 9) are repeated in the row code below;
    // change a width or the order in both places or the columns drift apart.
    std::string text = pad_left("points", 9) + pad_left("columns x rows", 16) + pad_left("step", 12) +
                       pad_left("C", 13) + pad_left("f lumped", 14) + pad_left("f distributed", 15) +
                       pad_left("CG", 5) + pad_left("seconds", 9) + "\n";
    for (const SizeResult& size : ladder.sizes) {
        const std::string dimensions = std::to_string(size.columns) + " x " + std::to_string(size.rows);
        // The count shown is columns times rows, the grid as laid out, which can differ from the
        // number the ladder requested. Rows carry five significant digits against the summary's
        // four, so that neighbouring sizes can be told apart.
        text += pad_left(std::to_string(size.points()), 9) + pad_left(dimensions, 16) +
                pad_left(engineering(size.step_m, 5, "m"), 12) +
                pad_left(engineering(size.balance.capacitance_F, 5, "F"), 13) +
                pad_left(engineering(size.frequency_lumped_Hz, 5, "Hz"), 14) +
                pad_left(engineering(size.frequency_distributed_Hz, 5, "Hz"), 15) +
                pad_left(std::to_string(size.iterations), 5) + pad_left(base::format_fixed(size.seconds, 2), 9) + "\n";
    }
    text += "\n";
    text += summary_line("C", ladder.capacitance, "F");
    text += summary_line("f (lumped)", ladder.frequency_lumped, "Hz");
    text += summary_line("f (distributed)", ladder.frequency_distributed, "Hz");
    text += modes_lines(ladder);
    // back() needs at least one size; it is the finest because the sizes are held coarsest first.
    if (!ladder.sizes.empty()) {
        const SizeResult& finest = ladder.sizes.back();
        text += "finest grid (" + std::to_string(finest.points()) +
                " points): C_es = " + engineering(finest.balance.energy_capacitance_F, 4, "F") +
                ", Q_b = " + engineering(finest.balance.base_charge_C, 4, "C") +
                ", k_L = " + base::format_fixed(finest.balance.inductance_factor, 4) + "\n";
    }
    return text;
}

// Seventeen columns, which both row builders in csv() fill by position. A column added here needs
// a field, or an empty place, in the size rows and in the converged row alike.
constexpr const char* csv_heading =
    "kind,points,columns,rows,step_m,capacitance_F,capacitance_error_F,frequency_lumped_Hz,"
    "frequency_lumped_error_Hz,frequency_distributed_Hz,frequency_distributed_error_Hz,energy_capacitance_F,"
    "base_charge_C,inductance_factor,cg_iterations,relative_residual,seconds\n";

// One row per size, then one "converged" row with the fitted values and their error bars; the columns a
// row has no value for stay empty.
std::string csv(const LadderResult& ladder) {
    std::string text = csv_heading;
    const std::size_t mode_count = ladder.modes.size();
    if (mode_count > 0) {  // the modes' columns, only when they were asked for
        // Takes off the heading's newline so that the mode columns continue the same line; it is
        // put back after the loop.
        text.pop_back();
        for (std::size_t mode = 0; mode < mode_count; ++mode)
            text += ",mode_" + std::to_string(mode + 1) + "_Hz,mode_" + std::to_string(mode + 1) + "_error_Hz";
        text += "\n";
    }
    // Gives the tail of a row, two fields a mode, each led by its comma. With `fitted` it writes
    // value and error bar and ignores `values`; without it, the error field stays empty.
    auto mode_columns = [mode_count](const std::vector<double>& values,
                                     const std::vector<numerics::ConvergedValue>* fitted) {
        std::string columns;
        // Runs over the fitted modes, not over this row's own, so that every row has 17 + 2 *
        // mode_count fields. A size that did not solve the modes gets ",," for each, and a size
        // with more modes than were fitted has the surplus left out.
        for (std::size_t mode = 0; mode < mode_count; ++mode) {
            if (fitted != nullptr)
                columns += "," + plain((*fitted)[mode].value) + "," + plain((*fitted)[mode].error);
            else
                columns += "," + (mode < values.size() ? plain(values[mode]) : std::string()) + ",";
        }
        return columns;
    };
    for (const SizeResult& size : ladder.sizes) {
        // Each doubled comma leaves an error column empty: only the converged row has error bars.
        text += "size," + std::to_string(size.points()) + "," + std::to_string(size.columns) + "," +
                std::to_string(size.rows) + "," + plain(size.step_m) + "," + plain(size.balance.capacitance_F) + ",," +
                plain(size.frequency_lumped_Hz) + ",," + plain(size.frequency_distributed_Hz) + ",," +
                plain(size.balance.energy_capacitance_F) + "," + plain(size.balance.base_charge_C) + "," +
                plain(size.balance.inductance_factor) + "," + std::to_string(size.iterations) + "," +
                plain(size.relative_residual) + "," + base::format_fixed(size.seconds, 3) +
                mode_columns(size.modes_Hz, nullptr) + "\n";
    }
    // The five commas after "converged" skip points, columns, rows and step; the six after the
    // last error skip energy capacitance through relative residual, so that the ladder's total
    // time lands under "seconds".
    text += "converged,,,,," + plain(ladder.capacitance.value) + "," + plain(ladder.capacitance.error) + "," +
            plain(ladder.frequency_lumped.value) + "," + plain(ladder.frequency_lumped.error) + "," +
            plain(ladder.frequency_distributed.value) + "," + plain(ladder.frequency_distributed.error) + ",,,,,," +
            base::format_fixed(ladder.seconds, 3) + mode_columns({}, &ladder.modes) + "\n";
    return text;
}

std::string json_list(const std::vector<double>& values) {
    std::string text = "[";
    // The separator goes before every element but the first, as JSON allows no trailing comma; no
    // values give "[]". A value that is not finite becomes null and keeps its place, so positions
    // still match the mode numbers.
    for (std::size_t k = 0; k < values.size(); ++k) text += (k == 0 ? "" : ", ") + plain(values[k]);
    return text + "]";
}

// The value goes in verbatim, so it must already be JSON: a number, null or a finished list.
// Nothing is quoted or escaped here.
std::string json_field(const char* name, const std::string& value) { return std::string("\"") + name + "\": " + value; }

// The fitted value, its error bar, the fit's standard error and its slope against the step.
std::string json_converged(const char* name, const char* unit, const numerics::ConvergedValue& converged) {
    const std::string stem = std::string(name);
    // For "capacitance" and "F" the keys are capacitance_F, capacitance_error_F,
    // capacitance_standard_error_F and capacitance_slope_F_per_m. No comma follows the last one;
    // the caller knows whether another field comes.
    return "    \"" + stem + "_" + unit + "\": " + plain(converged.value) + ",\n    \"" + stem + "_error_" + unit +
           "\": " + plain(converged.error) + ",\n    \"" + stem + "_standard_error_" + unit +
           "\": " + plain(converged.standard_error) + ",\n    \"" + stem + "_slope_" + unit +
           "_per_m\": " + plain(converged.slope);
}

// Built by hand in document order, so each optional part has to bring its own leading comma and
// the part before it must end without one.
std::string json(const LadderResult& ladder) {
    std::string text = "{\n  " + json_field("inductance_H", plain(ladder.inductance_H)) + ",\n  " +
                       json_field("threads", std::to_string(ladder.threads)) + ",\n  " +
                       json_field("seconds", base::format_fixed(ladder.seconds, 3)) + ",\n  \"sizes\": [";
    for (std::size_t k = 0; k < ladder.sizes.size(); ++k) {
        const SizeResult& size = ladder.sizes[k];
        text += k == 0 ? "\n" : ",\n";
        // One object a line. The requested point count appears beside the real one in this format
        // alone, and modes_Hz is left out, not written empty, for a size that has none.
        text += "    {" + json_field("points", std::to_string(size.points())) + ", " +
                json_field("requested_points", std::to_string(size.requested_points)) + ", " +
                json_field("columns", std::to_string(size.columns)) + ", " +
                json_field("rows", std::to_string(size.rows)) + ", " + json_field("step_m", plain(size.step_m)) + ", " +
                json_field("capacitance_F", plain(size.balance.capacitance_F)) + ", " +
                json_field("frequency_lumped_Hz", plain(size.frequency_lumped_Hz)) + ", " +
                json_field("frequency_distributed_Hz", plain(size.frequency_distributed_Hz)) + ", " +
                json_field("energy_capacitance_F", plain(size.balance.energy_capacitance_F)) + ", " +
                json_field("base_charge_C", plain(size.balance.base_charge_C)) + ", " +
                json_field("inductance_factor", plain(size.balance.inductance_factor)) + ", " +
                json_field("cg_iterations", std::to_string(size.iterations)) + ", " +
                json_field("relative_residual", plain(size.relative_residual)) + ", " +
                json_field("seconds", base::format_fixed(size.seconds, 3)) +
                (size.modes_Hz.empty() ? std::string() : ", " + json_field("modes_Hz", json_list(size.modes_Hz))) + "}";
    }
    text += "\n  ],\n  \"converged\": {\n";
    text += json_converged("capacitance", "F", ladder.capacitance) + ",\n";
    text += json_converged("frequency_lumped", "Hz", ladder.frequency_lumped) + ",\n";
    // Ends without a comma because the modes may be absent; when present, their block starts with
    // one.
    text += json_converged("frequency_distributed", "Hz", ladder.frequency_distributed);
    if (!ladder.modes.empty()) {
        // The pairs are split into two parallel lists: entry k of modes_Hz and entry k of
        // modes_error_Hz belong to the same mode.
        std::vector<double> values, errors;
        for (const numerics::ConvergedValue& mode : ladder.modes) {
            values.push_back(mode.value);
            errors.push_back(mode.error);
        }
        text += ",\n    " + json_field("modes_Hz", json_list(values)) + ",\n    " +
                json_field("modes_error_Hz", json_list(errors));
    }
    text += "\n  }";
    // Tested a second time because "fundamental_mode" is a sibling of "converged", which had to be
    // closed first. The charge share stays a fraction here, while the table prints it times 100.
    if (!ladder.modes.empty()) {
        text += ",\n  \"fundamental_mode\": {\n    " + json_field("sections", std::to_string(ladder.sections)) +
                ",\n    " + json_field("terminal_charge_share", plain(ladder.terminal_charge_share)) + ",\n    " +
                json_field("voltage", json_list(ladder.fundamental_voltage)) + ",\n    " +
                json_field("current", json_list(ladder.fundamental_current)) + ",\n    " +
                json_field("seconds", base::format_fixed(ladder.modes_seconds, 3)) + "\n  }";
    }
    text += "\n}\n";
    return text;
}

}  // namespace

std::string percent_text(double error, double value) {
    // Both magnitudes are taken, so a negative error or value gives the same text. A value of 0
    // makes the quotient infinite, or not a number when the error is 0 too, and the next line
    // turns either into "?%".
    const double percent = 100.0 * std::fabs(error) / std::fabs(value);
    if (!std::isfinite(percent)) return "?%";
    const std::string one_decimal = base::format_fixed(percent, 1);
    // The rounded text decides, not the number, so "0.0%" is never printed: 0.06 rounds to "0.1"
    // and stops here, while 0.04 rounds to "0.0" and goes on to become "0.04%".
    if (one_decimal != "0.0") return one_decimal + "%";
    const std::string two_decimals = base::format_fixed(percent, 2);
    // The same test one decimal further: 0.007 gives "0.01%", while 0.004 falls through to the
    // bound below, as does an error of exactly 0.
    if (two_decimals != "0.00") return two_decimals + "%";
    return "< 0.01%";
}

std::string format_ladder(const LadderResult& ladder, Format format) {
    // The table case leaves the switch for the return after it, so every path returns a string,
    // and a format without a case of its own would come out as the table.
    switch (format) {
        case Format::csv:
            return csv(ladder);
        case Format::json:
            return json(ladder);
        case Format::table:
            break;
    }
    return table(ladder);
}

}  // namespace converge
