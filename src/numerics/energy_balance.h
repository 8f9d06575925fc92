// The energy balance of the exact field: the charges on the held points, the energy capacitance, the charge
// on winding and terminal, and the current profile's inductance factor on a uniform current sheet, which
// give the distributed-resonance frequency beside the lumped one. It solves nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "base/records.h"

namespace numerics {

// Everything per volt at the top of the winding.
struct EnergyBalance {
    double capacitance_F = 0.0;         // the program's own lumped C formula on the exact field
    double energy_capacitance_F = 0.0;  // C_es = sum over held points of q_p V_p
    double base_charge_C = 0.0;         // Q_b per volt at the top: charge on winding and terminal
    double inductance_factor = 0.0;     // k_L from the current-sheet kernel
    double room_charge_C = 0.0;         // charge on floor, ceiling and wall (minus C at the exact solution)
    double terminal_charge_C = 0.0;     // charge on the held points at a potential off the winding
};

// q_p = 2 pi eps0 s (K V)_p at every held point, K the relaxation's symmetric operator. Room points are the
// floor and ceiling rows and the wall column; winding points are the held points of the secondary's column
// from its base row to its top row; any other held point at a non-zero potential is terminal. A field of the
// wrong size gives an all-zero balance.
// With a dielectric (`faces`, numerics/dielectric.h) the charges are its free charges, from its couplings.
// With a `team` the held points and their charges are found in row bands on its threads, then added up in
// the order of the rows as without one: the same bits for any team.
struct FaceCouplings;
class ThreadTeam;
EnergyBalance balance_energy(const base::Grid& grid, const base::CoilGeometry& coil, const std::vector<double>& field,
                             const FaceCouplings* faces = nullptr, ThreadTeam* team = nullptr);

// f = 1 / (2 pi sqrt(L C)); 0 when L C is not positive (no frequency can be formed).
double lumped_frequency_Hz(double inductance_H, double capacitance_F);

// Peak electric energy C_es V^2 / 2 against peak magnetic energy k_L L I_b^2 / 2 with I_b = omega Q_b:
// f = 1 / (2 pi sqrt(k_L L Q_b^2 / C_es)); 0 when that quotient is not positive.
double distributed_frequency_Hz(double inductance_H, const EnergyBalance& balance);

// The current-sheet inductance of a winding of radius a and length h, one turn per metre, divided by h^2:
// G(h) / h^2 with G(l) = 2 int_0^l (l - u) M(u) du, M the mutual inductance of two coaxial loops of radius
// a at distance u. Times N^2 it is the inductance of N turns (Wheeler: mu0 pi a^2 / (h + 0.9 a)).
double sheet_inductance_per_turn_squared(double radius_m, double length_m);

// k_L = I^T M I / (I_b^2 G(h)) for the winding cut into one slice per grid row: `slice_currents[i]` is the
// mean current (over omega) in the slice of row base + i, the first and last slices half a step long, the
// others a whole step; `base_current` the current at the base. 1 when the winding has no length.
double inductance_factor(double radius_m, double step_m, const std::vector<double>& slice_currents,
                         double base_current);

// G(k width) / mu0 for k = 0 .. count, G(l) = 2 int_0^l (l - u) M(u) du the current-sheet kernel of a winding of
// radius a, one turn per metre (M the mutual inductance of two coaxial loops at distance u). Each interval is
// integrated by one Gauss rule: keep `width` at most a quarter of the radius.
std::vector<double> sheet_kernel(double a, double width, std::int64_t count);

// (K V)_p at the point (r, c): the flux out of it through every face of its ring, sum over its grid
// neighbours q of w_pq (V_p - V_q) with the operator's couplings as the face weights; times 2 pi eps0 s it
// is the point's charge. `field` spans the whole grid.
double operator_charge(const base::Grid& grid, const std::vector<double>& field, std::int32_t r, std::int32_t c);

}  // namespace numerics
