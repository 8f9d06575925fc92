// The complete elliptic integrals K and E by the arithmetic-geometric mean: the same few lines of double
// arithmetic on every build (the WebAssembly build's C++ library has no std::comp_ellint_1/2).
#pragma once

namespace numerics {

struct CompleteElliptic {
    double first = 0.0;   // K(k) = int_0^{pi/2} dt / sqrt(1 - k^2 sin^2 t)
    double second = 0.0;  // E(k) = int_0^{pi/2} sqrt(1 - k^2 sin^2 t) dt
};

// K and E of the modulus k, given as k^2 and as the complementary k'^2 = 1 - k^2, each computed by the caller
// from its own terms (for two coaxial loops 4a^2 / (4a^2 + u^2) and u^2 / (4a^2 + u^2)), so that neither
// loses its digits to the other near k = 0 or k = 1. Needs 0 <= k^2 and 0 < k'^2 <= 1 (K grows without bound
// as k' -> 0); anything else gives NaN.
CompleteElliptic complete_elliptic(double k_square, double kp_square);

}  // namespace numerics
