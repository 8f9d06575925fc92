// The design engine in process: the whole answer, and the same answer from the ladder planned, each grid solved
// alone and the results fitted; the answer's sums; and the failures it reports instead of crashing.
#include "design/design_engine.h"

#include <gtest/gtest.h>

#include <string>

#include "design/design_output.h"
#include "design/example_coils.h"

namespace {

// The garage coil in a smaller room: the checks are of the bookkeeping, not of the physics.
const std::string garage = design_test::garage_coil("1.5m", "2m");

// The answer without its clock: the seconds and the thread count of the run, of each size and of each grid of
// the modes.
design::Json without_timing(const std::string& text) {
    design::Json json = design::Json::parse(text);
    json.erase("seconds");
    json.erase("threads");
    for (design::Json& size : json["sizes"]) size.erase("seconds");
    for (design::Json& size : json["mode_sizes"]) size.erase("seconds");
    return json;
}

design::EngineOptions small_ladder() {
    design::EngineOptions options;
    options.finest_points = 40000;  // small grids: the checks are of the bookkeeping, not of the physics
    return options;
}

TEST(DesignEngine, SplitLadderGivesTheWholeAnswer) {
    const design::EngineOptions options = small_ladder();
    const design::EngineResult whole = design::design_answer_json(garage, "coil.toml", options);
    ASSERT_EQ(whole.status, design::engine_status::ok);
    const design::EngineResult plan = design::plan_json(garage, "coil.toml", options);
    ASSERT_EQ(plan.status, design::engine_status::ok);
    const design::Json jobs = design::Json::parse(plan.text)["jobs"];
    ASSERT_EQ(jobs.size(),
              40u);  // eight sizes, each with and without the toroid, and the modes on three in eight parts each
    // Solved in reverse order, as workers might finish them.
    design::Json results = design::Json::array();
    for (std::size_t k = jobs.size(); k-- > 0;) {
        const design::EngineResult job = design::solve_job_json(garage, "coil.toml", options, k);
        ASSERT_EQ(job.status, design::engine_status::ok);
        results.push_back(design::Json::parse(job.text));
    }
    const design::EngineResult fitted = design::fit_json(garage, "coil.toml", options, results.dump());
    ASSERT_EQ(fitted.status, design::engine_status::ok);
    EXPECT_EQ(without_timing(fitted.text), without_timing(whole.text));

    // The same answer on several threads: the modes' node solves then share the ladders' schedule, in one or
    // more groups of threads.
    for (const std::int32_t threads : {2, 3, 8}) {
        SCOPED_TRACE(threads);
        design::EngineOptions threaded = options;
        threaded.threads = threads;
        const design::EngineResult parallel = design::design_answer_json(garage, "coil.toml", threaded);
        ASSERT_EQ(parallel.status, design::engine_status::ok);
        EXPECT_EQ(without_timing(parallel.text), without_timing(whole.text));
    }

    // The modes' parts must be this plan's, each once: a part twice (in place of another), a part of another
    // grid, a column cut short or a part count the plan does not have are refused.
    std::size_t first_part = 0;
    while (!jobs[first_part]["modes"].get<bool>()) ++first_part;
    struct Case {
        const char* name;
        void (*change)(design::Json& part, const design::Json& other);
    };
    const Case cases[] = {
        {"a part twice", [](design::Json& part, const design::Json& other) { part = other; }},
        {"a part of another grid", [](design::Json& part, const design::Json&) { part["rows"] = 7; }},
        {"a column cut short", [](design::Json& part, const design::Json&) { part["capacitance_columns_F"].erase(0); }},
        {"another part count", [](design::Json& part, const design::Json&) { part["mode_parts"] = 4; }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        design::Json changed = results;
        // results are in reverse order of the jobs: the first part's result, and the second's
        const std::size_t at = jobs.size() - 1 - first_part;
        k.change(changed[at], results[at - 1]);
        const design::EngineResult refused = design::fit_json(garage, "coil.toml", options, changed.dump());
        EXPECT_EQ(refused.status, design::engine_status::bad_request);
        EXPECT_EQ(refused.text, "");
    }

    // C self + C top = C total to round-off: the fits are linear in the values, and the sizes are twins.
    const design::Json answer = design::Json::parse(whole.text);
    const double total = answer["capacitance_total_F"].get<double>();
    EXPECT_NEAR(answer["capacitance_self_F"].get<double>() + answer["capacitance_top_F"].get<double>(), total,
                1e-9 * total);
    EXPECT_GT(answer["capacitance_primary_F"].get<double>(), 0.0);
    EXPECT_LT(answer["capacitance_primary_F"].get<double>(), total);
    EXPECT_GT(answer["tune_frequency_Hz"].get<double>(), answer["lumped_frequency_Hz"].get<double>());
}

TEST(DesignEngine, RefusesWhatItCannotDo) {
    const design::EngineOptions options = small_ladder();
    struct Case {
        const char* name;
        int status;
        design::EngineResult (*call)(const design::EngineOptions&);
    };
    const Case cases[] = {
        {"bad description", design::engine_status::bad_description,
         [](const design::EngineOptions& o) { return design::design_answer_json("[secondary]\nx = 1\n", "c", o); }},
        {"job out of range", design::engine_status::bad_request,
         [](const design::EngineOptions& o) { return design::solve_job_json(garage, "c", o, 40); }},
        {"results not JSON", design::engine_status::bad_request,
         [](const design::EngineOptions& o) { return design::fit_json(garage, "c", o, "[{"); }},
        {"too few results", design::engine_status::bad_request,
         [](const design::EngineOptions& o) { return design::fit_json(garage, "c", o, "[]"); }},
        {"a job too large for the memory given", design::engine_status::does_not_fit,
         [](const design::EngineOptions& o) {
             design::EngineOptions tight = o;
             tight.memory_bytes = 1000;
             return design::solve_job_json(garage, "c", tight, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const design::EngineResult result = c.call(options);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.text, "");
    }
}

}  // namespace
