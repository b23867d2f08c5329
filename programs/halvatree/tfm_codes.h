// How many characters a TFM file has below and above code 128, read from its header and
// char_info words: a font with none above 127 has nothing to split.
#pragma once

#include <string>

struct CodeCounts {
    int below = 0; // codes 0-127 that exist (a nonzero width index)
    int above = 0; // codes 128-255
};

// False when the bytes are not a whole TFM file.
bool count_tfm_codes(const std::string &tfm, CodeCounts &counts);
