// The converged value of a ladder of grid sizes: a straight-line fit against the grid step, extrapolated to
// a step of zero, with an error bar that covers both the fit's scatter and its distance from the sizes.
#pragma once

#include <span>

namespace numerics {

struct ConvergedValue {
    double value = 0.0;           // the fit at h = 0
    double error = 0.0;           // max(3 standard_error, |value - mean of the values|)
    double standard_error = 0.0;  // of `value`, from the weighted residuals (0 with fewer than three sizes)
    double slope = 0.0;           // a in value + a h
};

// fit value + a*h with weights 1/h^2; error = max(3 standard errors, |fit - mean of the values|).
// Three, not two: against dense reference fits (32 sizes up to 10,000,000 points) twice the standard error
// missed 2 of 33 values, the typical example's C, off by 2.7 standard errors, and its lumped f with it
// (tests/validation/examples_converged.sh); three covered all 33.
inline constexpr double error_bar_standard_errors = 3.0;
// The spans are paired and used up to the shorter one. No sizes give all zeros; one size, or sizes that all
// share one step, give the weighted mean with slope 0. A step that is not positive is left out.
ConvergedValue fit_to_zero_step(std::span<const double> steps, std::span<const double> values);

// A value solved on a few sizes that tracks a converged reference on the same grids (a mode of the winding
// against the distributed frequency): the mean ratio value / reference over the sizes, times the reference's
// converged value. Rounding the electrodes to the grid lines moves both alike, so the ratio keeps little of
// the grid's erratic error and needs no slope: on the typical example the fundamental's ratio scattered by
// 3e-5 over three sizes where the fundamental itself moved by 0.3%, and a line through three coarse sizes
// put a +-5% error bar on the overtones. The relative error bar is the reference's plus the ratio's,
// max(3 standard errors of the mean, the largest distance of a size's ratio from it). The spans are paired
// and used up to the shorter one; sizes whose reference is not positive are left out; none left gives zeros.
ConvergedValue scale_to_reference(std::span<const double> values, std::span<const double> references,
                                  const ConvergedValue& reference);

}  // namespace numerics
