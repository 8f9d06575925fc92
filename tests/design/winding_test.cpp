// The wire and the winding: gauges, enamel, turns and length, the refusal of turns that do not fit, Rosa's
// corrections and the figures of a whole winding, against values worked out by hand (Python, double).
#include "design/winding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

constexpr double pi = 3.141592653589793;
constexpr double mu0 = 4e-7 * pi;
constexpr double inch = 0.0254;

TEST(Wire, AwgCopperDiameter) {
    struct Case {
        int gauge;
        double millimetres;
    };
    // 0.127 mm * 92^((36 - n) / 39); 0000 is 0.46 in exactly, 36 is 0.005 in exactly.
    const Case cases[] = {{-3, 11.684},
                          {10, 2.5881867280128636},
                          {18, 1.023687342832652},
                          {24, 0.5105592270625724},
                          {26, 0.40489187450565084},
                          {36, 0.127},
                          {40, 0.0798710851323451},
                          {-4, 0.0},
                          {41, 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gauge);
        EXPECT_NEAR(design::awg_copper_diameter_m(c.gauge) * 1e3, c.millimetres, 1e-12);
    }
}

TEST(Wire, DefaultEnamelIsHeavyBuild) {
    struct Case {
        int gauge;
        double millimetres;  // d + 0.06 mm (d / mm)^(1/4)
        double heavy_build;  // the makers' heavy-build overall diameter
    };
    const Case cases[] = {{26, 0.4527533425728609, 0.452},
                          {24, 0.5612773045322769, 0.564},
                          {18, 1.0840395397551263, 1.087},
                          {30, 0.2972608711669292, 0.295}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gauge);
        const double insulated = design::default_insulated_diameter_m(design::awg_copper_diameter_m(c.gauge));
        EXPECT_NEAR(insulated * 1e3, c.millimetres, 1e-12);
        EXPECT_NEAR(insulated * 1e3, c.heavy_build, 0.005);
    }
    EXPECT_EQ(design::default_insulated_diameter_m(0.0), 0.0);
}

TEST(Winding, CloseWoundTurnsAndLength) {
    struct Case {
        double length_m, pitch_m, turns;
    };
    const Case cases[] = {
        {24 * inch, 0.5612773045322769e-3, 1086.0941553800956},  // 24 in of heavy-build AWG 24
        {0.45, 0.45e-3, 1000.0},                                 // the small example's 1000 turns
        {1.2, 1.09e-3, 1100.9174311926606},                      // the large example, not a whole turn
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length_m);
        EXPECT_NEAR(design::close_wound_turns(c.length_m, c.pitch_m), c.turns, 1e-9);
        EXPECT_NEAR(design::close_wound_length_m(c.turns, c.pitch_m), c.length_m, 1e-12);
    }
    EXPECT_EQ(design::close_wound_turns(0.5, 0.0), 0.0);
    EXPECT_EQ(design::close_wound_length_m(100.0, 0.0), 0.0);
}

TEST(Winding, TurnsThatDoNotFitAreRefusedWithTheNumbers) {
    struct Case {
        double turns, length_m, insulated_m;
        design::Unit unit;
        std::string problem;
    };
    const Case cases[] = {
        {1200.0, 0.48, 0.4e-3, design::Unit::cm, ""},  // exactly full: 1200 x 0.4 mm comes out above 48 cm in binary
        {500.0, 0.45, 0.45e-3, design::Unit::cm, ""},  // space-wound
        {1100.0, 0.60, 0.5613e-3, design::Unit::cm,
         "1100 turns of 0.05613 cm wire need 61.74 cm of winding, more than its length of 60 cm: at most 1068 "
         "turns fit, or give a longer length or a thinner wire"},
        {1090.0, 24 * inch, 0.5612773045322769e-3, design::Unit::in,
         "1090 turns of 0.0221 in wire need 24.09 in of winding, more than its length of 24 in: at most 1086 turns "
         "fit, or give a longer length or a thinner wire"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.turns);
        EXPECT_EQ(design::turns_fit_problem(c.turns, c.length_m, c.insulated_m, c.unit), c.problem);
    }
}

TEST(Winding, RosaCorrections) {
    struct Case {
        double turns, mutual;
    };
    // B(2) = s_1 = 3/2 - 2 ln 2 exactly; the others are Rosa's table to its four digits.
    const Case cases[] = {{1.0, 0.0},     {2.0, 1.5 - 2.0 * std::log(2.0)}, {3.0, 0.1663}, {4.0, 0.1973}, {5.0, 0.2180},
                          {10.0, 0.2664}, {1000.0, 0.33639493156711403}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.turns);
        EXPECT_NEAR(design::rosa_mutual_correction(c.turns), c.mutual, c.turns == 2.0 ? 1e-12 : 5e-5);
    }
    // Wire touching wire: A = 5/4 - ln 2.
    EXPECT_NEAR(design::rosa_self_correction(1e-3, 1e-3), 1.25 - std::log(2.0), 1e-15);
    EXPECT_EQ(design::rosa_self_correction(1e-3, 0.0), 0.0);
}

