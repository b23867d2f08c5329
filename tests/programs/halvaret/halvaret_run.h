// Runs Halvaret's body in memory, in the current directory, and reads what it wrote.
#pragma once

#include "halvaret.h"
#include "host.h"
#include "test_support.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

struct RunResult {
    int code;
    std::string output;
};

inline RunResult run_halvaret(std::vector<std::string> args, std::string input = "",
                              void (*body)() = halvaret_main) {
    HostSetup setup;
    setup.args = std::move(args);
    setup.input = std::move(input);
    int code = host_run_in_memory(setup, body);
    return {code, host_take_output()};
}

// The 4-byte big-endian word at byte offset 4 * index.
inline std::uint32_t word_at(const Bytes &bytes, std::size_t index) {
    std::uint32_t w = 0;
    for (std::size_t i = 0; i < 4; ++i)
        w = (w << 8) | bytes.at(4 * index + i);
    return w;
}

inline bool ends_with(const std::string &s, const std::string &tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace testing_support
