// The builder's page's engine: coilfreq-design's engine in process (design/design_engine.h: plan, one job
// alone, fit) bound to JavaScript with embind. Every function takes the description's text and the file name
// its messages give, and returns JSON text; only the finest grid's field stays, for its picture.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#define TOML_EXCEPTIONS 0
#include <toml++/toml.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "base/number_text.h"
#include "design/description.h"
#include "design/description_reader.h"
#include "design/design_engine.h"
#include "design/design_output.h"
#include "design/design_picture.h"
#include "design/units.h"

namespace {

using design::Json;

// A message with the place its text starts with: "FILE:LINE:COLUMN: ...". The file name may hold colons
// itself, so the place is read after the name, not from the first colon. No place: line and column 0.
Json message_json(const design::Message& message, const std::string& file_name) {
    Json json = {{"kind", message.kind == design::Message::Kind::note ? "note" : "error"},
                 {"text", message.text},
                 {"line", 0},
                 {"column", 0}};
    const std::string& text = message.text;
    if (text.compare(0, file_name.size() + 1, file_name + ":") != 0) return json;
    std::size_t at = file_name.size() + 1;
    const auto read_number = [&text, &at](std::int32_t& number) {
        number = 0;
        const std::size_t first = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - first < 9) {
            number = number * 10 + (text[at] - '0');
            ++at;
        }
        return at > first && at < text.size() && text[at] == ':';
    };
    std::int32_t line = 0, column = 0;
    if (!read_number(line)) return json;
    json["line"] = line;
    ++at;
    if (read_number(column)) json["column"] = column;
    return json;
}

Json messages_json(const std::vector<design::Message>& messages, const std::string& file_name) {
    Json list = Json::array();
    for (const design::Message& message : messages) list.push_back(message_json(message, file_name));
    return list;
}

// {ok, messages} of an engine call, with `key` holding its JSON text parsed when it succeeded.
Json result_json(const design::EngineResult& result, const std::string& file_name, const char* key) {
    Json json = {{"ok", result.status == design::engine_status::ok},
                 {"status", result.status},
                 {"messages", messages_json(result.messages, file_name)}};
    if (result.status == design::engine_status::ok) json[key] = Json::parse(result.text, nullptr, false);
    return json;
}

// The grid and field of the last job solved with `keep`: the finest grid of the coil as described, for its
// picture. The only state of a module; each worker has its own.
design::SolvedGrid kept_grid;

// Reads and plans a description: {ok, messages, plan: {jobs: [{index, columns, rows, points, with_top_loads,
// bytes}], ...}}.
std::string check(const std::string& text, const std::string& file_name) {
    return result_json(design::plan_json(text, file_name, {}), file_name, "plan").dump();
}

// Solves one job of the plan alone: {ok, messages, size}; `progress(fraction)` hears how far it is.
std::string solve_job(const std::string& text, const std::string& file_name, int job, bool keep,
                      emscripten::val progress) {
    design::EngineOptions options;
    if (progress.typeOf().as<std::string>() == "function") {
        options.job_progress = [&progress](double fraction) { progress(fraction); };
    }
    if (job < 0) return result_json({design::engine_status::bad_request, {}, {}}, file_name, "size").dump();
    if (keep) kept_grid = {};
    const design::EngineResult result =
        design::solve_job_json(text, file_name, options, static_cast<std::size_t>(job), keep ? &kept_grid : nullptr);
    return result_json(result, file_name, "size").dump();
}

double number_at(const Json& json, const char* key) {
    const auto found = json.find(key);
    return found != json.end() && found->is_number() ? found->get<double>() : 0.0;
}

