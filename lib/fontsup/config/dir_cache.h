// The directory cache of the search path and the file lookup through it.
#pragma once

#include "front_end.h"
#include "run_scope.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The directories that "~" and "%" at the start of a name stand for, each empty or ending
// in a separator: the configuration settles them and hands them to the cache.
struct PrefixRoots {
    std::string texmf_root;    // "~": the font root
    std::string temp_font_dir; // "%": the temporary font directory
};

// "~" and "%" at the start of `s` become the roots; at most 79 characters.
std::string expand_prefix(std::string_view s, const PrefixRoots &roots);

inline constexpr std::size_t dir_cache_size = 16384;

// Entries stored back to back: a length byte (0..67) and that many characters, a
// directory ending in "\" or, with length 0, the current directory.
struct DirCache {
    // dir_cache_size bytes while the cache is built, its used length after trim_dir_cache.
    std::vector<unsigned char> block = std::vector<unsigned char>(dir_cache_size);
    // Entries of search path k run from cache_bounds[k - 1] to cache_bounds[k]. While the
    // cache is built, cache_bounds[0] counts the bytes used.
    std::uint16_t cache_bounds[2] = {0, 0};
    PrefixRoots roots; // what the prefixes of the names looked up stand for
};

// The directory cache of the run that is going on (see ConfigRun).
inline DirCache *dir_cache = nullptr;

// Splits value_chain[index] at ";" and appends its elements, prefixes expanded and cut to
// 67 characters; an empty piece brings in the next value of the chain at its place. An
// element that is already listed is not added again: it could only find directories that
// are found already.
void split_path_list(const std::string (&value_chain)[3], int index, const PrefixRoots &roots,
                     std::vector<std::string> &elements);

// Walks every element of the search path (the environment value, falling back on the
// texmf.cnf value, falling back on the built-in default) and stores the directories found
// as search path 1. Stops the program with "Directory cache size too small" when they
// do not fit in the block. The roots are kept for locate_file.
void build_dir_cache(const std::string (&value_chain)[3], const PrefixRoots &roots);

// Cuts the block to its used length raised to a multiple of 16 and sets cache_bounds[0].
void trim_dir_cache();

// The form in which a base name longer than 8 characters reaches the disk: its first five
// and last three characters. Shorter names are returned as they are.
std::string shortened_base(std::string_view base);

// The output name prepared from `name` (prefix expanded, long base shortened), which is
// built in the output directory; "?" where the name's directory part, or the output
// path's, was longer than 67 characters, since such a name lies in no directory.
std::string output_file_name(std::string_view name);
// The name under which `name` is found along the search path, or "?" (also for a
// directory part longer than 67 characters). With `whole_name`, the last component of
// `name` is looked for as it is, its base name neither cut nor shortened.
std::string locate_file(std::string_view name, bool whole_name = false);
