// coilfreq-plot: a picture of the field of a finished coilfreq run. All the work is in plot::run.
#include "plot/plot_run.h"

int main(int argc, char** argv) { return plot::run(argc, argv); }
