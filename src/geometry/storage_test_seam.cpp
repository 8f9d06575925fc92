// Test seam for the grid storage. A negative count means "grant everything", the program's only state.
#include "geometry/storage_test_seam.h"

namespace geometry::storage_test_seam {

namespace {
int requests_to_grant = -1;
}  // namespace

void refuse_after(int granted) { requests_to_grant = granted < 0 ? 0 : granted; }

void grant_all() { requests_to_grant = -1; }

bool refuse_this_request() {
    if (requests_to_grant < 0) return false;
    if (requests_to_grant == 0) return true;
    --requests_to_grant;
    return false;
}

}  // namespace geometry::storage_test_seam
