// The operating-system side of the support library on a POSIX host.
#include "host.h"

#include "design_path.h"
#include "halva.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <exception>
#include <fcntl.h>
#include <fnmatch.h>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#ifdef __linux__
#include <sys/xattr.h>
#endif
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

constexpr std::size_t console_chunk_bytes = 4096; // standard input is read this much at a time

struct Console {
    bool memory = false;
    std::string out; // pending standard output (memory mode: everything written)
    std::string in;  // console input read so far
    std::size_t in_pos = 0;
    bool in_done = false; // process mode: standard input has reached its end
    bool out_failed = false;
    int last_out = -1; // the last character that reached standard output
};

struct Process {
    std::vector<std::string> args; // argument 1 onwards
    std::string own_path;
    bool memory_env = false;
    std::map<std::string, std::string> env;
    bool refuse_views = false; // a test's: host_map refuses as a system without views would
};

Console console;
Process process;

void write_stdout(const std::string &text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(1, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int err = (n < 0 && errno != ENOSPC) ? errno : exit_short_write;
            console.out_failed = true;
            throw ProgramStop{err};
        }
        done += static_cast<std::size_t>(n);
    }
    if (!text.empty()) console.last_out = static_cast<unsigned char>(text.back());
}

// Writes what it can of `size` bytes to standard output and gives up at an error: for the
// last words of a run, which have no run-time error path left to take. Async-signal-safe.
void write_last_words(const char *text, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(1, text + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// A shell prompt after a text that ends inside a line starts on a line of its own when the
// text went to a terminal; a pipe or a file gets the text as it is.
void end_terminal_line() {
    if (console.memory || console.out_failed || console.last_out < 0 || console.last_out == '\n')
        return;
    if (::isatty(1) == 1) write_last_words("\n", 1);
}

// Makes sure at least one unread character is buffered, if the input has any.
bool fill_input() {
    if (console.in_pos < console.in.size()) return true;
    if (console.memory || console.in_done) return false;
    console.in.clear();
    console.in_pos = 0;
    char chunk[console_chunk_bytes];
    for (;;) {
        ssize_t n = ::read(0, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) runtime_error(errno);
        if (n == 0) {
            console.in_done = true;
            return false;
        }
        console.in.assign(chunk, static_cast<std::size_t>(n));
        return true;
    }
}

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

} // namespace

// ---- Outputs committed at the end of the run.

namespace {

// Room for every output of a run (Halvaret writes three files, the splitters four) and for
// every file it reads (texmf.cnf, a TFM or a split map and an input font).
constexpr int output_slots = 16;
constexpr int read_slots = 16;
// A hidden name in an output's folder: ".halva-", the process, a serial number and a kind.
constexpr std::size_t hidden_name_size = 64;

// One output of the run. Its folder is held open, so that its temporary is removed (and
// its final name taken) in that folder even when the folder is renamed meanwhile; the
// names are plain arrays so that a signal handler can reach them without allocating.
struct PendingOutput {
    int dir_fd;                  // the folder of the temporary and of the final name
    char temp[hidden_name_size]; // the temporary's name in that folder
    char base[NAME_MAX + 1];     // the final name's last component
    FileId dir_id;               // the folder
    FileId file_id;              // the final file, when it existed at create time
    bool existed;
    bool commit_last;
};

struct OutputSet {
    PendingOutput out[output_slots];
    volatile std::sig_atomic_t count = 0; // outputs whose temporary may exist
    FileId reads[read_slots];
    int read_count = 0;
    unsigned serial = 0; // makes each hidden name of this process new
};

OutputSet outputs;
OutputStepHook output_step_hook = nullptr;

// The test seam: 0 lets the step go on; an error number makes it fail as the system would.
int step_fault(OutputStep step, int index) {
    return output_step_hook ? output_step_hook(step, index) : 0;
}

void note_read_file(const FileId &id) {
    for (int i = 0; i < outputs.read_count; ++i)
        if (outputs.reads[i] == id) return;
    if (outputs.read_count < read_slots) outputs.reads[outputs.read_count++] = id;
}

// Follows symbolic links from `path` to the name that writing in place would reach; false
// for a loop of links.
bool resolve_links(std::string &path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        char buf[PATH_MAX];
        const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
        if (n <= 0) return false;
        std::string target(buf, static_cast<std::size_t>(n));
        if (target[0] != '/') {
            const std::size_t slash = path.rfind('/');
            target.insert(0, slash == std::string::npos ? "" : path.substr(0, slash + 1));
        }
        path = target;
    }
    return false;
}

template <std::size_t N> bool copy_name(char (&to)[N], const std::string &from) {
    if (from.size() >= N) return false;
    std::memcpy(to, from.c_str(), from.size() + 1);
    return true;
}

// A hidden name of this process that no font lookup finds: ".halva-PID-N.<kind>".
std::string hidden_name(const char *kind) {
    return ".halva-" + std::to_string(::getpid()) + "-" + std::to_string(outputs.serial++) + "." +
           kind;
}

// Every signal whose default ends the process and that comes from outside it: their
// handler removes the temporaries, and they are held back while a temporary is being
// created and registered and while the outputs take their names. (SIGPIPE and SIGXFSZ
// are ignored instead, so that they become failed writes.)
constexpr int stop_signal_numbers[] = {
    SIGINT,    SIGHUP, SIGTERM, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

sigset_t stop_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : stop_signal_numbers)
        sigaddset(&set, sig);
#ifdef SIGRTMIN
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
        sigaddset(&set, sig);
#endif
    return set;
}

