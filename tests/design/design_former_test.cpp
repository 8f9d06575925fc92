// The coil former in a design's answer: left out (no wall, or a permittivity of 1) the answer is the one without
// a former, bit for bit; in the field it raises the field's energy capacitance on every grid and lowers every
// frequency, the overtones the more the higher they are, and a thicker wall lowers them more.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "design/description_reader.h"
#include "design/design_answer.h"
#include "design/design_output.h"

namespace {

// A bare winding of 10 by 40 cm, with `former` (a line of [secondary], or nothing).
std::string winding_with(const std::string& former) {
    return "unit = \"cm\"\n[secondary]\ndiameter = 10\nlength = 40\nwire = \"0.3mm\"\nbase = 20\n" + former +
           "\n[room]\nwall = 60\nceiling = 100\n";
}

design::Answer answer_of(const std::string& text, design::Description& description) {
    std::vector<design::Message> messages;
    EXPECT_TRUE(design::read_description(text, "coil.toml", description, messages));
    design::AnswerOptions options;
    options.threads = 2;
    options.finest_points = 40000;
    design::Answer answer;
    EXPECT_EQ(design::work_out_answer(description, options, answer), design::answer_status::ok);
    return answer;
}

// The answer's JSON without what a former left out may change: the clock and the former's own keys.
design::Json numbers_of(const std::string& text) {
    design::Description description;
    const design::Answer answer = answer_of(text, description);
    design::Json json = design::answer_json(description, answer, {});
    for (const char* key : {"seconds", "threads", "former_wall_m", "former_permittivity"}) json.erase(key);
    for (design::Json& size : json["sizes"]) size.erase("seconds");
    for (design::Json& size : json["mode_sizes"]) size.erase("seconds");
    return json;
}

TEST(DesignFormer, AFormerLeftOutChangesNoBit) {
    const design::Json bare = numbers_of(winding_with(""));
    struct Case {
        const char* name;
        const char* former;
    };
    const Case cases[] = {
        {"a permittivity of 1", "former = { wall = \"3mm\", permittivity = 1 }"},
        {"no wall", "former = { permittivity = 3.4 }"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(numbers_of(winding_with(c.former)).dump(), bare.dump());
    }
}

TEST(DesignFormer, AFormerLowersEveryFrequencyTheOvertonesMost) {
    // MODES.md: a 3 mm wall of permittivity 3 lowers f1 by 0.1 to 0.35% and the overtones by 1 to 4%, 6 mm by
    // 0.2 to 0.6% and up to 8%, on coils of 16 to 22 cm; this one is 10 cm across and 40 cm long, so its field
    // crosses more of the tube: the bounds below are wider, the order is not.
    struct Case {
        const char* former;
        double f1_most;        // the fundamental's drop at most, a share
        double overtone_most;  // any overtone's
    };
    const Case cases[] = {
        {"former = { wall = \"3mm\", permittivity = 3.4 }", 0.01, 0.08},
        {"former = { wall = \"6mm\", permittivity = 3.4 }", 0.015, 0.12},
    };
    design::Description bare_description;
    const design::Answer bare = answer_of(winding_with(""), bare_description);
    std::vector<double> previous_drop(bare.modes.size(), 0.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.former);
        design::Description description;
        const design::Answer with = answer_of(winding_with(c.former), description);
        ASSERT_EQ(with.sizes.size(), bare.sizes.size());
        for (std::size_t k = 0; k < with.sizes.size(); ++k) {
            EXPECT_GT(with.sizes[k].balance.energy_capacitance_F, bare.sizes[k].balance.energy_capacitance_F);
            EXPECT_LT(with.sizes[k].frequency_distributed_Hz, bare.sizes[k].frequency_distributed_Hz);
        }
        EXPECT_GT(with.capacitance_total.value, bare.capacitance_total.value);
        ASSERT_EQ(with.modes.size(), bare.modes.size());
        double drop_below = 0.0;
        for (std::size_t k = 0; k < with.modes.size(); ++k) {
            const double drop = 1.0 - with.modes[k].value / bare.modes[k].value;
            EXPECT_GT(drop, drop_below) << "mode " << k + 1;        // each mode lowered, more than the one below
            EXPECT_GT(drop, previous_drop[k]) << "mode " << k + 1;  // the thicker wall lowers it more
            EXPECT_LT(drop, k == 0 ? c.f1_most : c.overtone_most) << "mode " << k + 1;
            drop_below = drop;
            previous_drop[k] = drop;
        }
        // the fundamental stays at or below the distributed frequency, which the former lowers too
        for (std::size_t k = 0; k < with.mode_sizes.size(); ++k)
            EXPECT_LE(with.mode_sizes[k].frequencies_Hz.front(), with.sizes[k].frequency_distributed_Hz);
        EXPECT_NE(design::summary_text(description, with, {}).find("\n  former wall 0."), std::string::npos);
    }
}

}  // namespace
