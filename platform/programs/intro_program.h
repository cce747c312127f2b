// The intro as the headless display plays it (scripted_run.h): its entry
// point, its built-in state put back before each run, its message's length.
#pragma once

#include "scripted_run.h"

const platform::headless_program& intro_program();