// Holds the stop signals back while it lives.
class SignalsHeld {
  public:
    SignalsHeld() {
        const sigset_t held = stop_signals();
        ::sigprocmask(SIG_BLOCK, &held, &old_);
    }
    ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &old_, nullptr); }
    SignalsHeld(const SignalsHeld &) = delete;
    SignalsHeld &operator=(const SignalsHeld &) = delete;

  private:
    sigset_t old_;
};

// Async-signal-safe: unlinkat, close and plain reads only.
void remove_temporaries() {
    for (int i = outputs.count; i-- > 0;) {
        const PendingOutput &o = outputs.out[i];
        if (o.temp[0] != '\0') ::unlinkat(o.dir_fd, o.temp, 0);
        ::close(o.dir_fd);
    }
    outputs.count = 0;
}

void on_stop_signal(int sig) {
    remove_temporaries();
    ::signal(sig, SIG_DFL);
    ::raise(sig);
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

// Opens the folder `dir` (in host form, "." for the current one) as a handle for the *at
// calls; -1 when it is not a folder that can be reached.
int open_folder(const std::string &dir) {
#ifdef O_PATH
    const int flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
    int fd;
    do {
        fd = ::open(dir.c_str(), flags);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Gives the new file at `fd` the extended attributes of the file at `path` that it does
// not already have with the same value (user attributes, an access control list, a security
// label): 0, or the error number of an attribute that cannot be set, which refuses the
// replacement rather than drop what the user put on the file.
int copy_attributes(const std::string &path, int fd) {
#ifdef __linux__
    std::vector<char> names(1024);
    ssize_t size;
    for (;;) {
        size = ::listxattr(path.c_str(), names.data(), names.size());
        if (size >= 0) break;
        if (errno == ENOTSUP) return 0; // a file system without them
        if (errno != ERANGE) return errno;
        const ssize_t need = ::listxattr(path.c_str(), nullptr, 0);
        if (need < 0) return errno;
        names.resize(static_cast<std::size_t>(need) + 1);
    }
    std::vector<char> value, present;
    for (ssize_t at = 0; at < size;) {
        const char *name = names.data() + at;
        at += static_cast<ssize_t>(std::strlen(name)) + 1;
        const ssize_t need = ::getxattr(path.c_str(), name, nullptr, 0);
        if (need < 0) return errno;
        value.resize(static_cast<std::size_t>(need) + 1);
        const ssize_t length = ::getxattr(path.c_str(), name, value.data(), value.size());
        if (length < 0) return errno;
        present.resize(value.size() + 1);
        const ssize_t have = ::fgetxattr(fd, name, present.data(), present.size());
        if (have == length &&
            std::memcmp(present.data(), value.data(), static_cast<std::size_t>(length)) == 0)
            continue;
        if (::fsetxattr(fd, name, value.data(), static_cast<std::size_t>(length), 0) != 0)
            return errno;
    }
#else
    (void)path;
    (void)fd;
#endif
    return 0;
}

// Whether the user could open the existing file `base` of the folder `dir_fd` for writing
// from its start, as writing in place would. The effective ids decide, so the superuser
// keeps its rights; nothing is opened, so nobody watching the file sees it touched. The
// access test also refuses an immutable file; an append-only one takes its attributes.
bool writable_in_place(int dir_fd, const char *base) {
    if (::faccessat(dir_fd, base, W_OK, AT_EACCESS) != 0) return false;
#if defined(__linux__) && defined(STATX_ATTR_APPEND)
    struct statx sx;
    if (::statx(dir_fd, base, 0, STATX_BASIC_STATS, &sx) == 0) {
        const std::uint64_t barred = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;
        if (sx.stx_attributes & sx.stx_attributes_mask & barred) return false;
    }
#endif
    return true;
}

// The ways a final name is kept during the commit, so that a failed step can put it back.
enum class Kept {
    nothing,   // the temporary has not taken the name
    was_free,  // the name did not exist: taking it back removes it
    linked,    // the earlier file also has a hidden name (a hard link) in the folder
    set_aside, // the earlier file was renamed to a hidden name (no hard links here)
};

struct CommitStep {
    Kept kept = Kept::nothing;
    char keep[hidden_name_size] = "";
};

// Keeps what the final name of `o` holds under a hidden name, then renames the temporary
// over it. 0, or the error number of the step that failed (the name then holds what it
// held before).
int commit_one(int index, PendingOutput &o, CommitStep &step) {
    struct stat st;
    const bool exists = ::fstatat(o.dir_fd, o.base, &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT) return errno;
    if (exists && !S_ISDIR(st.st_mode)) {
        // A directory is never kept: the rename over it fails, as it always did.
        if (const int fault = step_fault(OutputStep::commit_keep, index)) return fault;
        // In a folder with the sticky bit (a shared one such as /tmp), a file of another user
        // may be linked but the link not removed again, nor the file replaced: it is set
        // aside instead, which the system refuses at once unless this user may replace it.
        struct stat folder;
        const bool others_file = st.st_uid != ::geteuid() && ::fstat(o.dir_fd, &folder) == 0 &&
                                 (folder.st_mode & S_ISVTX) != 0;
        for (;;) {
            if (!copy_name(step.keep, hidden_name("old"))) return ENAMETOOLONG;
            if (!others_file && ::linkat(o.dir_fd, o.base, o.dir_fd, step.keep, 0) == 0) {
                step.kept = Kept::linked;
                break;
            }
            if (!others_file && errno == EEXIST) continue;
            // A file system without hard links, or a link the system refuses (a file of
            // another user where links are protected): the earlier file is set aside.
            if (::renameat(o.dir_fd, o.base, o.dir_fd, step.keep) != 0) {
                if (errno == EEXIST) continue;
                return errno;
            }
            step.kept = Kept::set_aside;
            break;
        }
    } else {
        step.kept = Kept::was_free;
    }
    int failed = step_fault(OutputStep::commit_rename, index);
    if (failed == 0 && ::renameat(o.dir_fd, o.temp, o.dir_fd, o.base) != 0) failed = errno;
    if (failed != 0) {
        if (step.kept == Kept::set_aside) ::renameat(o.dir_fd, step.keep, o.dir_fd, o.base);
        if (step.kept == Kept::linked) ::unlinkat(o.dir_fd, step.keep, 0);
        step.kept = Kept::nothing;
        return failed;
    }
    o.temp[0] = '\0';
    return 0;
}

// Puts back what a committed step replaced: the earlier file under its name, or no file.
void take_back(const PendingOutput &o, CommitStep &step) {
    if (step.kept == Kept::linked || step.kept == Kept::set_aside)
        ::renameat(o.dir_fd, step.keep, o.dir_fd, o.base);
    else if (step.kept == Kept::was_free)
        ::unlinkat(o.dir_fd, o.base, 0);
    step.kept = Kept::nothing;
}

} // namespace

void host_set_output_step_hook(OutputStepHook hook) {
    output_step_hook = hook;
}

int host_create_output(std::string_view name, bool commit_last) {
    if (host_has_wildcard(name) || outputs.count >= output_slots) return -1;
    std::string path = host_form(name);
    if (path.empty() || !resolve_links(path)) return -1;
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string base = path.substr(slash == std::string::npos ? 0 : slash + 1);
    if (base.empty() || base.size() > NAME_MAX) return -1;

    const int index = outputs.count;
    PendingOutput &o = outputs.out[index];
    o.dir_fd = open_folder(dir);
    if (o.dir_fd < 0) return -1;
    step_fault(OutputStep::folder_opened, index);
    auto refuse = [&o] {
        ::close(o.dir_fd);
        return -1;
    };
    struct stat st;
    if (::fstat(o.dir_fd, &st) != 0) return refuse();
    o.dir_id = FileId{st.st_dev, st.st_ino};
    o.existed = ::fstatat(o.dir_fd, base.c_str(), &st, 0) == 0;
    if (!o.existed && errno != ENOENT) return refuse();
    if (o.existed && !S_ISREG(st.st_mode)) return refuse();
    o.file_id = o.existed ? FileId{st.st_dev, st.st_ino} : FileId{};
    o.commit_last = commit_last;

    // No output may be a file the run reads or another output of the run.
    if (o.existed)
        for (int i = 0; i < outputs.read_count; ++i)
            if (outputs.reads[i] == o.file_id) return refuse();
    for (int i = 0; i < index; ++i) {
        const PendingOutput &e = outputs.out[i];
        if (e.dir_id == o.dir_id && base == e.base) return refuse();
        if (o.existed && e.existed && e.file_id == o.file_id) return refuse();
    }
    // A file that the user could not open for writing (read-only to this user, immutable,
    // append-only) is refused as the open for writing would refuse it.
    if (o.existed && !writable_in_place(o.dir_fd, base.c_str())) return refuse();
    copy_name(o.base, base);

    // A hidden name: no lookup of a font file ever finds it. Stop signals are held back
    // from before the open until the temporary is registered, so that their handler always
    // knows every temporary there is.
    int fd = -1;
    {
        SignalsHeld held;
        step_fault(OutputStep::signals_held, index);
        for (int tries = 0; fd < 0 && tries < 100; ++tries) {
            if (!copy_name(o.temp, hidden_name("tmp"))) break;
            fd = ::openat(o.dir_fd, o.temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0 && errno != EEXIST && errno != EINTR) break;
        }
        if (fd < 0) return refuse();
        step_fault(OutputStep::temp_opened, index);
        outputs.count = index + 1;
        step_fault(OutputStep::temp_registered, index);
    }
    if (o.existed) {
        // The new file takes the place of the old one as writing in place would have kept
        // it: owner (where the system lets this user give it), permission bits, extended
        // attributes and access control lists.
        if (st.st_uid != ::geteuid() || st.st_gid != ::getegid())
            (void)!::fchown(fd, st.st_uid, st.st_gid);
        ::fchmod(fd, st.st_mode & 07777);
        int failed = step_fault(OutputStep::attributes_copied, index);
        if (failed == 0) failed = copy_attributes(path, fd);
        if (failed != 0) {
            ::close(fd);
            SignalsHeld held;
            ::unlinkat(o.dir_fd, o.temp, 0);
            ::close(o.dir_fd);
            outputs.count = index;
            return -1;
        }
    }
    return fd;
}

void host_commit_outputs() {
    SignalsHeld held;
    CommitStep steps[output_slots];
    int done[output_slots]; // the outputs committed so far, in order
    int done_count = 0;
    int failed = 0;
    for (int pass = 0; pass < 2 && failed == 0; ++pass)
        for (int i = 0; i < outputs.count && failed == 0; ++i) {
            PendingOutput &o = outputs.out[i];
            if (o.commit_last != (pass == 1)) continue;
            failed = commit_one(i, o, steps[i]);
            if (failed == 0) done[done_count++] = i;
        }
    // All or nothing: a step that failed takes back every name already replaced, newest
    // first; once every step has succeeded the earlier files' hidden names go.
    for (int k = done_count; k-- > 0;) {
        const int i = done[k];
        if (failed != 0)
            take_back(outputs.out[i], steps[i]);
        else if (steps[i].kept == Kept::linked || steps[i].kept == Kept::set_aside)
            ::unlinkat(outputs.out[i].dir_fd, steps[i].keep, 0);
    }
    remove_temporaries();
    outputs.read_count = 0;
    if (failed != 0) runtime_error(failed);
}

void host_discard_outputs() {
    SignalsHeld held;
    remove_temporaries();
    outputs.read_count = 0;
}
// ---- Process.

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

// ---- Console.

void con_write(std::string_view text) {
    console.out.append(text);
    if (!console.memory && console.out.size() >= 8192) con_flush();
}

void con_write_char(char ch) {
    con_write(std::string_view(&ch, 1));
}

void con_write_int(long value) {
    con_write(std::to_string(value));
}

void con_line(std::string_view text) {
    con_write(text);
    con_write("\n");
}

void con_flush() {
    if (console.memory || console.out.empty() || console.out_failed) return;
    std::string pending;
    pending.swap(console.out);
    write_stdout(pending);
}

int con_peek() {
    if (!fill_input()) return -1;
    return static_cast<unsigned char>(console.in[console.in_pos]);
}

int con_get() {
    int ch = con_peek();
    if (ch >= 0) ++console.in_pos;
    return ch;
}

bool con_at_line_end() {
    int ch = con_peek();
    return ch < 0 || ch == '\r' || ch == '\n';
}

void con_skip_line_end() {
    int ch = con_peek();
    if (ch == '\r') {
        con_get();
        if (con_peek() == '\n') con_get();
    } else if (ch == '\n') {
        con_get();
    }
}

bool con_exhausted() {
    return con_peek() < 0;
}

std::string con_read_line(std::size_t limit) {
    con_flush();
    std::string line;
    while (!con_at_line_end()) {
        int ch = con_get();
        if (line.size() < limit) line.push_back(static_cast<char>(ch));
    }
    con_skip_line_end();
    return line;
}

// ---- Files.

std::string host_form(std::string_view name) {
    if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0])))
        name.remove_prefix(2);
    std::string out(name);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

