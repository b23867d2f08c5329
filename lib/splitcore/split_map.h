// The split map: a VF file whose local fonts are the outputs to make and whose character
// packets send each input character to one output under a new code. Built on the splitter
// core, whose state it fills.
#pragma once

// Opens the VF file named after the input along the search path, creates one output per
// local font and fills char_target, char_code, char_width and the check sums.
void read_split_map();
