/*
 * Describes Halvine to the shared splitter driver and starts it. The table gives the driver its
 * texts, search path, default extension and output details, and plugs in split_pk_file as the pass
 * that does the splitting. halvine_main hands the whole table to run_splitter.
 */
#include "halvine.h"

#include "halva.h"
#include "pk_split.h"
#include "split_driver.h"

// Designated initializers must follow the member order of SplitterProgram. output_position 2
// matches <out> being the second argument in the usage text.
const SplitterProgram halvine_program = {
    .info =
        {
            .name = "Halvine",
            .banner = "This is Halvine, Version " HALVA_VERSION "/Quorin 2.2",
            .usage = "Usage:  Halvine [<pk> [<out>]]",
            .summary =
                "Splits a PK font into one PK file per local font of its split map, the VF file\n"
                "of the same base name found along the search path VFfonts (by default the\n"
                "current directory first); each output is named after its local font.\n",
            .arguments =
                "  <pk>   the input PK file, opened where it is named; .pk is added when it has\n"
                "         no extension (NAME.600pk is read whole, and its pieces get .600pk);\n"
                "         asked for when missing (an empty answer shows the usage)\n"
                "  <out>  the output directory: ending in / or \\, or an existing directory\n"
                "         (default: the current one)\n",
            .path_var = split_map_path_var,
            .default_path = split_map_default_path,
            .default_ext = ".pk",
            .output_position = 2,
            .about = splitter_about,
        },
    .bad_input = " Bad PK file! (use PKtype for details)",
    .comment_prefix = "Halvine " HALVA_VERSION " output from ",
    .out_ext = ".pk      ",
    .kind_word = "PK",
    .split_pass = split_pk_file,
};

void halvine_main() {
    // The run's course is run_splitter's, driven only by this table.
    run_splitter(halvine_program);
}
