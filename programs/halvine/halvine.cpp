#include "halvine.h"

#include "front_end.h"
#include "pk_split.h"

const SplitterProgram halvine_program = {
    "This is Halvine, Version 1.1/Quorin 2.2",
    ".pk",
    "Usage:  Halvine [<pk> [<out>]]",
    " Bad PK file! (use PKtype for details)",
    "Halvine 1.1 output from ",
    ".pk      ",
    "PK",
    split_pk_file,
};

const ProgramInfo halvine_info = {
    "Halvine",
    "1.1/Quorin 2.2",
    "Usage:  Halvine [<pk> [<out>]]",
    "Splits a PK font into one PK file per local font of its split map, the VF file\n"
    "of the same base name found along the search path VFfonts (by default the\n"
    "current directory first); each output is named after its local font.\n",
    "  <pk>   the input PK file, opened where it is named; .pk is added when it has\n"
    "         no extension; asked for when missing (an empty answer shows the usage)\n"
    "  <out>  the output directory, ending in / or \\ (default: the current one)\n",
    "VFfonts",
};

void halvine_main() {
    answer_help_or_version(halvine_info);
    run_splitter(halvine_program);
}
