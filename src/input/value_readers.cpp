#include "input/value_readers.h"
