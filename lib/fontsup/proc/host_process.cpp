// Child processes, directories, whole files, renames, the tree lock, stop signals and the
// terminal for halvatree: every system call that command makes is here.
#include "host_process.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

// The four signals that proc_hold_stop_signals blocks, that proc_wait_stop_signal takes with
// sigwait, and that each child gets back with their default action and unblocked.
const int stop_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

std::mutex children_mutex;
// Pids of children between their fork and their reaping. Every change and every read happens under
// children_mutex, so proc_wait_stop_signal sees a consistent set when it sends SIGTERM.
std::set<pid_t> running_children;
// Stays 0 until proc_wait_stop_signal stores the signal it took. It is written under the lock and
// read without it by proc_stop_signal.
volatile sig_atomic_t taken_signal = 0;

sigset_t stop_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : stop_signals)
        sigaddset(&set, s);
    return set;
}

// Loops over partial writes and retries after EINTR. Any other error returns false, with errno
// left as write set it. A count of 0 returns true without calling write.
bool write_all(int fd, const char *data, std::size_t count) {
    while (count > 0) {
        const ssize_t n = ::write(fd, data, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

ChildResult proc_run(const ChildCommand &child) {
    ChildResult result;
    // Setup failures (pipe, log file, fork) return this result unchanged: status -1 and no output.
    if (child.argv.empty()) return result;
    // Everything the child needs is built before the fork: between fork and exec only
    // calls that are safe in a child of a threaded process are made.
    std::vector<std::string> env_strings;
    // An inherited entry is dropped when its name is in unset_vars or when child.env has an entry
    // with that name. For example, inherited "PATH=/bin" and child.env {"PATH=/opt"} leave only
    // "PATH=/opt". An entry with no '=' is compared whole.
    if (child.inherit_env) {
        for (char **e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('='));
            if (std::find(child.unset_vars.begin(), child.unset_vars.end(), name) !=
                child.unset_vars.end())
                continue;
            bool replaced = false;
            for (const auto &mine : child.env)
                replaced = replaced || mine.substr(0, mine.find('=')) == name;
            if (!replaced) env_strings.push_back(entry);
        }
    }
    env_strings.insert(env_strings.end(), child.env.begin(), child.env.end());
    // These pointers point into child.argv and env_strings, which outlive the fork. So the child
    // reaches execve without building anything.
    std::vector<char *> argv, envp;
    for (const auto &a : child.argv)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto &e : env_strings)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);

    int pipe_fds[2] = {-1, -1};
    // With O_CLOEXEC, neither pipe end leaks into other children started concurrently. The write
    // end reaches this child's exec only through dup2 onto descriptor 1, because dup2 clears the
    // flag on the copy.
    if (child.capture_stdout && ::pipe2(pipe_fds, O_CLOEXEC) != 0) return result;
    int log_fd = -1;
    if (!child.log_path.empty()) {
        // Standard output and error share this one descriptor, and O_APPEND keeps their writes at
        // the end of the file. The mode is 0666 less the umask.
        log_fd = ::open(child.log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
        if (log_fd < 0) {
            if (pipe_fds[0] >= 0) ::close(pipe_fds[0]), ::close(pipe_fds[1]);
            return result;
        }
    }
    const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const char *cwd = child.cwd.empty() ? nullptr : child.cwd.c_str();

    pid_t pid;
    {
        // Registered under the lock, so a stop signal taken meanwhile reaches this child.
        std::lock_guard<std::mutex> lock(children_mutex);
        pid = ::fork();
        if (pid == 0) {
            const sigset_t set = stop_set();
            // Ignored dispositions and the blocked mask both survive execve. Without these steps,
            // the child would start with PIPE ignored (set by proc_hold_stop_signals) and the stop
            // signals held back.
            for (int s : stop_signals)
                ::signal(s, SIG_DFL);
            ::signal(SIGPIPE, SIG_DFL);
            ::sigprocmask(SIG_UNBLOCK, &set, nullptr); // the child has one thread
            // The capture pipe takes priority over the log for standard output. For example,
            // capture_stdout together with log_path sends output to the pipe and errors to the
            // log.
            const int out_fd = pipe_fds[1] >= 0 ? pipe_fds[1] : log_fd >= 0 ? log_fd : null_fd;
            const int err_fd = log_fd >= 0 ? log_fd : null_fd;
            // Standard input always comes from /dev/null. Any failure here, at chdir or at execve
            // ends the child with 127, which the parent reports as status 127.
            if (null_fd < 0 || ::dup2(null_fd, 0) < 0 || ::dup2(out_fd, 1) < 0 ||
                ::dup2(err_fd, 2) < 0)
                ::_exit(127);
            if (cwd != nullptr && ::chdir(cwd) != 0) ::_exit(127);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        // Only a successful fork is registered, so the erase after waitpid always pairs with this
        // insert.
        if (pid > 0) running_children.insert(pid);
    }
    // The parent must close its copy of the pipe's write end before reading. Otherwise read never
    // sees end of file and the loop below blocks forever.
    if (null_fd >= 0) ::close(null_fd);
    if (log_fd >= 0) ::close(log_fd);
    if (pipe_fds[1] >= 0) ::close(pipe_fds[1]);
    if (pid < 0) {
        if (pipe_fds[0] >= 0) ::close(pipe_fds[0]);
        return result;
    }
    // The output is read to its end before waitpid. Waiting first would deadlock a child that
    // fills the pipe's buffer.
    if (pipe_fds[0] >= 0) {
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(pipe_fds[0], buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            result.output.append(buf, static_cast<std::size_t>(n));
        }
        ::close(pipe_fds[0]);
    }
    int status = 0;
    // Retries after EINTR. Any other failure is reported as exit code 127, since 127 << 8 decodes
    // as a normal exit with 127.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            status = 127 << 8;
            break;
        }
    }
    {
        std::lock_guard<std::mutex> lock(children_mutex);
        running_children.erase(pid);
    }
    // A child ended by SIGTERM (15) gives 143. With no waitpid options, status is always one of
    // these two cases.
    if (WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.status = 128 + WTERMSIG(status);
    return result;
}

// An unset or empty PATH falls back to /usr/bin:/bin. An empty component means ".", so
// "/usr/bin::/bin" tries /usr/bin/name, ./name and then /bin/name. Because of the <= test, a
// trailing ':' still yields a last empty component. The first regular, executable file wins.
std::string proc_find_program(const std::string &name) {
    if (name.find('/') != std::string::npos) return name;
    const std::string fallback = "/usr/bin:/bin";
    std::string path;
    if (!env_get("PATH", path)) path.assign(fallback);
    std::size_t start = 0;
    while (start <= path.size()) {
        auto end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        std::string dir = path.substr(start, end - start);
        if (dir.empty()) dir = ".";
        const std::string full = dir + "/" + name;
        struct stat st;
        if (::stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            ::access(full.c_str(), X_OK) == 0)
            return full;
        start = end + 1;
    }
    return "";
}

void proc_hold_stop_signals() {
    const sigset_t set = stop_set();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // A reader of the progress lines that goes away must not end the run in the middle of
    // an install: the write fails instead.
    ::signal(SIGPIPE, SIG_IGN);
}

// sigwait only works while the signals are blocked in every thread, which proc_hold_stop_signals
// arranges. Because the lock is held while noting the signal and sending SIGTERM, no child can be
// registered halfway through. Each call takes one signal.
int proc_wait_stop_signal() {
    const sigset_t set = stop_set();
    int sig = 0;
    while (::sigwait(&set, &sig) != 0) {
    }
    std::lock_guard<std::mutex> lock(children_mutex);
    taken_signal = sig;
    for (pid_t pid : running_children)
        ::kill(pid, SIGTERM);
    return sig;
}

int proc_stop_signal() {
    return taken_signal;
}

// With the default action restored and the signal unblocked, raise ends the process, and the exit
// status shows the signal. If the signal's default does not terminate, or signal is 0, _exit(code)
// ends it without running atexit handlers or flushing stdio.
void proc_exit(int code, int signal) {
    if (signal != 0) {
        ::signal(signal, SIG_DFL);
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, signal);
        ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        ::raise(signal);
    }
    ::_exit(code);
}

