// Start-up configuration: texmf.cnf, the environment and the "~" and "%" prefixes.
#pragma once

#include "dir_cache.h"
#include "run_scope.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct SearchConfig {
    std::string program_name;       // at most 8: base name of the program's own file
    std::string program_parent_dir; // at most 67: one level above the program's directory
    std::string texmf_root;         // at most 67, ending in "\": the font root, "~"
    std::string temp_font_dir;      // at most 67, ending in "\": temporary fonts, "%"
};

// The configuration of the run that is going on.
inline SearchConfig *search = nullptr;

// The configuration with its directory cache, built by a program's run (ProgramRun) or a
// test and ended with it.
struct ConfigRun {
    RunObject<SearchConfig, search> config;
    RunObject<DirCache, dir_cache> cache;
};

// The library's start-up, before the program's banner: settles the configuration and
// builds the directory cache for the program's search path. `path_var` is "VFfonts" or
// "TFMfonts"; `default_path` the built-in search path.
void init_search_paths(std::string_view path_var, std::string_view default_path);

// "~" and "%" at the start of `s` become texmf_root and temp_font_dir; at most 79 characters.
// The directory cache gets the two as a value, so it never reads the configuration.
std::string expand_prefix(std::string_view s);
// The environment variable's value when it is set and not empty, else `default_value`.
std::string getenv_default(std::string_view name, std::string_view default_value);
// Makes `s` (at most 67 characters) end in a separator, replacing its 67th character if
// there is no room; an empty string becomes "\".
void add_backslash(std::string &s);

// ---- The configuration variables, alive during start-up only.

// A variable's level tells where its value came from: 0 the built-in default, 1 a plain
// texmf.cnf line, 2 a line qualified with the program's name.
struct ConfigVar {
    std::string name;  // at most 12 characters
    std::string value; // at most 255 characters
    std::uint16_t level = 0;
};

// Entries 1 to 3: the search path ("VFfonts" or "TFMfonts"), "tempfonts" and "TeXMF".
// Entry 0 is unused so that the numbers read as in the configuration's description.
extern ConfigVar config_vars[4];

// ASCII "A".."Z" to lower case, every other byte unchanged: the only case folding used
// for texmf.cnf names and qualifiers and the program name they are compared with.
extern std::uint8_t lower_table[256];
void fill_lower_table();

// `word` is already lower case; `name` is compared through lower_table.
bool name_matches(std::string_view word, std::string_view name);

// Sets the three variables to their built-in defaults at level 0; the default font root
// is two levels above the program's directory (search->program_parent_dir must be set).
void set_config_defaults(std::string_view path_var);

// texmf.cnf as a text stream: a file read through a fixed buffer, or a text in memory.
// A character 26 ends it as the end of the file does.
class CnfText {
  public:
    explicit CnfText(int fd) : fd_(fd), data_(buf_) {}
    explicit CnfText(std::string_view text)
        : data_(reinterpret_cast<const unsigned char *>(text.data())), len_(text.size()) {}
    CnfText(const CnfText &) = delete;
    CnfText &operator=(const CnfText &) = delete;

    int peek() {
        if (pos_ == len_ && !refill()) return -1;
        return data_[pos_] == 26 ? -1 : data_[pos_];
    }
    int get() {
        int ch = peek();
        if (ch >= 0) ++pos_;
        return ch;
    }
    bool at_end() { return peek() < 0; }

  private:
    bool refill();

    int fd_ = -1; // -1 for a text in memory
    const unsigned char *data_;
    std::size_t pos_ = 0, len_ = 0;
    static constexpr std::size_t buffer_bytes = 4096;
    unsigned char buf_[buffer_bytes];
};

// Examines one line and consumes it with its line end (CR, LF or CR LF): a setting
// name[.qualifier]=value of one of the three variables, or a line that is ignored.
void parse_cnf_line(CnfText &text);
// Applies parse_cnf_line to every line of the text.
void read_cnf(CnfText &text);
