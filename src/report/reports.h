// Diagnostic reports: room, coil, border matrix, range runs and voltage matrix, written to the output stream.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/records.h"

namespace report {

// The room and coil reports need no storage and cannot fail.
void report_room(std::FILE* out, const base::Grid& grid, std::int32_t precision);
void report_coil(std::FILE* out, const base::CoilGeometry& coil, std::int32_t precision);

// The matrices and the range report are written row by row through one text buffer of bounded size.
// Each returns status::ok, or status::no_storage, having written nothing, when that buffer cannot be had.
int report_border_matrix(std::FILE* out, const std::int32_t* const* guard_rows, std::int32_t rows,
                         std::int32_t columns);
int report_ranges(std::FILE* out, const base::Grid& grid);
int report_voltages(std::FILE* out, const float* const* voltage_rows, std::int32_t rows, std::int32_t columns,
                    std::int32_t scale_exponent);

}  // namespace report
