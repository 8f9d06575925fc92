// coilfreq: the resonant frequency of a Tesla coil's secondary. All the work is in the driver.
#include "run/driver.h"

int main(int argc, char** argv) { return run::run(argc, argv); }
