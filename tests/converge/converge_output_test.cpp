// coilfreq-converge's results as text: the table with its summary, the CSV and the JSON, each in full for
// a two-size ladder whose numbers were chosen by hand, and the percentage of an error bar.
#include "converge/converge_output.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

// A ladder of a coarse and a fine size with its converged results, solving nothing. The
// FormatLadder tests print this one ladder in different formats, some after changing a copy, so a
// number changed here has to be changed in their expected text too.
converge::LadderResult two_sizes() {
    converge::LadderResult ladder;
    converge::SizeResult coarse;
    // The table, CSV and JSON give columns times rows as the points, not this request: 354 x 707 =
    // 250278 and 1413 x 2829 = 3997377. Only the JSON carries the request as well, as
    // requested_points.
    coarse.requested_points = 250000;
    coarse.columns = 354;
    coarse.rows = 707;
    coarse.step_m = 5.6657223796e-3;
    // In order: the capacitance, the energy capacitance, the base charge and the inductance
    // factor, as the CSV row of this size shows. The first three are within a few percent of each
    // other, so two of them swapped would be easy to miss by eye.
    coarse.balance = {1.7602e-11, 1.6705e-11, 1.7211e-11, 0.95125};
    coarse.frequency_lumped_Hz = 169870.0;
    coarse.frequency_distributed_Hz = 174925.5;
    coarse.iterations = 7;
    coarse.relative_residual = 3.5e-11;
    coarse.seconds = 0.114;
    // Starting from a copy leaves the fields not set below equal to the coarse ones; the residual
    // of 3.5e-11 therefore stands in both CSV rows.
    converge::SizeResult fine = coarse;
    fine.requested_points = 4000000;
    fine.columns = 1413;
    fine.rows = 2829;
    fine.step_m = 1.4164305949e-3;
    fine.balance = {1.76127e-11, 1.67125e-11, 1.72e-11, 0.952};
    fine.frequency_lumped_Hz = 169600.0;
    fine.frequency_distributed_Hz = 174900.0;
    fine.iterations = 9;
    fine.seconds = 1.875;
    ladder.sizes = {coarse, fine};
    // Each converged result starts with its value and its error and ends with its slope; the third
    // number appears in none of the expected texts. The percentages follow from the first two:
    // 3.5e-14 / 1.761e-11 = 0.199%, shown as 0.2%, and 87 / 174875 = 0.0497%, which is under 0.05%
    // and so gets two decimals, 0.05%.
    ladder.capacitance = {1.761e-11, 3.5e-14, 1.0e-14, -2.0e-12};
    ladder.frequency_lumped = {169550.0, 170.0, 60.0, 3.0e5};
    ladder.frequency_distributed = {174875.0, 87.0, 20.0, 1.0e4};
    ladder.inductance_H = 0.05;
    // The ladder's own time, not the sum of its sizes (0.114 + 1.875 = 1.989), so the converged
    // CSV row can only show 2.250 if it takes this field.
    ladder.seconds = 2.25;
    ladder.threads = 8;
    return ladder;
}

// Compares the whole text, so column widths, blanks and rounding are all fixed here: 1.875 s
// prints as 1.88 and 174925.5 Hz as 174.93 kHz. The last line takes its charges and factor from
// the fine size, the last of the ladder.
TEST(FormatLadder, TableRowsThenTheConvergedSummary) {
    const std::string expected =
        "   points  columns x rows        step            C      f lumped  f distributed   CG  seconds\n"
        "   250278       354 x 707   5.6657 mm    17.602 pF    169.87 kHz     174.93 kHz    7     0.11\n"
        "  3997377     1413 x 2829   1.4164 mm    17.613 pF    169.60 kHz     174.90 kHz    9     1.88\n"
        "\n"
        "C = 17.61 pF +- 0.2%\n"
        "f (lumped) = 169.6 kHz +- 0.1%\n"
        "f (distributed) = 174.9 kHz +- 0.05%\n"
        "finest grid (3997377 points): C_es = 16.71 pF, Q_b = 17.20 pC, k_L = 0.9520\n";
    EXPECT_EQ(converge::format_ladder(two_sizes(), converge::Format::table), expected);
}

