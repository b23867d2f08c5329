// The whole run of a splitter, from the start-up to the end of its split pass.
#pragma once

#include "splitter.h"

// Builds the run's state (ProgramRun, SplitRun), then the library's start-up,
// setup_output_ext, read_split_map and the program's split pass; the state ends with it.
void run_splitter(const SplitterProgram &program);
