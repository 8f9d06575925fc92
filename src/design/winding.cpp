// The secondary's wire and winding (see the header): the gauge, the enamel, the turns, the wire's length and
// resistance, and the inductance of the current sheet with the round-wire correction.
#include "design/winding.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "design/units.h"
#include "numerics/energy_balance.h"

namespace design {
namespace {

constexpr double pi = 3.141592653589793;
constexpr double mu0 = 4e-7 * pi;  // the magnetic constant (the SI value before 2019; they differ by 1e-10)

// Copper's resistivity at 20 degrees C: the annealed copper standard, 1/58 ohm mm^2/m, on which the wire
// tables' ohms per kilometre are built (magnet wire is annealed copper of 100-101% of it). AWG 24,
// 0.5106 mm: 84.2 ohm/km, as the tables give.
constexpr double copper_resistivity_ohm_m = 1.0 / 58.0 * 1e-6;

// Rosa's B sums every pair of turns explicitly up to this many turns; beyond, the turns are taken as this
// many: B moves by ln(N) / (6 N) < 3e-7 over the rest, and a winding's L by far less than that.
constexpr double most_summed_turns = 1e7;

// s_k = ln(k) - ln(GMD of two strips of width p whose centres are k p apart), exactly
//   s_k = ln k + 3/2 - [(k+1)^2 ln(k+1) + (k-1)^2 ln(k-1) - 2 k^2 ln k] / 2,
// which cancels catastrophically as k grows; from k = 4 the series sum_m k^(-2m) / (m (2m+1) (2m+2)) takes over
// (its terms fall by 16 or more each, eight of them reach the last digit).
double strip_pair_correction(std::int64_t k) {
    const double x = static_cast<double>(k);
    if (k < 4) {
        const double below = k == 1 ? 0.0 : (x - 1.0) * (x - 1.0) * std::log(x - 1.0);
        return std::log(x) + 1.5 -
               0.5 * ((x + 1.0) * (x + 1.0) * std::log(x + 1.0) + below - 2.0 * x * x * std::log(x));
    }
    const double inverse_square = 1.0 / (x * x);
    double power = 1.0, sum = 0.0;
    for (int m = 1; m <= 8; ++m) {
        power *= inverse_square;
        const double md = static_cast<double>(m);
        sum += power / (md * (2.0 * md + 1.0) * (2.0 * md + 2.0));
    }
    return sum;
}

}  // namespace

double awg_copper_diameter_m(std::int32_t gauge) {
    if (gauge < -3 || gauge > 40) return 0.0;
    return 0.127e-3 * std::pow(92.0, static_cast<double>(36 - gauge) / 39.0);
}

double default_insulated_diameter_m(double copper_m) {
    if (!(copper_m > 0.0)) return 0.0;
    return copper_m + 0.06e-3 * std::pow(copper_m / 1e-3, 0.25);
}

double close_wound_turns(double length_m, double pitch_m) {
    if (!(pitch_m > 0.0) || !(length_m > 0.0)) return 0.0;
    return length_m / pitch_m;
}

double close_wound_length_m(double turns, double pitch_m) {
    if (!(pitch_m > 0.0) || !(turns > 0.0)) return 0.0;
    return turns * pitch_m;
}

std::string turns_fit_problem(double turns, double length_m, double insulated_m, Unit unit) {
    const double needed = close_wound_length_m(turns, insulated_m);
    if (!(needed > length_m * (1.0 + 1e-9))) return "";
    const double fitting = std::floor(close_wound_turns(length_m, insulated_m) * (1.0 + 1e-9));
    return significant(turns, 6) + " turns of " + length_text(insulated_m, unit) + " wire need " +
           length_text(needed, unit) + " of winding, more than its length of " + length_text(length_m, unit) +
           ": at most " + significant(fitting, 6) + " turns fit, or give a longer length or a thinner wire";
}

double rosa_self_correction(double pitch_m, double copper_m) {
    if (!(pitch_m > 0.0) || !(copper_m > 0.0)) return 0.0;
    return 1.25 - std::log(2.0 * pitch_m / copper_m);
}

double rosa_mutual_correction(double turns) {
    const double n = std::min(turns, most_summed_turns);
    if (!(n > 1.0)) return 0.0;
    // (2/N) sum_{1 <= k < N} (N - k) s_k, summed from the far pairs in so the small terms add up first.
    double sum = 0.0;
    const std::int64_t last = static_cast<std::int64_t>(std::ceil(n)) - 1;
    for (std::int64_t k = last; k >= 1; --k) sum += (n - static_cast<double>(k)) * strip_pair_correction(k);
    return 2.0 * sum / n;
}

WindingFigures winding_figures(const Secondary& resolved) {
    WindingFigures figures;
    figures.turns = resolved.turns.si;
    figures.length_m = resolved.length.si;
    figures.radius_m = resolved.winding_radius_m;
    figures.copper_diameter_m = resolved.wire_diameter.si;
    figures.insulated_diameter_m = resolved.insulated_diameter.si;
    const double n = figures.turns;
    const double a = figures.radius_m;
    const double length = figures.length_m;
    if (!(n > 0.0) || !(a > 0.0) || !(length > 0.0)) return figures;

    figures.aspect_ratio = length / (2.0 * a);
    figures.pitch_m = length / n;
    // Each turn climbs one pitch while going once round: a helix of N turns on the wire centres' radius.
    const double circumference = 2.0 * pi * a;
    figures.wire_length_m = n * std::sqrt(circumference * circumference + figures.pitch_m * figures.pitch_m);
    const double copper = figures.copper_diameter_m;
    if (copper > 0.0) {
        figures.resistance_ohm = copper_resistivity_ohm_m * figures.wire_length_m / (pi * copper * copper / 4.0);
    }

    // L = N^2 L_sheet - mu0 a N (A + B): the sheet of the winding's radius and length, less Rosa's
    // correction from the sheet's strips to round wires.
    figures.inductance_sheet_H = n * n * numerics::sheet_inductance_per_turn_squared(a, length);
    if (copper > 0.0) {
        figures.inductance_correction_H =
            mu0 * a * n * (rosa_self_correction(figures.pitch_m, copper) + rosa_mutual_correction(n));
    }
    figures.inductance_H = figures.inductance_sheet_H - figures.inductance_correction_H;
    figures.inductance_wheeler_H = mu0 * pi * a * a * n * n / (length + 0.9 * a);
    return figures;
}

}  // namespace design
