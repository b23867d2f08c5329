// The working directory and the checks shared by the fuzz targets.
#include "fuzz_support.h"

#include "host.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace fuzz {

namespace {

std::string dir_name;
fs::path home; // the fuzzer's own current directory, where its relative paths point
std::set<std::string> known_names; // entries of the working directory that may stay
std::size_t base_fd_count = 0;     // open before the last run

std::size_t open_fd_count() {
    std::error_code ec;
    std::size_t n = 0;
    for (fs::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec))
        ++n;
    return n;
}

void remove_work_dir() {
    if (dir_name.empty()) return;
    std::error_code ec;
    fs::current_path("/", ec);
    fs::remove_all(dir_name, ec);
}

} // namespace

void fail(const std::string &what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

const std::string &work_dir() {
    return dir_name;
}

void enter_work_dir() {
    if (!dir_name.empty()) return;
    // Short: the programs keep directory names of at most 67 characters.
    char pattern[] = "/tmp/halva-fuzz-XXXXXX";
    if (!::mkdtemp(pattern)) fail("cannot create the working directory");
    dir_name = pattern;
    home = fs::current_path();
    fs::create_directory(dir_name + "/out");
    known_names.insert("out");
    std::atexit(remove_work_dir);
}

void write_input(const std::string &name, const std::uint8_t *data, std::size_t size) {
    std::ofstream out(dir_name + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
    if (!out) fail("cannot write the input " + name);
    known_names.insert(name);
}

void copy_fixture(const std::string &source, const std::string &name) {
    std::error_code ec;
    fs::copy_file(source, dir_name + "/" + name, fs::copy_options::overwrite_existing, ec);
    if (ec) fail("cannot copy " + source + ": " + ec.message());
    known_names.insert(name);
}

int run_program(const std::string &program, std::vector<std::string> args, void (*body)()) {
    HostSetup setup;
    setup.args = std::move(args);
    setup.own_path = dir_name + "/bin/" + program;
    // The font root and the temporary font directory lie inside the working directory,
    // so the default search paths find nothing outside it.
    setup.env = {{"TEXMF", dir_name}, {"TEMPFONTS", dir_name + "/tmp"}};
    // The programs work in the current directory; the fuzzer reads its corpus through
    // relative names between runs, so its own directory comes back after each run.
    // The sanitizers open descriptors of their own now and then (the symbolizer's pipes),
    // so the count is taken afresh before every run.
    base_fd_count = open_fd_count();
    fs::current_path(dir_name);
    int code = host_run_in_memory(setup, body);
    host_take_output();
    fs::current_path(home);
    if (code != 0 && code != 4) fail("exit code " + std::to_string(code));
    return code;
}

void check_after_run() {
    std::error_code ec;
    for (const fs::directory_entry &entry : fs::directory_iterator(dir_name, ec)) {
        std::string name = entry.path().filename().string();
        if (!known_names.count(name)) fail("a file outside the output directory: " + name);
    }
    if (ec) fail("cannot list the working directory");
    for (const fs::directory_entry &entry : fs::directory_iterator(dir_name + "/out", ec)) {
        if (entry.path().filename().string()[0] == '.') fail("a temporary left behind");
        if (!entry.is_regular_file()) fail("not a regular file in the output directory");
        fs::remove(entry.path());
    }
    if (ec) fail("cannot list the output directory");
    std::size_t fds = open_fd_count();
    if (fds != base_fd_count)
        fail("open file descriptors: " + std::to_string(fds) + ", at start " +
             std::to_string(base_fd_count));
}

} // namespace fuzz
