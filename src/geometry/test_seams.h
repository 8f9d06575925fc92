// Test seams of the geometry room, used only by tests and fuzz targets; the program never sets them.
#pragma once

namespace geometry::test_seams {

// The grid storage: a test refuses block requests, so that every path where storage cannot be obtained
// can be driven without exhausting the machine's memory.
// Grants the next `granted` block requests and refuses every request after them.
void refuse_storage_after(int granted);

// Grants every request again (the state the program runs in).
void grant_all_storage();

// Asked once by every block request: true when this request is to be refused.
bool refuse_this_storage_request();

}  // namespace geometry::test_seams