// lstat decides is_link, then stat follows the link. A dangling link comes back with exists and
// is_link true and every other field left at its default. Example: mtime 2 s plus 5 ns gives
// 2000000005.
PathInfo fs_info(const std::string &path) {
    PathInfo info;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return info;
    info.exists = true;
    info.is_link = S_ISLNK(st.st_mode);
    if (info.is_link && ::stat(path.c_str(), &st) != 0) return info; // a dangling link
    info.is_file = S_ISREG(st.st_mode);
    info.is_dir = S_ISDIR(st.st_mode);
    info.size = static_cast<std::uint64_t>(st.st_size);
    info.dev = static_cast<std::uint64_t>(st.st_dev);
    info.ino = static_cast<std::uint64_t>(st.st_ino);
    info.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return info;
}

bool fs_list(const std::string &dir, std::vector<DirEntry> &entries) {
    entries.clear();
    DIR *d = ::opendir(dir.c_str());
    if (d == nullptr) return false;
    while (const dirent *e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        DirEntry entry;
        entry.name = name;
        unsigned char type = e->d_type;
        // When the file system gives no type, or the entry is a link, stat follows it. If that
        // stat fails (for example, a dangling link), both flags stay false.
        if (type == DT_UNKNOWN || type == DT_LNK) {
            struct stat st;
            if (::stat((dir + "/" + name).c_str(), &st) == 0) {
                entry.is_dir = S_ISDIR(st.st_mode);
                entry.is_file = S_ISREG(st.st_mode);
            }
        } else {
            entry.is_dir = type == DT_DIR;
            entry.is_file = type == DT_REG;
        }
        entries.push_back(entry);
    }
    ::closedir(d);
    std::sort(entries.begin(), entries.end(),
              [](const DirEntry &a, const DirEntry &b) { return a.name < b.name; });
    return true;
}

