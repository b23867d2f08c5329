// The directory cache: the search path walked once at start-up into a compact block of
// length-prefixed directory names, and locate_file, which tests candidate names in them.
#include "dir_cache.h"
#include "design_path.h"

#include "front_end.h"
#include "host.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <utility>

namespace {

// Directories found so far, without repeats, in the order they were first found.
struct FoundDir {
    bool current; // the current directory, stored as the empty entry
    std::string path;
};

// The directories one build of the cache has found: built by build_dir_cache, ended with
// it.
struct FoundList {
    std::vector<FoundDir> dirs;
    std::size_t bytes = 0; // what dirs will take in the block
};

// Longest component of a search-path element: a name of eight characters, a dot and an
// extension of three.
constexpr std::size_t max_component_length = 12;
// Separators are looked for up to this position of an element and no further.
constexpr std::size_t max_element_scan = max_text_length;

[[noreturn]] void fail_cache_size() {
    con_line("Directory cache size too small");
    stop_program(exit_fatal);
}

// The block's size bounds the whole list, so the build stops as soon as the directories
// found exceed it: copying them would fail at the same point.
void add_found(FoundList &found_list, bool current, const std::string &path) {
    for (const FoundDir &found : found_list.dirs)
        if (found.path == path) return;
    std::size_t size = (current ? 0 : path.size()) + 1;
    if (found_list.bytes + size > dir_cache_size) fail_cache_size();
    found_list.bytes += size;
    found_list.dirs.push_back(FoundDir{current, path});
}

// The walk of one element: `element` is fully expanded and ends in "\"; `path` is the
// directory matched so far, ending in "\".
struct Walk {
    FoundList &found;
    std::string element;
    std::string path;
    // The path at which each directory (by device and inode) was first entered. Symbolic
    // links make trees cyclic ("a -> ."), and the any-depth walk would enter the same
    // directories again under ever longer names until the length bound stopped it. A
    // directory is entered only at its first path, which ends every cycle; without links a
    // directory has one path, so the walk is the same as if nothing were recorded.
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::string> entered;
    // The places of the element (separator positions) at which each path was walked. A run
    // of doubled separators reaches one directory at one place along every way of spreading
    // its depth over the empty components, which is exponential in the length of the run;
    // a second walk from the same place and path could only find what the first one found,
    // so it is skipped and the walk stays linear.
    std::set<std::pair<std::size_t, std::string>> walked;
};

// Matches `walk.element` from the separator at position k onwards below `walk.path`.
void walk_dirs(Walk &walk, std::size_t k) {
    const std::string &s = walk.element;
    if (walk.path.size() > max_dir_length) return;
    if (!walk.walked.emplace(k, walk.path).second) return;
    if (FileId id; host_file_id(walk.path, id)) {
        auto [first, inserted] = walk.entered.try_emplace({id.dev, id.ino}, walk.path);
        if (!inserted && first->second != walk.path) return;
    }
    if (k + 1 == s.size()) {
        add_found(walk.found, false, walk.path);
        return;
    }
    std::size_t end = k + 1;
    while (end < s.size() && end < max_element_scan && !is_dir_sep(s[end]))
        ++end;
    if (end >= s.size() || end >= max_element_scan) return;
    std::size_t length = end - k - 1;
    if (length > max_component_length) return;
    std::size_t entry_length = walk.path.size();
    std::size_t next = end;
    if (length == 0) {
        // A doubled separator: the rest of the element from here, zero levels down, then
        // from every subdirectory, each of which meets the same doubled separator again.
        walk_dirs(walk, end);
        next = k;
        walk.path.push_back('*');
    } else {
        walk.path.append(s, k + 1, length);
    }
    // A subdirectory's path is at least two characters longer; none would fit.
    if (entry_length + 2 <= max_dir_length) {
        for (const std::string &name : host_list_dirs(walk.path)) {
            if (name[0] == '.') continue;
            walk.path.resize(entry_length);
            walk.path.append(name);
            walk.path.push_back('\\');
            walk_dirs(walk, next);
        }
    }
    walk.path.resize(entry_length);
}

void split_value(const std::string (&value_chain)[3], int index, const PrefixRoots &roots,
                 bool (&spliced)[3], std::vector<std::string> &elements) {
    spliced[index] = true;
    const std::string &value = value_chain[index];
    std::size_t start = 0;
    for (;;) {
        std::size_t end = value.find(';', start);
        if (end == std::string::npos) end = value.size();
        if (end > start) {
            std::string element =
                cut(expand_prefix(value.substr(start, end - start), roots), max_dir_length);
            if (std::find(elements.begin(), elements.end(), element) == elements.end())
                elements.push_back(element);
        } else if (index < 2 && !spliced[index + 1]) {
            // Splicing a value in twice would only repeat its elements.
            split_value(value_chain, index + 1, roots, spliced, elements);
        }
        if (end == value.size()) break;
        start = end + 1;
    }
}

} // namespace

