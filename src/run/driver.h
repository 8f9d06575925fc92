// Run driver: owns the records and the stream slots, calls the stages in their fixed order, turns the
// first failure into its stop message and exit status, and releases everything at the end.
#pragma once

namespace run {

int run(int argc, char** argv);

}  // namespace run
