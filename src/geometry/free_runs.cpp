#include "geometry/free_runs.h"
