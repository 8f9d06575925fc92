// The complete elliptic integrals by the arithmetic-geometric mean (see the header).
#include "numerics/elliptic.h"

#include <cmath>
#include <limits>

namespace numerics {

// a_0 = 1, b_0 = k', c_0 = k; a_{n+1} = (a_n + b_n)/2, b_{n+1} = sqrt(a_n b_n), c_{n+1} = (a_n - b_n)/2.
// With M = lim a_n:  K = pi / (2 M),  E = K (1 - sum_{n>=0} 2^(n-1) c_n^2).
// c_{n+1} is taken as c_n^2 / (4 a_{n+1}), the same number without the cancellation of a_n - b_n. The
// means meet quadratically: five to seven rounds for the loops of a winding, a few more as k' -> 0.
CompleteElliptic complete_elliptic(double k_square, double kp_square) {
    CompleteElliptic result;
    if (!(k_square >= 0.0) || !(kp_square > 0.0) || !(kp_square <= 1.0)) {
        result.first = result.second = std::numeric_limits<double>::quiet_NaN();
        return result;
    }
    constexpr double pi = 3.141592653589793;
    double a = 1.0;
    double b = std::sqrt(kp_square);
    double c_square = k_square;
    double weight = 0.5;
    double sum = weight * c_square;
    // Once c_{n+1} = (a_n - b_n)/2 is below a rounding of a_{n+1}, a_{n+1} - b_{n+1} = c_{n+1}^2 / (2 a_{n+2})
    // is far below a rounding: a_{n+1} is M, and the terms still to come are under epsilon^4. The bound only
    // guards the loop (a dozen rounds reach that for every k'^2 a double holds).
    constexpr double epsilon = std::numeric_limits<double>::epsilon();
    for (int round = 0; round < 64; ++round) {
        const double next_a = 0.5 * (a + b);
        const double next_c = c_square / (4.0 * next_a);
        b = std::sqrt(a * b);
        a = next_a;
        c_square = next_c * next_c;
        weight *= 2.0;
        sum += weight * c_square;
        if (next_c <= epsilon * a) break;
    }
    result.first = pi / (2.0 * a);
    result.second = result.first * (1.0 - sum);
    return result;
}

}  // namespace numerics
