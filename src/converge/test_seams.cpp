// Test seams of coilfreq-converge's room: empty in the program.
#include "converge/test_seams.h"

namespace converge::test_seams {

void (*after_profile)(base::RunProfile& profile) = nullptr;

}  // namespace converge::test_seams