// The answer's lines the page shows, in the order a builder reads them, each formatted by the program's own
// output code: the frequency to tune to (the fundamental mode) with its bar and what it is, the overtones (the
// 3/4, 5/4 ... wave modes, row answer-mode-K for mode K), L, turns, wire length, C total, C self, C top, the
// primary's part, then the distributed and the lumped frequencies, the checks. C self and C top show only
// where the summary names them (a coil with top loads), the primary's part only with a primary.
Json display_json(const Json& answer, const std::string& summary) {
    struct Line {
        const char* id;
        const char* name;
        const char* value;
        const char* error;  // nullptr: no bar
        const char* unit;
        const char* shown_when;  // the summary's text for it, or nullptr: always
    };
    const bool measured = answer.value("inductance_source", "") == "measured";
    const Json modes = answer.value("modes_Hz", Json::array());
    const Json mode_errors = answer.value("modes_error_Hz", Json::array());
    const bool has_modes = modes.is_array() && !modes.empty();
    const Line lines[] = {
        {"answer-inductance", measured ? "L (measured)" : "L", "inductance_H", nullptr, "H", nullptr},
        {"answer-turns", "Turns", "turns", nullptr, nullptr, nullptr},
        {"answer-wire-length", "Wire length", "wire_length_m", nullptr, "m", nullptr},
        {"answer-c-total", "C total", "capacitance_total_F", "capacitance_total_error_F", "F", nullptr},
        {"answer-c-self", "C self", "capacitance_self_F", "capacitance_self_error_F", "F", "\n  C self "},
        {"answer-c-top", "C top", "capacitance_top_F", "capacitance_top_error_F", "F", "\n  C top "},
        {"answer-c-primary", "C on the primary", "capacitance_primary_F", "capacitance_primary_error_F", "F",
         "\n  on the primary "},
        {"answer-distributed", "Distributed f (check)", "distributed_frequency_Hz", "distributed_frequency_error_Hz",
         "Hz", "\n  distributed "},
        {"answer-lumped", "Lumped f", "lumped_frequency_Hz", "lumped_frequency_error_Hz", "Hz", nullptr},
    };
    Json rows = Json::array();
    // the overtones first, under the frequency to tune to
    for (std::size_t k = 1; has_modes && k < modes.size(); ++k) {
        const double error = k < mode_errors.size() && mode_errors[k].is_number() ? mode_errors[k].get<double>() : -1.0;
        rows.push_back(
            {{"id", "answer-mode-" + std::to_string(k + 1)},
             {"name", std::to_string(2 * k + 1) + "/4 wave (overtone " + std::to_string(k) + ")"},
             {"value", design::value_with_bar(modes[k].is_number() ? modes[k].get<double>() : 0.0, error, "Hz")}});
    }
    for (const Line& line : lines) {
        if (line.shown_when != nullptr && summary.find(line.shown_when) == std::string::npos) continue;
        const double value = number_at(answer, line.value);
        const std::string text =
            line.unit == nullptr
                ? design::significant(value, 5)
                : design::value_with_bar(value, line.error ? number_at(answer, line.error) : -1.0, line.unit);
        rows.push_back({{"id", line.id}, {"name", line.name}, {"value", text}});
    }
    std::string caption = "the winding's own resonance, its charge spread along it";
    if (has_modes) {
        caption = "the winding's fundamental resonance, its 1/4 wave mode";
        const auto mode = answer.find("fundamental_mode");
        const bool loaded = summary.find("% of its charge on the top load") != std::string::npos;
        const bool several = summary.find("% of its charge on the top loads") != std::string::npos;
        if (mode != answer.end() && mode->is_object() && loaded)
            caption += ", " + base::format_fixed(100.0 * number_at(*mode, "top_load_charge_share"), 1) +
                       "% of its charge on the top load" + (several ? "s" : "");
    }
    return {{"tune", design::value_with_bar(number_at(answer, "tune_frequency_Hz"),
                                            number_at(answer, "tune_frequency_error_Hz"), "Hz")},
            {"caption", caption},
            {"rows", rows}};
}

// Fits the jobs' sizes (a JSON array of solve_job's "size" objects, in any order): {ok, messages, answer: the
// JSON coilfreq-design --format json writes, summary: the text it prints, display: the page's lines}.
std::string finish(const std::string& text, const std::string& file_name, const std::string& sizes_text) {
    design::EngineOptions options;
    const design::EngineResult fitted = design::fit_json(text, file_name, options, sizes_text);
    Json json = result_json(fitted, file_name, "answer");
    if (fitted.status != design::engine_status::ok) return json.dump();
    options.summary = true;
    const design::EngineResult summary = design::fit_json(text, file_name, options, sizes_text);
    json["summary"] = summary.text;
    json["display"] = display_json(json["answer"], summary.text);
    return json.dump();
}

// The picture of the finest grid's field, kept by the worker that solved it, titled with the fitted answer (the
// JSON finish gave): the SVG coilfreq-design --picture writes. Empty when this module kept no grid.
std::string picture(const std::string& text, const std::string& file_name, const std::string& answer_text) {
    if (kept_grid.field.empty()) return "";
    design::Description description;
    std::vector<design::Message> messages;
    if (!design::read_description(text, file_name, description, messages)) return "";
    const Json answer = Json::parse(answer_text, nullptr, false);
    if (!answer.is_object()) return "";
    const design::PictureFigures figures{
        number_at(answer, "tune_frequency_Hz"), number_at(answer, "tune_frequency_error_Hz"),
        number_at(answer, "capacitance_total_F"), number_at(answer, "capacitance_total_error_F")};
    return design::picture_svg(description, kept_grid.grid, kept_grid.field, figures);
}

// The description file's TOML as a JSON object, for filling the form: {ok, table} or {ok: false, messages}
// (the reader's own messages, as the command line gives them).
std::string toml_to_json(const std::string& text, const std::string& file_name) {
    toml::parse_result parsed = toml::parse(text, file_name);
    if (!parsed) {
        design::Description description;
        std::vector<design::Message> messages;
        design::read_description(text, file_name, description, messages);
        return Json{{"ok", false}, {"messages", messages_json(messages, file_name)}}.dump();
    }
    std::ostringstream out;
    out << toml::json_formatter{parsed.table()};
    Json table = Json::parse(out.str(), nullptr, false);
    if (table.is_discarded()) return Json{{"ok", false}, {"messages", Json::array()}}.dump();
    return Json{{"ok", true}, {"table", table}}.dump();
}

}  // namespace

EMSCRIPTEN_BINDINGS(coilfreq_page) {
    emscripten::function("check", &check);
    emscripten::function("solveJob", &solve_job);
    emscripten::function("finish", &finish);
    emscripten::function("tomlToJson", &toml_to_json);
    emscripten::function("picture", &picture);
}