bool host_has_wildcard(std::string_view name) {
    return name.find_first_of("*?") != std::string_view::npos;
}

int host_open_read(std::string_view name) {
    if (host_has_wildcard(name)) return -1;
    std::string path = host_form(name);
    if (path.empty()) return -1;
    // O_NONBLOCK: opening a FIFO must not wait for a writer; only regular files are kept,
    // and for those the flag changes nothing once it is cleared.
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    note_read_file(FileId{st.st_dev, st.st_ino});
    return fd;
}

void host_note_input(std::string_view name) {
    FileId id;
    if (host_file_id(name, id)) note_read_file(id);
}

std::size_t host_read(int fd, unsigned char *buf, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = ::read(fd, buf + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) runtime_error(errno);
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

// A write that stored nothing (n is 0, or -1 with errno set): a full disk is a short write,
// any other error the system's own.
[[noreturn]] static void write_failed(ssize_t n) {
    runtime_error(n == 0 || errno == ENOSPC ? exit_short_write : errno);
}

void host_write(int fd, const unsigned char *buf, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = ::write(fd, buf + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) write_failed(n);
        done += static_cast<std::size_t>(n);
    }
}

void host_write_spans(int fd, const HostSpan *spans, int count) {
    iovec parts[host_max_spans];
    int left = 0;
    for (int k = 0; k < count; ++k)
        if (spans[k].count > 0)
            parts[left++] = {const_cast<unsigned char *>(spans[k].bytes), spans[k].count};
    iovec *next = parts;
    while (left > 0) {
        const ssize_t n = ::writev(fd, next, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) write_failed(n);
        auto done = static_cast<std::size_t>(n);
        while (left > 0 && done >= next->iov_len) {
            done -= next->iov_len;
            ++next;
            --left;
        }
        if (left > 0) {
            next->iov_base = static_cast<unsigned char *>(next->iov_base) + done;
            next->iov_len -= done;
        }
    }
}

