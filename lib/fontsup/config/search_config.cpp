// Start-up configuration: the three variables from their defaults, texmf.cnf and the
// environment, the two directory prefixes, and the directory cache build it leads to.
#include "search_config.h"
#include "design_path.h"

#include "dir_cache.h"
#include "front_end.h"
#include "host.h"

ConfigVar config_vars[4];
std::uint8_t lower_table[256];

void fill_lower_table() {
    for (int c = 0; c < 256; ++c)
        lower_table[c] = static_cast<std::uint8_t>(c >= 'A' && c <= 'Z' ? c + 32 : c);
}

bool name_matches(std::string_view word, std::string_view name) {
    if (word.size() != name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (lower_table[static_cast<unsigned char>(name[i])] != static_cast<unsigned char>(word[i]))
            return false;
    return true;
}

void set_config_defaults(std::string_view path_var) {
    config_vars[1] = ConfigVar{std::string(path_var), "", 0};
    config_vars[2] = ConfigVar{"tempfonts", "c:\\tmpfonts", 0};
    // Case folding of directory names is the host's, so the default root keeps its case.
    config_vars[3] = ConfigVar{
        "TeXMF", full_design_path(host_current_dir(), search->program_parent_dir + "..\\"), 0};
}

bool CnfText::refill() {
    if (fd_ < 0) return false;
    len_ = host_read(fd_, buf_, sizeof buf_);
    pos_ = 0;
    return len_ > 0;
}

namespace {

bool is_line_end(int ch) {
    return ch == '\r' || ch == '\n';
}

void skip_line(CnfText &text) {
    while (!text.at_end() && !is_line_end(text.peek()))
        text.get();
    if (text.peek() == '\r') {
        text.get();
        if (text.peek() == '\n') text.get();
    } else if (text.peek() == '\n') {
        text.get();
    }
}

bool is_letter(int ch) {
    return ch >= 'a' && ch <= 'z';
}

} // namespace

void parse_cnf_line(CnfText &text) {
    // The name part: letters, an optional "." and qualifier, then "=" at once. Anything
    // else before the "=" makes the line one to ignore, so the loop stops at it unread.
    char name[12], qualifier[8];
    std::size_t name_len = 0, qualifier_len = 0;
    int ch;
    while ((ch = text.peek()) >= 0 && is_letter(lower_table[ch])) {
        if (name_len == sizeof name) return skip_line(text);
        name[name_len++] = static_cast<char>(lower_table[text.get()]);
    }
    std::uint16_t level = 1;
    if (ch == '.') {
        text.get();
        while ((ch = text.peek()) >= 0 &&
               (is_letter(lower_table[ch]) || (ch >= '0' && ch <= '9'))) {
            if (qualifier_len == sizeof qualifier) return skip_line(text);
            qualifier[qualifier_len++] = static_cast<char>(lower_table[text.get()]);
        }
        if (!name_matches(std::string_view(qualifier, qualifier_len), search->program_name))
            return skip_line(text);
        level = 2;
    }
    if (ch != '=') return skip_line(text);
    text.get();
    std::string_view word(name, name_len);
    for (int v = 1; v <= 3; ++v) {
        ConfigVar &var = config_vars[v];
        if (!name_matches(word, var.name)) continue;
        if (level <= var.level) break;
        var.value.clear();
        while (!text.at_end() && !is_line_end(text.peek())) {
            int value_ch = text.get();
            if (var.value.size() < max_text_length)
                var.value.push_back(static_cast<char>(value_ch));
        }
        var.level = level;
        break;
    }
    skip_line(text);
}

void read_cnf(CnfText &text) {
    while (!text.at_end())
        parse_cnf_line(text);
}

std::string expand_prefix(std::string_view s) {
    return expand_prefix(s, PrefixRoots{search->texmf_root, search->temp_font_dir});
}

std::string getenv_default(std::string_view name, std::string_view default_value) {
    std::string value;
    if (host_getenv(name, value)) return value;
    return std::string(default_value);
}

void add_backslash(std::string &s) {
    if (!s.empty() && is_dir_sep(s.back())) return;
    if (s.size() >= max_dir_length) {
        s.resize(max_dir_length);
        s.back() = '\\';
    } else {
        s.push_back('\\');
    }
}

namespace {

// Reads the first texmf.cnf found: in the directory named by TeXMFcnf (the current
// directory when it is unset), else one level above the program's directory.
void read_cnf_file() {
    std::string dir = cut(getenv_default("TeXMFcnf", ""), max_dir_length);
    if (!dir.empty()) add_backslash(dir);
    int fd = host_open_read(dir + "texmf.cnf");
    if (fd < 0) fd = host_open_read(search->program_parent_dir + "texmf.cnf");
    if (fd < 0) return;
    CnfText text(fd);
    read_cnf(text);
    host_close(fd);
}

// The environment has the last word: the name qualified with the program's name first.
std::string env_value(std::string_view name, std::string_view fallback) {
    return getenv_default(std::string(name) + "." + search->program_name,
                          getenv_default(name, fallback));
}

} // namespace

void init_search_paths(std::string_view path_var, std::string_view default_path) {
    NameParts own = split_name(host_own_path());
    search->program_name = own.base;
    search->program_parent_dir =
        cut(full_design_path(host_current_dir(), own.dir + "..\\"), max_dir_length);
    fill_lower_table();
    set_config_defaults(path_var);
    read_cnf_file();
    for (int v = 2; v <= 3; ++v)
        config_vars[v].value = env_value(config_vars[v].name, config_vars[v].value);
    search->texmf_root = cut(config_vars[3].value, max_dir_length);
    add_backslash(search->texmf_root);
    search->temp_font_dir = cut(config_vars[2].value, max_dir_length);
    if (!search->temp_font_dir.empty() && search->temp_font_dir[0] == '~')
        search->temp_font_dir = cut(expand_prefix(search->temp_font_dir), max_dir_length);
    add_backslash(search->temp_font_dir);
    const std::string value_chain[3] = {env_value(path_var, ""), config_vars[1].value,
                                        std::string(default_path)};
    build_dir_cache(value_chain, PrefixRoots{search->texmf_root, search->temp_font_dir});
    trim_dir_cache();
    for (ConfigVar &var : config_vars)
        var = ConfigVar{};
}
