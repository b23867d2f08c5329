// The first steps every program takes, in one place: the answer to --help and --version,
// the configuration and the directory cache of its search path, the banner, the input
// and output names and the lines that say what the run will do.
#pragma once

#include "front_end.h"
#include "run_scope.h"
#include "search_config.h"

// What every run of a program builds before its start-up and keeps to its end: the front
// end's names and the configuration with its directory cache.
struct ProgramRun {
    RunObject<FrontEnd, front> names;
    ConfigRun config;
};

// Stops with the usage line (exit code 0) when no input name is given.
void start_up(const ProgramInfo &info);