std::int64_t host_copy(int in, int out, std::int64_t count) {
    std::int64_t done = 0;
    while (done < count) {
        const auto ask = static_cast<std::size_t>(std::min<std::int64_t>(count - done, 1 << 30));
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, ask, 0);
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == ENOSPC) write_failed(n);
        // Refused (files on different file systems, a kernel or file system without it):
        // the rest goes by reads and writes. So does the rest after 0, which some file
        // systems answer for files they cannot copy: a read tells whether `in` has ended.
        const bool refused = n == 0 || errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
                             errno == EOPNOTSUPP || errno == EBADF || errno == ETXTBSY ||
                             errno == EPERM;
        if (!refused) runtime_error(errno);
        break;
    }
    unsigned char chunk[65536];
    while (done < count) {
        const auto want = static_cast<std::size_t>(
            std::min<std::int64_t>(count - done, static_cast<std::int64_t>(sizeof chunk)));
        const std::size_t got = host_read(in, chunk, want);
        host_write(out, chunk, got);
        done += static_cast<std::int64_t>(got);
        if (got < want) break;
    }
    return done;
}

// Views start on a page: the offset is taken back to the page that holds it.
static std::int64_t page_start(std::int64_t offset) {
    static const std::int64_t page = ::sysconf(_SC_PAGESIZE);
    return offset - offset % page;
}

