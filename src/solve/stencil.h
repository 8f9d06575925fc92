// The update of one free point and its residual test, written once for every sweep: the reference sweep
// instantiates it with doubles, the vector sweeps with GCC vectors of doubles, whose operators work lane
// by lane with the scalar IEEE semantics. It knows nothing of grids, lists or order of sweeping.
//
// The operation order is part of the program's results: the additions run left to right exactly as
// written here, the division is a true division by the exact double 2j, and the build never contracts
// or reassociates (-ffp-contract=off, no -ffast-math). tests/solve/stencil_order_test.cpp holds operands
// on which any other order of these additions gives other bits, and runs them through every sweep.
//
// Every function is always inlined: GCC lowers a generic vector operation to the instruction set of the
// function it stands in, so these must be expanded inside the caller's target (AVX2, AVX-512) to get its
// wide instructions. Results are out-parameters, so that no wide vector crosses a call boundary.
#pragma once

#include <cmath>
#include <cstdint>

namespace solve::stencil {

// 1/6 as a 32-bit float (0.1666666716337204); the axis update multiplies by it rather than dividing by 6.
constexpr float axis_weight = 0.16666667f;

// Axisymmetric five-point Laplacian with equal steps, 1/r folded into (R - L)/(2j):
//   V(i,j) = (L + R + (R - L)/(2j) + D + U) * 0.25
// with L = V(i,j-1), R = V(i,j+1), D = V(i-1,j), U = V(i+1,j), widened exactly from float.
//
// In two parts, for sweeps that begin the next points' division before they finish these: the start,
// L + R and (R - L)/(2j), and the finish, the rest in the same order. update_off_axis is the two in turn.
template <class Value>
inline __attribute__((always_inline)) void update_off_axis_start(Value& sum, Value& quotient, const Value& left,
                                                                 const Value& right, const Value& twice_column) {
    sum = left + right;
    quotient = (right - left) / twice_column;
}

template <class Value>
inline __attribute__((always_inline)) void update_off_axis_finish(Value& updated, const Value& sum,
                                                                  const Value& quotient, const Value& down,
                                                                  const Value& up) {
    updated = (sum + quotient + down + up) * 0.25;
}

template <class Value>
inline __attribute__((always_inline)) void update_off_axis(Value& updated, const Value& left, const Value& right,
                                                           const Value& down, const Value& up,
                                                           const Value& twice_column) {
    Value sum = left;
    Value quotient = left;
    update_off_axis_start(sum, quotient, left, right, twice_column);
    update_off_axis_finish(updated, sum, quotient, down, up);
}

// Axis, r = 0: (1/r) dV/dr tends to d2V/dr2, so the radial part doubles and, by symmetry,
// V(i,-1) = V(i,1):  V(i,0) = (V(i-1,0) + 4 V(i,1) + V(i+1,0)) * (1/6)
template <class Value>
inline __attribute__((always_inline)) void update_axis(Value& updated, const Value& down, const Value& right,
                                                       const Value& up) {
    updated = (down + 4.0 * right + up) * static_cast<double>(axis_weight);
}

// The residual test of one update: the change from the stored value (widened) to the new value before
// it is rounded to 32 bits. A change equal to the limit passes; a change that is not a number never does
// (every comparison with NaN is false).
inline __attribute__((always_inline)) bool change_passes(double stored, double updated, double limit) {
    return std::fabs(stored - updated) <= limit;
}

// The same test lane by lane: all ones in the lanes that pass, zero in the others. The magnitude is the
// difference with its sign bit cleared, which is what fabs does.
template <class Value, class Mask>
inline __attribute__((always_inline)) void change_passes_lanes(Mask& passed, const Value& stored, const Value& updated,
                                                               const Value& limit) {
    const Value change = (Value)((Mask)(stored - updated) & (Mask{} + INT64_MAX));
    passed = change <= limit;
}

}  // namespace solve::stencil
