// Compiled as part of the buffered-files layer, like upward_include.cpp, but including only
// its own layer and the ones below: this one must compile, so that the failure of the other
// is the layer's doing and not a broken setup.
#include "font_file.h"
#include "halva.h"
#include "host.h"

int downward_include_probe() {
    return static_cast<int>(max_name_length) + font_buffer_bytes + exit_ok;
}
