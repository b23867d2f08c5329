/*
 * Gives the tests scratch directories, byte-exact file reads and writes, sorted directory listings
 * and snapshots, and a fork-and-exec runner for the built programs. TempDir picks a short root,
 * creates a unique folder with mkdtemp and may move the process into it; on destruction it
 * restores the old directory and removes the tree. run_process keeps the child's input, output and
 * error files in its own TempDir, which it does not enter. The child rewires its descriptors,
 * applies limits and execs. The parent may feed a console held open, wait for a marker text, act
 * or signal, and then reap the child and read the files back.
 */
#include "test_support.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace testing_support {

// The folder the test folders go in. The programs' directories are at most 67 characters,
// and the search-path tests build trees a few levels deep below a test folder: a long
// TMPDIR leaves no room for them, so /tmp is taken instead where it can be written.
static fs::path temp_root() {
    const fs::path system = fs::temp_directory_path();
    const fs::path shortest = "/tmp";
    // When the system directory is no longer than "/tmp" (four characters), it is kept, since
    // switching would gain nothing.
    if (system.string().size() <= shortest.string().size()) return system;
    // Both write and search rights are needed, because mkdtemp creates an entry inside /tmp.
    return ::access(shortest.c_str(), W_OK | X_OK) == 0 ? shortest : system;
}

TempDir::TempDir(bool enter) : entered_(enter) {
    // Twelve characters: short enough to be a component of a search-path element.
    std::string pattern = (temp_root() / "halva-XXXXXX").string();
    // mkdtemp rewrites the six X's in place, so the pattern has to be a writable buffer, which
    // std::string::data gives.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    if (entered_) {
        // The old directory is saved only when the folder is entered, so the destructor restores
        // it only then.
        old_cwd_ = fs::current_path();
        fs::current_path(path_);
    }
}

