// The program's run: start-up, then the reading of the TFM, then the output phase.
#include "halvaret.h"

#include "front_end.h"
#include "host.h"
#include "search_config.h"

TfmInfo tfm;
PieceWriter pw;

void halvaret_start_up() {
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
