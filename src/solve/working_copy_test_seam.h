// Test seam for the fast sweeps' working copy: lets a test refuse its storage, so that the fall-back to
// the in-place sweep can be driven without exhausting the machine's memory. The program never sets it.
#pragma once

namespace solve::working_copy_test_seam {

// While true, every block the diagonal working copy asks for is refused.
extern bool refuse_storage;

}  // namespace solve::working_copy_test_seam