TempDir::~TempDir() {
    // Every step uses the error_code overloads, so a failure is ignored rather than thrown out of
    // a destructor.
    std::error_code ec;
    if (entered_) fs::current_path(old_cwd_, ec);
    // Owner rights are added back on the folder itself before removal; perm_options::add leaves
    // its other bits as they are.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

void write_file(const fs::path &path, const Bytes &bytes) {
    // trunc replaces any earlier contents, and binary mode writes every byte unchanged.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

void write_text(const fs::path &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Reads in blocks: a character iterator costs more than the code under test in an
// unoptimised sanitizer build, where the copy tests read megabytes back.
Bytes read_file(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    Bytes bytes;
    constexpr std::size_t block = 1 << 16;
    // Each round grows the buffer by 64 KiB, reads into the new tail and shrinks it back to what
    // gcount reports. A short read sets eof and ends the loop. A file that cannot be opened gives
    // an empty result.
    while (in) {
        const std::size_t had = bytes.size();
        bytes.resize(had + block);
        in.read(reinterpret_cast<char *>(bytes.data() + had), block);
        bytes.resize(had + static_cast<std::size_t>(in.gcount()));
    }
    return bytes;
}

std::map<std::string, int> dvips_bitmap_fonts(const std::string &ps) {
    std::map<std::string, int> fonts;
    std::istringstream in(ps);
    std::string line;
    const std::string tag = "%DVIPSBitmapFont: ";
    while (std::getline(in, line)) {
        // rfind at position 0 is a starts-with test, so the tag must begin the line.
        if (line.rfind(tag, 0) != 0) continue;
        std::istringstream words(line.substr(tag.size()));
        std::string id, name, size;
        int count = -1;
        words >> id >> name >> size >> count;
        // Counts for one name on several lines are added together: lines with 5 and 3 for ecrml
        // give 8.
        fonts[name] += count;
    }
    return fonts;
}

Bytes pattern(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    return b;
}

void append_sparse(const fs::path &path, std::uintmax_t count, const Bytes &tail) {
    // resize_file extends the file with a hole. Append mode then writes the tail after the new
    // end.
    fs::resize_file(path, fs::file_size(path) + count);
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out.write(reinterpret_cast<const char *>(tail.data()),
              static_cast<std::streamsize>(tail.size()));
}

Bytes written_to(int fd) {
    // This uses Linux's /proc, where the link opens the very file the descriptor refers to.
    return read_file("/proc/self/fd/" + std::to_string(fd));
}

std::vector<std::string> files_in(const fs::path &dir) {
    std::vector<std::string> names;
    // directory_iterator leaves out "." and "..". The names are sorted by their bytes.
    for (const auto &entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> files_below(const fs::path &dir) {
    std::vector<std::string> names;
    for (const auto &entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), dir).string());
    std::sort(names.begin(), names.end());
    return names;
}

std::map<std::string, std::string> snapshot(const fs::path &root, const std::string &skip) {
    std::map<std::string, std::string> entries;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const fs::path rel = fs::relative(it->path(), root);
        // Only the first component of the relative path is compared. Everything under a top-level
        // entry named skip is therefore left out, although the iterator still visits it.
        if (!skip.empty() && *rel.begin() == skip) continue;
        // symlink_status does not follow links, so a link is recorded by its target text. The
        // iterator does not descend into directory links by default.
        const fs::file_status st = it->symlink_status();
        if (fs::is_symlink(st)) {
            entries[rel.string()] = "link " + fs::read_symlink(it->path()).string();
        } else if (fs::is_regular_file(st)) {
            const Bytes bytes = read_file(it->path());
            entries[rel.string()] = "file " + std::string(bytes.begin(), bytes.end());
        } else {
            // Anything that is neither a link nor a regular file is recorded as "dir".
            entries[rel.string()] = "dir";
        }
    }
    return entries;
}

namespace {

std::string text_of(const Bytes &bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// What a pseudo-terminal's master side holds: everything the program wrote is waiting
// there once it has ended; reading on meets EIO or EAGAIN once it is taken.
std::string drain_terminal(int master) {
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    std::string text;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(master, buf, sizeof buf);
        // Non-blocking mode makes an emptied master return at once with EAGAIN, and a closed slave
        // side gives EIO, so either error ends the loop.
        if (n <= 0) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    return text;
}

// In the child: makes descriptor 1 what `to` says. False when it cannot.
bool set_up_stdout(StdoutTo to, const fs::path &out_path, int pipe_writer,
                   const std::string &terminal_name) {
    switch (to) {
    case StdoutTo::file:
        // dup2 returns the new descriptor, so 1 means success. A failed open passes -1, which dup2
        // rejects, and the result is false.
        return ::dup2(::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1) == 1;
    case StdoutTo::closed:
        ::close(1);
        return true;
    case StdoutTo::broken_pipe:
        return ::dup2(pipe_writer, 1) == 1;
    case StdoutTo::full_device:
        return ::dup2(::open("/dev/full", O_WRONLY), 1) == 1;
    case StdoutTo::terminal:
        // O_NOCTTY keeps the pseudo-terminal from becoming the child's controlling terminal.
        return ::dup2(::open(terminal_name.c_str(), O_RDWR | O_NOCTTY), 1) == 1;
    }
    return false;
}

} // namespace

ProcessResult run_process(const std::string &program, const std::vector<std::string> &args,
                          const RunOptions &options) {
    // The folder holds the in, out and err files and is removed when run_process returns, after
    // they have been read.
    TempDir io(false);
    write_text(io.path() / "in", options.input);
    const fs::path out_path = io.path() / "out", err_path = io.path() / "err";
    // A marker text switches on console mode.
    const bool hold_console = !options.term_at_text.empty();

    int pipe_fds[2] = {-1, -1};
    if (options.output == StdoutTo::broken_pipe) {
        // Failures in setting up return a default ProcessResult, whose exit_code is -1.
        if (::pipe(pipe_fds) != 0) return {};
        ::close(pipe_fds[0]); // the reader is gone before the program writes
    }
    int console_fds[2] = {-1, -1}; // a console that never ends, for the SIGTERM case
    if (hold_console && ::pipe(console_fds) != 0) return {};
    int master = -1;
    std::string terminal_name;
    if (options.output == StdoutTo::terminal) {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        // grantpt and unlockpt must both succeed before the slave that ptsname names can be
        // opened.
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return {};
        terminal_name = ::ptsname(master);
    }

    const pid_t pid = ::fork();
    if (pid == 0) {
        // In console mode, standard input is the pipe's read end. It reaches end of file only when
        // the parent closes its write end.
        const int in = hold_console ? console_fds[0] : ::open((io.path() / "in").c_str(), O_RDONLY);
        const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(in, 0);
        ::dup2(err, 2);
        // Limits are set before exec so that they bind the program. Soft and hard limits are
        // equal, so the program cannot raise them.
        if (options.file_size_limit >= 0) {
            const rlim_t size = static_cast<rlim_t>(options.file_size_limit);
            const struct rlimit limit = {size, size};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (options.memory_limit >= 0) {
            const rlim_t size = static_cast<rlim_t>(options.memory_limit);
            const struct rlimit limit = {size, size};
            ::setrlimit(RLIMIT_AS, &limit);
        }
        // Exit code 127 is shared with a failed exec.
        if (!set_up_stdout(options.output, out_path, pipe_fds[1], terminal_name)) ::_exit(127);
        // Nothing but the standard streams may stay open, or a closed standard output would
        // not be the lowest free number.
        for (int fd = 3; fd < 64; ++fd)
            ::close(fd);
        if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(127);
        // putenv stores the given pointers rather than copies. The strings stay alive because the
        // child execs or exits right after.
        for (const std::string &entry : options.env)
            ::putenv(const_cast<char *>(entry.c_str()));
        // argv[0] is the program as given. execvp searches the PATH only when the name has no
        // slash.
        std::vector<char *> argv{const_cast<char *>(program.c_str())};
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(program.c_str(), argv.data());
        ::_exit(127);
    }
    // The parent closes its copy of the broken pipe's write end, so the child holds the only one.
    if (pipe_fds[1] >= 0) ::close(pipe_fds[1]);
    if (hold_console) {
        ::close(console_fds[0]);
        if (::write(console_fds[1], options.input.data(), options.input.size()) !=
            static_cast<ssize_t>(options.input.size()))
            ADD_FAILURE() << "console not written";
        // The program waits at its prompt, with the console still open, until it is stopped.
        for (int i = 0; i < 500; ++i) {
            // The marker is looked for in out_path, so console mode expects the output to go to a
            // file.
            if (text_of(read_file(out_path)).find(options.term_at_text) != std::string::npos) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (options.at_text) options.at_text();
        if (!options.input_after.empty() &&
            ::write(console_fds[1], options.input_after.data(), options.input_after.size()) !=
                static_cast<ssize_t>(options.input_after.size()))
            ADD_FAILURE() << "console not written";
        // With a signal, the console stays open until after waitpid, so the program never sees end
        // of input first. Without one, closing it gives end of file after input_after.
        if (options.signal_at_text != 0) {
            ::kill(pid, options.signal_at_text);
        } else {
            ::close(console_fds[1]);
            console_fds[1] = -1;
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (console_fds[1] >= 0) ::close(console_fds[1]);

    ProcessResult result;
    // A process ended by SIGTERM gives 128 + 15 = 143, as shells report it.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // Output is read back only for the file and terminal modes; the other modes leave it empty.
    if (options.output == StdoutTo::file) result.output = text_of(read_file(out_path));
    if (master >= 0) {
        // The terminal is drained after waitpid, by which time the program has written everything.
        result.output = drain_terminal(master);
        ::close(master);
    }
    result.errors = text_of(read_file(err_path));
    return result;
}

ProcessResult run_process(const std::string &program, const std::vector<std::string> &args,
                          const std::string &input, const std::string &cwd,
                          const std::vector<std::string> &env) {
    // The other options keep their defaults: output to a file, no limits and no console.
    RunOptions options;
    options.input = input;
    options.cwd = cwd;
    options.env = env;
    return run_process(program, args, options);
}

bool have_tool(const std::string &name) {
    std::string cmd = "command -v " + name + " >/dev/null 2>&1";
    // std::system runs the line through /bin/sh. command -v exits with 0 when the shell can find
    // the name, and both of its streams are discarded.
    return std::system(cmd.c_str()) == 0;
}

} // namespace testing_support
