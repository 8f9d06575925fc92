// Free-run index: lists each row's free points as runs of columns and gives every free point potential 0.
#pragma once

#include <cstdint>
#include <functional>

#include "base/records.h"

namespace geometry {

// Calls band(first, last) for contiguous bands of rows that together cover [0, rows) once, in any order and
// possibly side by side on threads of the caller's, and returns when every band is done. Each band's work
// touches its own rows only, so the index is the same however the rows are banded.
using RowBands = std::function<void(std::int32_t rows, const std::function<void(std::int32_t, std::int32_t)>& band)>;

// 0 on success, base::status::no_storage when the range store cannot be obtained (prints nothing). The rows
// are scanned in `bands` (on the calling thread, all in one band, without them).
int build_free_runs(base::Grid& grid);
int build_free_runs(base::Grid& grid, const RowBands& bands);

}  // namespace geometry
