// Halvine: splits a PK font into one PK file per local font of its split map.
#pragma once

#include "splitter.h"

extern const SplitterProgram halvine_program;

// The whole run, for main and for tests run in-process.
void halvine_main();
