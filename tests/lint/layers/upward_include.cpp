// Compiled as part of the buffered-files layer, which sits below the front end: the
// include below goes up a layer and must not compile (the test lint.layers.upward_include
// expects the build of this file to fail).
#include "font_file.h"
#include "front_end.h"

int upward_include_probe() {
    return static_cast<int>(max_dir_length);
}
