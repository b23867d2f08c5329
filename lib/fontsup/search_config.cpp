// Interim start-up: fixed defaults only, until texmf.cnf and the environment are read.
#include "search_config.h"

#include "front_end.h"

SearchConfig search;

// Both arguments are ignored. Resetting the whole struct leaves program_name and
// program_parent_dir empty.
void init_search_paths(std::string_view, std::string_view) {
    search = SearchConfig{};
    search.texmf_root = "c:\\texmf\\";
    search.temp_font_dir = "c:\\tmpfonts\\";
}

// Only a leading "~" or "%" is replaced. For example, "%x.tfm" becomes "c:\tmpfonts\x.tfm" before
// cut with 79 is applied.
std::string expand_prefix(std::string_view s) {
    std::string out;
    if (!s.empty() && s[0] == '~')
        out = search.texmf_root + std::string(s.substr(1));
    else if (!s.empty() && s[0] == '%')
        out = search.temp_font_dir + std::string(s.substr(1));
    else
        out = s;
    return cut(out, 79);
}

std::string getenv_default(std::string_view, std::string_view default_value) {
    return std::string(default_value);
}

void add_backslash(std::string &s) {
    // An empty string becomes a single backslash.
    if (s.empty() || s.back() != '\\') s.push_back('\\');
}
