// trunc_int lives with the engine's other number helpers.
#pragma once

#include "lib/Truncate.h"
