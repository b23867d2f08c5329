#include "halvine.h"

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

void halvine_main() {
    run_splitter(halvine_program);
}