// Makes the parents first by recursing on the text before the last '/'. For example, "a/b/c" makes
// "a", then "a/b", then "a/b/c". A slash at index 0 stops the recursion at the root. An existing
// non-directory fails.
bool fs_make_dirs(const std::string &dir) {
    if (dir.empty()) return false;
    struct stat st;
    if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    const auto slash = dir.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !fs_make_dirs(dir.substr(0, slash)))
        return false;
    if (::mkdir(dir.c_str(), 0777) == 0) return true;
    // EEXIST counts as success when a directory now stands there, for instance one made
    // concurrently by another process.
    return errno == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// mkdtemp rewrites the six X's in place, hence the writable copy, and creates the directory with
// mode 0700.
std::string fs_make_temp_dir(const std::string &parent, const std::string &prefix) {
    std::string pattern = parent + "/" + prefix + "XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr) return "";
    return std::string(buf.data());
}

std::string fs_temp_root() {
    std::string dir;
    if (env_get("TMPDIR", dir)) return dir;
    return "/tmp";
}

void fs_remove_tree(const std::string &path) {
    struct stat st;
    // lstat makes a link, even one to a directory, get unlinked rather than descended into. Every
    // failure is ignored, so a partly removed tree can remain.
    if (::lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        std::vector<DirEntry> entries;
        fs_list(path, entries);
        for (const auto &e : entries)
            fs_remove_tree(path + "/" + e.name);
        ::rmdir(path.c_str());
    } else {
        ::unlink(path.c_str());
    }
}

bool fs_remove(const std::string &path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) ? ::rmdir(path.c_str()) == 0 : ::unlink(path.c_str()) == 0;
}

