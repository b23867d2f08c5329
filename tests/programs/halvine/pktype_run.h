// Runs PKtype on a file for the tests. On a damaged file PKtype may read on forever or
// print without end, so it runs under a time limit and its output is cut at 4 MB; either
// makes the run fail.
#pragma once

#include "test_support.h"

#include <string>

namespace testing_support {

inline ProcessResult run_pktype(const std::string &file, const std::string &cwd = "") {
    return run_process(
        "bash",
        {"-c", "set -o pipefail; timeout 60 pktype \"$1\" | head -c 4000000", "pktype", file}, "",
        cwd);
}

} // namespace testing_support
