// Diagnostic reports: room, coil, border matrix, range runs and voltage matrix, written to the output stream.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/records.h"

namespace report {

void report_room(std::FILE* out, const base::Grid& grid, std::int32_t precision);
void report_coil(std::FILE* out, const base::CoilGeometry& coil, std::int32_t precision);
void report_border_matrix(std::FILE* out, const std::int32_t* const* guard_rows, std::int32_t rows,
                          std::int32_t columns);
void report_ranges(std::FILE* out, const base::Grid& grid);
void report_voltages(std::FILE* out, const float* const* voltage_rows, std::int32_t rows, std::int32_t columns,
                     std::int32_t scale_exponent);

}  // namespace report
