#include "halvora.h"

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

void halvora_main() {
    run_splitter(halvora_program);
}
