// Test seams of the report room, used only by tests; the program never sets them.
#pragma once

namespace report::test_seams {

// When true, every report's text buffer is refused, as when memory is exhausted, so that the path on
// which a report cannot be written is driven without exhausting the machine's memory.
extern bool refuse_text_buffers;

}  // namespace report::test_seams
