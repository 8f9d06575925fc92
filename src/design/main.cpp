// coilfreq-design: the capacitances and the frequency to tune to of a coil a builder describes in a TOML file.
// All the work is in design::run.
#include "design/design_run.h"

int main(int argc, char** argv) { return design::run(argc, argv); }
