// The standard descriptors a program finds closed at its start (`prog >&-`), taken before any file is opened.
#pragma once

namespace base {

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed, so that no file the program opens
// later lands on one of them: with standard output closed, an output or definition file would otherwise
// become standard output, and the transcript, or a silencer's /dev/null laid over it, would land in it.
// Standard input and standard error get /dev/null as it reads and writes (an empty input; lines nobody
// sees). Standard output gets it opened for reading only: the descriptor is held, yet every write to it fails
// as a write to the closed screen would, so that results meant for the screen are reported as not written
// instead of vanishing. Call it first thing in main's run, before anything is written or opened.
void hold_closed_standard_descriptors();

}  // namespace base
