// Halvora: splits a GF font into one GF file per local font of its split map.
#pragma once

#include "splitter.h"

extern const SplitterProgram halvora_program;

// The whole run, for main and for tests run in-process.
void halvora_main();
