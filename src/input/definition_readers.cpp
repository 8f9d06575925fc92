#include "input/definition_readers.h"