// Nagaoka's coefficient by complete elliptic integrals of modulus k = 2a / sqrt(4a^2 + l^2) (AGM, independent
// of the kernel's std::comp_ellint): L = K mu0 pi a^2 N^2 / l,
//   K = 4 / (3 pi k') [(k'^2 / k^2) (K(k) - E(k)) + E(k) - k],  k' = l / sqrt(4a^2 + l^2).
double nagaoka(double radius, double length) {
    const double k = 2.0 * radius / std::sqrt(4.0 * radius * radius + length * length);
    const double kp = length / std::sqrt(4.0 * radius * radius + length * length);
    double a = 1.0, b = kp, sum = 0.5 * k * k, power = 1.0;
    for (int i = 0; i < 40; ++i) {
        const double c = 0.5 * (a - b);
        const double mean = std::sqrt(a * b);
        a = 0.5 * (a + b);
        b = mean;
        power *= 2.0;
        sum += 0.5 * power * c * c;
    }
    const double first = pi / (2.0 * a);
    const double second = first * (1.0 - sum);
    return 4.0 / (3.0 * pi * kp) * (kp * kp / (k * k) * (first - second) + second - k);
}

design::Secondary winding(double former_diameter, double length, double copper, double insulated) {
    design::Secondary secondary;
    secondary.diameter.si = former_diameter;
    secondary.length.si = length;
    secondary.turns.si = design::close_wound_turns(length, insulated);
    secondary.wire_diameter.si = copper;
    secondary.insulated_diameter.si = insulated;
    secondary.pitch_m = insulated;
    secondary.winding_radius_m = former_diameter / 2.0 + insulated / 2.0;
    return secondary;
}

// The sheet's inductance is exact to the kernel's quadrature (sixteen-point Gauss rules on pieces no longer
// than a quarter of the radius, the logarithm at zero distance taken analytically): a part in 10^10. A
// tolerance of 1e-8 leaves that room and still sees any slip in the N^2 scaling or the radius (a wire diameter
// on the radius moves L by 0.7% here).
TEST(Winding, SheetInductanceIsNagaokas) {
    struct Case {
        double diameter_over_length, expected_coefficient;
    };
    const Case cases[] = {{0.25, 0.9016493299774408}, {2.0, 0.5255100242519273}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.diameter_over_length);
        const double copper = 0.5e-3, insulated = 0.55e-3;
        const double former = 0.15;
        const double radius = former / 2.0 + insulated / 2.0;
        const double length = 2.0 * radius / c.diameter_over_length;
        const design::WindingFigures figures = design::winding_figures(winding(former, length, copper, insulated));
        const double coefficient = nagaoka(radius, length);
        EXPECT_NEAR(coefficient, c.expected_coefficient, 1e-12);
        const double long_solenoid = mu0 * pi * radius * radius * figures.turns * figures.turns / length;
        EXPECT_NEAR(figures.inductance_sheet_H / (coefficient * long_solenoid), 1.0, 1e-8);
    }
}

// The builder's winding of the issue: 6 in former, 24 in of AWG 24 with its heavy-build default enamel. By
// hand: radius 3 in + 0.2806 mm, N = 24 in / 0.56128 mm, wire N sqrt((2 pi a)^2 + p^2), copper 1/58 ohm mm^2/m,
// sheet L by Nagaoka, A = 5/4 - ln(2p/d) = 0.46214, B(N) = 0.33650.
TEST(Winding, FiguresOfTheGarageCoil) {
    const double copper = design::awg_copper_diameter_m(24);
    const design::Secondary secondary =
        winding(6 * inch, 24 * inch, copper, design::default_insulated_diameter_m(copper));
    const design::WindingFigures f = design::winding_figures(secondary);
    EXPECT_NEAR(f.turns, 1086.0941553800956, 1e-9);
    EXPECT_NEAR(f.radius_m, 0.07648063865226613, 1e-15);
    EXPECT_NEAR(f.aspect_ratio, 24 * inch / (2 * 0.07648063865226613), 1e-12);
    EXPECT_NEAR(f.pitch_m, 0.5612773045322769e-3, 1e-15);
    EXPECT_NEAR(f.wire_length_m, 521.9142408450784, 1e-9);
    EXPECT_NEAR(f.resistance_ohm, 43.95304962572615, 1e-9);
    EXPECT_NEAR(f.inductance_sheet_H / 0.040274439273326225, 1.0, 1e-8);
    EXPECT_NEAR(f.inductance_correction_H / 8.336469176812947e-05, 1.0, 1e-6);
    EXPECT_NEAR(f.inductance_H / 0.040191074581558094, 1.0, 1e-8);
    EXPECT_NEAR(f.inductance_wheeler_H / 0.04015050475284729, 1.0, 1e-12);
}

TEST(Winding, NothingToFormGivesZeros) {
    design::Secondary empty;
    const design::WindingFigures f = design::winding_figures(empty);
    EXPECT_EQ(f.turns, 0.0);
    EXPECT_EQ(f.wire_length_m, 0.0);
    EXPECT_EQ(f.inductance_H, 0.0);
    EXPECT_EQ(f.inductance_wheeler_H, 0.0);
}

}  // namespace
