#include "geometry/electrodes.h"
