#include "geometry/terminal_shape.h"
