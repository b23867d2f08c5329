#include "halvaret.h"

#include "front_end.h"
#include "host.h"
#include "search_config.h"

void halvaret_main() {
    init_search_paths("TFMfonts", ".;~fonts\\tfm\\*\\*;%tfm\\*\\*");
    con_line("This is Halvaret, Version 1.1/Quorin 2.2");
    if (!get_input_file(".tfm")) {
        con_line("Usage:  Halvaret [<tfm> [<lo> [<hi> [<out>]]]]");
        stop_program(0);
    }
}