// The CSV is compared whole. A size's row leaves its error cells empty, since a single solve has
// no error bar, and the converged row leaves empty what belongs to one grid, such as its columns
// and iterations. Empty cells keep their commas, so that all rows have the header's columns.
// Exponents have three digits.
TEST(FormatLadder, CsvAndJsonCarryPlainSiNumbers) {
    const std::string csv =
        "kind,points,columns,rows,step_m,capacitance_F,capacitance_error_F,frequency_lumped_Hz,"
        "frequency_lumped_error_Hz,frequency_distributed_Hz,frequency_distributed_error_Hz,energy_capacitance_F,"
        "base_charge_C,inductance_factor,cg_iterations,relative_residual,seconds\n"
        "size,250278,354,707,5.66572237960e-003,1.76020000000e-011,,1.69870000000e+005,,1.74925500000e+005,,"
        "1.67050000000e-011,1.72110000000e-011,9.51250000000e-001,7,3.50000000000e-011,0.114\n"
        "size,3997377,1413,2829,1.41643059490e-003,1.76127000000e-011,,1.69600000000e+005,,1.74900000000e+005,,"
        "1.67125000000e-011,1.72000000000e-011,9.52000000000e-001,9,3.50000000000e-011,1.875\n"
        "converged,,,,,1.76100000000e-011,3.50000000000e-014,1.69550000000e+005,1.70000000000e+002,"
        "1.74875000000e+005,8.70000000000e+001,,,,,,2.250\n";
    EXPECT_EQ(converge::format_ladder(two_sizes(), converge::Format::csv), csv);

    const std::string json = converge::format_ladder(two_sizes(), converge::Format::json);
    // The JSON is checked by fragments. Those that run over a comma, a line break or a closing
    // bracket also fix the order of neighbouring fields and the layout between them.
    const char* fields[] = {
        "\"inductance_H\": 5.00000000000e-002,",
        "\"threads\": 8,",
        "\"sizes\": [\n    {\"points\": 250278, \"requested_points\": 250000, \"columns\": 354, \"rows\": 707, "
        "\"step_m\": 5.66572237960e-003, \"capacitance_F\": 1.76020000000e-011, ",
        "\"cg_iterations\": 9, \"relative_residual\": 3.50000000000e-011, \"seconds\": 1.875}\n  ],",
        "\"capacitance_F\": 1.76100000000e-011,\n    \"capacitance_error_F\": 3.50000000000e-014,",
        "\"frequency_lumped_Hz\": 1.69550000000e+005,\n    \"frequency_lumped_error_Hz\": 1.70000000000e+002,",
        "\"frequency_distributed_Hz\": 1.74875000000e+005,\n    \"frequency_distributed_error_Hz\": "
        "8.70000000000e+001,",
        "\"frequency_distributed_slope_Hz_per_m\": 1.00000000000e+004\n  }\n}\n",
    };
    for (const char* field : fields) {
        SCOPED_TRACE(field);
        EXPECT_NE(json.find(field), std::string::npos);
    }
    EXPECT_EQ(json.front(), '{');
}

