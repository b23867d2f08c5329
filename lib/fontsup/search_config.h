// Start-up configuration: texmf.cnf, the environment and the "~" and "%" prefixes.
#pragma once

#include <string>
#include <string_view>

struct SearchConfig {
    std::string program_name;       // at most 8: base name of the program's own file
    std::string program_parent_dir; // at most 67: one level above the program's directory
    std::string texmf_root;         // at most 67, ending in "\": the font root, "~"
    std::string temp_font_dir;      // at most 67, ending in "\": temporary fonts, "%"
};

extern SearchConfig search;

// The library's start-up, before the program's banner: settles the configuration and
// builds the directory cache for the program's search path. `path_var` is "VFfonts" or
// "TFMfonts"; `default_path` the built-in search path.
void init_search_paths(std::string_view path_var, std::string_view default_path);

std::string expand_prefix(std::string_view s);
std::string getenv_default(std::string_view name, std::string_view default_value);
void add_backslash(std::string &s);
