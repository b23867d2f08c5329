// The directory cache of the search path and the file lookup through it.
#pragma once

#include "front_end.h"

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

// Entries stored back to back: a length byte (0..67) and that many characters, a
// directory ending in "\" or, with length 0, the current directory.
struct DirCache {
    std::vector<unsigned char> block; // at most dir_cache_size bytes
    // Entries of search path k run from cache_bounds[k - 1] to cache_bounds[k]. While the
    // cache is built, cache_bounds[0] counts the bytes used.
    std::uint16_t cache_bounds[2] = {0, 0};
    PrefixRoots roots; // what the prefixes of the names looked up stand for
};

extern DirCache dir_cache;

inline constexpr std::size_t dir_cache_size = 16384;

// Takes a fresh block with nothing used.
void start_dir_cache();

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

// Kind 0: the output name prepared from name_buf (prefix expanded, long base shortened),
// which is built in the output directory.
// Kind 1: the name under which name_buf was found along the search path, or "?".
// A directory part longer than 67 characters (or, for kind 0, an output path whose
// directory part was) gives "?", which names no file.
// With `whole_name`, the last component of name_buf is looked for as it is, its base name
// neither cut nor shortened.
std::string locate_file(int kind, bool whole_name = false);
