// The converged value of a ladder of grid sizes (see the header): weighted least squares of a line.
#include "numerics/ladder_fit.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace numerics {

ConvergedValue fit_to_zero_step(std::span<const double> steps, std::span<const double> values) {
    const std::size_t count = std::min(steps.size(), values.size());
    // The finest grids weigh most: a fine grid's error is smaller, and its scatter about the line is too.
    double weight_sum = 0.0, step_sum = 0.0, step_square_sum = 0.0, value_sum = 0.0, step_value_sum = 0.0;
    double plain_sum = 0.0;
    std::size_t used = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const double h = steps[k];
        if (!(h > 0.0)) continue;
        const double w = 1.0 / (h * h);
        weight_sum += w;
        step_sum += w * h;
        step_square_sum += w * h * h;
        value_sum += w * values[k];
        step_value_sum += w * h * values[k];
        plain_sum += values[k];
        ++used;
    }
    ConvergedValue fit;
    if (used == 0) return fit;

    // Normal equations of y = v + a h:  [Sw Sh; Sh Shh] [v; a] = [Sy; Shy]
    const double determinant = weight_sum * step_square_sum - step_sum * step_sum;
    const bool has_slope = used >= 2 && determinant > 1e-12 * weight_sum * step_square_sum;
    if (has_slope) {
        fit.value = (step_square_sum * value_sum - step_sum * step_value_sum) / determinant;
        fit.slope = (weight_sum * step_value_sum - step_sum * value_sum) / determinant;
    } else {
        fit.value = value_sum / weight_sum;
        fit.slope = 0.0;
    }

    // Standard error of v: s^2 Shh / det, s^2 the weighted residual sum over the degrees of freedom left.
    const std::size_t parameters = has_slope ? 2 : 1;
    if (used > parameters) {
        double residual_sum = 0.0;
        for (std::size_t k = 0; k < count; ++k) {
            const double h = steps[k];
            if (!(h > 0.0)) continue;
            const double miss = values[k] - (fit.value + fit.slope * h);
            residual_sum += miss * miss / (h * h);
        }
        const double variance = residual_sum / static_cast<double>(used - parameters);
        fit.standard_error =
            has_slope ? std::sqrt(variance * step_square_sum / determinant) : std::sqrt(variance / weight_sum);
    }
    const double mean = plain_sum / static_cast<double>(used);
    fit.error = std::max(error_bar_standard_errors * fit.standard_error, std::fabs(fit.value - mean));
    return fit;
}

ConvergedValue scale_to_reference(std::span<const double> values, std::span<const double> references,
                                  const ConvergedValue& reference) {
    const std::size_t count = std::min(values.size(), references.size());
    std::vector<double> ratios;
    for (std::size_t k = 0; k < count; ++k)
        if (references[k] > 0.0) ratios.push_back(values[k] / references[k]);
    ConvergedValue scaled;
    if (ratios.empty() || reference.value == 0.0) return scaled;
    double sum = 0.0;
    for (const double ratio : ratios) sum += ratio;
    const double used = static_cast<double>(ratios.size());
    const double mean = sum / used;
    double square_sum = 0.0, farthest = 0.0;
    for (const double ratio : ratios) {
        square_sum += (ratio - mean) * (ratio - mean);
        farthest = std::max(farthest, std::fabs(ratio - mean));
    }
    // the standard error of the mean ratio, and the bar: max(3 of them, the farthest size)
    const double mean_error = ratios.size() > 1 ? std::sqrt(square_sum / (used - 1.0) / used) : 0.0;
    const double ratio_error = std::max(error_bar_standard_errors * mean_error, farthest);
    scaled.value = mean * reference.value;
    scaled.standard_error = std::fabs(mean_error * reference.value);
    scaled.error =
        std::fabs(scaled.value) * (ratio_error / std::fabs(mean) + std::fabs(reference.error / reference.value));
    scaled.slope = mean * reference.slope;
    return scaled;
}

}  // namespace numerics
