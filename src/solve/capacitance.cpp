#include "solve/capacitance.h"
