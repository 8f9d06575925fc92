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

}  // namespace numerics
