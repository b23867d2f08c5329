// Halvaret: splits a TFM font at code 128 into two pieces and a VF file.
#pragma once

// The whole run after the library's start-up; ends with exit code 0 or a fatal stop.
void halvaret_main();