const unsigned char *host_map(int fd, std::int64_t offset, std::size_t length) {
    if (process.refuse_views) return nullptr;
    const std::int64_t start = page_start(offset);
    void *p = ::mmap(nullptr, length + static_cast<std::size_t>(offset - start), PROT_READ,
                     MAP_PRIVATE | MAP_POPULATE, fd, start);
    if (p == MAP_FAILED) return nullptr;
    return static_cast<const unsigned char *>(p) + (offset - start);
}

void host_unmap(const unsigned char *view, std::int64_t offset, std::size_t length) {
    const std::int64_t start = page_start(offset);
    ::munmap(const_cast<unsigned char *>(view - (offset - start)),
             length + static_cast<std::size_t>(offset - start));
}

std::int64_t host_file_size(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0) runtime_error(errno);
    return st.st_size;
}

void host_seek(int fd, std::int64_t offset) {
    if (::lseek(fd, offset, SEEK_SET) < 0) runtime_error(errno);
}

void host_close(int fd) {
    if (fd >= 0) ::close(fd);
}

bool host_file_id(std::string_view name, FileId &id) {
    if (host_has_wildcard(name)) return false;
    std::string path = host_form(name);
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return false;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    return true;
}

// ---- Directories.

namespace {

// The current directory in host form, "/" when the system cannot tell.
std::string current_dir() {
    char buf[PATH_MAX];
    if (::getcwd(buf, sizeof buf) && buf[0] == '/') return buf;
    return "/";
}

bool is_directory(const std::string &path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

std::string host_current_dir() {
    return current_dir();
}

std::vector<std::string> host_list_dirs(std::string_view pattern) {
    std::vector<std::string> names;
    std::size_t cut_at = pattern.find_last_of("\\/:");
    std::string_view dir = pattern.substr(0, cut_at == std::string_view::npos ? 0 : cut_at + 1);
    std::string_view last = pattern.substr(dir.size());
    if (last.empty()) return names;
    if (!host_has_wildcard(last)) {
        // A plain name needs no listing: one stat tells whether it is a directory.
        if (is_directory(host_form(pattern))) names.emplace_back(last);
        return names;
    }
    std::string dir_path = host_form(dir);
    DIR *listing = ::opendir(dir_path.empty() ? "." : dir_path.c_str());
    if (!listing) return names;
    int dir_fd = ::dirfd(listing);
    while (const struct dirent *entry = ::readdir(listing)) {
        std::string_view entry_name = entry->d_name;
        if (!wild_match(last, entry_name)) continue;
        bool is_dir = entry->d_type == DT_DIR;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat st;
            is_dir = ::fstatat(dir_fd, entry->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
        }
        if (is_dir) names.emplace_back(entry_name);
    }
    ::closedir(listing);
    std::sort(names.begin(), names.end());
    return names;
}

bool host_file_exists(std::string_view name) {
    if (host_has_wildcard(name)) return false;
    std::string path = host_form(name);
    if (path.empty()) return false;
    std::size_t slash = path.rfind('/');
    std::string_view base =
        std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
    if (base.empty() || base[0] == '.') return false;
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool host_dir_exists(std::string_view name) {
    if (host_has_wildcard(name)) return false;
    const std::string path = host_form(name);
    return !path.empty() && is_directory(path);
}
