// coilfreq-converge: the grid-converged capacitance and resonant frequencies of a coilfreq coil, with their
// error bars. All the work is in converge::run.
#include "converge/converge_run.h"

int main(int argc, char** argv) { return converge::run(argc, argv); }