bool fs_rename(const std::string &from, const std::string &to) {
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool fs_read(const std::string &path, std::string &data) {
    data.clear();
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO, which fstat
    // then rejects as not a regular file. After a read error, data may hold a partial file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        data.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

bool fs_write_new(const std::string &path, const std::string &data) {
    // O_CREAT with O_EXCL also fails when path is a symbolic link, even a dangling one.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    const bool ok = write_all(fd, data.data(), data.size());
    const int saved = errno;
    // A partly written file is removed. When the write failed, its errno is put back for
    // sys_error_text.
    if (::close(fd) != 0 || !ok) {
        ::unlink(path.c_str());
        errno = ok ? errno : saved;
        return false;
    }
    return true;
}

void fs_sync_all(const std::string &path) {
    // syncfs flushes the whole file system that holds path. path must be a directory, and failures
    // are ignored.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY);
    if (fd < 0) return;
    ::syncfs(fd);
    ::close(fd);
}

// Holds the whole file in memory. The destination must not exist yet.
bool fs_copy(const std::string &from, const std::string &to) {
    std::string data;
    return fs_read(from, data) && fs_write_new(to, data);
}

std::string fs_current_dir() {
    std::vector<char> buf(4096);
    // The buffer doubles after each ERANGE. Any other failure, such as a removed current
    // directory, yields ".".
    while (::getcwd(buf.data(), buf.size()) == nullptr) {
        if (errno != ERANGE) return ".";
        buf.resize(buf.size() * 2);
    }
    return std::string(buf.data());
}

// Works on the text only. With current directory "/home/x", "a/../b/./c" becomes "/home/x/b/c". A
// ".." at the root stays at the root, so "/.." becomes "/".
std::string fs_absolute(const std::string &path) {
    const std::string whole =
        !path.empty() && path[0] == '/' ? path : fs_current_dir() + "/" + path;
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= whole.size()) {
        auto end = whole.find('/', start);
        if (end == std::string::npos) end = whole.size();
        const std::string part = whole.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string out;
    for (const auto &p : parts)
        out += "/" + p;
    return out.empty() ? "/" : out;
}

std::string fs_own_dir() {
    std::vector<char> buf(4096);
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    std::string exe = n > 0 ? std::string(buf.data(), static_cast<std::size_t>(n)) : "";
    const auto slash = exe.rfind('/');
    // If readlink fails or gives no '/', the current directory is returned instead.
    return slash == std::string::npos ? fs_current_dir() : exe.substr(0, slash);
}

int fs_try_lock(const std::string &path) {
    // The descriptor is opened once and reused, so later calls ignore their path argument.
    // Retaking the lock through the same descriptor succeeds.
    static int fd = -1; // kept open for the life of the process: the lock ends with it
    if (fd < 0) fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 1;
    // An interrupted attempt counts as busy (0), the same as a lock held elsewhere.
    return errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
}

std::string sys_error_text() {
    // Reads errno as it is at call time, so it must be called before any other call changes errno.
    return std::strerror(errno);
}

bool env_get(const std::string &name, std::string &value) {
    const char *v = ::getenv(name.c_str());
    if (v == nullptr || *v == '\0') return false;
    value = v;
    return true;
}

void out_write(const std::string &text) {
    write_all(1, text.data(), text.size());
}

void err_write(const std::string &text) {
    write_all(2, text.data(), text.size());
}

bool out_is_terminal() {
    return ::isatty(1) == 1;
}

int terminal_columns() {
    winsize ws{};
    // Uses descriptor 1. A non-terminal, or a reported width of 0, gives 80.
    if (::ioctl(1, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    return 80;
}

int cpu_count() {
    const unsigned n = std::thread::hardware_concurrency();
    // hardware_concurrency returns 0 when the count is unknown.
    return n == 0 ? 1 : static_cast<int>(n);
}

std::int64_t process_id() {
    return ::getpid();
}
