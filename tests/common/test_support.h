// Helpers shared by the tests: temporary directories, files, and runs of the built
// programs as processes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

using Bytes = std::vector<std::uint8_t>;

// A fresh directory under the system's temporary directory, removed at destruction.
// While it lives, it is the current directory when `enter` is set.
class TempDir {
  public:
    explicit TempDir(bool enter = true);
    ~TempDir();
    const std::filesystem::path &path() const { return path_; }
    std::string str() const { return path_.string(); }

  private:
    std::filesystem::path path_;
    std::filesystem::path old_cwd_;
    bool entered_;
};

void write_file(const std::filesystem::path &path, const Bytes &bytes);
void write_text(const std::filesystem::path &path, const std::string &text);
Bytes read_file(const std::filesystem::path &path);
// What an open file holds on disk so far, read through its descriptor: an output being
// written has no name of its own until its run ends.
Bytes written_to(int fd);
// Every entry of a directory, hidden ones (a program's temporaries) included, sorted.
std::vector<std::string> files_in(const std::filesystem::path &dir);

struct ProcessResult {
    int exit_code = -1;
    std::string output; // standard output
    std::string errors; // standard error
};

// Runs a program with arguments (no shell), the given standard input, in `cwd`, with
// extra environment entries "NAME=value".
ProcessResult run_process(const std::string &program, const std::vector<std::string> &args,
                          const std::string &input = "", const std::string &cwd = "",
                          const std::vector<std::string> &env = {});

// True when a command of TeX's tools is on the PATH.
bool have_tool(const std::string &name);

} // namespace testing_support
