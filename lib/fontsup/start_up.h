// The first steps every program takes, in one place: the answer to --help and --version,
// the configuration and the directory cache of its search path, the banner, the input
// and output names and the lines that say what the run will do.
#pragma once

#include "front_end.h"

// Stops with the usage line (exit code 0) when no input name is given.
void start_up(const ProgramInfo &info);
