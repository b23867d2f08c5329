// Helpers for the start-up tests: design-form names of temporary directories, small
// directory trees, in-memory runs of init_search_paths and a readable view of the cache.
#pragma once

#include "dir_cache.h"
#include "host.h"
#include "search_config.h"
#include "test_support.h"

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace startup_fixture {

namespace fs = std::filesystem;

// A host directory as the cache names it: "c:", the path with "\" separators, no
// closing separator ("/tmp/x" is "c:\tmp\x").
inline std::string design(const fs::path &path) {
    std::string s = "c:" + path.string();
    std::replace(s.begin(), s.end(), '/', '\\');
    while (s.size() > 3 && s.back() == '\\')
        s.pop_back();
    return s;
}

// Replaces every "@" by the design form of `root`, so cases can be written as
// "@\fonts\vf\" whatever the temporary directory is called.
inline std::string at_root(std::string text, const fs::path &root) {
    std::string r = design(root);
    for (std::size_t at = text.find('@'); at != std::string::npos;
         at = text.find('@', at + r.size()))
        text.replace(at, 1, r);
    return text;
}

inline std::vector<std::string> at_root(const std::vector<std::string> &texts,
                                        const fs::path &root) {
    std::vector<std::string> out;
    for (const std::string &t : texts)
        out.push_back(at_root(t, root));
    return out;
}

inline void make_dirs(const fs::path &root, std::initializer_list<const char *> relative) {
    for (const char *r : relative)
        fs::create_directories(root / r);
}

// The configuration of the last start-up run here: kept after the run, so that a test can
// look at it, and replaced by the next one (or by fresh_config).
inline std::optional<ConfigRun> &kept_config() {
    static std::optional<ConfigRun> config;
    return config;
}

inline void fresh_config() {
    kept_config().reset();
    kept_config().emplace();
}

// The entries of search path 1 as strings ("" for the current directory).
inline std::vector<std::string> cache_entries() {
    std::vector<std::string> entries;
    const auto &block = dir_cache->block;
    for (std::size_t at = dir_cache->cache_bounds[0]; at < dir_cache->cache_bounds[1];) {
        std::size_t length = block.at(at);
        entries.emplace_back(reinterpret_cast<const char *>(block.data() + at + 1), length);
        at += length + 1;
    }
    return entries;
}

struct StartupArgs {
    std::string path_var = "VFfonts";
    std::string default_path = ".;~fonts\\vf\\*\\*;%vf\\*\\*";
};

inline StartupArgs &startup_args() {
    static StartupArgs args;
    return args;
}

inline void run_init() {
    init_search_paths(startup_args().path_var, startup_args().default_path);
}

// Runs the start-up in memory with `setup`; its output is left in host_take_output().
inline int run_startup(const HostSetup &setup, StartupArgs args = {}) {
    startup_args() = std::move(args);
    fresh_config();
    return host_run_in_memory(setup, run_init);
}

} // namespace startup_fixture
