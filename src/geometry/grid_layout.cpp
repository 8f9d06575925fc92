#include "geometry/grid_layout.h"
