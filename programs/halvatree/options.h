// halvatree's command line: long options in the GNU manner, font names as arguments or
// from a file.
#pragma once

#include <string>
#include <vector>

struct TreeOptions {
    std::string mode = "ljfour";
    int dpi = 0; // 0: the mode's own resolution
    std::string tree;
    std::vector<std::string> fonts; // as given, in order, each once
    std::vector<std::string> lists; // --fonts FILE, read by the caller
    int jobs = 0;                   // 0: the number of cores
    std::string programs;           // --programs DIR: where Halvaret and Halvine are
    bool use_gf = false;            // split the GF with Halvora instead of the PK
    bool help = false, version = false;
};

// Parses argv[1..]; false with a one-line reason in `error` on a bad command line.
bool parse_options(const std::vector<std::string> &args, TreeOptions &options, std::string &error);

// Adds the names of a font list (one a line; blank lines and "#" comments skipped) to the
// options' fonts.
void add_font_list(const std::string &text, TreeOptions &options);

// A font name halvatree accepts: 1 to 64 lower-case letters, digits, "-" and "_", not
// beginning with "-". Nothing else reaches a file name or a child's command line.
bool valid_font_name(const std::string &name);
// A METAFONT mode name: 1 to 32 letters and digits.
bool valid_mode_name(const std::string &name);

extern const char *const halvatree_usage;
std::string halvatree_help();
std::string halvatree_version();
