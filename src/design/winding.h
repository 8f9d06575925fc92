// The secondary's wire and winding: gauge to copper diameter, the enamel a builder's wire typically has, turns
// from length and back, the wire's length and copper resistance, and the winding's inductance. Pure arithmetic
// on the description's secondary; it knows nothing of the grid or of the file's syntax.
#pragma once

#include <cstdint>
#include <string>

#include "design/description.h"

namespace design {

// The American wire gauge's copper diameter, d = 0.127 mm * 92^((36 - n) / 39): gauge 36 is 0.005 in, gauge
// 0000 (n = -3) 0.46 in, and every six gauges halve the diameter about. Gauges -3 (0000) to 40; 0 outside.
double awg_copper_diameter_m(std::int32_t gauge);

// The diameter over a typical enamel when the file gives none: heavy build (the grade 2 magnet wire that
// builders buy by default), d + 0.06 mm * (d / 1 mm)^(1/4). The quarter power follows the enamel's growth with
// the wire: it gives 0.45, 0.56 and 1.08 mm over 26, 24 and 18 AWG, the makers' heavy-build figures to 0.01 mm.
// Single-build wire is about half that enamel thinner; a file that knows its wire gives insulated_diameter.
double default_insulated_diameter_m(double copper_m);

// A close-wound winding puts one turn in each pitch of its length, N = length / pitch, not rounded to a whole
// turn (the wire ends where it is cut); the length of N turns is N * pitch, the wire's outside extent.
double close_wound_turns(double length_m, double pitch_m);
double close_wound_length_m(double turns, double pitch_m);

// Empty when `turns` turns of wire `insulated_m` thick fit in `length_m`; otherwise the reason, with the
// numbers in the description's unit, for the reader to print after the place of the turns ("1100 turns of
// 0.5614 mm wire need 61.75 cm of winding; the length is 60 cm: ..."). Fewer turns than fit are accepted
// (a space-wound winding). A length short of N pitches by less than one part in 10^9 fits: written lengths
// such as 48 cm for 1200 turns of 0.4 mm do not divide exactly in binary.
std::string turns_fit_problem(double turns, double length_m, double insulated_m, Unit unit);

// The winding's figures, all SI.
struct WindingFigures {
    double turns = 0.0;
    double length_m = 0.0;           // winding length, the sheet's length
    double radius_m = 0.0;           // radius of the wire centres, the sheet's radius
    double aspect_ratio = 0.0;       // length over the diameter of the wire centres
    double copper_diameter_m = 0.0;  // of the wire
    double insulated_diameter_m = 0.0;
    double pitch_m = 0.0;                  // distance between turn centres: length / turns
    double wire_length_m = 0.0;            // the helix: turns * sqrt((2 pi radius)^2 + pitch^2), leads not counted
    double resistance_ohm = 0.0;           // DC resistance of the copper at 20 degrees C
    double inductance_sheet_H = 0.0;       // the current sheet of the winding's radius and length, N turns
    double inductance_correction_H = 0.0;  // round wire against sheet: mu0 a N (A + B), subtracted
    double inductance_H = 0.0;             // inductance_sheet_H - inductance_correction_H: the computed L
    double inductance_wheeler_H = 0.0;     // mu0 pi a^2 N^2 / (length + 0.9 a), for comparison
};

// The figures of the secondary the reader has resolved (turns and length both in, pitch, winding radius and
// the wire's diameters filled). A winding without turns, length or radius gives zeros where nothing can be
// formed, never a division by zero.
WindingFigures winding_figures(const Secondary& resolved);

// Rosa's corrections of the current sheet to N round wires of copper diameter d at pitch p (the sheet is cut
// into N strips of width p, each carrying one turn's current):
//   A = 5/4 - ln(2p / d): a round wire's self-inductance against its strip's (uniform current in the wire);
//   B = (2/N) sum_{k=1}^{N-1} (N - k) s_k: the mutual inductances of turns k pitches apart against their
//       strips', s_k = ln(k) - ln(GMD of two strips k apart) = sum_m k^(-2m) / (m (2m+1) (2m+2)).
// B is 0 for one turn, 0.1137 for two, 0.1663 for three, and grows towards 0.338 like - ln(N) / (6N).
double rosa_self_correction(double pitch_m, double copper_m);
double rosa_mutual_correction(double turns);

}  // namespace design
