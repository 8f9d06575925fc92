#include "solve/relaxation.h"
