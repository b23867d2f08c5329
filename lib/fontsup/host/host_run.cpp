// The process on a POSIX host: the run of a program and its exit path (stops, run-time
// errors, signals, memory running out), the in-memory runs of the tests, the command line
// and the environment.
#include "host.h"
#include "host_private.h"

#include "halva.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <new>
#include <unistd.h>

using namespace host_private;

extern char **environ;

namespace host_private {

Process process;

} // namespace host_private

namespace {

std::string own_path_of(const char *argv0) {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) return std::string(buf, static_cast<std::size_t>(n));
    std::string path = argv0 ? argv0 : "";
    if (!path.empty() && path[0] != '/') {
        if (::getcwd(buf, sizeof buf)) path = std::string(buf) + "/" + path;
    }
    return path;
}

// The last words of a run that cannot go on: the console text so far and "Runtime error
// N" (unless standard output has failed), the temporaries removed, and exit code N. Only
// write, unlinkat, close and _exit: for a signal handler, and for memory that has run out
// (nothing here allocates).
[[noreturn]] void end_run_now(int code) {
    if (!console.memory && !console.out_failed) {
        char line[32] = "Runtime error ";
        char *end = line + std::strlen(line);
        end = std::to_chars(end, line + sizeof line - 1, code).ptr;
        *end++ = '\n';
        write_last_words(console.out.data(), console.out.size());
        write_last_words(line, static_cast<std::size_t>(end - line));
    }
    remove_temporaries();
    ::_exit(code);
}

// A view of an input (host_map) that another process cut short ends in SIGBUS where a
// read would have failed: the run ends as after that read error, "Runtime error 5" (EIO)
// behind the console text so far, with the temporaries removed. The console text is not
// being changed while a view is read.
void on_bus_error(int) {
    end_run_now(EIO);
}

// Out of memory. In a test (the console in memory) the allocation throws std::bad_alloc,
// which run_body turns into the run-time error. A program ends at once with "Runtime error
// 203": unwinding would need an exception object, and when memory is this short even the
// run-time library's reserve for them may be gone (it is taken at start-up), which would
// end the process with a message on standard error instead.
void on_no_memory() {
    if (console.memory) throw std::bad_alloc();
    end_run_now(exit_no_memory);
}

// std::terminate with no exception in flight: an exception (a fatal stop) could not be
// made because memory has run out (a program never throws std::bad_alloc, see above).
// Anything else is left to the run-time library's own handler, after the temporaries are
// removed.
std::terminate_handler earlier_terminate = nullptr;

void on_terminate() {
    if (!std::current_exception() && !console.memory) end_run_now(exit_no_memory);
    remove_temporaries();
    if (earlier_terminate) earlier_terminate();
    std::abort();
}

// The memory path is set before any other object of the program is built, so that memory
// running out during the start-up of the process ends as the design says too.
[[gnu::constructor(101)]] void set_memory_path() {
    std::set_new_handler(on_no_memory);
    earlier_terminate = std::set_terminate(on_terminate);
}

} // namespace

void stop_program(int code) {
    con_flush();
    throw ProgramStop{code};
}

void runtime_error(int code) {
    if (!console.out_failed) {
        con_write("Runtime error ");
        con_write_int(code);
        con_write("\n");
        try {
            con_flush();
        } catch (const ProgramStop &) {
        }
    }
    throw ProgramStop{code};
}

// Runs the body; the outputs take their final names only when everything, the last
// console text included, went well, and are removed otherwise.
static int run_body(void (*body)()) {
    int code = 0;
    try {
        try {
            body();
            con_flush();
        } catch (const std::bad_alloc &) {
            runtime_error(exit_no_memory);
        }
    } catch (const ProgramStop &stop) {
        code = stop.code;
    }
    try {
        con_flush();
    } catch (const ProgramStop &stop) {
        if (code == 0) code = stop.code;
    }
    if (code != 0) {
        host_discard_outputs();
        return code;
    }
    try {
        host_commit_outputs();
    } catch (const ProgramStop &stop) {
        code = stop.code;
    }
    return code;
}

// A standard stream that is closed when the program starts gets a placeholder that cannot
// be used in its direction. Otherwise the first file the program opens would take its
// number, and console text would be written into a font file (or console input read from
// one). Console use still fails as it would on the closed stream.
static void reserve_standard_streams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        int placeholder = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        if (placeholder >= 0 && placeholder != fd) {
            ::dup2(placeholder, fd);
            ::close(placeholder);
        }
    }
}

int run_program(int argc, char **argv, void (*body)()) {
    reserve_standard_streams();
    // A closed pipe or a file-size limit becomes a failed write, reported as such.
    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGXFSZ, SIG_IGN);
    const sigset_t stops = stop_signals();
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sigismember(&stops, sig) != 1) continue;
        struct sigaction action = {};
        action.sa_handler = on_stop_signal;
        action.sa_mask = stops;
        // An ignored signal (nohup, a background job) stays ignored.
        struct sigaction old = {};
        if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        ::sigaction(sig, &action, nullptr);
    }
    struct sigaction bus = {};
    bus.sa_handler = on_bus_error;
    bus.sa_mask = stops;
    ::sigaction(SIGBUS, &bus, nullptr);
    host_use_process(argc, argv);
    const int code = run_body(body);
    end_terminal_line();
    return code;
}

void host_use_memory(const HostSetup &setup) {
    host_discard_outputs();
    console = Console{};
    console.memory = true;
    console.in = setup.input;
    process = Process{};
    process.args = setup.args;
    process.own_path = setup.own_path;
    process.memory_env = true;
    process.env = setup.env;
    process.refuse_views = setup.refuse_views;
}

void host_use_process(int argc, char **argv) {
    host_discard_outputs();
    console = Console{};
    process = Process{};
    for (int i = 1; i < argc; ++i)
        process.args.emplace_back(argv[i]);
    process.own_path = own_path_of(argc > 0 ? argv[0] : nullptr);
}

std::string host_take_output() {
    std::string out;
    out.swap(console.out);
    return out;
}

int host_run_in_memory(const HostSetup &setup, void (*body)()) {
    host_use_memory(setup);
    return run_body(body);
}

// ---- Command line and environment.

int host_arg_count() {
    return static_cast<int>(process.args.size());
}

std::string host_arg(int n) {
    if (n < 1 || n > host_arg_count()) return {};
    return process.args[static_cast<std::size_t>(n - 1)];
}

std::string host_own_path() {
    return process.own_path;
}

bool host_getenv(std::string_view name, std::string &value) {
    std::string key(name.substr(0, 31));
    for (char &ch : key)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    value.clear();
    if (process.memory_env) {
        auto it = process.env.find(key);
        if (it != process.env.end()) value = it->second;
    } else {
        // Looked up by hand: a dotted name such as TEMPFONTS.HALVORA is not a shell name.
        for (char **e = environ; e && *e; ++e) {
            const char *entry = *e;
            if (std::strncmp(entry, key.c_str(), key.size()) == 0 && entry[key.size()] == '=') {
                value = entry + key.size() + 1;
                break;
            }
        }
    }
    if (value.size() > max_text_length) value.resize(max_text_length);
    return !value.empty();
}