TEST(FormatLadder, ModesWhenAskedFor) {
    // the modes solved on the coarse size only, fitted by hand
    converge::LadderResult ladder = two_sizes();
    // Only the coarse size gets modes. The fine one keeps an empty list, which must give empty
    // cells in its CSV row and no modes_Hz key at all in its JSON object.
    ladder.sizes[0].modes_Hz = {172000.0, 510000.0};
    ladder.modes = {{173600.0, 350.0, 100.0, 0.0}, {512000.0, 5120.0, 1000.0, 0.0}};
    ladder.sections = 40;
    ladder.terminal_charge_share = 0.25;
    // One more voltage than currents, and far fewer of both than 40 sections: the JSON prints each
    // list at its own length and does not take it from the section count.
    ladder.fundamental_voltage = {0.0, 0.5, 1.0};
    ladder.fundamental_current = {1.0, 0.6};
    ladder.modes_seconds = 1.5;

    // 350 / 173600 = 0.20%; (174875 - 173600) / 174875 = 0.73% below; 5120 / 512000 = 1.0%
    const std::string table = converge::format_ladder(ladder, converge::Format::table);
    // One fragment from the distributed frequency to the start of the last line, so nothing else
    // may stand between them. The fundamental has a line of its own, and the numbered modes begin
    // at 2.
    EXPECT_NE(table.find("f (distributed) = 174.9 kHz +- 0.05%\n"
                         "f (fundamental mode) = 173.6 kHz +- 0.2%, 0.7% below f (distributed); 40 sections, charge "
                         "on the terminal 25.0%\n"
                         "mode 2 (3/4 wave) = 512.0 kHz +- 1.0%\n"
                         "finest grid"),
              std::string::npos);

    const std::string csv = converge::format_ladder(ladder, converge::Format::csv);
    // Two modes add four columns, a value and an error for each. The coarse row fills the values
    // and leaves the errors empty, the fine row leaves all four empty, and the converged row fills
    // them all.
    const char* csv_parts[] = {
        "relative_residual,seconds,mode_1_Hz,mode_1_error_Hz,mode_2_Hz,mode_2_error_Hz\n",
        ",0.114,1.72000000000e+005,,5.10000000000e+005,\n",
        ",1.875,,,,\n",
        ",2.250,1.73600000000e+005,3.50000000000e+002,5.12000000000e+005,5.12000000000e+003\n",
    };
    for (const char* part : csv_parts) {
        SCOPED_TRACE(part);
        EXPECT_NE(csv.find(part), std::string::npos);
    }

    const std::string json = converge::format_ladder(ladder, converge::Format::json);
    // The second fragment has the closing brace right after the fine size's seconds, which is how
    // the absence of a mode list is checked.
    const char* json_parts[] = {
        "\"seconds\": 0.114, \"modes_Hz\": [1.72000000000e+005, 5.10000000000e+005]}",
        "\"seconds\": 1.875}",
        "\"frequency_distributed_slope_Hz_per_m\": 1.00000000000e+004,\n"
        "    \"modes_Hz\": [1.73600000000e+005, 5.12000000000e+005],\n"
        "    \"modes_error_Hz\": [3.50000000000e+002, 5.12000000000e+003]\n  },\n"
        "  \"fundamental_mode\": {\n    \"sections\": 40,\n    \"terminal_charge_share\": 2.50000000000e-001,\n"
        "    \"voltage\": [0.00000000000e+000, 5.00000000000e-001, 1.00000000000e+000],\n"
        "    \"current\": [1.00000000000e+000, 6.00000000000e-001],\n    \"seconds\": 1.500\n  }\n}\n",
    };
    for (const char* part : json_parts) {
        SCOPED_TRACE(part);
        EXPECT_NE(json.find(part), std::string::npos);
    }
}

// JSON has no way to write NaN, and a bare nan would make the whole document unreadable to a
// parser. The key stays, with null as its value.
TEST(FormatLadder, NumbersThatAreNotFiniteAreNullInJson) {
    converge::LadderResult ladder = two_sizes();
    ladder.frequency_distributed.error = std::numeric_limits<double>::quiet_NaN();
    const std::string json = converge::format_ladder(ladder, converge::Format::json);
    EXPECT_NE(json.find("\"frequency_distributed_error_Hz\": null,"), std::string::npos);
}

TEST(PercentText, OneDecimalThenTwoThenAFloor) {
    struct Case {
        double error;
        double value;
        const char* text;
    };
    // From 0.05% up there is one decimal, below it two, and what would round to 0.00% becomes "<
    // 0.01%": 0.05 gives 0.1%, 0.0449 gives 0.04%. The sign of the error is dropped, so -1 of 50
    // is 2.0%, and a value of zero gives "?%" in place of a division by it.
    const Case cases[] = {
        {0.2, 100.0, "0.2%"},      {0.151, 100.0, "0.2%"},  {0.05, 100.0, "0.1%"}, {0.0449, 100.0, "0.04%"},
        {0.004, 100.0, "< 0.01%"}, {12.34, 100.0, "12.3%"}, {-1.0, 50.0, "2.0%"},  {1.0, 0.0, "?%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(converge::percent_text(c.error, c.value), c.text);
    }
}

}  // namespace
