// A splitter program for the core's tests: Halvora's or Halvine's texts under the name
// Testsplit, with a pass of the test's own.
#pragma once

#include "splitter.h"

#include <string>

namespace testing_support {

// Builds one SplitterProgram whose texts follow `pk`: true gives the PK wording, extension and
// Halvine prefix, false the GF ones with Halvora, and `pass` becomes the program's split pass.
inline SplitterProgram test_splitter(bool pk, void (*pass)()) {
    SplitterProgram program;
    program.info = {.name = "Testsplit",
                    .banner = "This is Testsplit",
                    .usage = pk ? "Usage:  Testsplit [<pk> [<out>]]"
                                : "Usage:  Testsplit [<gf> [<out>]]",
                    .summary = "",
                    .arguments = "",
                    .path_var = "VFfonts",
                    .default_path = ".;~fonts\\vf\\*\\*;%vf\\*\\*",
                    .default_ext = pk ? ".pk" : ".gf",
                    .output_position = 2,
                    .about = "Split map: the VF file of the same name; outputs: one file per "
                             "local font.\nEvery output is written in the output directory.\n"};
    // The tests match this text followed by a newline on the console, so its exact wording
    // matters.
    program.bad_input =
        pk ? " Bad PK file! (use PKtype for details)" : " Bad GF file! (use GFtype for details)";
    // This prefix is 24 characters, so a kept comment of at most 231 keeps the whole within 255,
    // as the comment cases expect.
    program.comment_prefix = pk ? "Halvine 1.1 output from " : "Halvora 1.1 output from ";
    program.out_ext = pk ? ".pk      " : ".gf      ";
    program.kind_word = pk ? "PK" : "GF";
    program.split_pass = pass;
    return program;
}

} // namespace testing_support
