// The directory cache of the search path and the file lookup through it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct DirCache {
    std::vector<unsigned char> block;   // length-prefixed entries, at most 16384 bytes
    std::uint16_t cache_bounds[2] = {0, 0};
};

extern DirCache dir_cache;

// Kind 0: the output name prepared from name_buf (prefix expanded, long base shortened).
// Kind 1: the name under which name_buf was found along the search path, or "?".
std::string locate_file(int kind);
