// The program's run: start-up, then the reading of the TFM, then the output phase.
#include "halvaret.h"

#include "front_end.h"
#include "host.h"
#include "search_config.h"

TfmInfo tfm;
PieceWriter pw;

namespace {

const ProgramInfo halvaret_info = {
    "Halvaret",
    "1.1/Quorin 2.2",
    "Usage:  Halvaret [<tfm> [<lo> [<hi> [<out>]]]]",
    "Splits a TFM font at code 128 into two TFM pieces, <lo> for the codes 0-127 and\n"
    "<hi> for 128-255 renumbered to 0-127, and writes a VF file named after the input\n"
    "that presents the two pieces as the whole font.\n",
    "  <tfm>  the input TFM file; .tfm is added when it has no extension; asked for\n"
    "         when missing (an empty answer shows the usage)\n"
    "  <lo>   the name of the lower piece, without .tfm; asked for when missing\n"
    "  <hi>   the name of the upper piece, without .tfm; asked for when missing\n"
    "         (a piece name longer than 8 characters is shortened to its first five\n"
    "         and last three characters, in its file name and in the VF file)\n"
    "  <out>  the output directory, ending in / or \\ (default: the current one)\n",
    "TFMfonts",
};

} // namespace

void halvaret_start_up() {
    answer_help_or_version(halvaret_info);
    tfm = TfmInfo{};
    pw = PieceWriter{};
    init_search_paths("TFMfonts", ".;~fonts\\tfm\\*\\*;%tfm\\*\\*");
    con_line("This is Halvaret, Version 1.1/Quorin 2.2");
    // Existing files are always opened read-only by the host module, so the input TFM
    // is never opened for writing.
    if (!get_input_file(".tfm")) {
        con_line("Usage:  Halvaret [<tfm> [<lo> [<hi> [<out>]]]]");
        stop_program(0);
    }
    get_output_path(4);
    con_line("Splits a font at code 128 into two TFM files for the codes 0-127 and 128-255");
    con_line("and writes a VF file that presents the two pieces as the whole font.");
    build_code_of_char();
}

void halvaret_main() {
    halvaret_start_up();
    read_tfm();
    write_vf();
}
