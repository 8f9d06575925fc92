// Test seam for the grid storage: lets a test refuse block requests, so that every path where storage
// cannot be obtained can be driven without exhausting the machine's memory. The program never sets it.
#pragma once

namespace geometry::storage_test_seam {

// Grants the next `granted` block requests and refuses every request after them.
void refuse_after(int granted);

// Grants every request again (the state the program runs in).
void grant_all();

// Asked once by every block request: true when this request is to be refused.
bool refuse_this_request();

}  // namespace geometry::storage_test_seam
