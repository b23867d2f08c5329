// The program's run: start-up, then the reading of the TFM, then the output phase.
#include "halvaret.h"

#include "front_end.h"
#include "host.h"
#include "start_up.h"

namespace {

// The start-up texts passed to start_up: the input is looked for along TFMfonts, with .tfm added
// when it has no extension, and the usage lists the output directory fourth, after the input and
// the two piece names.
const ProgramInfo halvaret_info = {
    .name = "Halvaret",
    .banner = "This is Halvaret, Version " HALVA_VERSION "/Quorin 2.2",
    .usage = "Usage:  Halvaret [<tfm> [<lo> [<hi> [<out>]]]]",
    .summary = "Splits a TFM font at code 128 into two TFM pieces, <lo> for the codes 0-127 and\n"
               "<hi> for 128-255 renumbered to 0-127, and writes a VF file named after the input\n"
               "that presents the two pieces as the whole font.\n",
    .arguments = "  <tfm>  the input TFM file; .tfm is added when it has no extension; asked for\n"
                 "         when missing (an empty answer shows the usage)\n"
                 "  <lo>   the name of the lower piece, without .tfm; asked for when missing\n"
                 "  <hi>   the name of the upper piece, without .tfm; asked for when missing\n"
                 "         (a piece name longer than 8 characters is shortened to its first five\n"
                 "         and last three characters, in its file name and in the VF file)\n"
                 "         (a name with a dot, such as ecrml.tfm, is refused)\n"
                 "  <out>  the output directory: ending in / or \\, or an existing directory\n"
                 "         (default: the current one)\n",
    .path_var = "TFMfonts",
    .default_path = ".;~fonts\\tfm\\*\\*;%tfm\\*\\*",
    .default_ext = ".tfm",
    .output_position = 4,
    .about = "Splits a font at code 128 into two TFM files for the codes 0-127 and 128-255\n"
             "and writes a VF file that presents the two pieces as the whole font.\n",
};

} // namespace

void halvaret_start_up() {
    start_up(halvaret_info);
}

// ProgramRun and HalvaretRun are built before the start-up, so tfm and pw are set while read_tfm
// and write_vf use them. Both end when this function returns, or when a fatal stop ends the run.
void halvaret_main() {
    ProgramRun run;
    HalvaretRun halvaret;
    halvaret_start_up();
    // read_tfm must run before write_vf, because it fills tfm, from which the pieces and the VF
    // file are made.
    read_tfm();
    write_vf();
}
