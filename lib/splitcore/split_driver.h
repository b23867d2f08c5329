// The whole run of a splitter, from the start-up to the end of its split pass.
#pragma once

#include "splitter.h"

// The library's start-up, init_splitter, setup_output_ext, read_split_map and the
// program's split pass.
void run_splitter(const SplitterProgram &program);
