#include "report/engineering_format.h"
