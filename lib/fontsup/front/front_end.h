// The programs' common first steps: input and output names from the command line or the
// console, the split of a name into directory, base name and extension, and the two
// file messages.
#pragma once

#include "halva.h"
#include "run_scope.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The name limits of the file system the programs were made for: a whole name
// (max_name_length, halva.h), its directory part, its base name and its extension (with
// the dot).
inline constexpr std::size_t max_dir_length = 67;
inline constexpr std::size_t max_base_length = 8;
inline constexpr std::size_t max_ext_length = 4;
// The extension that METAFONT and gftopk give a bitmap font, the resolution followed by
// the format: ".600gf", ".600pk". It is kept whole, so that such a file is read, and its
// pieces are written, under the names a TeX tree uses. Six digits at most.
inline constexpr std::size_t max_tex_ext_length = 9;

// The names of one run, built by the run (ProgramRun) and ended with it.
struct FrontEnd {
    std::uint16_t option_count = 0; // leading arguments that begin with "-"
    std::string input_dir;          // at most 67, empty or ending in a separator or ":"
    // At most 8; the whole base name when only that names the input file (see
    // get_input_file).
    std::string input_name;
    std::string input_ext;  // at most 4 with its dot, or a whole bitmap extension (".600gf")
    std::string output_dir; // at most 67, empty for the current directory
    // The directory part of the input name, or of the output path, was longer than 67
    // characters. Cut to 67 it would name another directory (a parent, or a name glued
    // from two components), so it names none: input_dir and output_dir keep the first 67
    // characters only, and the refusal names the whole directory as typed.
    bool input_dir_too_long = false;
    bool output_dir_too_long = false;
    std::string long_input_dir, long_output_dir; // the whole directory parts as typed
};

// The front end of the run that is going on.
inline FrontEnd *front = nullptr;

struct NameParts {
    std::string dir, base, ext;
    bool dir_too_long = false; // the directory part had more than 67 characters
};

// The directory part runs through the last "\", "/" or ":"; the base name up to the first
// "." after it; the extension from there. Each part is cut to 67, 8 and 4 characters
// (a bitmap extension such as ".600gf" is kept whole); a directory part that had to be cut
// is marked, since it then names no directory.
NameParts split_name(std::string_view name);

// A dot, the resolution in 1 to 6 digits, then "gf" or "pk": ".600gf", ".1200pk".
bool is_tex_bitmap_ext(std::string_view ext);

// The last component of a name: what follows its last "\", "/" or ":".
std::string_view last_component(std::string_view name);

inline bool is_dir_sep(char ch) {
    return ch == '\\' || ch == '/';
}

// Keeps the first `limit` characters.
inline std::string cut(std::string_view s, std::size_t limit) {
    return std::string(s.substr(0, limit));
}

// What a program says about itself: its start-up texts and what --help and --version show.
struct ProgramInfo {
    std::string_view name;         // "Halvora"
    std::string_view banner;       // "This is Halvora, Version 1.1/Quorin 2.2"
    std::string_view usage;        // "Usage:  Halvora [<gf> [<out>]]"
    std::string_view summary;      // what the program does, whole lines (--help)
    std::string_view arguments;    // one or more lines per positional argument (--help)
    std::string_view path_var;     // the search-path variable, "VFfonts" or "TFMfonts"
    std::string_view default_path; // the built-in search path
    std::string_view default_ext;  // added to an input name without extension, ".gf"
    int output_position;           // the argument that names the output path
    std::string_view about;        // whole lines shown once the names are known
};

// Looks at the leading arguments that begin with "-", the same run that get_input_file
// skips: the first that is exactly "--help" or "--version" gets its answer on standard
// output and stops the program with exit code 0; every other one is left to be skipped.
// Called before the library's start-up, so that nothing is read before the answer.
void answer_help_or_version(const ProgramInfo &info);

// A name typed on the command line or the console, as character codes; the name itself
// runs from `start` to `end`, without the blanks around it.
struct NameLine {
    std::uint8_t buf[80] = {}; // at most 79 codes and one slot spare for the scan
    std::int32_t len = 0;
    std::int32_t start = 0, end = 0;
};

// Takes argument `position` (counted after the leading options, the input name being 1);
// while that is empty, shows `prompt` and reads a console line. When the console has
// ended, asking again would loop for ever: the program stops with `missing` as a line.
void get_name_line(NameLine &line, int position, std::string_view prompt, std::string_view missing);

bool get_input_file(std::string_view default_ext);
void get_output_path(int position);
// "! File <name> not found" and "! Unable to open output file <name>", then a fatal stop.
[[noreturn]] void fail_not_found(std::string_view name);
[[noreturn]] void fail_cannot_create(std::string_view name);

// The input file's name as the programs open it: input_dir, input_name and input_ext,
// at most 79 characters.
std::string input_file_name();
// When the input name's directory part is too long, stops with one line that names the
// whole directory as typed and the limit. Called where the input is opened, so the
// message comes where a failed open's would.
void refuse_long_input_dir();
// The same for the output path, called where the first output is created.
void refuse_long_output_dir();

constexpr std::array<char, 256> make_print_char() {
    std::array<char, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[c] = (c >= 32 && c <= 126) ? char(c) : '?';
    table[127] = ' ';
    return table;
}

// Printable form of every byte: 32..126 as themselves, 127 as a blank, the rest as "?".
inline constexpr std::array<char, 256> print_char = make_print_char();
// The inverse of print_char, built at start-up by build_code_of_char.
extern std::uint8_t code_of_char[256];
void build_code_of_char();
