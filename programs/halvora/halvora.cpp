#include "halvora.h"

#include "front_end.h"
#include "gf_split.h"

const SplitterProgram halvora_program = {
    "This is Halvora, Version 1.1/Quorin 2.2",
    ".gf",
    "Usage:  Halvora [<gf> [<out>]]",
    " Bad GF file! (use GFtype for details)",
    "Halvora 1.1 output from ",
    ".gf      ",
    "GF",
    split_gf_file,
};

const ProgramInfo halvora_info = {
    "Halvora",
    "1.1/Quorin 2.2",
    "Usage:  Halvora [<gf> [<out>]]",
    "Splits a GF font into one GF file per local font of its split map, the VF file\n"
    "of the same base name found along the search path VFfonts (by default the\n"
    "current directory first); each output is named after its local font.\n",
    "  <gf>   the input GF file, opened where it is named; .gf is added when it has\n"
    "         no extension; asked for when missing (an empty answer shows the usage)\n"
    "  <out>  the output directory, ending in / or \\ (default: the current one)\n",
    "VFfonts",
};

void halvora_main() {
    answer_help_or_version(halvora_info);
    run_splitter(halvora_program);
}