std::string expand_prefix(std::string_view s, const PrefixRoots &roots) {
    std::string out;
    if (!s.empty() && s[0] == '~')
        out = roots.texmf_root + std::string(s.substr(1));
    else if (!s.empty() && s[0] == '%')
        out = roots.temp_font_dir + std::string(s.substr(1));
    else
        out = s;
    return cut(out, max_name_length);
}

void split_path_list(const std::string (&value_chain)[3], int index, const PrefixRoots &roots,
                     std::vector<std::string> &elements) {
    bool spliced[3] = {false, false, false};
    split_value(value_chain, index, roots, spliced, elements);
}

void build_dir_cache(const std::string (&value_chain)[3], const PrefixRoots &roots) {
    dir_cache->roots = roots;
    std::vector<std::string> elements;
    split_path_list(value_chain, 0, roots, elements);
    FoundList found_list;
    for (const std::string &element : elements) {
        std::string s = expand_prefix(element, roots);
        if (s.empty() || !is_dir_sep(s.back())) s.push_back('\\');
        bool current = s == ".\\" || s == "./";
        s = full_design_path(host_current_dir(), s);
        if (current) {
            // The current directory always exists and is stored as the empty entry, so
            // the length of its full path does not matter and it needs no walk.
            add_found(found_list, true, s);
            continue;
        }
        Walk walk{found_list, s, std::string{s[0], ':', '\\'}, {}, {}};
        walk_dirs(walk, 2);
    }
    std::size_t used = dir_cache->cache_bounds[0];
    for (const FoundDir &found : found_list.dirs) {
        std::size_t length = found.current ? 0 : found.path.size();
        if (used + length + 1 > dir_cache_size) fail_cache_size();
        dir_cache->block[used++] = static_cast<unsigned char>(length);
        std::memcpy(dir_cache->block.data() + used, found.path.data(), length);
        used += length;
    }
    dir_cache->cache_bounds[0] = static_cast<std::uint16_t>(used);
    dir_cache->cache_bounds[1] = static_cast<std::uint16_t>(used);
}

void trim_dir_cache() {
    std::size_t used = (dir_cache->cache_bounds[0] + 15u) / 16u * 16u;
    if (used < dir_cache->block.size()) {
        dir_cache->block.resize(used);
        dir_cache->block.shrink_to_fit();
    }
    dir_cache->cache_bounds[0] = 0;
}

std::string shortened_base(std::string_view base) {
    constexpr std::size_t head = 5, tail = max_base_length - head;
    if (base.size() <= max_base_length) return std::string(base);
    return std::string(base.substr(0, head)) + std::string(base.substr(base.size() - tail));
}

namespace {

// The names tried for `name`: its directory part, and the last component as it is (with
// `whole_name`), or as cut to 8 characters, or, for a longer base name, shortened and then
// cut. `count` tells how many candidates there are.
struct Candidates {
    NameParts parts;
    std::string names[2];
    int count = 1;
};

Candidates candidates_of(std::string_view name, bool whole_name) {
    Candidates c;
    const std::string full = expand_prefix(name, dir_cache->roots);
    c.parts = split_name(full);
    c.names[0] = c.parts.base + c.parts.ext;
    if (whole_name) {
        c.names[0] = last_component(full);
    } else if (c.parts.base.size() == max_base_length) {
        // A longer base name was cut to 8 by the split: offer its first five and last
        // three characters, then its first eight.
        const std::string_view last = last_component(full);
        const std::string_view base = last.substr(0, last.find('.'));
        if (base.size() > max_base_length) {
            c.names[0] = shortened_base(base) + c.parts.ext;
            c.names[1] = std::string(base.substr(0, max_base_length)) + c.parts.ext;
            c.count = 2;
        }
    }
    return c;
}

} // namespace

// A directory part cut to 67 characters would name another directory, and an output name
// built in an output directory that was too long lies in none: neither names a file. "?"
// can be neither opened nor created, so the caller's open fails and reports the name as it
// does for any name that is not there.
std::string output_file_name(std::string_view name) {
    const Candidates c = candidates_of(name, false);
    if (c.parts.dir_too_long || front->output_dir_too_long) return "?";
    return cut(c.parts.dir + c.names[0], max_name_length);
}

std::string locate_file(std::string_view name, bool whole_name) {
    const Candidates c = candidates_of(name, whole_name);
    if (c.parts.dir_too_long) return "?";
    std::string found;
    if (!c.parts.dir.empty()) {
        for (int k = 0; k < c.count; ++k) {
            found = c.parts.dir + c.names[k];
            if (host_file_exists(found)) return cut(found, max_name_length);
        }
        return "?";
    }
    const unsigned char *block = dir_cache->block.data();
    for (std::size_t at = dir_cache->cache_bounds[0]; at < dir_cache->cache_bounds[1];) {
        std::size_t length = block[at];
        std::string_view dir(reinterpret_cast<const char *>(block + at + 1), length);
        at += length + 1;
        for (int k = 0; k < c.count; ++k) {
            found.assign(dir);
            found.append(c.names[k]);
            if (host_file_exists(found)) return cut(found, max_name_length);
        }
    }
    return "?";
}
