// What every program of the project shares by definition: its version, the code at which a
// font is split, and the two text limits of the system the programs were made for.
#pragma once

#include <cstddef>

// The version in every banner and output comment. A macro, so that the texts that carry it
// stay string literals ("This is Halvora, Version " HALVA_VERSION "/Quorin 2.2").
#define HALVA_VERSION "1.1"

// The first code of the upper piece: codes 0-127 stay, 128-255 move down by split_code.
inline constexpr int split_code = 128;

// The longest name of a file, with its directory.
inline constexpr std::size_t max_name_length = 79;
// The longest text looked at: an environment or texmf.cnf value, or a console answer.
inline constexpr std::size_t max_text_length = 255;
