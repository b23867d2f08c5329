// What the fuzz targets share: a private working directory, the input written to a file
// there, one in-memory run of a program body, and the checks that follow every run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace fuzz {

// Creates the working directory with an empty output directory "out" in it. Later calls
// do nothing.
void enter_work_dir();

// The working directory's full name, without a trailing separator.
const std::string &work_dir();

// Writes `size` bytes as the file `name` in the working directory; the name may remain
// there between runs.
void write_input(const std::string &name, const std::uint8_t *data, std::size_t size);

// Copies a fixed file (a split map, say) into the working directory under `name`.
void copy_fixture(const std::string &source, const std::string &name);

// Runs `body` in memory mode with the given arguments, `program` as the name of the
// running program and a configuration that keeps every search inside the working
// directory, which is the current directory during the run. Aborts when the exit code is neither 0
// (normal end) nor 4 (fatal stop).
int run_program(const std::string &program, std::vector<std::string> args, void (*body)());

// Aborts when the working directory holds anything but the files written by write_input
// and copy_fixture and the directory "out", or when the last run left file descriptors
// open; then empties "out".
void check_after_run();

// Aborts with a message naming the broken condition.
[[noreturn]] void fail(const std::string &what);

} // namespace fuzz
