// The complete elliptic integrals by the arithmetic-geometric mean: closed forms, Legendre's relation across
// the whole range of the modulus, the logarithmic series near k = 1 and, where the C++ library has them,
// std::comp_ellint_1/2. The same tests run in the WebAssembly build (scripts/build-web).
#include "numerics/elliptic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr double pi = 3.141592653589793;

// |got / expected - 1| <= tolerance
void expect_relative(double got, double expected, double tolerance) {
    EXPECT_LE(std::fabs(got / expected - 1.0), tolerance) << "got " << got << ", expected " << expected;
}

TEST(Elliptic, ClosedForms) {
    // K(0) = E(0) = pi/2. At k^2 = 1/2: K = Gamma(1/4)^2 / (4 sqrt(pi)), and Legendre's relation with k = k'
    // gives 2 E K - K^2 = pi/2. Both to a few roundings (tgamma's own error is an ulp or two).
    const numerics::CompleteElliptic zero = numerics::complete_elliptic(0.0, 1.0);
    EXPECT_EQ(zero.first, pi / 2.0);
    EXPECT_EQ(zero.second, pi / 2.0);
    const double quarter_gamma = std::tgamma(0.25);
    const double lemniscate_k = quarter_gamma * quarter_gamma / (4.0 * std::sqrt(pi));
    const numerics::CompleteElliptic half = numerics::complete_elliptic(0.5, 0.5);
    expect_relative(half.first, lemniscate_k, 1e-15);
    expect_relative(half.second, (pi / 2.0 + lemniscate_k * lemniscate_k) / (2.0 * lemniscate_k), 1e-15);
}

TEST(Elliptic, LegendreRelationOverTheWholeRange) {
    // E K' + E' K - K K' = pi/2, K' and E' at the complementary modulus: one mean with k small, one with k
    // close to 1, so it holds only if both ends are right. K reaches 15 at k'^2 = 1e-12 and E carries up
    // to a dozen roundings there (the 1 - sum of the mean's series cancels): the products then carry some
    // 24 * 3e-15, 5e-14 against pi/2.
    for (int exponent = -12; exponent <= 0; ++exponent) {
        for (const double mantissa : {1.0, 2.5, 5.0}) {
            const double kp_square = mantissa * std::pow(10.0, exponent);
            if (kp_square > 0.5) continue;
            const double k_square = 1.0 - kp_square;  // exact for these k'^2 to within a rounding of 1
            SCOPED_TRACE("k'^2 = " + std::to_string(kp_square));
            const numerics::CompleteElliptic near_one = numerics::complete_elliptic(k_square, kp_square);
            const numerics::CompleteElliptic near_zero = numerics::complete_elliptic(kp_square, k_square);
            const double legendre = near_one.second * near_zero.first + near_zero.second * near_one.first -
                                    near_one.first * near_zero.first;
            expect_relative(legendre, pi / 2.0, 5e-14);
        }
    }
}

TEST(Elliptic, LogarithmicSeriesNearOne) {
    // With L = ln(4/k'): K = L + (L - 1) k'^2/4 + 9/64 (L - 7/6) k'^4 + O(k'^6 L),
    // E = 1 + (L - 1/2) k'^2/2 + 3/16 (L - 13/12) k'^4 + O(k'^6 L). For k'^2 <= 1e-4 the terms left out are
    // below 1e-12 L relative, 2e-11 at most: the tolerance is the mean's own error (a dozen roundings of E).
    struct Case {
        double kp_square;
    };
    const Case cases[] = {{1e-4}, {1e-6}, {1e-9}, {1e-12}, {1e-20}, {1e-40}, {1e-300}};
    for (const Case& c : cases) {
        SCOPED_TRACE("k'^2 = " + std::to_string(c.kp_square));
        const double s = c.kp_square;
        const double log_term = std::log(4.0) - 0.5 * std::log(s);
        const double first = log_term + (log_term - 1.0) * s / 4.0 + 9.0 / 64.0 * (log_term - 7.0 / 6.0) * s * s;
        const double second = 1.0 + (log_term - 0.5) * s / 2.0 + 3.0 / 16.0 * (log_term - 13.0 / 12.0) * s * s;
        const numerics::CompleteElliptic integrals = numerics::complete_elliptic(1.0 - s, s);
        const double truncation = s <= 1e-4 ? 2e-11 * s / 1e-4 * s / 1e-4 * s / 1e-4 : 0.0;
        expect_relative(integrals.first, first, 4e-15 + truncation);
        expect_relative(integrals.second, second, 4e-15 + truncation);
    }
}

#if defined(__GLIBCXX__)
TEST(Elliptic, MatchesTheLibraryWhereItHasThem) {
    // libstdc++'s Carlson forms take k and form 1 - k^2 themselves, which keeps the digits up to k = 0.9.
    // Against 50-digit values over this range its K is within 4.6e-16 and its E within 7.5e-15, the mean's
    // both within 2.5e-16: the tolerances are the library's error and a rounding.
    for (int i = 0; i <= 90; ++i) {
        const double k = i / 100.0;
        SCOPED_TRACE("k = " + std::to_string(k));
        const numerics::CompleteElliptic integrals = numerics::complete_elliptic(k * k, (1.0 - k) * (1.0 + k));
        expect_relative(integrals.first, std::comp_ellint_1(k), 8e-16);
        expect_relative(integrals.second, std::comp_ellint_2(k), 8e-15);
    }
}
#endif

TEST(Elliptic, RefusesAModulusOutsideItsRange) {
    struct Case {
        const char* name;
        double k_square, kp_square;
    };
    const Case cases[] = {
        {"k = 1", 1.0, 0.0},
        {"negative k^2", -0.1, 1.1},
        {"k'^2 above 1", 0.0, 1.5},
        {"NaN", std::nan(""), 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const numerics::CompleteElliptic integrals = numerics::complete_elliptic(c.k_square, c.kp_square);
        EXPECT_TRUE(std::isnan(integrals.first));
        EXPECT_TRUE(std::isnan(integrals.second));
    }
}

}  // namespace
