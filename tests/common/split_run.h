// Runs a splitter in-process on a split map and an input font in the current directory as
// x.vf and x.<ext>, and keeps what the console showed after the split map's report.
#pragma once

#include "host.h"
#include "test_support.h"

#include <cstdio>
#include <string>

namespace testing_support {

struct RunResult {
    int code;
    std::string console; // what follows the split map's report
};

// Runs the splitter on the x.vf and x.<ext> already in the current directory; with
// `refuse_views`, the host refuses every view of a file, as a system without them would.
inline RunResult run_split_on_files(void (*program_main)(), bool refuse_views = false) {
    HostSetup setup;
    setup.args = {"x"};
    setup.refuse_views = refuse_views;
    RunResult r;
    r.code = host_run_in_memory(setup, program_main);
    std::string out = host_take_output();
    const std::size_t report = out.rfind("will contain");
    const std::size_t end = report == std::string::npos ? 0 : out.find('\n', report) + 1;
    r.console = out.substr(end);
    return r;
}

inline RunResult run_split(void (*program_main)(), const std::string &ext, const Bytes &vf,
                           const Bytes &font, bool refuse_views = false) {
    write_file("x.vf", vf);
    write_file("x" + ext, font);
    return run_split_on_files(program_main, refuse_views);
}

// Bytes as hexadecimal, sixteen a line, for readable comparisons of font files.
inline std::string hex(const Bytes &bytes) {
    std::string s;
    char buf[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%02x", bytes[i]);
        s += buf;
        s += (i % 16 == 15) ? '\n' : ' ';
    }
    return s;
}

} // namespace testing_support
