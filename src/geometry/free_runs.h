// Free-run index: lists each row's free points as runs of columns and gives every free point potential 0.
#pragma once

#include "base/records.h"

namespace geometry {

// 0 on success, base::status::no_storage when the range store cannot be obtained (prints nothing).
int build_free_runs(base::Grid& grid);

}  // namespace geometry
