// Interim lookup: the current directory only.
#include "dir_cache.h"

#include "front_end.h"
#include "host.h"
#include "search_config.h"

DirCache dir_cache;

std::string locate_file(int kind) {
    std::string full = expand_prefix(front.name_buf);
    if (kind == 0) return full;
    return host_file_exists(full) ? full : "?";
}
