/*
 * Describes Halvora to the shared splitter driver: its name, banner, usage and argument texts, the
 * search path for the split map, the messages and output naming, and split_gf_file as the pass
 * that reads the GF input and writes the outputs. halvora_main hands this one description to
 * run_splitter.
 */
#include "halvora.h"

#include "gf_split.h"
#include "halva.h"
#include "split_driver.h"

// output_position 2 matches <out>, the second argument in the usage text, and default_ext is the
// .gf that the <gf> text says is added.
const SplitterProgram halvora_program = {
    .info =
        {
            .name = "Halvora",
            .banner = "This is Halvora, Version " HALVA_VERSION "/Quorin 2.2",
            .usage = "Usage:  Halvora [<gf> [<out>]]",
            .summary =
                "Splits a GF font into one GF file per local font of its split map, the VF file\n"
                "of the same base name found along the search path VFfonts (by default the\n"
                "current directory first); each output is named after its local font.\n",
            .arguments =
                "  <gf>   the input GF file, opened where it is named; .gf is added when it has\n"
                "         no extension (NAME.600gf is read whole, and its pieces get .600gf);\n"
                "         asked for when missing (an empty answer shows the usage)\n"
                "  <out>  the output directory: ending in / or \\, or an existing directory\n"
                "         (default: the current one)\n",
            .path_var = split_map_path_var,
            .default_path = split_map_default_path,
            .default_ext = ".gf",
            .output_position = 2,
            .about = splitter_about,
        },
    .bad_input = " Bad GF file! (use GFtype for details)",
    .comment_prefix = "Halvora " HALVA_VERSION " output from ",
    .out_ext = ".gf      ",
    .kind_word = "GF",
    .split_pass = split_gf_file,
};

void halvora_main() {
    run_splitter(halvora_program);
}
