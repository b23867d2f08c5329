// Helpers shared by the tests: temporary directories, files, and runs of the built
// programs as processes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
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
// The bitmap fonts that dvips put into its PostScript, by name, with the number of
// characters it took from each ("%DVIPSBitmapFont: Fa ecrml 10 5").
std::map<std::string, int> dvips_bitmap_fonts(const std::string &ps);
// `n` bytes of a pattern that does not repeat within 64 KiB, so that bytes moved to the
// wrong place, doubled or left out change what a file holds.
Bytes pattern(std::size_t n);
// Appends `count` zero bytes to a file without writing them (a sparse file), then `tail`.
void append_sparse(const std::filesystem::path &path, std::uintmax_t count, const Bytes &tail);
// What an open file holds on disk so far, read through its descriptor: an output being
// written has no name of its own until its run ends.
Bytes written_to(int fd);
// Every entry of a directory, hidden ones (a program's temporaries) included, sorted.
std::vector<std::string> files_in(const std::filesystem::path &dir);
// Every regular file below a directory, at any depth, as paths relative to it, sorted.
std::vector<std::string> files_below(const std::filesystem::path &dir);
// Everything under `root` except the directory `skip` (hidden names included): each
// entry's kind, and the bytes of a regular file or the target of a symbolic link. Equal
// snapshots before and after a run mean that it changed no byte and left no new name.
std::map<std::string, std::string> snapshot(const std::filesystem::path &root,
                                            const std::string &skip = "");

// Where a process's standard output goes.
enum class StdoutTo {
    file,        // a file, read back as ProcessResult::output
    closed,      // no standard output at all: descriptor 1 is closed
    broken_pipe, // a pipe whose reader is gone before the program writes
    full_device, // /dev/full: every write fails with ENOSPC
    terminal,    // a pseudo-terminal; ProcessResult::output is what it received
};

// How a program is run as a process.
struct RunOptions {
    std::string input;            // standard input
    std::string cwd;              // the directory it runs in ("": the current one)
    std::vector<std::string> env; // extra environment entries "NAME=value"
    StdoutTo output = StdoutTo::file;
    long file_size_limit = -1; // a file-size limit in bytes (RLIMIT_FSIZE; -1: none)
    // When set, standard input is a console that stays open after `input`, and the
    // process gets `signal_at_text` once its standard output (a file) shows this text.
    std::string term_at_text;
    int signal_at_text = 15; // SIGTERM; 0: no signal, the console ends after input_after
    // Done once the text shows, before the signal: a change made while the program waits.
    std::function<void()> at_text;
    std::string input_after; // console input written once the text shows
    long memory_limit = -1;  // a limit of the address space in bytes (RLIMIT_AS; -1: none)
};

struct ProcessResult {
    int exit_code = -1; // 128 + the signal for a process ended by one
    std::string output; // standard output, when it is a file or a terminal (which shows
                        // "\n" as "\r\n")
    std::string errors; // standard error
};

// Runs a program with arguments (no shell; a name without "/" is looked up on the PATH).
// Only the three standard descriptors stay open in it.
ProcessResult run_process(const std::string &program, const std::vector<std::string> &args,
                          const RunOptions &options);
// The same with standard output to a file, the given standard input, in `cwd`, with extra
// environment entries "NAME=value".
ProcessResult run_process(const std::string &program, const std::vector<std::string> &args,
                          const std::string &input = "", const std::string &cwd = "",
                          const std::vector<std::string> &env = {});

// True when a command of TeX's tools is on the PATH.
bool have_tool(const std::string &name);

} // namespace testing_support
