// Test seams of the report room, in the state the program runs in: none set.
#include "report/test_seams.h"

namespace report::test_seams {

bool refuse_text_buffers = false;

}  // namespace report::test_seams
