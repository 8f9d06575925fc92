// Test seams of the geometry room. A negative count means "grant everything", the program's only state.
#include "geometry/test_seams.h"

namespace geometry::test_seams {

namespace {
int requests_to_grant = -1;
}  // namespace

void refuse_storage_after(int granted) { requests_to_grant = granted < 0 ? 0 : granted; }

void grant_all_storage() { requests_to_grant = -1; }

bool refuse_this_storage_request() {
    if (requests_to_grant < 0) return false;
    if (requests_to_grant == 0) return true;
    --requests_to_grant;
    return false;
}

}  // namespace geometry::test_seams
