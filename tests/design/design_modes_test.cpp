// The winding's modes in a design's answer: each mode carried to zero step by its ratio to the distributed
// frequency of its own grid, the fundamental at or below that frequency on every grid (the Rayleigh bound), the
// frequency to tune to the fundamental, the overtones in the summary and the JSON, and no modes asked for.
#include "design/design_modes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "design/description_reader.h"
#include "design/design_answer.h"
#include "design/design_output.h"
#include "design/example_coils.h"

namespace {

design::ModeSize mode_grid(std::vector<double> modes, std::vector<double> corrections) {
    design::ModeSize size;
    size.frequencies_Hz = std::move(modes);
    size.section_correction_Hz = std::move(corrections);
    return size;
}

TEST(DesignModes, EachModeFollowsTheDistributedFrequencyOfItsGrid) {
    // The converged distributed frequency 150 +- 1.5 (1%); the grids' own distributed frequencies beside them.
    const numerics::ConvergedValue distributed{150.0, 1.5, 0.5, 10.0};
    struct Case {
        const char* name;
        std::vector<design::ModeSize> sizes;
        std::vector<double> distributed_Hz;
        std::vector<double> values;  // expected, lowest first
        std::vector<double> errors;
    };
    const Case cases[] = {
        // ratios 0.99 and 3 on both grids: no scatter, the bar is the reference's 1%
        {"steady ratios",
         {mode_grid({99.0, 300.0}, {0.0, 0.0}), mode_grid({198.0, 600.0}, {0.0, 0.0})},
         {100.0, 200.0},
         {148.5, 450.0},
         {1.485, 4.5}},
        // the finest grid's carry to many sections, 2% of its overtone, is added to that mode's bar whole
        {"carry in the bar",
         {mode_grid({99.0, 300.0}, {5.0, 1.0}), mode_grid({198.0, 600.0}, {0.0, 12.0})},
         {100.0, 200.0},
         {148.5, 450.0},
         {1.485, 4.5 + 0.02 * 450.0}},
        // ratios 0.98 and 1.00: mean 0.99, each 0.01 from it; their standard deviation 0.01 sqrt(2), the mean's
        // standard error 0.01, three of them (0.03) the larger: bar 148.5 (0.03 / 0.99 + 0.01)
        {"scattered ratios",
         {mode_grid({98.0}, {0.0}), mode_grid({200.0}, {0.0})},
         {100.0, 200.0},
         {148.5},
         {148.5 * (0.03 / 0.99 + 0.01)}},
        // a grid with fewer modes: only the modes every grid has
        {"fewest modes",
         {mode_grid({99.0, 300.0}, {0.0, 0.0}), mode_grid({198.0}, {0.0})},
         {100.0, 200.0},
         {148.5},
         {1.485}},
        {"no grids", {}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<numerics::ConvergedValue> fitted = design::fit_modes(c.sizes, c.distributed_Hz, distributed);
        ASSERT_EQ(fitted.size(), c.values.size());
        for (std::size_t k = 0; k < fitted.size(); ++k) {
            EXPECT_NEAR(fitted[k].value, c.values[k], 1e-9 * c.values[k]);
            EXPECT_NEAR(fitted[k].error, c.errors[k], 1e-9 * c.values[k]);
        }
    }
}

const std::string bare_winding = R"(unit = "cm"
[secondary]
diameter = 10
length = 40
wire = "0.3mm"
base = 20
[room]
wall = 60
ceiling = 100
)";

design::Description read(const std::string& text) {
    design::Description description;
    std::vector<design::Message> messages;
    EXPECT_TRUE(design::read_description(text, "coil.toml", description, messages));
    return description;
}

TEST(DesignModes, TheFundamentalIsTheFrequencyToTuneToAndLiesBelowTheDistributedOne) {
    struct Case {
        const char* name;
        std::string text;
        std::int32_t modes;
    };
    const Case cases[] = {
        {"bare winding, five modes", bare_winding, 5},
        {"garage coil under its toroid, five modes", design_test::garage_coil("1.5m", "2m"), 5},
        {"garage coil, the fundamental alone", design_test::garage_coil("1.5m", "2m"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const design::Description description = read(c.text);
        design::AnswerOptions options;
        options.threads = 2;
        options.finest_points = 40000;
        options.modes = c.modes;
        design::Answer answer;
        ASSERT_EQ(design::work_out_answer(description, options, answer), design::answer_status::ok);
        ASSERT_EQ(answer.mode_sizes.size(), design::mode_grid_count);
        ASSERT_EQ(answer.modes.size(), static_cast<std::size_t>(c.modes));
        EXPECT_EQ(answer.frequency_tune.value, answer.modes.front().value);
        EXPECT_EQ(answer.frequency_tune.error, answer.modes.front().error);
        // The Rayleigh bound, grid by grid: the sine profile's energy balance is one trial profile of the
        // fundamental's quotient, so no fundamental lies above it (the sections' hats hold the sine to a
        // section's accuracy, and the carry to many sections only lowers it).
        for (std::size_t k = 0; k < answer.mode_sizes.size(); ++k) {
            const design::ModeSize& modes = answer.mode_sizes[k];
            EXPECT_EQ(modes.columns, answer.sizes[k].columns);
            EXPECT_EQ(modes.rows, answer.sizes[k].rows);
            EXPECT_EQ(modes.sections % 2, 0);
            EXPECT_LE(modes.frequencies_Hz.front(), answer.sizes[k].frequency_distributed_Hz);
            EXPECT_GT(modes.frequencies_Hz.front(), 0.97 * answer.sizes[k].frequency_distributed_Hz);
        }
        EXPECT_LE(answer.frequency_tune.value, answer.frequency_distributed.value);
        for (std::size_t k = 1; k < answer.modes.size(); ++k)
            EXPECT_GT(answer.modes[k].value, answer.modes[k - 1].value);
        // The fundamental's profile: the base at 0, the top at 1, the base section's current 1; its charge on
        // the top load only where there is one.
        const design::ModeSize& finest = answer.mode_sizes.back();
        ASSERT_EQ(finest.voltage.size(), static_cast<std::size_t>(finest.sections) + 1);
        EXPECT_EQ(finest.voltage.front(), 0.0);
        EXPECT_EQ(finest.voltage.back(), 1.0);
        EXPECT_EQ(finest.current.front(), 1.0);
        if (description.top_loads.empty()) {
            EXPECT_EQ(finest.terminal_charge_share, 0.0);
        } else {
            EXPECT_GT(finest.terminal_charge_share, 0.5);
            EXPECT_LT(finest.terminal_charge_share, 1.0);
        }
        // The summary names every overtone's wave, the JSON holds every mode lowest first.
        const std::string text = design::summary_text(description, answer, {});
        EXPECT_NE(text.find("\n  tune to     "), std::string::npos) << text;
        EXPECT_NE(text.find("\n  distributed "), std::string::npos) << text;
        for (std::int32_t k = 2; k <= c.modes; ++k)
            EXPECT_NE(text.find("\n  " + std::to_string(2 * k - 1) + "/4 wave "), std::string::npos) << text;
        EXPECT_EQ(text.find("/4 wave    ", text.find(std::to_string(2 * c.modes + 1) + "/4 wave")), std::string::npos);
        const design::Json json = design::answer_json(description, answer, {});
        ASSERT_EQ(json["modes_Hz"].size(), answer.modes.size());
        EXPECT_EQ(json["modes_Hz"][0].get<double>(), json["tune_frequency_Hz"].get<double>());
        EXPECT_EQ(json["distributed_frequency_Hz"].get<double>(), answer.frequency_distributed.value);
        EXPECT_EQ(json["fundamental_mode"]["voltage"].size(), finest.voltage.size());
    }
}

TEST(DesignModes, NoModesAskedForTunesToTheDistributedFrequency) {
    const design::Description description = read(bare_winding);
    design::AnswerOptions options;
    options.threads = 2;
    options.finest_points = 40000;
    options.modes = 0;
    design::Answer answer;
    ASSERT_EQ(design::work_out_answer(description, options, answer), design::answer_status::ok);
    EXPECT_TRUE(answer.mode_sizes.empty());
    EXPECT_TRUE(answer.modes.empty());
    EXPECT_EQ(answer.frequency_tune.value, answer.frequency_distributed.value);
    EXPECT_EQ(answer.frequency_tune.error, answer.frequency_distributed.error);
    const std::string text = design::summary_text(description, answer, {});
    EXPECT_NE(text.find("\nFrequency:\n  tune to  "), std::string::npos) << text;
    EXPECT_EQ(text.find("wave"), std::string::npos) << text;
    const design::Json json = design::answer_json(description, answer, {});
    EXPECT_TRUE(json["modes_Hz"].empty());
    EXPECT_FALSE(json.contains("fundamental_mode"));
}

TEST(DesignModes, AGridsModesComeBackWholeFromTheirJson) {
    design::ModeSize size = mode_grid({1.0 / 3.0, 2e5 + 1e-9}, {-0.1, 0.0});
    size.columns = 65;
    size.rows = 86;
    size.step_m = 0.0234375;
    size.sections = 2;
    size.voltage = {0.0, 0.7071067811865476, 1.0};
    size.current = {1.0, 0.1 + 0.2};
    size.terminal_charge_share = 0.75;
    size.seconds = 0.125;
    design::ModeSize back;
    ASSERT_TRUE(design::mode_size_from_json(design::Json::parse(design::mode_size_json(size).dump()), back));
    EXPECT_EQ(back.columns, size.columns);
    EXPECT_EQ(back.rows, size.rows);
    EXPECT_EQ(back.step_m, size.step_m);
    EXPECT_EQ(back.sections, size.sections);
    EXPECT_EQ(back.frequencies_Hz, size.frequencies_Hz);
    EXPECT_EQ(back.section_correction_Hz, size.section_correction_Hz);
    EXPECT_EQ(back.voltage, size.voltage);
    EXPECT_EQ(back.current, size.current);
    EXPECT_EQ(back.terminal_charge_share, size.terminal_charge_share);
    // a mode without its carry is refused, as is a list that is not numbers
    design::Json broken = design::mode_size_json(size);
    broken["section_correction_Hz"] = design::Json::array({0.0});
    EXPECT_FALSE(design::mode_size_from_json(broken, back));
    broken = design::mode_size_json(size);
    broken["voltage"] = design::Json::array({"one"});
    EXPECT_FALSE(design::mode_size_from_json(broken, back));
}

}  // namespace
